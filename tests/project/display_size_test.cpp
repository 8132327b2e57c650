// The shown size of a stored picture: its pixels made square (width scaled, rounded to an even
// number), then turned by quarter turns.
#include "project/display_size.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplaySize, SquarePixelsThenQuarterTurns) {
  struct Case {
    int32_t w, h, num, den;
    uint32_t rotation;
    PictureSize shown;
  } cases[] = {
      {1280, 720, 1, 1, 0, {1280, 720}},
      {1280, 720, 1, 1, 90, {720, 1280}},
      {1280, 720, 1, 1, 180, {1280, 720}},
      {1280, 720, 1, 1, 270, {720, 1280}},
      {720, 576, 16, 15, 0, {768, 576}},      // PAL 4:3
      {1440, 1080, 4, 3, 0, {1920, 1080}},    // HDV 16:9
      {1440, 1080, 4, 3, 90, {1080, 1920}},   // resampled before it is turned
      {720, 480, 8, 9, 0, {640, 480}},        // narrower pixels shrink the width
      {720, 480, 32, 27, 0, {854, 480}},      // 853.3 to the nearest even number
      {321, 240, 1, 1, 0, {321, 240}},        // square pixels keep an odd width
      {321, 240, 2, 2, 0, {321, 240}},
      {320, 240, 0, 1, 0, {320, 240}},        // a ratio of 0 or a broken one counts as square
      {320, 240, 1, 0, 0, {320, 240}},
      {320, 240, -4, 3, 0, {320, 240}},
      {1, 1, 1, 2, 0, {2, 1}},                // never narrower than two pixels
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.num << ":" << c.den << " " << c.rotation);
    EXPECT_EQ(displayedSize(c.w, c.h, c.num, c.den, c.rotation), c.shown);
  }
  MediaProbe probe;
  probe.width = 1440;
  probe.height = 1080;
  probe.sampleAspectNum = 4;
  probe.sampleAspectDen = 3;
  probe.rotation = 270;
  EXPECT_EQ(displayedSize(probe), (PictureSize{1080, 1920}));
}

}  // namespace
