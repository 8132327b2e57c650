#include "render/shape_masks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Extent {
  int left = -1, right = -1, top = -1, bottom = -1;  // inclusive bounds of bytes >= 128
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

Extent extentOf(const std::vector<uint8_t>& mask, int W, int H) {
  Extent e;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (mask[static_cast<size_t>(y) * W + x] >= 128) {
        if (e.left < 0 || x < e.left) e.left = x;
        if (x > e.right) e.right = x;
        if (e.top < 0) e.top = y;
        e.bottom = y;
      }
  return e;
}

bool onlyHardValues(const std::vector<uint8_t>& mask) {
  return std::all_of(mask.begin(), mask.end(), [](uint8_t v) { return v == 0 || v == 255; });
}

Clip maskClip(int shape) {
  Clip c;
  c.maskShape = shape;
  return c;
}

TEST(ShapeMasks, RefusesMissingShapesAndEmptySizes) {
  std::vector<uint8_t> mask;
  const int64_t callsBefore = maskBuildStats.calls.load();
  EXPECT_FALSE(buildMaskRaster(maskClip(0), 64, 64, mask));
  EXPECT_FALSE(buildMaskRaster(maskClip(7), 64, 64, mask));
  EXPECT_FALSE(buildMaskRaster(maskClip(3), 0, 64, mask));
  Clip inverted = maskClip(0);
  inverted.maskInvert = 1;
  EXPECT_FALSE(buildMaskRaster(inverted, 64, 64, mask));
  EXPECT_EQ(maskBuildStats.calls.load(), callsBefore + 4) << "refusals are timed too";
}

TEST(ShapeMasks, DefaultRectangleKeepsACentredSquareWithHardEdges) {
  std::vector<uint8_t> mask;
  ASSERT_TRUE(buildMaskRaster(maskClip(4), 1920, 1080, mask));
  ASSERT_EQ(mask.size(), 1920u * 1080);
  EXPECT_TRUE(onlyHardValues(mask));
  const Extent e = extentOf(mask, 1920, 1080);
  // a = b = 0.6 * 1080 / 2 = 324 around (960, 540), edges included: 649 pixels by the formula
  // (|dx| <= 324), one more than the 648 a rounder description would give.
  EXPECT_EQ(e.left, 636);
  EXPECT_EQ(e.right, 1284);
  EXPECT_EQ(e.top, 216);
  EXPECT_EQ(e.bottom, 864);
}

TEST(ShapeMasks, FeatherRampsAcrossTheEdge) {
  Clip c = maskClip(3);
  c.maskFeather = 100;  // f = 270 pixels on 1920 x 1080
  std::vector<uint8_t> mask;
  ASSERT_TRUE(buildMaskRaster(c, 1920, 1080, mask));
  const uint8_t* row = mask.data() + 540u * 1920;
  // Along the centre row the edge of the ellipse lies at x = 960 + 324; the ramp runs 135 either side.
  EXPECT_EQ(row[960 + 324 - 136], 255);
  EXPECT_EQ(row[960 + 324], 128);  // (135 - 0) / 270 * 255 + 0.5
  EXPECT_EQ(row[960 + 324 + 136], 0);
  EXPECT_GT(row[960 + 324 - 60], row[960 + 324 + 60]);
}

