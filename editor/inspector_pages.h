// The pages of the inspector panel and the small drawing words they share. The panel
// (editor/inspector.h) decides the mode, draws the frame, the heading and the clip tabs, scrolls
// and clips; each page draws from the running y and returns where its content ends. Positions are
// device pixels; every design length is scaled on its own with dpiScale.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/geometry.h"
#include "platform/qt_text.h"

class QPainter;
struct Clip;
struct EditorState;
struct StickerSpec;
struct TextItem;

namespace inspector {

// One column of a page: its left and right edges and the running y.
struct Column {
  int left = 0;
  int right = 0;
};

int s(int designLength);
ColorRef ink(int paletteSlot);

// A rounded box in the soft fill (corner 4), an accent box (its text then in the on-accent colour),
// and either with a text centred in the small font.
void box(QPainter& dc, const Rect& r);
void labelBox(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, bool accent,
              bool bodyFont = false);
// Text helpers: left or centred on one line, in the small font unless told.
void leftText(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, ColorRef color,
              bool bodyFont = false);
void centredText(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, ColorRef color,
                 bool bodyFont = false);

// The pages. `shown` is the clip with its keyframes evaluated at the playhead; `target` names the
// stored clip (-2 the overlay item's, else the main clip's index).
int paintBasicPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown, int32_t target);
int paintMaskPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown);
int paintBackgroundPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown);
int paintRetouchPage(EditorState& st, QPainter& dc, Column c, int y);
int paintAnimationPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown);
int paintSpeedPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown);
int paintAudioPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown);
int paintAdjustPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown);
int paintTextMode(EditorState& st, QPainter& dc, Column c, int y0, TextItem& text);
int paintStickerMode(EditorState& st, QPainter& dc, Column c, int y0, const StickerSpec& sticker, int64_t itemLength);

// The note that closes a page: word-wrapped muted small text in a block at least minHeight high;
// returns the y below it.
int pageNote(QPainter& dc, const EditorState& st, Column c, int y, int minHeight, std::u16string_view text);

}  // namespace inspector
