#pragma once
// Per-pixel loops are compiled twice: for the baseline processor and for AVX2, the second used
// on a processor that has it. Both give the same bytes: the arithmetic is IEEE either way and
// nothing is fused (AVX2 alone brings no fused multiply-add, and ISO C++ mode keeps the compiler
// from contracting).
//
//   KD_VECTOR_CLONES(rowKernel, (const uint8_t* __restrict in, uint8_t* __restrict out, int32_t n),
//                    (in, out, n)) { ...the loop... }
//
// defines `rowKernel` (file-local, returning nothing) that runs one of the two builds of the body.
// The choice is an explicit branch, not the loader's, so tests can run both builds in one process
// and under the sanitizers.

#include <atomic>

namespace kdvec {

// True when the processor has AVX2.
inline bool avx2Available() {
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

inline std::atomic<bool>& avx2Choice() {
  static std::atomic<bool> on{avx2Available()};
  return on;
}

// True while the AVX2 builds run: from the start on a processor with AVX2.
inline bool avx2InUse() { return avx2Choice().load(std::memory_order_relaxed); }

// Runs the AVX2 builds (when the processor has them) or the baseline builds from now on; tests
// compare the two.
inline void useAvx2(bool on) { avx2Choice().store(on && avx2Available(), std::memory_order_relaxed); }

}  // namespace kdvec

#if defined(__GNUC__) && defined(__x86_64__)
// The sanitizers' checks of every access keep a loop off the vector units; the row loops go without
// them, so that a sanitizer build runs (and its tests compare) the vector code that ships.
#define KD_VECTOR_ROW [[gnu::no_sanitize("address", "undefined")]]
#define KD_VECTOR_CLONES(name, params, args)                                                    \
  KD_VECTOR_ROW [[gnu::always_inline]] static inline void name##Body params;                    \
  KD_VECTOR_ROW [[gnu::target("avx2")]] static void name##Avx2 params { name##Body args; }      \
  KD_VECTOR_ROW static void name##Baseline params { name##Body args; }                          \
  static void name params {                                                                     \
    if (kdvec::avx2InUse()) {                                                                   \
      name##Avx2 args;                                                                          \
    } else {                                                                                    \
      name##Baseline args;                                                                      \
    }                                                                                           \
  }                                                                                             \
  KD_VECTOR_ROW [[gnu::always_inline]] static inline void name##Body params
#else
#define KD_VECTOR_CLONES(name, params, args) static void name params
#endif
