// Motion estimate: the measure on fixtures with known movement, its arithmetic, and the cache.
#include "media/motion_estimate.h"
#include "tests/media/media_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

constexpr int64_t kFourSeconds = 40000000;

// The wait takes an absolute time, not a length: nanoseconds on the steady clock, counted from
// now, so a change of the wall clock cannot move it.
int64_t deadlineIn(int ms) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             (std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)).time_since_epoch())
      .count();
}

// A result of 0 means measured and still; -1 means nothing could be measured. The two must stay
// apart.
TEST(MotionEstimate, StillAndFlickeringVideos) {
  const auto still = fixtures::make("still.mkv", {"-f", "lavfi", "-i", "color=c=gray:size=320x240:rate=25:duration=4",
                                                  "-c:v", "ffv1"});
  // Luma is 255*mod(N,2): even pictures are 0, odd ones 255. Each picture differs from its
  // neighbour by the full 255, so sampling every other picture would wrongly give 0.
  const auto flicker = fixtures::make(
      "flicker.mkv", {"-f", "lavfi", "-i", "nullsrc=size=320x240:rate=25:duration=4,format=yuv420p,"
                                           "geq=lum='255*mod(N,2)':cb=128:cr=128",
                      "-c:v", "ffv1"});
  // Three pictures at 25 fps last 0.12 s, the 1200000 ticks passed below. With the first two
  // skipped, one is left and no pair can be formed.
  const auto tiny = fixtures::make("three-frames.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25",
                                                        "-frames:v", "3", "-c:v", "ffv1"});
  const auto sound = fixtures::make("motion-tone.wav", {"-f", "lavfi", "-i", "sine=duration=4"});
  EXPECT_DOUBLE_EQ(estimateMotion(still, kFourSeconds), 0.0);
  EXPECT_DOUBLE_EQ(estimateMotion(flicker, kFourSeconds), 255.0);
  EXPECT_DOUBLE_EQ(estimateMotion(tiny, 1200000), -1.0);
  EXPECT_DOUBLE_EQ(estimateMotion(sound, kFourSeconds), -1.0);
  // The same file measured 0.0 above, so the zero length alone makes this -1.
  EXPECT_DOUBLE_EQ(estimateMotion(still, 0), -1.0);
  EXPECT_DOUBLE_EQ(estimateMotion(fixtures::folder() / "missing.mp4", 0), -1.0);
  const double moving = estimateMotion(fixtures::basicVideo(), 20000000);
  EXPECT_GT(moving, 0.0);
  EXPECT_LT(moving, 255.0);
}

TEST(MotionEstimate, PairArithmeticAndMedian) {
  auto thumb = [](uint8_t v) { return std::vector<uint8_t>(160 * 90, v); };
  // The first two are skipped; pairs (2,3), (3,4), (4,5) differ by 10, 20, 30.
  EXPECT_DOUBLE_EQ(meanFrameDifference({thumb(200), thumb(0), thumb(0), thumb(10), thumb(30), thumb(60)}), 20.0);
  // Only two pairs: not enough.
  EXPECT_DOUBLE_EQ(meanFrameDifference({thumb(0), thumb(0), thumb(0), thumb(10), thumb(30)}), -1.0);
  // Both thumbnails fall to the skip, which leaves no pair.
  EXPECT_DOUBLE_EQ(meanFrameDifference({thumb(0), thumb(9)}), -1.0);
  // At most five pairs: the ninth thumbnail is not looked at.
  EXPECT_DOUBLE_EQ(meanFrameDifference({thumb(0), thumb(0), thumb(0), thumb(1), thumb(2), thumb(3), thumb(4), thumb(5),
                                        thumb(255)}),
                   1.0);

  // An even count takes the mean of the middle two: (2 + 3) / 2 = 2.5.
  EXPECT_DOUBLE_EQ(motionMedian({1, 2, 3, 10}), 2.5);
  // The input is unsorted; in order it is 1, 3, 5, 7, 9, with 5 in the middle.
  EXPECT_DOUBLE_EQ(motionMedian({9, 1, 5, 3, 7}), 5.0);
  // Three values are too few for a median, while four were enough above.
  EXPECT_DOUBLE_EQ(motionMedian({1, 2, 3}), -1.0);
}

TEST(MotionEstimate, CacheMeasuresEachPathOnceAndWakesWaiters) {
  const auto file = fixtures::basicVideo();
  MotionCache& cache = motionCache();
  estimateMotionAsync(file, 20000000);
  estimateMotionAsync(file, 20000000);  // already pending: no second measuring
  {
    std::unique_lock<std::mutex> lock(cache.mutex);
    // Measuring may or may not have finished by now, so the path is in either map, but never in
    // both or in neither.
    EXPECT_EQ(cache.results.count(file.native()) + cache.pending.count(file.native()), 1u);
    ASSERT_TRUE(waitMotionEstimate(lock, deadlineIn(60000), file));
    EXPECT_EQ(cache.pending.count(file.native()), 0u);
    EXPECT_GT(cache.results[file.native()], 0.0);
    // No measurement can exceed the stored value unnoticed: if the call below measured again, it
    // would overwrite 42.
    cache.results[file.native()] = 42.0;  // marks the stored value
  }
  estimateMotionAsync(file, 20000000);  // a result exists: nothing starts
  {
    std::unique_lock<std::mutex> lock(cache.mutex);
    EXPECT_EQ(cache.pending.count(file.native()), 0u);
    EXPECT_DOUBLE_EQ(cache.results[file.native()], 42.0);
    // A path nobody measures times out at its deadline.
    EXPECT_FALSE(waitMotionEstimate(lock, deadlineIn(30), fixtures::folder() / "never.mp4"));
  }
  // A file that cannot be measured stores -1.
  const auto text = fixtures::folder() / "not-a-video.mp4";
  fixtures::writeFile(text, {'h', 'i'});
  estimateMotionAsync(text, 1000);
  std::unique_lock<std::mutex> lock(cache.mutex);
  ASSERT_TRUE(waitMotionEstimate(lock, deadlineIn(30000), text));
  // The failure is kept as a result like any other, so waiters wake instead of running to their
  // deadline.
  EXPECT_DOUBLE_EQ(cache.results[text.native()], -1.0);
}

}  // namespace
