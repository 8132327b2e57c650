/*
 * Blends one sticker into a frame of four-byte B, G, R, A pixels. renderSticker checks its
 * arguments and chooses the path: a sticker with an element id is sampled from a decoded picture,
 * one without is drawn as a polygon by QPainter. Both paths combine the sticker's per-mille
 * opacity with the caller's gain and report the rows they touch through noteRowsWritten. When the
 * render state asks for it, they also append a preview box. The picture source is a process-wide
 * pointer that is read once per picture drawn.
 */
#include "render/sticker_raster.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "media/picture_files.h"
#include "project/sticker_shapes.h"
#include "render/picture_scale.h"
#include "render/pixel_math.h"
#include "render/render_switches.h"
#include "render/written_rows.h"

namespace {

// The program's sticker-picture loader, unless something else was installed.
bool loaderSource(int32_t index, StickerImageView& out) {
  // The view borrows the loader's pixel storage instead of copying it, so it must not outlive the
  // loaded picture.
  const StickerPicture* picture = loadStickerImage(index);
  if (picture == nullptr || !picture->loaded) return false;
  out.width = picture->width;
  out.height = picture->height;
  out.pixels = picture->pixels.data();
  return true;
}

// Atomic because it can be replaced while another thread renders. It never holds null, as the
// setter stores the loader in that case.
std::atomic<StickerImageSource> imageSource{&loaderSource};

QColor colourOf(uint32_t colorref) { return QColor(colourRed(colorref), colourGreen(colorref), colourBlue(colorref)); }

// The leading 1 marks a sticker's box; the text rasteriser records its boxes with 0.
void recordBox(RenderState* state, int64_t uid, int l, int t, int r, int b) {
  if (state == nullptr || !state->recordPreviewBoxes) return;
  state->previewBoxes.push_back(PreviewBox{1, uid, l, t, r, b});
}

bool renderShapeSticker(RenderState* state, uint8_t* pixels, int32_t W, int32_t H, const StickerSpec& sticker,
                        double gain, double scale) {
  if (sticker.shape < 0 || sticker.shape > 7) return false;
  // Opacity 500 with gain 0.5 gives 0.25; at 0.001 or less nothing is drawn.
  const double v = render::clampInt(sticker.opacity, 0, 1000) / 1000.0 * gain;
  if (v <= 0.001) return false;

  double xs[kMaxStickerShapePoints];
  double ys[kMaxStickerShapePoints];
  const int32_t n = stickerShapePoints(sticker.shape, xs, ys, kMaxStickerShapePoints);
  if (n < 1) return false;
  const double theta = sticker.rotation * std::numbers::pi / 180.0;
  // A and B are half extents: size 200 at scale 1 with 500 per mille height gives 100 and 50. They
  // are applied before the rotation, so the height stretches along the sticker's own axis.
  const double A = sticker.size * scale * 0.5;
  const double B = sticker.heightPerMille * A / 1000.0;
  // Positions far outside the picture are held where the conversion to pixels stays defined.
  const int cx = render::roundHalfAway(render::clampDouble(W * sticker.x, -1e8, 1e8));
  const int cy = render::roundHalfAway(render::clampDouble(H * sticker.y, -1e8, 1e8));
  const double c = std::cos(theta), s = std::sin(theta);
  QPolygon polygon(n);
  int minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int X = render::roundHalfAway(A * xs[i] * c - B * ys[i] * s + cx);
    const int Y = render::roundHalfAway(A * xs[i] * s + B * ys[i] * c + cy);
    polygon.setPoint(i, X, Y);
    if (i == 0 || X < minX) minX = X;
    if (i == 0 || Y < minY) minY = Y;
    if (i == 0 || X > maxX) maxX = X;
    if (i == 0 || Y > maxY) maxY = Y;
  }
  // Leaving here keeps the picture untouched and ensures that the clipped box below is never
  // empty, which the buffer sizes rely on.
  if (maxX < 0 || maxY < 0 || minX >= W || minY >= H) return false;

  // -2 means no outline, while other negative values fall through to a black one.
  const bool noLine = sticker.lineColour == -2;
  // The outline's width follows the stored size, drawn at the picture's scale like the shape.
  const int penWidth = scaledPixels(sticker.size > 159 ? 3 : 2, scale);
  // The region the drawing can touch: the points' box grown by the pen.
  const int reach = noLine ? 1 : penWidth;
  // The ends are exclusive, hence the extra 1 after the inclusive maximum.
  const int x0 = std::max(0, minX - reach), x1 = std::min(W, maxX + reach + 1);
  const int y0 = std::max(0, minY - reach), y1 = std::min(H, maxY + reach + 1);

  // One buffer per thread keeps its capacity between stickers without sharing it. QPainter draws
  // at full strength, so a faded sticker needs the box's earlier pixels to mix back in afterwards.
  thread_local std::vector<uint8_t> kept;
  const bool fade = v < 0.999;
  if (fade) {
    kept.resize(static_cast<size_t>(x1 - x0) * (y1 - y0) * 4);
    for (int y = y0; y < y1; ++y)
      std::memcpy(kept.data() + static_cast<size_t>(y - y0) * (x1 - x0) * 4, pixels + (static_cast<size_t>(y) * W + x0) * 4,
                  static_cast<size_t>(x1 - x0) * 4);
  }

