/*
 * Turns a clip's mask settings into a W by H raster of coverage bytes. buildMaskRaster draws
 * hearts and stars as a filled polygon and feathers them with a box blur; the other shapes are
 * computed row by row from a signed distance to their edge. Both paths work in bands of rows, and
 * a row is inverted before it goes to the caller's sink. Scratch buffers are thread-local and keep
 * their memory between frames, while timing goes into shared atomics.
 */
#include "render/shape_masks.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "project/sticker_shapes.h"
#include "render/parallel.h"
#include "render/pixel_math.h"

MaskBuildStats maskBuildStats;

namespace {

using render::clampDouble;
using render::clampInt;

// Measures from construction to the end of the scope, so calls that return false early are counted
// too.
class MaskTimer {
 public:
  MaskTimer() : start_(std::chrono::steady_clock::now()) {}
  ~MaskTimer() {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
    const int64_t elapsed = static_cast<int64_t>(us);
    maskBuildStats.totalMicros.fetch_add(elapsed, std::memory_order_relaxed);
    maskBuildStats.calls.fetch_add(1, std::memory_order_relaxed);
    int64_t seen = maskBuildStats.maxMicros.load(std::memory_order_relaxed);
    // A failed exchange reloads seen with the current maximum, so the loop ends once this time is
    // stored or another thread has recorded one at least as long.
    while (elapsed > seen && !maskBuildStats.maxMicros.compare_exchange_weak(seen, elapsed)) {
    }
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// Scratch of the blur's first pass; one per calling thread, kept between frames.
std::vector<uint8_t>& blurScratch() {
  thread_local std::vector<uint8_t> scratch;
  return scratch;
}

}  // namespace

bool rasterizeShapeMask(bool heart, double centreX, double centreY, double radius, int32_t rotationDegrees,
                        int32_t W, int32_t H, std::vector<uint8_t>& maskOut) {
  if (W <= 0 || H <= 0) return false;
  double xs[kMaxStickerShapePoints];
  double ys[kMaxStickerShapePoints];
  const int32_t n = stickerShapePoints(heart ? kStickerHeart : kStickerStar, xs, ys, kMaxStickerShapePoints);
  if (n < 3) return false;

  // The zero fill is needed because the painter touches only the shape's own pixels.
  maskOut.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
  // The raster is drawn in place: an 8-bit image over the mask's own bytes, so no surface is copied.
  QImage surface(maskOut.data(), W, H, W, QImage::Format_Alpha8);
  if (surface.isNull()) return false;

  const double phi = rotationDegrees * std::numbers::pi / 180.0;
  const double c = std::cos(phi);
  const double s = std::sin(phi);
  QPolygon polygon(n);
  for (int32_t i = 0; i < n; ++i) {
    // Rotates, scales, then moves each point. As y grows downwards, positive angles turn
    // clockwise: with radius 10 and 90 degrees, the point (1, 0) lands 10 pixels below the centre.
    const double X = radius * xs[i] * c - radius * ys[i] * s + centreX;
    const double Y = radius * xs[i] * s + radius * ys[i] * c + centreY;
    polygon.setPoint(i, render::roundHalfAway(X), render::roundHalfAway(Y));
  }
  QPainter painter;
  if (!painter.begin(&surface)) return false;
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(QColor(255, 255, 255), 1));
  painter.setBrush(QColor(255, 255, 255));
  painter.drawPolygon(polygon, Qt::OddEvenFill);
  return painter.end();
}

// The first pass writes rows into the scratch and the second writes back into the mask, so neither
// reads bytes it has already replaced. Running sums make the cost per pixel independent of the
// radius. With radius 1, the row 0 0 255 255 becomes 0 85 170 255.
void boxBlurMask(uint8_t* mask, int32_t W, int32_t H, int32_t radius) {
  if (mask == nullptr || radius < 1 || W < 1 || H < 1) return;
  const int32_t d = 2 * radius + 1;
  std::vector<uint8_t>& temp = blurScratch();
  temp.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
  // Taken on the calling thread and shared by pointer; calling blurScratch() inside the lambdas
  // would give each worker thread its own buffer.
  uint8_t* tmp = temp.data();

  render::forEachRowBand(H, W * 2, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const uint8_t* src = mask + static_cast<size_t>(y) * W;
      uint8_t* dst = tmp + static_cast<size_t>(y) * W;
      int32_t sum = 0;
      for (int32_t k = -radius; k <= radius; ++k) sum += src[clampInt(k, 0, W - 1)];
      for (int32_t x = 0; x < W; ++x) {
        dst[x] = static_cast<uint8_t>(sum / d);
        // Moves the window on to x + 1. Both indices are clamped just as in the starting sum, so
        // what leaves is exactly what was once added.
        sum += src[std::min(x + radius + 1, W - 1)];
        sum -= src[std::max(x - radius, 0)];
      }
    }
  });

  // The vertical pass walks rows in order with one running sum per column, in blocks of columns so
  // each block can go to its own thread while the memory is still read row by row.
  constexpr int32_t kBlock = 64;
  // Rounded up so that a narrow last block is kept: W = 130 gives blocks of 64, 64 and 2 columns.
  const int32_t blocks = (W + kBlock - 1) / kBlock;
  render::forEachRowBand(blocks, static_cast<int64_t>(kBlock) * H * 2, [&](int32_t firstBlock, int32_t endBlock) {
    int32_t sums[kBlock];
    for (int32_t b = firstBlock; b < endBlock; ++b) {
      const int32_t x0 = b * kBlock;
      const int32_t x1 = std::min(W, x0 + kBlock);
      const int32_t nx = x1 - x0;
      for (int32_t i = 0; i < nx; ++i) sums[i] = 0;
      for (int32_t k = -radius; k <= radius; ++k) {
        const uint8_t* row = tmp + static_cast<size_t>(clampInt(k, 0, H - 1)) * W + x0;
        for (int32_t i = 0; i < nx; ++i) sums[i] += row[i];
      }
      for (int32_t y = 0; y < H; ++y) {
        uint8_t* out = mask + static_cast<size_t>(y) * W + x0;
        for (int32_t i = 0; i < nx; ++i) out[i] = static_cast<uint8_t>(sums[i] / d);
        const uint8_t* add = tmp + static_cast<size_t>(std::min(y + radius + 1, H - 1)) * W + x0;
        const uint8_t* sub = tmp + static_cast<size_t>(std::max(y - radius, 0)) * W + x0;
        for (int32_t i = 0; i < nx; ++i) sums[i] += add[i] - sub[i];
      }
    }
  });
}

