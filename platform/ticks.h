// Millisecond tick counts of a steady clock, as the window code measures time.
#pragma once

#include <chrono>
#include <cstdint>

#ifdef KD_TICKS_TEST_SEAM
#include <atomic>

// Test builds only: a test can hold this clock and move it by hand, so the delays the window code
// measures with it (tooltips, notes, toasts, the busy overlay's time) are checked by what they
// show after a given time, however slowly a busy machine ran the steps in between. A wait that
// loops on this clock must not run while it is held.
namespace ticks_test_seam {
inline std::atomic<bool> held{false};
inline std::atomic<std::uint64_t> heldAt{0};
}  // namespace ticks_test_seam
#endif

inline std::uint64_t tickCount64() {
#ifdef KD_TICKS_TEST_SEAM
  if (ticks_test_seam::held.load(std::memory_order_acquire)) return ticks_test_seam::heldAt.load(std::memory_order_acquire);
#endif
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}
// Wraps every 49.7 days; differences of two readings stay right as unsigned numbers.
inline std::uint32_t tickCount() { return static_cast<std::uint32_t>(tickCount64()); }
