/*
 * Paints the rows, chips, value boxes and small glyphs of the inspector and the export window,
 * with helpers that place, clip and test their rectangles. Drawing and hit areas come from the
 * same pass: many of these functions paint a control and store or return its rectangle, and the
 * stored lists are appended to or overwritten by index, not emptied here. Positions passed by
 * reference act as a cursor that a row moves on for the next one. For a scrolling list,
 * clipPainterToRect saves and clips the painter and gives the first row's y, and drawScrollbar
 * must follow to restore the painter and record the content height.
 */
#include "ui/draw_widgets.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "i18n/i18n.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/palette.h"
#include "ui/toolbar_icons.h"
#include "ui/ui_text.h"

namespace {

constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
constexpr std::uint32_t kCentredLine = dt::kSingleLine | dt::kVCenter | dt::kCenter;

// Each length is scaled on its own, so x + s(66) + s(20) may differ by a pixel from x + s(86); an
// edge shared by two boxes has to be built from the same terms in both.
int s(int v) { return dpiScale(v); }

QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// A rounded ring: the accent box drawn first under a selected chip or swatch.
void selectionRing(QPainter& dc, const Rect& inner) {
  // s(2) a side is half the s(4) gap that measureTextRow and drawFramedBox leave after a box, so
  // the ring stops short of the next one.
  fillRoundRect(dc, Rect{inner.left - s(2), inner.top - s(2), inner.right + s(2), inner.bottom + s(2)}, s(5),
                uiPalette[7]);
}

// Rectangle i of a fixed-size list of stored rectangles, growing the list when it is short.
Rect& storedRect(std::vector<Rect>& list, int index, size_t size) {
  // The index is not checked against size, so callers must keep it from 0 to size - 1. Growing may
  // move the list's storage, so a reference returned earlier must not be kept across calls.
  if (list.size() < size) list.resize(size);
  return list[static_cast<size_t>(index)];
}

}  // namespace

// ---- primitives ----

void drawVLine(QPainter& dc, int x, int y, int y2, ColorRef color) {
  const int top = std::min(y, y2), bottom = std::max(y, y2);
  // y is drawn and y2 is not, in either direction: 4 to 10 fills 4 to 9, and 10 to 4 fills 5 to
  // 10.
  if (bottom > top) dc.fillRect(QRect(x, y <= y2 ? y : y2 + 1, 1, bottom - top), toQColor(color));
}

void drawDot(QPainter& dc, int x, int y, int r) {
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(Qt::NoPen);
  dc.setBrush(QColor(255, 255, 255));
  // The extra pixel gives an odd diameter centred on pixel (x, y): r = 3 covers x - 3 to x + 3,
  // seven pixels.
  dc.drawEllipse(QRect(x - r, y - r, 2 * r + 1, 2 * r + 1));
  dc.restore();
}

void drawHandleDot(QPainter& dc, int x, int y) {
  const int r = s(4);
  const int far = s(5);  // r + 1, scaled on its own
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(Qt::NoPen);
  dc.setBrush(QColor(255, 255, 255));
  dc.drawEllipse(QRect(x - r, y - r, far + r, far + r));
  dc.restore();
}

void drawPlayTriangle(QPainter& dc, int x, int y, bool rightward) {
  QPolygon wedge;
  // Both shapes are wedges with a blunt tip, 14 pixels at the wide end and 6 at the narrow one;
  // the other direction points down. The sizes are plain pixels and do not follow the display
  // scale.
  if (rightward) wedge << QPoint(x - 5, y - 7) << QPoint(x + 5, y - 3) << QPoint(x + 5, y + 3) << QPoint(x - 5, y + 7);
  else wedge << QPoint(x - 7, y - 5) << QPoint(x - 3, y + 5) << QPoint(x + 3, y + 5) << QPoint(x + 7, y - 5);
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(Qt::NoPen);
  dc.setBrush(QColor(255, 255, 255));
  dc.drawPolygon(wedge);
  dc.restore();
}

