// The small drawing toolkit of the editor page and the export settings window: lines, dots, glyphs,
// the recurring rows of the inspector (label with stepper buttons, chips, swatches, option sliders,
// second rows, the number fields with their up/down buttons, icon buttons, detail rows), the clip
// tool row's button layout, the export window's drop-down and choice rows, scrolled views and
// clipping of stored hit areas, and two pieces of preview-canvas geometry.
//
// Lengths passed as plain numbers inside these functions are design values at 96 dpi, each scaled
// on its own with dpiScale; positions and label widths handed in by the caller are device pixels.
// The interactive widgets store their rectangles in the EditorState for the next press. The
// rounded box every widget is made of is fillRoundRect, and a square fill is drawFilledRect
// (ui/draw_primitives.h), which reports to the fill-over-text audit under the label "칠".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/qt_text.h"
#include "state/list_scroll.h"

class QPainter;
struct EditorState;

// ---- primitives ----

// A one-pixel vertical line from (x, y) towards (x, y2); the end pixel is not drawn.
void drawVLine(QPainter& dc, int x, int y, int y2, ColorRef color);
// A white filled circle {x - r, y - r, x + r + 1, y + r + 1} (device pixels).
void drawDot(QPainter& dc, int x, int y, int r);
// drawDot of radius 4 design pixels (each offset scaled on its own).
void drawHandleDot(QPainter& dc, int x, int y);
// A white wedge centred on (x, y): pointing right, or down when `rightward` is false.
void drawPlayTriangle(QPainter& dc, int x, int y, bool rightward);
// The small filled arrow of a step button, pointing up or down, centred in `rect` and kept inside it
// (a text glyph of the small font is taller than the 11-pixel halves of a number field).
void drawStepArrow(QPainter& dc, const Rect& rect, bool up, ColorRef color);
// One of the alignment glyphs: 0..2 align left/centre/right, 3..5 top/middle/bottom, 6 two bars
// side by side, anything else two bars stacked.
void drawIconGlyph(QPainter& dc, const Rect& rect, int glyph, ColorRef color);

// ---- layout helpers ----

// trunc(v / 1000 * L + 0.5).
int permilleOf(int length, int perMille);
// prefix + "0" for times up to 0, else prefix and whole seconds with "초", with one truncated
// tenth when the time is not a whole second.
std::u16string formatSecondsLabel(std::u16string_view prefix, int64_t ticks);
// A length in milliseconds as seconds with one truncated decimal ("1.5초", translated).
std::u16string formatTenthsOfSeconds(int64_t ms);
// Places clip tool button i of width w right-aligned at x: {x - w, y, x, y + h}, stored in
// toolRowRects[i]; x moves left past it and a 6-pixel gap.
Rect layoutToolButton(int& x, int y, int h, EditorState& st, int index, int width);
// One tab cell {x, y, x + w, y + h} with its text centred in fontSmall; x moves past it.
Rect drawTabRow(int& x, int y, int w, int h, QPainter& dc, const EditorState& st, std::u16string_view text,
                ColorRef color);

// Begins a scrolled view: stores the view and wheel rectangles in the scroll record, starts at the
// top when the content key changed, clamps the offset to the content, saves the painter's state
// and clips it to the view. Returns the content's top y. End the view with drawScrollbar.
int clipPainterToRect(ListScroll& scroll, QPainter& dc, const Rect& view, const Rect& wheel, int32_t contentKey);
// Every rectangle becomes its intersection with the clip, or empty when they do not meet.
void clipRectsTo(const Rect& clip, std::vector<Rect>& rects);
void clipRectPtrsTo(const Rect& clip, const std::vector<Rect*>& rects);
Rect intersectRects(const Rect& a, const Rect& b);

// The part inside `clip` (edges included) of the segment at signed distance t from (cx, cy)
// along the normal of the unit direction (u1, u2), running +-L along it. False, and the points
// untouched, when the segment misses the rectangle.
bool clipLineToRect(double cx, double cy, double u1, double u2, double L, const Rect& clip, double t, Point& first,
                    Point& second);

struct BoundingBox {
  int minX = 0, maxX = 0, minY = 0, maxY = 0;
};
// Grows the box by the 9-pixel neighbourhood of (x, y), cut to `area` when the area is more
// than 60 pixels wide and tall; nothing when the cut neighbourhood is empty.
void clampPointToRect(const Rect& area, BoundingBox& box, int x, int y);

// Whether row i of adjustMinusRects (mode 0), adjustPlusRects (1) or adjustSliderRects (2) was
// drawn at least 16 pixels high.
bool rowIsTallEnough(int mode, const EditorState& st, int index);