TEST(ShapeMasks, ShapeGeometryCases) {
  std::vector<uint8_t> mask;
  {  // rounding 100 with equal sides is a circle: the box corner is outside, the edge midpoints inside
    Clip c = maskClip(4);
    c.maskRound = 100;
    ASSERT_TRUE(buildMaskRaster(c, 200, 200, mask));
    EXPECT_EQ(mask[100u * 200 + 100 + 59], 255);
    EXPECT_EQ(mask[(100u - 55) * 200 + 100 + 55], 0);  // inside the square, outside the circle of radius 60
    Clip ellipse = maskClip(3);
    std::vector<uint8_t> circle;
    ASSERT_TRUE(buildMaskRaster(ellipse, 200, 200, circle));
    size_t differ = 0;  // the two distance formulas may round differently exactly on the edge
    for (size_t i = 0; i < mask.size(); ++i) differ += mask[i] != circle[i];
    EXPECT_LE(differ, 8u);
  }
  {  // width 0 still gives a half-size of one pixel
    Clip c = maskClip(4);
    c.maskWidth = 0;
    ASSERT_TRUE(buildMaskRaster(c, 100, 100, mask));
    const Extent e = extentOf(mask, 100, 100);
    EXPECT_EQ(e.width(), 3);  // |dx| <= 1
  }
  {  // the half-plane keeps the rows at and above the centre; turned 180 degrees, those below
    Clip c = maskClip(1);
    ASSERT_TRUE(buildMaskRaster(c, 10, 10, mask));
    EXPECT_EQ(mask[5 * 10 + 3], 255);
    EXPECT_EQ(mask[6 * 10 + 3], 0);
    c.maskRotation = 180;
    ASSERT_TRUE(buildMaskRaster(c, 10, 10, mask));
    EXPECT_EQ(mask[4 * 10 + 7], 0);
    EXPECT_EQ(mask[5 * 10 + 7], 255);
    EXPECT_EQ(mask[9 * 10 + 3], 255);
  }
  {  // the band is unlimited along its length
    Clip c = maskClip(2);
    c.maskHeight = 200;  // b = 10 on 100 x 100
    ASSERT_TRUE(buildMaskRaster(c, 100, 100, mask));
    const Extent e = extentOf(mask, 100, 100);
    EXPECT_EQ(e.width(), 100);
    EXPECT_EQ(e.top, 40);
    EXPECT_EQ(e.bottom, 60);
  }
  {  // invert swaps kept and removed
    Clip c = maskClip(3);
    std::vector<uint8_t> plain;
    ASSERT_TRUE(buildMaskRaster(c, 50, 40, plain));
    c.maskInvert = 1;
    ASSERT_TRUE(buildMaskRaster(c, 50, 40, mask));
    for (size_t i = 0; i < mask.size(); ++i) ASSERT_EQ(mask[i], 255 - plain[i]);
  }
}

TEST(ShapeMasks, HeartAndStarUseTheSmallerHalfSizeAndHardEdges) {
  std::vector<uint8_t> mask;
  Clip star = maskClip(6);
  star.maskWidth = 2000;  // a is large, b = 0.6 * 100 / 2 = 30: the star has radius 30
  ASSERT_TRUE(buildMaskRaster(star, 200, 100, mask));
  EXPECT_TRUE(onlyHardValues(mask));
  Extent e = extentOf(mask, 200, 100);
  EXPECT_EQ(e.top, 20);  // the first point is straight up at radius 30
  EXPECT_NEAR(e.width(), 2 * 30 * 0.951 + 1, 2);
  EXPECT_EQ(mask[50u * 200 + 100], 255);

  Clip heart = maskClip(5);
  ASSERT_TRUE(buildMaskRaster(heart, 200, 100, mask));
  EXPECT_TRUE(onlyHardValues(mask));
  e = extentOf(mask, 200, 100);
  EXPECT_NEAR(e.width(), 2 * 30 * 16.0 / 17.0 + 1, 2);
  EXPECT_EQ(mask[50u * 200 + 100], 255);

  // Rotation turns the star clockwise: the top point moves to the right at 90 degrees.
  star.maskWidth = 600;
  star.maskRotation = 90;
  ASSERT_TRUE(buildMaskRaster(star, 200, 100, mask));
  e = extentOf(mask, 200, 100);
  EXPECT_EQ(e.right, 130);

  // Feather 2 on a picture whose smaller side is 1080: f = 5.4, blur radius 3, so the edge softens.
  Clip soft = maskClip(5);
  soft.maskFeather = 2;
  ASSERT_TRUE(buildMaskRaster(soft, 1920, 1080, mask));
  EXPECT_FALSE(onlyHardValues(mask));
}

TEST(ShapeMasks, BoxBlurIsARunningMeanWithClampedEdges) {
  std::vector<uint8_t> m = {0, 0, 255, 0, 0};
  boxBlurMask(m.data(), 5, 1, 1);
  EXPECT_EQ(m, (std::vector<uint8_t>{0, 85, 85, 85, 0}));
  std::vector<uint8_t> edge = {255, 0, 0};
  boxBlurMask(edge.data(), 3, 1, 1);
  EXPECT_EQ(edge, (std::vector<uint8_t>{170, 85, 0}));  // column -1 repeats column 0
  std::vector<uint8_t> column = {0, 255, 0, 0};
  boxBlurMask(column.data(), 1, 4, 1);
  EXPECT_EQ(column, (std::vector<uint8_t>{85, 85, 85, 0}));
  std::vector<uint8_t> untouched = {1, 2, 3};
  boxBlurMask(untouched.data(), 3, 1, 0);
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
