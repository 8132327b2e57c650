/*
 * Scales the stored width to square pixels before swapping the sides, because the sample aspect
 * ratio applies to the picture as stored, not as turned.
 */
#include "project/display_size.h"

int32_t squarePixelWidth(int32_t width, int32_t sarNum, int32_t sarDen) {
  if (sarNum <= 0 || sarDen <= 0 || sarNum == sarDen || width <= 0) return width;
  // Nearest whole number of pixel pairs: floor(width * num / (2 * den) + 1/2).
  const int64_t pairs = (int64_t{width} * sarNum + sarDen) / (2 * int64_t{sarDen});
  // A width of 720 at 16:15 gives 11535 / 30 = 384 pairs, so 768; zero pairs still yield 2.
  const int64_t w = pairs < 1 ? 2 : 2 * pairs;
  return w > INT32_MAX ? INT32_MAX : static_cast<int32_t>(w);
}

PictureSize displayedSize(int32_t width, int32_t height, int32_t sarNum, int32_t sarDen, uint32_t rotation) {
  const int32_t w = squarePixelWidth(width, sarNum, sarDen);
  if (rotation % 180 == 90) return PictureSize{height, w};
  return PictureSize{w, height};
}

PictureSize displayedSize(const MediaProbe& probe) {
  return displayedSize(probe.width, probe.height, probe.sampleAspectNum, probe.sampleAspectDen, probe.rotation);
}
