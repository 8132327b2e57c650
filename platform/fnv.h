// 32-bit FNV-1a constants, shared by every hash of pictures and texts that dumps compare.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kFnvOffsetBasis = 2166136261u;
inline constexpr std::uint32_t kFnvPrime = 16777619u;
