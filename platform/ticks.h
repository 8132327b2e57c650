// Millisecond tick counts of a steady clock, as the window code measures time.
#pragma once

#include <chrono>
#include <cstdint>

inline std::uint64_t tickCount64() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
// Wraps every 49.7 days; differences of two readings stay right as unsigned numbers.
inline std::uint32_t tickCount() { return static_cast<std::uint32_t>(tickCount64()); }
