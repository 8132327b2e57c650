// Holds the window code's millisecond clock (platform/ticks.h) for the life of the object, so a
// test moves time itself: a delay is checked by what shows just before and just after it, never
// by how long the machine took between two steps. Test builds only.
#pragma once

#include <cstdint>

#include "platform/ticks.h"

#ifndef KD_TICKS_TEST_SEAM
#error "held_ticks.h needs a build with KD_TICKS_TEST_SEAM"
#endif

class HeldTicks {
 public:
  HeldTicks() {
    ticks_test_seam::heldAt.store(tickCount64());
    ticks_test_seam::held.store(true);
  }
  ~HeldTicks() { ticks_test_seam::held.store(false); }
  HeldTicks(const HeldTicks&) = delete;
  HeldTicks& operator=(const HeldTicks&) = delete;

  void advance(std::uint32_t milliseconds) { ticks_test_seam::heldAt.fetch_add(milliseconds); }
};