void drawStepArrow(QPainter& dc, const Rect& rect, bool up, ColorRef color) {
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  // Leaves a margin inside the button and keeps at least one pixel: an 18 by 11 button gives
  // min(14, 18) / 4 = 3, an arrow 6 wide and 3 high.
  const int half = std::max(1, std::min(rect.right - rect.left - 4, 2 * (rect.bottom - rect.top) - 4) / 4);
  const int h = std::max(1, half);
  QPolygon wedge;
  // h / 2 and (h + 1) / 2 add up to h for odd heights too: with h = 3 the base is 1 below the
  // centre and the tip 2 above.
  if (up) wedge << QPoint(cx - half, cy + h / 2) << QPoint(cx + half, cy + h / 2) << QPoint(cx, cy - (h + 1) / 2);
  else wedge << QPoint(cx - half, cy - h / 2) << QPoint(cx + half, cy - h / 2) << QPoint(cx, cy + (h + 1) / 2);
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(Qt::NoPen);
  // A ColorRef holds red in its lowest byte, then green, then blue.
  dc.setBrush(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF));
  dc.drawPolygon(wedge);
  dc.restore();
}

void drawIconGlyph(QPainter& dc, const Rect& rect, int glyph, ColorRef color) {
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  const int f = std::min(rect.right - rect.left, rect.bottom - rect.top);
  // All parts are twentieths of the shorter side, so the glyph scales with its box: a side of 20
  // gives h 7, q 5, t 4 and l 2.
  const int h = 7 * f / 20, q = 5 * f / 20, t = 4 * f / 20, l = h / 3;
  auto bar = [&](int left, int top, int right, int bottom) { drawFilledRect(dc, Rect{left, top, right, bottom}, color); };
  switch (glyph) {
    case 0:
      // The line ends at cy + h + 1 because drawVLine leaves its end pixel out; this makes it
      // symmetric about cy. Glyphs 0 to 5 set a bar against such a line or centre it on it, while
      // the rest draw two bars with a gap of 2 * l.
      drawVLine(dc, cx - h, cy - h, cy + h + 1, color);
      bar(cx - h, cy - t, cx - h + 2 * q, cy + t);
      break;
    case 1:
      drawVLine(dc, cx, cy - h, cy + h + 1, color);
      bar(cx - q, cy - t, cx + q, cy + t);
      break;
    case 2:
      drawVLine(dc, cx + h, cy - h, cy + h + 1, color);
      bar(cx + h - 2 * q, cy - t, cx + h, cy + t);
      break;
    case 3:
      drawHLine(dc, cx - h, cx + h + 1, cy - h, color);
      bar(cx - t, cy - h, cx + t, cy - h + 2 * q);
      break;
    case 4:
      drawHLine(dc, cx - h, cx + h + 1, cy, color);
      bar(cx - t, cy - q, cx + t, cy + q);
      break;
    case 5:
      drawHLine(dc, cx - h, cx + h + 1, cy + h, color);
      bar(cx - t, cy + h - 2 * q, cx + t, cy + h);
      break;
    case 6:
      bar(cx - h, cy - t, cx - l, cy + t);
      bar(cx + l, cy - t, cx + h, cy + t);
      break;
    default:
      bar(cx - t, cy - h, cx + t, cy - l);
      bar(cx - t, cy + l, cx + t, cy + h);
      break;
  }
}

// ---- layout helpers ----

int permilleOf(int length, int perMille) {
  // Adding 0.5 before the cut rounds halves up for positive products: 125 per mille of 100 is 12.5
  // and gives 13.
  return static_cast<int>(static_cast<double>(perMille) / 1000.0 * length + 0.5);
}

