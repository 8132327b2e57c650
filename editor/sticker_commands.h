// The sticker inspector's commands on the selected sticker item (an overlay item of kind 2 on an
// unlocked track): palette colour, size, width and height, rotation, opacity, stacking, position,
// tint, outline, length, deletion, the colour chooser and the screen eyedropper; and the lookups of
// a sticker by uid and of a picture sticker's proportions.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/geometry.h"

struct EditorState;
struct StickerSpec;

// The colour chooser's 16 custom colours, kept for the life of the process.
extern std::array<std::uint32_t, 16> stickerCustomColours;

// Runs sticker command `code` (the codes of the sticker inspector's buttons): 1/2 previous/next
// palette colour, 3/4 size -/+ 20, 5/6 rotation -/+ 15, 7/8 opacity -/+ 100 per mille, 9/10 stacking
// -/+ 1, 11..14 position left/up/down/right by 0.02, 15 delete, 40..45 palette colour, 60 untinted,
// 61..66 tint, 70/71 length -/+ 0.5 s, 80/81 eyedropper for the fill/outline, 82/83 colour chooser
// for the fill/outline, 84/85/86 outline none/black/white, 90/91 width -/+ 20 keeping the drawn
// height, 92/93 height -/+ 20 pixels, 94 own proportions. Every change is one undo step, taken even
// when the value stays (a limit reached).
void runStickerCommand(EditorState& st, int32_t code);

// Height / width of a picture sticker's picture; 1 for a shape or a picture that cannot be loaded.
double stickerPictureAspect(const StickerSpec& sticker);

// A decoration picture (an element is named or resolved) rather than a drawn shape.
bool isPictureSticker(const StickerSpec& sticker);
// The name the sticker inspector heads its page with: "꾸미기 그림" for a picture, else the label of
// the sticker's shape (translated).
const char16_t* stickerKindName(const StickerSpec& sticker);
// A sticker's own name where one line names it (the timeline): a picture's element id, else its
// kind name. A sticker has no medium, so the medium's name would be another item's.
std::u16string stickerLabel(const StickerSpec& sticker);

// The eyedropper while it is armed (commands 80 and 81): a pointer move samples the screen colour
// under the pointer for the inspector's swatch; a press captures the pointer; the release samples
// the colour there, disarms, and stores it as the sticker's fill or outline (one undo step) when
// the sticker still exists and the pixel could be read. The pointer points are client points of
// the main window. Each returns false while the eyedropper is not armed.
bool eyedropperMove(EditorState& st, Point client);
bool eyedropperPress(EditorState& st);
bool eyedropperRelease(EditorState& st, Point client);
// Disarms without a change (a second 80/81 command, Esc); releases the capture the main window
// holds and repaints.
void disarmEyedropper(EditorState& st);
// The capture went elsewhere while armed: the pick ends without a change.
void eyedropperCaptureLost(EditorState& st);
