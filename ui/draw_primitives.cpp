/*
 * Paints the basic shapes the pages are built from, such as rounded boxes, lines, glyphs, sliders
 * and fitted frames, and on top of them the overlay shown during long jobs. Rectangles have
 * exclusive right and bottom edges and are turned into Qt positions and sizes on the way to the
 * painter. A scrolling list is drawn in two halves: the list saves and clips the painter, then
 * drawScrollbar restores it, measures the content and stores thumb and track in the ListScroll.
 * The overlay reads its progress from EditorState and writes back the cancel button's rectangle
 * and a paint count.
 */
#include "ui/draw_primitives.h"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPolygon>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/frame_buffer.h"
#include "platform/process_values.h"
#include "platform/ticks.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/sticker_shapes.h"
#include "state/editor_state.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

// Width and height are passed because QRect's right() and bottom() are inclusive: a Rect from 0 to
// 10 becomes a QRect 10 wide whose right() is 9.
QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Halves move away from zero on both sides, so 2.5 gives 3 and -2.5 gives -3.
int roundHalfAway(double v) { return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

}  // namespace

void fillRoundRect(QPainter& dc, const Rect& rect, int corner, ColorRef color) {
  {
    // currentDrawTag is shared state, set here just for the record of this fill; putting the
    // caller's value back keeps its later drawing from carrying this tag.
    const char16_t* saved = currentDrawTag;
    currentDrawTag = tr(u"상자");
    recordFillOverText(rect);
    currentDrawTag = saved;
  }
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(Qt::NoPen);
  dc.setBrush(toQColor(color));
  // The corner is the size of the corner's ellipse; Qt takes its radius.
  dc.drawRoundedRect(qrect(rect), corner / 2.0, corner / 2.0);
  dc.restore();
}

void drawRoundFrame(QPainter& dc, const Rect& r, int corner, ColorRef color, int penWidth) {
  if (rectIsEmpty(r)) return;
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(QPen(toQColor(color), penWidth));
  dc.setBrush(Qt::NoBrush);
  // The pen is centred on the path: inset by half its width so the frame stays inside the rectangle.
  const double inset = penWidth / 2.0;
  // With penWidth 2 on a rectangle from 0 to 100 the path runs from 1 to 99 and the stroke covers
  // 0 to 100.
  dc.drawRoundedRect(QRectF(r.left + inset, r.top + inset, r.right - r.left - penWidth, r.bottom - r.top - penWidth),
                     corner / 2.0, corner / 2.0);
  dc.restore();
}

void drawFilledRect(QPainter& dc, const Rect& rect, ColorRef color) {
  const char16_t* saved = currentDrawTag;
  currentDrawTag = tr(u"칠");
  recordFillOverText(rect);
  if (!rectIsEmpty(rect)) dc.fillRect(qrect(rect), toQColor(color));
  currentDrawTag = saved;
}