std::u16string formatSecondsLabel(std::u16string_view prefix, int64_t ticks) {
  const std::u16string p(prefix);
  if (ticks <= 0) return p + u"0";
  // A tick is 100 ns, so 10,000 make a millisecond. Tenths are cut, not rounded: 15,500,000 ticks
  // are 1,550 ms and read as 1.5, while 10,400,000 are 1,040 ms and read as 1.0. Whole seconds
  // drop the decimal. The cap keeps huge times within an int.
  const int64_t ms = ticks / 10'000;
  const int secs = static_cast<int>(std::min<int64_t>(ms / 1000, INT32_MAX));
  const int fraction = static_cast<int>(ms % 1000);
  if (fraction == 0) return trFormat(u"%s%d초", p.c_str(), secs);
  return trFormat(u"%s%d.%d초", p.c_str(), secs, fraction / 100);
}

std::u16string formatTenthsOfSeconds(int64_t ms) {
  // Unlike formatSecondsLabel it keeps the decimal for whole seconds: 2,000 ms reads as 2.0 and
  // 1,999 ms as 1.9.
  return trFormat(u"%s%d.%d초", u"", static_cast<int>(std::min<int64_t>(ms / 1000, INT32_MAX)),
                  static_cast<int>(ms % 1000 / 100));
}

Rect layoutToolButton(int& x, int y, int h, EditorState& st, int index, int width) {
  // Buttons are laid from right to left, x being the right edge of the next one: x 500 and width
  // 40 give 460 to 500 and leave x at 454 at scale 1. A negative index places a button without
  // storing it; others must be below 14.
  const Rect r{x - width, y, x, y + h};
  if (index >= 0) storedRect(st.toolRowRects, index, 14) = r;
  x = x - width - s(6);
  return r;
}

Rect drawTabRow(int& x, int y, int w, int h, QPainter& dc, const EditorState& st, std::u16string_view text,
                ColorRef color) {
  const Rect r{x, y, x + w, y + h};
  drawUiText(dc, r, text, color, st.fontSmall, kCentredLine);
  // Tabs touch each other, so x moves by the width alone; the caller has to keep the returned
  // rectangle if it wants to test presses.
  x += w;
  return r;
}

int clipPainterToRect(ListScroll& scroll, QPainter& dc, const Rect& view, const Rect& wheel, int32_t contentKey) {
  scroll.viewRect = view;
  scroll.viewHeight = view.bottom - view.top;
  scroll.wheelRect = wheel;
  // A new key means other content in the same pane, so it starts at the top instead of at the old
  // content's scroll.
  if (contentKey != scroll.scrollKey) {
    scroll.scrollKey = contentKey;
    scroll.scroll = 0;
  }
  // contentHeight is what drawScrollbar measured at the last paint; before the first one it gives
  // no limit, so the scroll is left alone.
  if (scroll.contentHeight > 0)
    scroll.scroll = std::clamp(scroll.scroll, 0, std::max(0, scroll.contentHeight - scroll.viewHeight));
  // drawScrollbar undoes this save, so it must be called once for each call here, even when the
  // content fits. Intersecting keeps a clip the caller had already set.
  dc.save();
  dc.setClipRect(qrect(view), Qt::IntersectClip);
  return view.top - scroll.scroll;
}

Rect intersectRects(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  // Rectangles that do not overlap would come out with crossed edges, so they are turned into an
  // empty Rect.
  return rectIsEmpty(r) ? Rect{} : r;
}

void clipRectsTo(const Rect& clip, std::vector<Rect>& rects) {
  // Rectangles outside the clip become empty but stay in the list, so its indexes still match the
  // rows.
  for (Rect& r : rects) r = intersectRects(r, clip);
}

void clipRectPtrsTo(const Rect& clip, const std::vector<Rect*>& rects) {
  for (Rect* r : rects)
    if (r) *r = intersectRects(*r, clip);
}

