#pragma once
// Small arithmetic shared by every kernel, so the rounding of a channel is written once.

#include <algorithm>
#include <cstdint>

namespace render {

// A channel computed in floating point is stored as 0 below 0, 255 above 255, and otherwise as
// the value plus one half truncated toward zero. Every double-precision kernel ends with this, so
// a picture looks the same whichever kernel produced it.
// Written as a clamp so it compiles to min/max instead of branches that mispredict on busy
// pictures; a NaN stores 0.
inline uint8_t storeChannel(double v) {
  const double c = std::min(255.0, std::max(0.0, v));
  return static_cast<uint8_t>(static_cast<int>(c + 0.5));
}

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double clampDouble(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Half away from zero, the rounding of screen points throughout the drawing code.
inline int roundHalfAway(double v) { return static_cast<int>(v < 0.0 ? v - 0.5 : v + 0.5); }

}  // namespace render
