// The frame grid worked out from the rate itself: frame counts rounded up at every rate, frame
// times on the exact grid, and rates and times at their largest without overflow.
#include <gtest/gtest.h>

#include "project/frame_grid.h"
#include "project/lengths.h"

namespace {

TEST(FrameGrid, FramesOfALengthAreItsLengthTimesTheRateRoundedUp) {
  struct Case {
    FrameGrid grid;
    int64_t length;
    int64_t frames;
  };
  const Case cases[] = {
      {{30030, 1001}, 50'000'000, 150},  // a 5 s still at 30 fps written as 30030/1001
      {{30030, 1001}, 10'000'000, 30},   // a whole second: the grid's 30th frame starts on it
      {{30, 1}, 10'000'001, 31},         // a tick past it needs one more frame
      {{30000, 1001}, 10'000'000, 30},   // 29.97 frames rounded up
      {{30000, 1001}, 10'010'000, 30},   // 1.001 s: exactly 30 frames of 29.97
      {{24024, 1001}, 240'100'000, 577},  // 24.01 s at 24 fps: 576.24
      {{60, 1}, 120'000'000, 720},
      {{25, 1}, 0, 0},
      {{25, 1}, -40, 0},
      {{0, 1}, 10'000'000, 0},
      // The largest rate and time: 2^31 - 1 frames every 1001 s over 2^31 - 1 ms.
      {{INT32_MAX, 1001}, kLargestSwitchTime, 4'607'078'935'198},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(framesBefore(c.grid, c.length), c.frames) << c.grid.num << "/" << c.grid.den << " over " << c.length;
  }
  // Rounded half up instead, as the older count of a clip's frames had it.
  EXPECT_EQ(nearestFrame({25, 1}, 199'999), 0);
  EXPECT_EQ(nearestFrame({25, 1}, 200'000), 1);
  EXPECT_EQ(nearestFrame({30000, 1001}, 10'000'000), 30);  // 29.97
  EXPECT_EQ(nearestFrame({INT32_MAX, 1001}, kLargestSwitchTime), 4'607'078'935'197);
}

TEST(FrameGrid, EachFrameStartsOnTheExactGrid) {
  EXPECT_EQ(frameStartTick({30, 1}, 1), 333'334);  // 333,333.3 rounded up to the tick inside the frame
  EXPECT_EQ(frameStartTick({30, 1}, 30), 10'000'000);
  EXPECT_EQ(frameStartTick({30030, 1001}, 300), 100'000'000);  // never 99,999,900 as 300 x 333,333 ticks
  EXPECT_EQ(frameStartTick({30000, 1001}, 30000), 10'010'000'000);
  EXPECT_EQ(frameStartTick({INT32_MAX, 1001}, 4'607'078'935'198), 21'474'836'470'004);
  EXPECT_EQ(frameStartTick({0, 0}, 5), 0);
  // Frame k's start tick lies within a tick of its exact start, at every rate the export writes and
  // far into a film: a tick earlier frame k has not begun, a tick later it has.
  const FrameGrid grids[] = {{24, 1}, {25, 1}, {30000, 1001}, {30030, 1001}, {50, 1}, {60, 1}, {INT32_MAX, 1001}};
  for (const FrameGrid& g : grids) {
    for (const int64_t k : {int64_t{1}, int64_t{2}, int64_t{29}, int64_t{1000}, int64_t{107'892}, int64_t{99'999'999}}) {
      const int64_t t = frameStartTick(g, k);
      EXPECT_EQ(framesBefore(g, t - 1), k) << g.num << "/" << g.den << " frame " << k;
      EXPECT_EQ(framesBefore(g, t + 1), k + 1) << g.num << "/" << g.den << " frame " << k;
    }
  }
}

}  // namespace