  // The shape is drawn straight onto the picture: the image wraps the frame's own bytes.
  QImage surface(pixels, W, H, W * 4, QImage::Format_ARGB32);
  if (surface.isNull()) return false;
  QPainter painter;
  if (!painter.begin(&surface)) return false;
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (noLine) {
    painter.setPen(Qt::NoPen);
  } else {
    const QColor line = sticker.lineColour >= 0 ? colourOf(static_cast<uint32_t>(sticker.lineColour)) : QColor(0, 0, 0);
    QPen pen(line, penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
  }
  // An explicit fill colour wins over the six-entry palette.
  const uint32_t fill = sticker.fillColour >= 0 ? static_cast<uint32_t>(sticker.fillColour)
                                                : StickerColours[wrapIndex(sticker.colour, 6)];
  painter.setBrush(colourOf(fill));
  painter.drawPolygon(polygon, Qt::OddEvenFill);
  // Painting has to be finished before the fade below reads and rewrites the same bytes directly.
  if (!painter.end()) return false;
  // A row either side of the box in case the pen's rasterisation reaches past it.
  render::noteRowsWritten(std::max(0, y0 - 1), std::min(H, y1 + 1));

  if (fade) {
    // The old picture's weight out of 256. For v = 0.25 it is 192, so an old 100 under a drawn 200
    // becomes (100 * 192 + 200 * 64) >> 8 = 125. Just below 0.999 it can round to 0, and the
    // drawing then stays as it is.
    const int m = std::min(256, static_cast<int>((1.0 - v) * 256.0 + 0.5));
    if (m > 0) {
      for (int y = y0; y < y1; ++y) {
        const uint8_t* krow = kept.data() + static_cast<size_t>(y - y0) * (x1 - x0) * 4;
        uint8_t* prow = pixels + (static_cast<size_t>(y) * W + x0) * 4;
        for (int i = 0; i < (x1 - x0) * 4; i += 4) {
          prow[i + 0] = static_cast<uint8_t>((krow[i + 0] * m + prow[i + 0] * (256 - m)) >> 8);
          prow[i + 1] = static_cast<uint8_t>((krow[i + 1] * m + prow[i + 1] * (256 - m)) >> 8);
          prow[i + 2] = static_cast<uint8_t>((krow[i + 2] * m + prow[i + 2] * (256 - m)) >> 8);
        }
      }
      // A fade makes the whole picture opaque, not just the box, so every row has to be reported
      // as written.
      const size_t count = static_cast<size_t>(W) * H;
      for (size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
      render::noteRowsWritten(0, H);
    }
  }
  // This box holds the polygon's points without the pen's width and is not clipped to the picture.
  recordBox(state, sticker.uid, minX, minY, maxX, maxY);
  return true;
}

}  // namespace

void setStickerImageSource(StickerImageSource source) { imageSource.store(source != nullptr ? source : &loaderSource); }

bool renderStickerPicture(RenderState* state, uint8_t* pixels, int32_t W, int32_t H, const StickerSpec& sticker,
                          double gain, double pixelScale) {
  // Written as a negation so that a NaN gain is refused too.
  if (pixels == nullptr || W <= 0 || H <= 0 || !(gain > 0.0)) return false;
  const StickerImageSource source = imageSource.load();
  StickerImageView pic;
  if (source == nullptr || !source(sticker.elementIndex, pic) || pic.pixels == nullptr || pic.width < 1 ||
      pic.height < 1)
    return false;
  const double a = render::clampInt(sticker.opacity, 0, 1000) / 1000.0 * gain;
  if (a <= 0.001) return false;
  const double dw = sticker.size * usablePixelScale(pixelScale);
  if (dw < 1.0) return false;
  // Height follows the picture's proportions, then the per-mille stretch: a 200 x 100 picture
  // drawn 400 wide is 200 high at 1000 and 100 high at 500.
  const double dh = static_cast<double>(pic.height) * dw / pic.width * sticker.heightPerMille / 1000.0;
  if (dh < 1.0) return false;
  const double phi = -sticker.rotation * std::numbers::pi / 180.0;
  const double cx = W * sticker.x, cy = H * sticker.y;
  const double sp = std::sin(phi), cp = std::cos(phi);
  // Half extents of the upright box around the rotated picture; at a quarter turn width and height
  // swap.
  const double ex = (std::fabs(sp * dh) + std::fabs(cp * dw)) / 2.0;
  const double ey = (std::fabs(cp * dh) + std::fabs(sp * dw)) / 2.0;
  // Clamped in doubles first: a sticker far off the picture must not overflow the conversion.
  const int c0 = static_cast<int>(std::max(0.0, std::floor(cx - ex)));
  const int c1 = static_cast<int>(std::min(static_cast<double>(W), std::ceil(cx + ex)));
  const int r0 = static_cast<int>(std::max(0.0, std::floor(cy - ey)));
  const int r1 = static_cast<int>(std::min(static_cast<double>(H), std::ceil(cy + ey)));
  if (c0 >= c1 || r0 >= r1) return false;

  // Either an explicit colour or a palette index from 0 to 5 turns tinting on, and the explicit
  // colour wins. The switch disables both.
  bool tint = sticker.fillColour >= 0 || (sticker.tint >= 0 && sticker.tint <= 5);
  if (oldTintSwitch()) tint = false;
  const uint32_t T = sticker.fillColour >= 0 ? static_cast<uint32_t>(sticker.fillColour)
                                             : StickerColours[sticker.tint >= 0 && sticker.tint <= 5 ? sticker.tint : 0];
  const double tb = colourBlue(T), tg = colourGreen(T), tr = colourRed(T);

  bool wrote = false;
  // The hash continues from the value in the state, so it depends on the order in which stickers
  // and pixels are drawn.
  uint32_t ink = state != nullptr ? state->elementInk : 0;
  render::noteRowsWritten(r0, r1);
  for (int y = r0; y < r1; ++y) {
    uint8_t* prow = pixels + static_cast<size_t>(y) * W * 4;
    const double Q = y + 0.5 - cy;
    for (int x = c0; x < c1; ++x) {
      const double P = x + 0.5 - cx;
      // Each target pixel's centre is turned back into the upright picture and scaled to source
      // pixels, so rotation leaves no holes. The sticker's centre in a 200-wide picture gives u =
      // 100.
      const double u = (P * cp + Q * sp + dw / 2.0) * pic.width / dw;
      const double v = (dh / 2.0 + Q * cp - P * sp) * pic.height / dh;
      // Tested before truncation, which would turn -0.3 into 0 and repeat the edge pixel outside
      // the picture.
      if (u < 0.0 || v < 0.0) continue;
      if (u >= pic.width || v >= pic.height) continue;
      const int sx = static_cast<int>(u), sy = static_cast<int>(v);
      const uint8_t* src = pic.pixels + (static_cast<size_t>(sy) * pic.width + sx) * 4;
      const double k = src[3] / 255.0 * a;
      // The limit lies just under 1/255, so the faintest source alpha still draws at full opacity
      // but is skipped at half.
      if (k <= 0.0039) continue;
      double sb = src[0], sg = src[1], sr = src[2];
      if (tint) {
        // Tinting keeps the source's brightness: white becomes the full tint colour and black
        // stays black. Grey 128 with a tint channel of 200 gives 100.
        const double Y = (0.114 * src[0] + 0.587 * src[1] + 0.299 * src[2]) / 255.0;
        sb = static_cast<int>(render::clampDouble(tb * Y, 0.0, 255.0) + 0.5);
        sg = static_cast<int>(render::clampDouble(tg * Y, 0.0, 255.0) + 0.5);
        sr = static_cast<int>(render::clampDouble(tr * Y, 0.0, 255.0) + 0.5);
      }
      uint8_t* d = prow + x * 4;
      // Straight-alpha blend with rounding: 100 under 200 at k = 0.25 gives 125. The target's
      // alpha byte is left alone.
      d[0] = static_cast<uint8_t>(static_cast<int>(d[0] * (1.0 - k) + sb * k + 0.5));
      d[1] = static_cast<uint8_t>(static_cast<int>(d[1] * (1.0 - k) + sg * k + 0.5));
      d[2] = static_cast<uint8_t>(static_cast<int>(d[2] * (1.0 - k) + sr * k + 0.5));
      if (state != nullptr) {
        ink = (ink ^ d[0]) * kFnvPrime;
        ink = (ink ^ d[1]) * kFnvPrime;
        ink = (ink ^ d[2]) * kFnvPrime;
      }
      wrote = true;
    }
  }
  if (state != nullptr) state->elementInk = ink;
  // Unlike a shape's box, this one is clipped to the picture, and it is recorded only if a pixel
  // was really written.
  if (wrote && state != nullptr && state->recordPreviewBoxes && !oldElementHitSwitch())
    state->previewBoxes.push_back(PreviewBox{1, sticker.uid, c0, r0, c1, r1});
  return wrote;
}

bool renderSticker(RenderState* state, uint8_t* pixels, int32_t W, int32_t H, const StickerSpec& sticker, double gain,
                   double pixelScale) {
  if (pixels == nullptr || W <= 0 || H <= 0 || !(gain > 0.0)) return false;
  if (!sticker.elementId.empty()) {
    // An element id without a usable index counts as a miss and does not fall back to a shape.
    // Relaxed order is enough for a plain tally.
    if (sticker.elementIndex < 0) {
      elementMissCount.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    return renderStickerPicture(state, pixels, W, H, sticker, gain, pixelScale);
  }
  // The scale is made usable here because the shape path takes it as given; the picture path does
  // that itself.
  return renderShapeSticker(state, pixels, W, H, sticker, gain, usablePixelScale(pixelScale));
}
