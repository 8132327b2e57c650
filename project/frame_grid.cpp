#include "project/frame_grid.h"

#include <algorithm>

#include "project/records.h"

namespace {

// A product of a time and a rate needs more than 64 bits (2.1e13 ticks x 2e9).
__extension__ typedef __int128 Wide;

// a / b rounded up, for b > 0.
Wide ceilDiv(Wide a, Wide b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

int64_t clampToInt64(Wide v) {
  return static_cast<int64_t>(std::clamp<Wide>(v, INT64_MIN, INT64_MAX));
}

}  // namespace

int64_t frameStartTick(const FrameGrid& grid, int64_t k) {
  if (!grid.valid()) return 0;
  return clampToInt64(ceilDiv(Wide{k} * grid.den * kTicksPerSecond, grid.num));
}

int64_t framesBefore(const FrameGrid& grid, int64_t t) {
  if (!grid.valid() || t <= 0) return 0;
  return clampToInt64(ceilDiv(Wide{t} * grid.num, Wide{grid.den} * kTicksPerSecond));
}

int64_t nearestFrame(const FrameGrid& grid, int64_t t) {
  if (!grid.valid() || t <= 0) return 0;
  const Wide twice = Wide{grid.den} * kTicksPerSecond * 2;
  return clampToInt64((Wide{t} * grid.num * 2 + twice / 2) / twice);
}

double frameMiddleTicks(const FrameGrid& grid, int64_t k) {
  if (!grid.valid()) return 0;
  return (static_cast<double>(k) + 0.5) * static_cast<double>(kTicksPerSecond) * grid.den / grid.num;
}
