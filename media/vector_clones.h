#pragma once
// Per-pixel loops are compiled twice: for the baseline processor and for AVX2, chosen once at
// start-up. Both give the same bytes: the arithmetic is IEEE either way and nothing is fused
// (AVX2 alone brings no fused multiply-add, and ISO C++ mode keeps the compiler from contracting).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define KD_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KD_VECTOR_CLONES
#endif