bool clipLineToRect(double cx, double cy, double u1, double u2, double L, const Rect& clip, double t, Point& first,
                    Point& second) {
  // The segment is centred on (cx, cy), shifted by t at right angles to (u1, u2), and reaches L to
  // each side, so the direction needs length 1 for L and t to be pixels. This is Liang-Barsky
  // clipping, t0 to t1 being the part still inside. With centre (50, 50), direction (1, 0), L 100,
  // t 10 and a clip from 0 to 100, x0 is -50 and dx 200, so t0 becomes 0.25 and t1 0.75, and the
  // ends are (0, 60) and (100, 60).
  const double x0 = cx - u1 * L - u2 * t, y0 = cy - u2 * L + u1 * t;
  const double dx = 2 * u1 * L, dy = 2 * u2 * L;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - clip.left, clip.right - x0, y0 - clip.top, clip.bottom - y0};
  double t0 = 0, t1 = 1;
  for (int k = 0; k < 4; ++k) {
    // Parallel to this edge, the segment is either wholly outside it or not limited by it;
    // skipping it also avoids dividing by zero.
    if (p[k] == 0) {
      if (q[k] < 0) return false;
      continue;
    }
    const double r = q[k] / p[k];
    // A negative p enters across the edge and can raise t0, a positive one leaves and can lower
    // t1. Once they would cross, nothing is inside, and first and second are left untouched.
    if (p[k] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else if (p[k] > 0) {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    } else {  // NaN direction: counts as non-zero but orders nothing, so the segment is kept whole
      continue;
    }
  }
  auto round = [](double v) { return static_cast<int>(std::trunc(v + 0.5)); };
  first = Point{round(x0 + dx * t0), round(y0 + dy * t0)};
  second = Point{round(x0 + dx * t1), round(y0 + dy * t1)};
  return true;
}

void clampPointToRect(const Rect& area, BoundingBox& box, int x, int y) {
  // Grows box by an 18 pixel square around the point; the point itself is not moved. An area of 60
  // pixels or less in either direction does not clip the square.
  Rect n{x - 9, y - 9, x + 9, y + 9};
  if (area.right - area.left > 60 && area.bottom - area.top > 60) {
    n.left = std::max(n.left, area.left);
    n.right = std::min(n.right, area.right);
    n.top = std::max(n.top, area.top);
    n.bottom = std::min(n.bottom, area.bottom);
  }
  // A point well outside the area leaves a crossed square, which must not widen the box: x 250 in
  // an area from 0 to 200 gives left 241 and right 200.
  if (n.left > n.right || n.top > n.bottom) return;
  box.minX = std::min(box.minX, n.left);
  box.maxX = std::max(box.maxX, n.right);
  box.minY = std::min(box.minY, n.top);
  box.maxY = std::max(box.maxY, n.bottom);
}

bool rowIsTallEnough(int mode, const EditorState& st, int index) {
  const std::vector<Rect>* list = mode == 0 ? &st.adjustMinusRects : mode == 1 ? &st.adjustPlusRects
                                  : mode == 2 ? &st.adjustSliderRects
                                              : nullptr;
  if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return false;
  const Rect& r = (*list)[static_cast<size_t>(index)];
  // The limit is in device pixels: a row clipped down to 15 pixels fails and one of 16 passes. An
  // unknown mode or an index outside the list fails above.
  return r.left < r.right && r.bottom - r.top >= 16;
}

// ---- inspector rows ----

void drawLabeledRow(QPainter& dc, EditorState& st, int x0, int& y, int labelExtra, std::u16string_view label,
                    std::u16string_view value, std::u16string_view minusText, std::u16string_view plusText,
                    int32_t minusCode, int32_t plusCode) {
  drawUiText(dc, Rect{x0 + s(16), y, x0 + labelExtra + s(84), y + s(26)}, label, uiPalette[6], st.fontSmall, kLine);
  // labelExtra is already in device pixels and shifts the three boxes together, so rows given the
  // same value line up.
  const int m = x0 + labelExtra + s(88);
  const Rect minus{m, y, m + s(30), y + s(26)};
  const Rect shown{m + s(34), y, m + s(108), y + s(26)};
  const Rect plus{m + s(112), y, m + s(142), y + s(26)};
  fillRoundRect(dc, minus, s(4), uiPalette[2]);
  drawUiText(dc, minus, minusText, uiPalette[5], st.fontSmall, kCentredLine);
  drawUiText(dc, shown, value, uiPalette[5], st.fontSmall, kCentredLine);
  fillRoundRect(dc, plus, s(4), uiPalette[2]);
  drawUiText(dc, plus, plusText, uiPalette[5], st.fontSmall, kCentredLine);
  // Appended without emptying the list, so it has to be cleared before a new paint or old buttons
  // would stay in it.
  st.stickerCommandRects.push_back(CommandRect{minus, minusCode});
  st.stickerCommandRects.push_back(CommandRect{plus, plusCode});
  y += s(32);
}