void frameRect(QPainter& dc, const Rect& rect, ColorRef color) {
  if (rectIsEmpty(rect)) return;
  const QColor c = toQColor(color);
  const QRect r = qrect(rect);
  // Fills are used instead of a pen, so the lines are one pixel wide whatever pen the painter
  // holds, and they lie inside the rectangle.
  dc.fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
  dc.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
  dc.fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
  dc.fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

void drawHLine(QPainter& dc, int x1, int x2, int y, ColorRef color) {
  // The end pixel is not drawn.
  const int left = std::min(x1, x2), right = std::max(x1, x2);
  // x1 is drawn and x2 is not, in either direction: 4 to 10 fills 4 to 9, and 10 to 4 fills 5 to
  // 10. Equal ends draw nothing.
  if (right > left) dc.fillRect(QRect(x1 <= x2 ? x1 : x2 + 1, y, right - left, 1), toQColor(color));
}

void blitFrameFitted(QPainter& dc, const Rect& rect, const FrameBuffer& frame, bool smooth) {
  if (!frame.ok || frame.width < 1 || frame.height < 1 ||
      frame.pixels.size() < static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
    return;
  const Rect fit = fitRect(rect, frame.width, frame.height);
  // QImage wraps the frame's memory without copying it, so the size test above must come first and
  // the pixels must stay alive until drawImage returns.
  const QImage image(frame.pixels.data(), frame.width, frame.height, frame.stride(), QImage::Format_RGB32);
  dc.save();
  dc.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  dc.drawImage(qrect(fit), image);
  dc.restore();
}

void drawVectorIcon(QPainter& dc, const Rect& rect, int kind, ColorRef color) {
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  // A shorter side under 8 pixels draws nothing; 8 gives a radius r of 2, and a 20 by 20 rectangle
  // gives 20 / 2 - 2 = 8.
  if (w < 5 || h < 5 || std::min(w, h) / 2 < 4) return;
  const int cx = (rect.left + rect.right) / 2, cy = (rect.top + rect.bottom) / 2;
  const int r = std::min(w, h) / 2 - 2;
  const Rect box{cx - r, cy - r, cx + r, cy + r};
  const QColor c = toQColor(color);
  dc.save();
  dc.setPen(QPen(c, 1));
  dc.setBrush(Qt::NoBrush);
  // A one-pixel outline covers one pixel more than its QRect each way, so 2 * r - 1 makes it fill
  // the box exactly: 15 becomes 16 for r = 8.
  auto square = [&] { dc.drawRect(QRect(box.left, box.top, 2 * r - 1, 2 * r - 1)); };
  auto fill = [&](int l, int t, int rr, int b) { dc.fillRect(QRect(l, t, rr - l, b - t), c); };
  switch (kind) {
    case 0:
      dc.drawEllipse(QRect(box.left, box.top, 2 * r - 1, 2 * r - 1));
      dc.drawLine(cx - static_cast<int>(0.7 * r), cy - static_cast<int>(0.7 * r), cx + static_cast<int>(0.7 * r),
                  cy + static_cast<int>(0.7 * r));
      break;
    case 1:
      square();
      fill(box.left + 1, cy, box.right - 1, box.bottom - 1);
      break;
    case 2:
      square();
      fill(box.left + 1, cy - static_cast<int>(0.42 * r), box.right - 1, cy + static_cast<int>(0.42 * r));
      break;
    case 3: dc.drawEllipse(QRect(box.left, box.top, 2 * r - 1, 2 * r - 1)); break;
    case 4: {
      const int half = static_cast<int>(0.66 * r);
      dc.drawRoundedRect(QRect(box.left, cy - half, 2 * r - 1, 2 * half - 1), 2.5, 2.5);
      break;
    }
    default: {
      // Any kind outside 0 to 5 becomes the star, negative ones included. The points are offsets
      // from the centre in units of r.
      double xs[kMaxStickerShapePoints], ys[kMaxStickerShapePoints];
      const int n = stickerShapePoints(kind == 5 ? kStickerHeart : kStickerStar, xs, ys, kMaxStickerShapePoints);
      if (n > 2) {
        QPolygon poly;
        for (int i = 0; i < n; ++i) poly << QPoint(roundHalfAway(cx + xs[i] * r), roundHalfAway(cy + ys[i] * r));
        dc.drawPolygon(poly);
      }
      break;
    }
  }
  dc.restore();
}

// The two lengths are scaled apart, as they are for trackRect, so the sum matches the track's left
// edge even when scaling rounds.
int scrollbarReach() { return dpiScale(8) + dpiScale(4); }

void drawScrollbar(ListScroll& pane, QPainter& dc, int bottomY) {
  dc.restore();  // the list saved the painter before it clipped itself
  const Rect& v = pane.viewRect;
  // The list began at v.top - scroll, so the scroll is added back: with the view's top at 100,
  // scroll 50 and content ending at 450, the height is 400. The rows are already painted, so a
  // scroll clamped here shows from the next paint.
  pane.contentHeight = pane.scroll + bottomY - v.top;
  if (pane.contentHeight > 0) pane.scroll = std::clamp(pane.scroll, 0, std::max(0, pane.contentHeight - pane.viewHeight));
  // Content that fits clears both rectangles, so no thumb from an earlier paint stays stored. Past
  // this return contentHeight - viewHeight is above zero, which the division below needs.
  if (pane.viewHeight >= pane.contentHeight) {
    pane.thumbRect = Rect{};
    pane.trackRect = Rect{};
    return;
  }
  pane.trackRect = Rect{v.right - scrollbarReach(), v.top + dpiScale(4), v.right - dpiScale(8), v.bottom - dpiScale(4)};
  const int L = pane.trackRect.bottom - pane.trackRect.top;
  // The thumb takes the share of the track that the view takes of the content. With L 180, view
  // 200 and content 1000 it is 36 high; at scroll 400 it sits 400 * 144 / 800 = 72 down, and at
  // the full 800 it touches the track's end. The products are made in 64 bits so that long lists
  // do not overflow.
  const int thumbHeight = std::max(dpiScale(24), static_cast<int>(static_cast<long long>(L) * pane.viewHeight / pane.contentHeight));
  const int thumbTop = pane.trackRect.top + static_cast<int>(static_cast<long long>(pane.scroll) * (L - thumbHeight) /
                                                         (pane.contentHeight - pane.viewHeight));
  pane.thumbRect = Rect{pane.trackRect.left, thumbTop, pane.trackRect.right, thumbTop + thumbHeight};
  fillRoundRect(dc, pane.trackRect, dpiScale(2), uiPalette[2]);
  fillRoundRect(dc, pane.thumbRect, dpiScale(2), uiPalette[6]);
}

Rect drawSlider(QPainter& dc, int x, int y, int width, double fraction, bool ticks) {
  // The width may be raised here, so hits have to be tested against the returned rectangle and not
  // the width passed in.
  width = std::max(width, dpiScale(40));
  const Rect track{x, y + dpiScale(10), x + width, y + dpiScale(14)};
  fillRoundRect(dc, track, dpiScale(2), uiPalette[2]);
  if (ticks) {
    for (int i = 0; i <= 12; ++i) {
      const int tx = x + roundHalfAway(static_cast<double>(i) * width / 12.0);
      dc.fillRect(QRect(tx, track.top - dpiScale(4), 1, (track.bottom + dpiScale(4)) - (track.top - dpiScale(4))),
                  toQColor(uiPalette[6]));
    }
  }
  // NaN is caught first, since clamp does not bound it and converting it to int is undefined. For
  // x 100, width 200 and fraction 0.25 the knob's centre m is 150.
  fraction = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  const int m = x + roundHalfAway(width * fraction);
  if (m > x) drawFilledRect(dc, Rect{x, track.top, m, track.bottom}, uiPalette[7]);
  fillRoundRect(dc, Rect{m - dpiScale(5), y + dpiScale(5), m + dpiScale(5), y + dpiScale(19)}, dpiScale(5), uiPalette[5]);
  return Rect{x, y, x + width, y + dpiScale(24)};
}

std::uint32_t screenPixelColor(Point p) {
  QScreen* screen = QGuiApplication::screenAt(QPoint(p.x, p.y));
  if (!screen) return 0xFFFFFFFFu;
  const QRect g = screen->geometry();
  // grabWindow takes positions relative to the screen, so the screen's origin is subtracted;
  // otherwise a second monitor would give the wrong pixel.
  const QPixmap shot = screen->grabWindow(0, p.x - g.left(), p.y - g.top(), 1, 1);
  if (shot.isNull()) return 0xFFFFFFFFu;
  const QImage img = shot.toImage();
  if (img.isNull()) return 0xFFFFFFFFu;
  const QRgb c = img.pixel(0, 0);
  return rgb(qRed(c), qGreen(c), qBlue(c));
}

std::u16string busyStatusLine(int percent, const std::u16string& status, std::uint32_t elapsedMs) {
  // Minutes are not folded into hours: 125,000 ms reads as 2 and 05, and 3,600,000 ms as 60 and
  // 00.
  const unsigned minutes = elapsedMs / 60000u;
  const unsigned seconds = (elapsedMs / 1000u) % 60u;
  if (percent >= 0)
    return trFormat(u"%d%%   ·   %s   ·   %u분 %02u초 지났습니다", std::min(percent, 100), status.c_str(), minutes, seconds);
  return trFormat(u"%s   ·   %u분 %02u초 지났습니다", status.c_str(), minutes, seconds);
}

int busyBlockOffset(int trackWidth, std::uint32_t elapsedMs) {
  // The block is a fifth of the track wide and moves one pixel every 12 ms, to the end and back. A
  // 380 wide track has travel 304, so k runs from 0 to 607: at 6,000 ms k is 500 and the offset is
  // 608 - 500 = 108. Without travel the modulo would divide by zero, hence the early return.
  const int travel = trackWidth - trackWidth / 5;
  if (travel <= 0) return 0;
  const std::uint32_t k = (elapsedMs / 12u) % static_cast<std::uint32_t>(2 * travel);
  return static_cast<int>(k) < travel ? static_cast<int>(k) : 2 * travel - static_cast<int>(k);
}

void paintBusyNote(const EditorState& state, QPainter& dc, const Rect& client, std::u16string_view text) {
  dc.fillRect(QRect(client.left, client.top, client.right - client.left, client.bottom - client.top),
              toQColor(uiPalette[5], 90));
  const int x0 = (client.left + client.right - dpiScale(360)) / 2, y0 = (client.top + client.bottom - dpiScale(72)) / 2;
  const Rect panel{x0, y0, x0 + dpiScale(360), y0 + dpiScale(72)};
  fillRoundRect(dc, panel, dpiScale(8), uiPalette[1]);
  drawRoundFrame(dc, panel, dpiScale(8), uiPalette[4], 1);
  drawUiText(dc, Rect{panel.left + dpiScale(20), panel.top, panel.right - dpiScale(20), panel.bottom}, text, uiPalette[5],
             state.fontBody, dt::kCenter | dt::kVCenter | dt::kSingleLine | dt::kNoPrefix | dt::kEndEllipsis);
}

void paintProgressOverlay(EditorState* state, QPainter& dc, const Rect& client) {
  if (!state || !state->busyShown) return;
  const int l = client.left, t = client.top, r = client.right, b = client.bottom;
  dc.fillRect(QRect(l, t, r - l, b - t), toQColor(uiPalette[5], 90));
  const int x0 = (l + r - dpiScale(420)) / 2, y0 = (t + b - dpiScale(184)) / 2;
  const int x1 = x0 + dpiScale(420), y1 = y0 + dpiScale(184);
  const Rect panel{x0, y0, x1, y1};
  fillRoundRect(dc, panel, dpiScale(8), uiPalette[1]);
  drawRoundFrame(dc, panel, dpiScale(8), uiPalette[4], 1);
  drawUiText(dc, Rect{x0 + dpiScale(20), y0 + dpiScale(16), x1 - dpiScale(20), y0 + dpiScale(44)}, state->busyTitle,
             uiPalette[5], state->fontTitle, dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis);
  const Rect track{x0 + dpiScale(20), y0 + dpiScale(56), x1 - dpiScale(20), y0 + dpiScale(70)};
  fillRoundRect(dc, track, dpiScale(7), uiPalette[2]);
  const int E = track.right - track.left;
  const std::uint32_t elapsed = tickCount() - state->busyShownTick;
  if (state->busyPercent >= 0) {
    const int filled = static_cast<int>(static_cast<long long>(E) * std::min(state->busyPercent, 100) / 100);
    // A bar of dpiScale(4) or less is left out: 1 percent of a 380 wide track is 3 pixels and
    // shows nothing.
    if (filled > dpiScale(4)) fillRoundRect(dc, Rect{track.left, track.top, track.left + filled, track.bottom}, dpiScale(7), uiPalette[7]);
  } else {
    const int off = busyBlockOffset(E, elapsed);
    // E / 5 must stay the block width busyBlockOffset assumes, or the block would turn before or
    // beyond the track's end.
    fillRoundRect(dc, Rect{track.left + off, track.top, track.left + off + E / 5, track.bottom}, dpiScale(7), uiPalette[7]);
  }
  drawUiText(dc, Rect{x0 + dpiScale(20), y0 + dpiScale(78), x1 - dpiScale(20), y0 + dpiScale(112)},
             busyStatusLine(state->busyPercent, state->busyStatus, elapsed), uiPalette[5], state->fontBody,
             dt::kWordBreak | dt::kNoPrefix);
  // A note (something refused while the job runs) takes the hint's line for its few seconds.
  const bool note = !state->busyNote.empty();
  drawUiText(dc, Rect{x0 + dpiScale(20), y0 + dpiScale(112), x1 - dpiScale(20), y0 + dpiScale(134)},
             note ? state->busyNote : std::u16string(tr(u"창을 닫지 마세요. 멈추시려면 «취소» 또는 ESC.")),
             uiPalette[note ? 8 : 6], state->fontSmall, dt::kSingleLine | dt::kNoPrefix | dt::kEndEllipsis);
  const Rect cancel{x1 - dpiScale(20) - dpiScale(104), y1 - dpiScale(20) - dpiScale(34), x1 - dpiScale(20), y1 - dpiScale(20)};
  fillRoundRect(dc, cancel, dpiScale(6), uiPalette[2]);
  drawRoundFrame(dc, cancel, dpiScale(6), uiPalette[4], 1);
  drawUiText(dc, cancel, tr(u"취소"), uiPalette[5], state->fontBody, dt::kCenter | dt::kVCenter | dt::kSingleLine);
  // Stored in client coordinates, hence the conversion to screen coordinates below.
  state->busyCancelRect = cancel;
  ++state->busyPaintCount;
  // With KD_CUT_PROGRECT set to a file path, each paint also asks for the window to be topmost and
  // writes the button's screen corners there as one line, such as "cancel 800 500 904 534".
  const char* progRect = std::getenv("KD_CUT_PROGRECT");
  if (progRect && progRect[0] && state->mainWindow) {
    window::requestTopmost(state->mainWindow);
    const Point tl = window::clientToScreen(state->mainWindow, Point{cancel.left, cancel.top});
    const Point br = window::clientToScreen(state->mainWindow, Point{cancel.right, cancel.bottom});
    platform::writeFreshFile(progRect, "cancel " + std::to_string(tl.x) + ' ' + std::to_string(tl.y) + ' ' +
                                           std::to_string(br.x) + ' ' + std::to_string(br.y) + '\n');
  }
}

