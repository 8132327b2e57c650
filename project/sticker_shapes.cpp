/*
 * Turns a sticker kind into the points of its outline, in order around the shape. Each case of the
 * switch feeds a PointSink, which keeps the running count and stops at the caller's capacity. The
 * first point is not repeated at the end, so closing the outline is left to the caller.
 */
#include "project/sticker_shapes.h"

#include <cmath>
#include <numbers>

namespace {

class PointSink {
 public:
  PointSink(double* xs, double* ys, int32_t capacity) : xs_(xs), ys_(ys), capacity_(capacity) {}
  void add(double x, double y) {
    // A full sink drops the point silently, so a short array receives just the start of the
    // outline.
    if (written_ >= capacity_) return;
    xs_[written_] = x;
    ys_[written_] = y;
    ++written_;
  }
  // Nine points of a quarter arc of radius 0.35 around (cx, cy) from the start angle.
  void quarterArc(double cx, double cy, double startAngle) {
    // Both ends count: i = 8 adds pi / 2, a full quarter turn.
    for (int i = 0; i <= 8; ++i) {
      const double angle = startAngle + i * std::numbers::pi / 16.0;
      add(cx + 0.35 * std::cos(angle), cy + 0.35 * std::sin(angle));
    }
  }
  int32_t written() const { return written_; }

 private:
  double* xs_;
  double* ys_;
  int32_t capacity_;
  int32_t written_ = 0;
};

}  // namespace

int32_t stickerShapePoints(int32_t kind, double* xs, double* ys, int32_t count) {
  if (xs == nullptr || ys == nullptr || count < 1) return 0;
  constexpr double pi = std::numbers::pi;
  PointSink sink(xs, ys, count);
  switch (kind) {
    case kStickerStar:
      for (int j = 0; j < 10; ++j) {
        // Starting at -pi / 2 puts the first tip at (0, -1), the top; odd j give the notches
        // between tips.
        const double angle = j * pi / 5.0 - pi / 2.0;
        const double radius = (j % 2 == 0) ? 1.0 : 0.42;
        sink.add(radius * std::cos(angle), radius * std::sin(angle));
      }
      break;
    case kStickerHeart:
      for (int i = 0; i < 48; ++i) {
        const double t = 2.0 * pi * i / 48.0;
        const double s = std::sin(t);
        const double x = 16.0 * s * s * s / 17.0;
        // The minus sets the curve upright for y growing downward: t = 0 gives the notch at -5/17,
        // t = pi the tip at 1.
        const double y = -(13.0 * std::cos(t) - 5.0 * std::cos(2.0 * t) - 2.0 * std::cos(3.0 * t) - std::cos(4.0 * t)) / 17.0;
        sink.add(x, y);
      }
      break;
    case kStickerArrow:
      sink.add(-1, -0.28);
      sink.add(0.25, -0.28);
      sink.add(0.25, -0.62);
      sink.add(1, 0);
      sink.add(0.25, 0.62);
      sink.add(0.25, 0.28);
      sink.add(-1, 0.28);
      break;
    case kStickerCircle:
      for (int i = 0; i < 48; ++i) {
        const double angle = 2.0 * pi * i / 48.0;
        sink.add(std::cos(angle), std::sin(angle));
      }
      break;
    case kStickerSquare:
      sink.add(-1, -1);
      sink.add(1, -1);
      sink.add(1, 1);
      sink.add(-1, 1);
      break;
    case kStickerTriangle:
      sink.add(0, -1);
      sink.add(1, 0.85);
      sink.add(-1, 0.85);
      break;
    case kStickerBubble:
      // The arcs run clockwise on screen, and the tail has to come between the two lower ones
      // because the bottom edge, y = 0.4, is walked from right to left.
      sink.quarterArc(-0.65, -0.35, pi);
      sink.quarterArc(0.65, -0.35, 1.5 * pi);
      sink.quarterArc(0.65, 0.05, 0.0);
      sink.add(-0.1, 0.4);
      sink.add(-0.35, 1);
      sink.add(-0.45, 0.4);
      sink.quarterArc(-0.65, 0.05, 0.5 * pi);
      break;
    case kStickerPlus: {
      static constexpr double px[12] = {-0.32, 0.32, 0.32, 1, 1, 0.32, 0.32, -0.32, -0.32, -1, -1, -0.32};
      static constexpr double py[12] = {-1, -1, -0.32, -0.32, 0.32, 0.32, 1, 1, 0.32, 0.32, -0.32, -0.32};
      for (int i = 0; i < 12; ++i) sink.add(px[i], py[i]);
      break;
    }
    default:
      return 0;
  }
  return sink.written();
}