int drawLabeledRow2(QPainter& dc, EditorState& st, int x, int y, std::u16string_view caption,
                    std::u16string_view value, int32_t minusCode, int32_t plusCode) {
  if (!caption.empty()) {
    drawUiText(dc, Rect{x, y, x + s(12), y + s(24)}, caption, uiPalette[6], st.fontSmall, kCentredLine);
    x += s(14);
  }
  const Rect minus{x, y, x + s(20), y + s(24)};
  // At scale 1 a row at x 0 with a caption has minus at 14 to 34, the value at 36 to 78 and plus
  // at 80 to 100, and returns 100, its right edge; without a caption it is 14 narrower.
  const Rect plus{x + s(66), y, x + s(66) + s(20), y + s(24)};
  fillRoundRect(dc, minus, s(4), uiPalette[2]);
  drawUiText(dc, minus, u"−", uiPalette[5], st.fontBody, kCentredLine);
  drawUiText(dc, Rect{x + s(22), y, x + s(22) + s(42), y + s(24)}, value, uiPalette[8], st.fontSmall, kCentredLine);
  fillRoundRect(dc, plus, s(4), uiPalette[2]);
  drawUiText(dc, plus, u"+", uiPalette[5], st.fontBody, kCentredLine);
  st.maskCommandRects.push_back(CommandRect{minus, minusCode});
  st.maskCommandRects.push_back(CommandRect{plus, plusCode});
  return x + s(86);
}

void drawLabeledRow3(QPainter& dc, const EditorState& st, int y, int x, int w, std::u16string_view caption,
                     std::u16string_view value, bool highlighted, Rect& minusRect, Rect& plusRect) {
  int d = x;
  if (!caption.empty()) {
    drawUiText(dc, Rect{x, y, x + s(14), y + s(22)}, caption, uiPalette[6], st.fontSmall, kLine);
    d = x + s(15);
  }
  // Minus follows the caption and plus is tied to the right edge, so the value gets what lies
  // between; w must cover both buttons and the caption. The rectangles go back to the caller
  // instead of into a list of the state.
  minusRect = Rect{d, y, d + s(20), y + s(22)};
  plusRect = Rect{x + w - s(20), y, x + w, y + s(22)};
  fillRoundRect(dc, minusRect, s(4), uiPalette[2]);
  drawUiText(dc, minusRect, u"−", uiPalette[5], st.fontSmall, kCentredLine);
  drawUiText(dc, Rect{d + s(20), y, x + w - s(20), y + s(22)}, value, highlighted ? uiPalette[7] : uiPalette[5],
             st.fontSmall, kCentredLine);
  fillRoundRect(dc, plusRect, s(4), uiPalette[2]);
  drawUiText(dc, plusRect, u"+", uiPalette[5], st.fontSmall, kCentredLine);
}

int textRowWidth(QPainter& dc, const EditorState& st, std::u16string_view text) {
  // The text gets s(8) of room on each side, and the minimum keeps short chips easy to hit: a text
  // 10 wide would need 26 and gets 30.
  return std::max(s(16) + measureUiText(dc, st.fontSmall, text).x, s(30));
}

void measureTextRow(QPainter& dc, EditorState& st, int& x, int y, std::u16string_view text, int32_t code,
                    bool selected) {
  const Rect chip{x, y, x + textRowWidth(dc, st, text), y + s(26)};
  // The ring is a full box, so it has to come before the chip's own fill, which leaves just the
  // rim showing.
  if (selected) selectionRing(dc, chip);
  fillRoundRect(dc, chip, s(4), uiPalette[2]);
  drawUiText(dc, chip, text, uiPalette[5], st.fontSmall, kCentredLine);
  st.stickerCommandRects.push_back(CommandRect{chip, code});
  x = chip.right + s(4);
}

