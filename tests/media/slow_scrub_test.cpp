// The slow scrub walk (KD_CUT_SLOWSCRUB, read once per process): set before anything reads it.
#include "media/frame_reader.h"
#include "tests/media/media_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const bool kSwitchSet = [] { return setenv("KD_CUT_SLOWSCRUB", "", 1) == 0; }();

TEST(SlowScrub, IgnoresTheBudgetAndStopsAfter180Reads) {
  ASSERT_TRUE(kSwitchSet);
  const auto file = fixtures::make("ten-seconds.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=10",
                                                       "-c:v", "libx264", "-preset", "ultrafast", "-g", "25"});
  auto r = newFrameReader();
  ASSERT_TRUE(openFrameReader(r, file, true));
  bool incomplete = true;
  // A budget of 1 ms does not cut the walk short.
  FrameBuffer fb = scrubReadFrame(r, 48 * 400000LL, 1, &incomplete, false);
  EXPECT_TRUE(fb.ok);
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(frameReaderLastTime(r), 48 * 400000LL);
  // Forward without seeking, at most 180 reads: from frame 48 the walk ends at frame 228.
  fb = scrubReadFrame(r, 240 * 400000LL, 0, &incomplete, false);
  EXPECT_TRUE(fb.ok);
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(frameReaderLastTime(r), 228 * 400000LL);
}

}  // namespace