namespace {

// Values shared by the rows of one mask: half sizes a and b, feather width f and corner radius
// rho, in pixels. The two tables belong to the caller, hold W entries each and must outlive the
// row calls.
struct MaskRowShape {
  int32_t shape = 0;
  double a = 1, b = 1, f = 0, rho = 0, cphi = 1, sphi = 0, cy = 0;
  double* dxc = nullptr;
  double* dxs = nullptr;
};

// One row of a half plane, band, ellipse or rounded rectangle: the signed distance F of every
// pixel to the shape's edge, then the feathered coverage. The shape is chosen once per row, so
// each loop is straight and runs on vector units.
KD_VECTOR_CLONES(maskRow, (uint8_t* row, int32_t W, int32_t y, const MaskRowShape& m), (row, W, y, m)) {
  thread_local std::vector<double> distances;
  if (distances.size() < static_cast<size_t>(W)) distances.resize(static_cast<size_t>(W));
  double* const __restrict F = distances.data();
  const double* const dxc = m.dxc;
  const double* const dxs = m.dxs;
  // dxc + dys and dyc - dxs are the pixel's offset from the centre, turned back by the mask's
  // angle. F is negative inside the shape.
  const double dy = y - m.cy;
  const double dys = dy * m.sphi, dyc = dy * m.cphi;
  const double a = m.a, b = m.b, rho = m.rho;
  switch (m.shape) {
    case kMaskHalfPlane:
      // Without rotation this keeps the part of the picture above the centre line.
      for (int32_t x = 0; x < W; ++x) F[x] = dyc - dxs[x];
      break;
    case kMaskBand:
      for (int32_t x = 0; x < W; ++x) F[x] = std::fabs(dyc - dxs[x]) - b;
      break;
    case kMaskEllipse:
      for (int32_t x = 0; x < W; ++x) {
        const double u = dxc[x] + dys;
        const double v = dyc - dxs[x];
        // An approximation scaled by b, exact only along the b axis. With a = 200 and b = 100, a
        // pixel 20 outside on the long axis gets F = 10, so the feather is wider there.
        F[x] = (std::sqrt((u / a) * (u / a) + (v / b) * (v / b)) - 1.0) * b;
      }
      break;
    default:
      for (int32_t x = 0; x < W; ++x) {
        const double u = dxc[x] + dys;
        const double v = dyc - dxs[x];
        const double qx = std::fabs(u) - (a - rho);
        const double qy = std::fabs(v) - (b - rho);
        const double rounded = std::sqrt(qx * qx + qy * qy) - rho;
        const double du = std::fabs(u) - a, dv = std::fabs(v) - b;
        const double square = du > dv ? du : dv;
        // The arc counts only in the corner region. With a = 50, b = 30 and rho = 10, the offset
        // (49, 29) gives 2.7 and is cut off, though the square test alone gives -1.
        F[x] = rho > 0.0 && qx > 0.0 && qy > 0.0 ? rounded : square;
      }
      break;
  }
  const double f = m.f;
  // A zero feather needs its own branch, as the ramp divides by f.
  if (f <= 0.0) {
    for (int32_t x = 0; x < W; ++x) row[x] = F[x] <= 0.0 ? 255 : 0;
  } else {
    // The ramp is f wide and centred on the edge. With f = 20, F = -10 gives 255, F = 0 gives
    // 127.5 and F = 10 gives 0.
    for (int32_t x = 0; x < W; ++x) row[x] = render::storeChannel((f / 2.0 - F[x]) / f * 255.0);
  }
}

void invertRow(uint8_t* row, int32_t W) {
  for (int32_t x = 0; x < W; ++x) row[x] = static_cast<uint8_t>(255 - row[x]);
}

}  // namespace