void drawFramedBox(QPainter& dc, int& x, int y, ColorRef color, bool selected) {
  const Rect swatch{x, y, x + s(26), y + s(26)};
  if (selected) selectionRing(dc, swatch);
  drawFilledRect(dc, swatch, color);
  // The frame lies inside the swatch, so it must follow the fill or it would be covered.
  frameRect(dc, swatch, uiPalette[4]);
  x = swatch.right + s(4);
}

int drawValueBox(QPainter& dc, const EditorState& st, int x0, int labelWidth, int y, std::u16string_view label) {
  drawUiText(dc, Rect{x0, y, x0 + labelWidth, y + s(24)}, label, uiPalette[6], st.fontSmall, kLine);
  // Draws the label alone; the result is the left edge at which the caller places its value
  // control.
  return x0 + labelWidth + s(4);
}

void drawOptionRow(QPainter& dc, EditorState& st, int x0, int labelWidth, int R, int y, std::u16string_view label,
                   int percent, int sliderIndex, std::u16string_view valueText) {
  const int x = drawValueBox(dc, st, x0, labelWidth, y, label);
  // The value text takes the last s(40) before R, which leaves a gap of s(6) after the track.
  const int end = R - s(46);
  fillRoundRect(dc, Rect{x, y + s(10), end, y + s(14)}, s(2), uiPalette[2]);
  // Not clamped: a value above 100 fills past the track's end, as the row has always shown it.
  const int h = end > x ? x + static_cast<int>(static_cast<int64_t>(end - x) * percent / 100) : x;
  // A zero or negative percent gives no bar, but the knob is still drawn at h.
  if (h > x) drawFilledRect(dc, Rect{x, y + s(10), h, y + s(14)}, uiPalette[7]);
  fillRoundRect(dc, Rect{h - s(5), y + s(5), h + s(5), y + s(19)}, s(5), uiPalette[5]);
  drawUiText(dc, Rect{R - s(40), y, R, y + s(24)}, valueText, uiPalette[8], st.fontSmall, kCentredLine);
  // The stored area is the track's span, without the part of the knob that hangs over at the ends.
  // Other slider indexes draw a row that stores nothing.
  if (sliderIndex == 0 || sliderIndex == 1) storedRect(st.maskSliderRects, sliderIndex, 2) = Rect{x, y, end, y + s(24)};
}

void drawSecondsRow(QPainter& dc, EditorState& st, int x0, int R, int sliderX, int sliderWidth, int index, int y,
                    std::u16string_view label, int64_t ticks) {
  drawUiText(dc, Rect{x0 + s(16), y - s(20), R - s(16), y + s(2)}, label, uiPalette[6], st.fontSmall, kLine);
  // The slider spans 50,000,000 ticks, which is 5 seconds: 25,000,000 gives 0.5. Longer times stop
  // at its end, since drawSlider clamps, while the field beside it still shows the real value.
  if (index <= 3)
    drawInspectorSlider(dc, st, index, sliderX, y, sliderWidth, static_cast<double>(ticks) / 50'000'000.0);
  const int64_t ms = ticks / 10'000;
  drawClipParamField(dc, st, index, R - s(16), y - s(2),
                     formatWide(u"%d.%ds", static_cast<int>(ms / 1000), static_cast<int>((ms % 1000) / 100)));
}

void drawInspectorSlider(QPainter& dc, EditorState& st, int index, int x, int y, int width, double fraction) {
  if (index < 0 || index > 3) return;
  // The stored rectangle is the one drawSlider returns, so it includes any widening to the minimum
  // width. Tick marks belong to slider 0 alone.
  storedRect(st.paramSliderRects, index, 4) = drawSlider(dc, x, y, width, fraction, index == 0);
}

