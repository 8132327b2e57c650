#pragma once
// Draws one text item (a caption of the main text list or a text overlay item) onto a picture of
// the output size: bold text of the item's size centred at its position, a black outline, one of
// ten colours, an optional speech bubble, rotation, the entrance/exit animation and a fade gain.

#include <cstdint>

#include "project/clip_animation.h"
#include "project/records.h"
#include "state/render_state.h"

// state may be null (nothing recorded); animation may be null (scale 1, no offset, opacity 1).
// pixelScale: picture pixels per stored pixel of the text's size, outline and bubble (1 in the
// picture the editor shows; render/picture_scale.h). Needs a QGuiApplication (fonts); without one
// nothing is drawn. Safe on any thread.
void renderTextItem(RenderState* state, uint8_t* pixels, int32_t W, int32_t H, const TextItem& text, double gain,
                    const ItemAnimation* animation, double pixelScale);

// Per-thread count of texts being drawn; the UI probe treats text captured while it is above 0 as
// user content. leaveTextRenderNest lowers it (it is raised and lowered inside renderTextItem).
// A text is told to the platform's drawn-text listener (platform/dialogs.h) when its picture is
// painted, which a kept layer spares on the frames that follow.
int32_t textRenderNesting();
void leaveTextRenderNest();

// The face every picture text is drawn with, whatever the interface language.
inline constexpr const char* kPictureTextFace = "Noto Sans CJK KR";
