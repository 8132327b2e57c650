/*
 * Scales a decoded frame into a box and draws the bubble behind a text. fitFrameToBox clears its
 * output, takes the target size from fittedSizeInBox, centres that rectangle and copies the
 * nearest source pixels row by row. textBoxShape derives padding and tail from the text's size,
 * and textBoxMargin works out the room for them with sums of its own, so a change to the sizes in
 * one has to be matched in the other.
 */
#include "render/frame_fit.h"

#include <QBrush>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <cstring>

#include "project/text_outline.h"
#include "render/picture_scale.h"

FittedSize fittedSizeInBox(int64_t w, int64_t h, int64_t boxW, int64_t boxH) {
  if (w < 1 || h < 1 || boxW < 1 || boxH < 1) return {};
  // Compared as products: the exact fitted side is h * boxW / w (or w * boxH / h), and it falls
  // short by less than two pixels, under one at each edge, when (box - 2) * w < h * boxW.
  if (boxH * w >= h * boxW) {  // as wide as the box
    // 854 x 480 in 1920 x 1080: the exact height is 921600 / 854, about 1079.2, so the full 1080
    // is taken.
    const int64_t fh = boxH * w - 2 * w < h * boxW ? boxH : h * boxW / w;
    return {boxW, fh};
  }
  // 640 x 480 in 1920 x 1080: 691200 / 480 = 1440, far short of 1920, so the bars at the sides
  // stay.
  const int64_t fw = boxW * h - 2 * h < w * boxH ? boxW : w * boxH / h;
  return {fw, boxH};
}

void fitFrameToBox(const FrameBuffer& src, int32_t boxW, int32_t boxH, std::vector<uint8_t>& out) {
  // Filled before the checks, so an early return still leaves a transparent picture of the
  // requested size.
  out.assign(static_cast<size_t>(std::max(boxW, 0)) * static_cast<size_t>(std::max(boxH, 0)) * 4, 0);
  const int64_t w = src.width, h = src.height, bw = boxW, bh = boxH;
  if (w < 1 || h < 1 || bw < 1 || bh < 1) return;
  if (src.pixels.size() < static_cast<size_t>(w * h * 4)) return;
  const FittedSize fitted = fittedSizeInBox(w, h, bw, bh);
  const int64_t fw = fitted.width;
  const int64_t fh = fitted.height;
  // A very flat picture can round down to nothing: 1000 x 1 in 100 x 100 gives height 0.
  if (fw < 1 || fh < 1) return;
  const int64_t x0 = (bw - fw) / 2;
  const int64_t y0 = (bh - fh) / 2;
  // The source column of each output column, worked out once rather than per pixel.
  thread_local std::vector<int32_t> columns;
  columns.resize(static_cast<size_t>(fw));
  for (int64_t j = 0; j < fw; ++j) columns[static_cast<size_t>(j)] = static_cast<int32_t>(std::min(j * w / fw, w - 1));
  for (int64_t i = 0; i < fh; ++i) {
    const int64_t sy = std::min(h * i / fh, h - 1);
    const uint32_t* srow = reinterpret_cast<const uint32_t*>(src.pixels.data() + sy * w * 4);
    uint32_t* drow = reinterpret_cast<uint32_t*>(out.data() + ((y0 + i) * bw + x0) * 4);
    for (int64_t j = 0; j < fw; ++j) drow[j] = srow[columns[static_cast<size_t>(j)]] | 0xFF000000u;  // A 255
  }
}

int32_t textBoxMargin(const TextItem& text, double scale) {
  // Glyphs reach a little past their cell, more so the larger the text is drawn.
  if (text.bubbleShape <= 0) return std::max(2, scaledPixels(2, scale));
  // Size 30 with a tail gives 10 + 15 + 16 = 41 before scaling; the bubble's padding (13) and tail
  // (21) reach 34 below the text.
  const int s = text.size;
  return scaledPixels(text.bubbleTail <= 0 ? s / 3 + 10 : s / 3 + s / 2 + 16, scale);
}

void textBoxShape(QPainter& painter, const TextItem& text, const Rect& textRect, double scale) {
  if (text.bubbleShape <= 0) return;
  const int s = text.size;
  const int p = scaledPixels(s / 3 + 8, scale);
  const int padY = scaledPixels((s / 3 + 8) / 2 + 4, scale);
  const int left = textRect.left - p;
  const int right = textRect.right + p;
  const int top = textRect.top - padY;
  const int bottom = textRect.bottom + padY;
  // Brings a stored value outside 0 to 9 into that range, negative ones included: -1 becomes 9.
  const int colour = ((text.colour % 10) + 10) % 10;
  const bool dark = colour == 0 || colour == 1 || colour == 4;
  const QColor fill = dark ? QColor(0x20, 0x24, 0x2C) : QColor(0xFF, 0xFF, 0xFF);
  const QColor line = dark ? QColor(0x50, 0x56, 0x60) : QColor(0x30, 0x30, 0x30);

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(line, scaledPixels(effectiveOutlineWidth(text) < 3 ? 1 : 2, scale));
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(fill);
  // The box spans left..right - 1 and top..bottom - 1 like the system's rectangle calls.
  auto box = [](int l, int t, int r, int b) { return QRect(l, t, std::max(1, r - l - 1) , std::max(1, b - t - 1)); };
  const int w = right - left;
  const int h = bottom - top;
  if (text.bubbleShape == 1) {
    painter.drawRoundedRect(box(left, top, right, bottom), p / 2.0, p / 2.0);
  } else if (text.bubbleShape == 2) {
    painter.drawRect(box(left, top, right, bottom));
  } else {
    // Each ellipse is filled, so it hides the outlines drawn before it where they overlap; the
    // order shapes the result.
    painter.drawEllipse(box(left, top + h / 6, right, bottom));
    painter.drawEllipse(box(left + w / 8, top, left + w / 8 + w / 4, top + h / 2));
    painter.drawEllipse(box(left + w / 2 - w / 8, top - h / 8, left + w / 2 + w / 8, top + h / 2));
    painter.drawEllipse(box(right - w / 8 - w / 4, top, right - w / 8, top + h / 2));
  }
  if (text.bubbleTail > 0) {
    const int e = scaledPixels(s / 2 + 6, scale);
    int x;
    if (text.bubbleTail == 2) x = left + p;
    else if (text.bubbleTail == 3) x = right - e - p;
    else x = (left + right) / 2 - e / 2;
    QPolygon tail;
    tail << QPoint(x, bottom - 2) << QPoint(x + e, bottom - 2) << QPoint(x + e / 3, bottom + e);
    // Drawn after the body, without a pen and from two pixels above its bottom, so the fill covers
    // the border there and the tail joins the body.
    painter.setPen(Qt::NoPen);
    painter.drawPolygon(tail);
  }
  painter.restore();
}