void drawClipParamField(QPainter& dc, EditorState& st, int index, int a, int b, std::u16string_view valueText) {
  if (index < 0 || index > 3) return;
  // a is the right edge of the whole control and b its top: at scale 1 with a = 300 the box is 226
  // to 278 and the step buttons 282 to 300.
  const Rect box{a - s(18) - s(52) - s(4), b, a - s(18) - s(4), b + s(24)};
  const bool edited = st.numberEditMode == 1 && st.numberEditField == index;
  fillRoundRect(dc, box, s(3), edited ? uiPalette[1] : uiPalette[2]);
  // While this field is being typed in, the typed text and the input method's unfinished text
  // replace valueText, and the caret's rectangle is stored; other fields leave that rectangle
  // alone.
  if (edited) {
    frameRect(dc, box, uiPalette[7]);
    st.typingCaretRect = drawTypedLine(dc, box, st.numberEditText, st.numberEditText.size(),
                                       window::composingText(st.mainWindow), u"|", uiPalette[8], st.fontSmall,
                                       kCentredLine);
  } else {
    drawUiText(dc, box, valueText, uiPalette[8], st.fontSmall, kCentredLine);
  }
  const Rect up{a - s(18), b, a, b + s(11)};
  const Rect down{a - s(18), b + s(13), a, b + s(24)};
  fillRoundRect(dc, up, s(2), uiPalette[2]);
  drawStepArrow(dc, up, true, uiPalette[5]);
  fillRoundRect(dc, down, s(2), uiPalette[2]);
  drawStepArrow(dc, down, false, uiPalette[5]);
  // The stored halves meet in the middle of the drawn gap, so a press between them still counts.
  storedRect(st.paramFieldRects, index, 4) = box;
  storedRect(st.paramStepUpRects, index, 4) = Rect{a - s(18), b, a, b + s(12)};
  storedRect(st.paramStepDownRects, index, 4) = Rect{a - s(18), b + s(12), a, b + s(24)};
}

void drawIconButton(QPainter& dc, const EditorState& st, const Rect& box, bool enabled, bool active, int icon,
                    std::u16string_view label) {
  // Disabled wins over active, in the fill and in the ink alike.
  fillRoundRect(dc, box, s(5), !enabled ? uiPalette[1] : active ? uiPalette[7] : uiPalette[2]);
  const ColorRef ink = !enabled ? uiPalette[6] : active ? uiPalette[9] : uiPalette[5];
  if (icon >= 0 && !iconsDisabled()) {
    const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    // The label is the fallback: it is drawn for a negative icon, with icons turned off, or when
    // the bitmap could not be drawn.
    if (drawBitmapIcon(dc, Rect{cx - s(8), cy - s(8), cx - s(8) + s(16), cy - s(8) + s(16)}, icon, ink)) return;
  }
  drawUiText(dc, box, label, ink, st.fontSmall, kCentredLine);
}

