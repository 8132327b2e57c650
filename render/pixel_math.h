#pragma once
// Small arithmetic shared by every kernel, so the rounding of a channel is written once.

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Per-pixel loops of the kernels are compiled twice: for the baseline processor and for AVX2, chosen
// once at start-up. Both give the same bytes (IEEE arithmetic, no fused multiply-add).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KD_VECTOR_CLONES
#endif

namespace render {

// A channel computed in floating point is stored as 0 below 0, 255 above 255, and otherwise as
// the value plus one half truncated toward zero. Every double-precision kernel ends with this, so
// a picture looks the same whichever kernel produced it.
// Written with the processor's min and max so that no branch depends on the picture (a busy picture
// would mispredict every other one); a NaN stores 0.
inline uint8_t storeChannel(double v) {
#if defined(__SSE2__)
  const __m128d c = _mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(255.0));
  return static_cast<uint8_t>(_mm_cvttsd_si32(_mm_add_sd(c, _mm_set_sd(0.5))));
#else
  const double c = std::min(255.0, std::max(0.0, v));
  return static_cast<uint8_t>(static_cast<int>(c + 0.5));
#endif
}

inline int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline double clampDouble(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Half away from zero, the rounding of screen points throughout the drawing code.
inline int roundHalfAway(double v) { return static_cast<int>(v < 0.0 ? v - 0.5 : v + 0.5); }

}  // namespace render