// ---- inspector rows ----
// x0 is the column's left edge, y the running row top, labelExtra the label column's extra width
// (0 in Korean, else what drawLabelList measures), R the column's right edge.

// Label, minus button, value, plus button; both buttons go to stickerCommandRects; y += 32.
void drawLabeledRow(QPainter& dc, EditorState& st, int x0, int& y, int labelExtra, std::u16string_view label,
                    std::u16string_view value, std::u16string_view minusText, std::u16string_view plusText,
                    int32_t minusCode, int32_t plusCode);
// Optional small caption, minus, value, plus; both buttons go to maskCommandRects. Returns the x
// after the widget.
int drawLabeledRow2(QPainter& dc, EditorState& st, int x, int y, std::u16string_view caption,
                    std::u16string_view value, int32_t minusCode, int32_t plusCode);
// Optional caption, minus, value (accent when highlighted), plus, within width w; the two button
// rectangles are returned.
void drawLabeledRow3(QPainter& dc, const EditorState& st, int y, int x, int w, std::u16string_view caption,
                     std::u16string_view value, bool highlighted, Rect& minusRect, Rect& plusRect);
// A chip at least 30 wide holding the text (a ring around it when selected), stored with its
// code in stickerCommandRects; x moves past it.
void measureTextRow(QPainter& dc, EditorState& st, int& x, int y, std::u16string_view text, int32_t code,
                    bool selected);
// The width of that chip.
int textRowWidth(QPainter& dc, const EditorState& st, std::u16string_view text);
// A 26-pixel colour swatch with a frame (a ring around it when selected); x moves past it.
void drawFramedBox(QPainter& dc, int& x, int y, ColorRef color, bool selected);
// The label of a row in {x0, y, x0 + labelWidth, y + 24}; returns where the row's control begins.
int drawValueBox(QPainter& dc, const EditorState& st, int x0, int labelWidth, int y, std::u16string_view label);
// Label, a percentage slider (stored as mask slider k) and its value text.
void drawOptionRow(QPainter& dc, EditorState& st, int x0, int labelWidth, int R, int y, std::u16string_view label,
                   int percent, int sliderIndex, std::u16string_view valueText);
// A label above a 0..5 s slider of parameter i (i <= 3) and its number field with the time.
void drawSecondsRow(QPainter& dc, EditorState& st, int x0, int R, int sliderX, int sliderWidth, int index, int y,
                    std::u16string_view label, int64_t ticks);
// The slider of parameter i (0 speed with ticks, 1 volume, 2 fade in, 3 fade out); stored in
// paramSliderRects[i]. Nothing for i above 3.
void drawInspectorSlider(QPainter& dc, EditorState& st, int index, int x, int y, int width, double fraction);
// The number field of parameter i with its up and down buttons, right edge a, top b: the value
// text, or the text being typed with a caret while that field is edited. Stored in
// paramFieldRects[i], paramStepUpRects[i] and paramStepDownRects[i]. Nothing for i above 3.
void drawClipParamField(QPainter& dc, EditorState& st, int index, int a, int b, std::u16string_view valueText);
// A rounded button with a toolbar icon (or the label when no icon can be drawn).
void drawIconButton(QPainter& dc, const EditorState& st, const Rect& box, bool enabled, bool active, int icon,
                    std::u16string_view label);
// One detail row (label, then the value wrapped to the column); y moves below it and the row is
// counted in assetDetails. A label too wide for its column even in the smaller fonts wraps onto
// more lines and the row grows with it. A value that is a file path or name reads left to right.
void drawInspectorSection(QPainter& dc, EditorState& st, int x0, int R, int& y, int labelExtra,
                          std::u16string_view label, std::u16string_view value, bool valueIsPath = false);

// ---- export settings window rows ----

// A drop-down row: the label in {x0, y, x0 + labelExtra + 76, y + 24}, the value box from
// x0 + labelExtra + 80 to R with the value centred and "▾" at its right end. The box is stored as
// rows[n] (nothing is stored for an n outside the table); y moves 34 down.
void drawExportRow(QPainter& dc, const EditorState& st, int x0, int& y, int labelExtra, int R, std::span<Rect> rows,
                   std::u16string_view label, int n, std::u16string_view value);
// One of a row of choices: a round marker (accent when selected) at the left of `rect`, then the
// label.
void drawRowLambda(QPainter& dc, const EditorState& st, const Rect& rect, bool selected, std::u16string_view label);