void drawInspectorSection(QPainter& dc, EditorState& st, int x0, int R, int& y, int labelExtra,
                          std::u16string_view label, std::u16string_view value, bool valueIsPath) {
  // Read once, so a change of the variable after the first row has no effect until the program
  // restarts.
  static const bool oldRow = std::getenv("KD_CUT_OLDDTROW") != nullptr;
  const int labelLeft = x0 + s(16), labelRight = x0 + s(104) + labelExtra;
  const int a = x0 + s(108) + labelExtra, b = R - s(12);
  const LeftToRightRun path = valueIsPath ? wholeTextRun(value) : LeftToRightRun{};
  int rowHeight = 0;
  if (oldRow) {
    rowHeight = s(20);
    drawUiText(dc, Rect{labelLeft, y, labelRight, y + rowHeight}, label, uiPalette[6], st.fontSmall, kLine);
    drawUiText(dc, Rect{a, y, b, y + rowHeight}, value, uiPalette[5], st.fontSmall,
               dt::kEndEllipsis | dt::kWordBreak | dt::kVCenter, path);
    y += s(22);
  } else {
    const std::u16string wrapped = wrapTextToFit(dc, st.fontSmall, value, b - a);
    const Rect labelLine{labelLeft, y, labelRight, y + s(20)};
    const FontHandle fitted = fontForFit(dc, labelLine, label, st.fontSmall, dt::kSingleLine, uiLanguageCode());
    // The label is measured again in the fitted font, because it may still be too wide; in that
    // case it is wrapped at the normal size and its height counts towards the row.
    const bool labelFits = measureUiText(dc, fitted, label).x <= labelRight - labelLeft;
    const std::u16string labelLines = labelFits ? std::u16string(label)
                                                : wrapTextToFit(dc, st.fontSmall, label, labelRight - labelLeft);
    const int labelHeight = labelFits ? s(20) : measureUiText(dc, st.fontSmall, labelLines, labelRight - labelLeft).y;
    // The row is as high as the taller of value and label, and at least s(20), so neither runs
    // into the next row. The width is kept at 1 or more for a panel too narrow for the value.
    rowHeight = std::max({measureUiText(dc, st.fontSmall, wrapped, std::max(1, b - a)).y, labelHeight, s(20)});
    if (labelFits)
      drawUiText(dc, labelLine, label, uiPalette[6], st.fontSmall, dt::kSingleLine);
    else
      drawUiText(dc, Rect{labelLeft, y, labelRight, y + labelHeight}, labelLines, uiPalette[6], st.fontSmall,
                 dt::kWordBreak | dt::kNoPrefix);
    // The run is taken from the wrapped text, since that is the string drawn here.
    drawUiText(dc, Rect{a, y, b, y + rowHeight}, wrapped, uiPalette[5], st.fontSmall, dt::kNoPrefix | dt::kWordBreak,
               valueIsPath ? wholeTextRun(wrapped) : LeftToRightRun{});
    y += rowHeight + s(2);
  }
  // Both figures build up over the rows: heights 20, 54 and 36 leave tallestRow at 54 and rowCount
  // 3 higher. They have to be reset before a new set of rows.
  st.assetDetails.tallestRow = std::max(st.assetDetails.tallestRow, rowHeight);
  ++st.assetDetails.rowCount;
}

// ---- export settings window rows ----

void drawExportRow(QPainter& dc, const EditorState& st, int x0, int& y, int labelExtra, int R, std::span<Rect> rows,
                   std::u16string_view label, int n, std::u16string_view value) {
  const int left = drawValueBox(dc, st, x0, labelExtra + s(76), y, label);
  const Rect box{left, y, R, y + s(26)};
  fillRoundRect(dc, box, s(4), uiPalette[2]);
  // Centred in what the arrow leaves of the box, so a long value does not run under it.
  drawUiText(dc, Rect{left + s(6), y, R - s(22), y + s(26)}, value, uiPalette[5], st.fontSmall,
             kCentredLine | dt::kNoPrefix);
  drawUiText(dc, Rect{R - s(22), y, R - s(6), y + s(26)}, u"▾", uiPalette[6], st.fontSmall, kCentredLine);
  // The span cannot grow, so a row whose n lies outside it is drawn but has no stored rectangle.
  if (n >= 0 && static_cast<size_t>(n) < rows.size()) rows[static_cast<size_t>(n)] = box;
  y += s(34);
}

void drawRowLambda(QPainter& dc, const EditorState& st, const Rect& rect, bool selected, std::u16string_view label) {
  const int cy = (rect.top + rect.bottom) / 2;
  // fillRoundRect takes the corner's full size, so s(6) gives a radius of half that and the mark
  // is a rounded square, not a circle.
  fillRoundRect(dc, Rect{rect.left, cy - s(6), rect.left + s(12), cy + s(6)}, s(6), selected ? uiPalette[7] : uiPalette[2]);
  drawUiText(dc, Rect{rect.left + s(18), rect.top, rect.right, rect.bottom}, label, uiPalette[5], st.fontSmall, kLine);
}