bool buildMaskRaster(const Clip& clip, int32_t W, int32_t H, std::vector<uint8_t>& maskOut, MaskRowSink sink) {
  MaskTimer timer;
  const int32_t shape = clip.maskShape;
  if (shape < kMaskHalfPlane || shape > kMaskStar || W <= 0 || H <= 0) return false;

  const double S = std::min(W, H);
  // Sizes are thousandths of the shorter side, halved: in 1920 x 1080, a width of 500 gives a =
  // 270. The minimum of 1 keeps the ellipse from dividing by zero.
  const double a = std::max(1.0, clampInt(clip.maskWidth, 0, 2000) / 1000.0 * S * 0.5);
  const double b = std::max(1.0, clampInt(clip.maskHeight, 0, 2000) / 1000.0 * S * 0.5);
  const double f = clampInt(clip.maskFeather, 0, 100) / 100.0 * S * 0.25;
  const double cx = W * clip.maskCenterX;
  const double cy = H * clip.maskCenterY;
  const double phi = clip.maskRotation * std::numbers::pi / 180.0;
  const bool invert = clip.maskInvert != 0;

  if (shape == kMaskHeart || shape == kMaskStar) {
    // The smaller half size serves as the radius, so hearts and stars keep their proportions.
    if (!rasterizeShapeMask(shape == kMaskHeart, cx, cy, std::min(a, b), clip.maskRotation, W, H, maskOut)) return false;
    // Half the feather width, rounded: f = 108 gives radius 54 and a window of 109 pixels.
    const int32_t r = static_cast<int32_t>(f * 0.5 + 0.5);
    if (r > 0) boxBlurMask(maskOut.data(), W, H, r);
    uint8_t* out = maskOut.data();
    if (invert || sink.rowDone != nullptr) {
      render::forEachRowBand(H, W * 2, [&](int32_t first, int32_t end) {
        for (int32_t y = first; y < end; ++y) {
          uint8_t* row = out + static_cast<size_t>(y) * W;
          if (invert) invertRow(row, W);
          if (sink.rowDone != nullptr) sink.rowDone(sink.context, row, y);
        }
      });
    }
  } else {
    // No clearing is needed here, since maskRow writes every byte of its row.
    maskOut.resize(static_cast<size_t>(W) * static_cast<size_t>(H));
    const double cphi = std::cos(phi);
    const double sphi = std::sin(phi);
    // Capped at the smaller half size, where the short sides become half circles.
    const double rho = clampInt(clip.maskRound, 0, 100) / 100.0 * std::min(a, b);
    MaskRowShape m;
    m.shape = shape, m.a = a, m.b = b, m.f = f, m.rho = rho, m.cphi = cphi, m.sphi = sphi, m.cy = cy;
    // dx * cos and dx * sin depend on the column alone: one table each, the same products per pixel.
    thread_local std::vector<double> columns;
    columns.resize(static_cast<size_t>(W) * 2);
    // Workers must use these pointers: naming the thread-local vector inside the lambda would
    // reach the worker's own copy, not this one.
    m.dxc = columns.data();
    m.dxs = m.dxc + W;
    for (int32_t x = 0; x < W; ++x) {
      const double dx = x - cx;
      m.dxc[x] = dx * cphi;
      m.dxs[x] = dx * sphi;
    }
    uint8_t* out = maskOut.data();
    render::forEachRowBand(H, W * (sink.rowDone != nullptr ? 5 : 4), [&](int32_t first, int32_t end) {
      for (int32_t y = first; y < end; ++y) {
        uint8_t* row = out + static_cast<size_t>(y) * W;
        maskRow(row, W, y, m);
        if (invert) invertRow(row, W);
        if (sink.rowDone != nullptr) sink.rowDone(sink.context, row, y);
      }
    });
  }
  return true;
}
