#pragma once
// The shape mask of a clip as an 8-bit coverage raster of the output size (255 keeps the pixel,
// 0 removes it): half-plane, band, ellipse, rounded rectangle, heart and star, each placed, sized,
// rotated, feathered and optionally inverted.

#include <atomic>
#include <cstdint>
#include <vector>

#include "project/records.h"

// Mask shape values (rows of the mask shape label table).
inline constexpr int32_t kMaskNone = 0;
inline constexpr int32_t kMaskHalfPlane = 1;
inline constexpr int32_t kMaskBand = 2;
inline constexpr int32_t kMaskEllipse = 3;
inline constexpr int32_t kMaskRectangle = 4;
inline constexpr int32_t kMaskHeart = 5;
inline constexpr int32_t kMaskStar = 6;

// Run time of every buildMaskRaster call, for the diagnostics dumps (average and maximum).
struct MaskBuildStats {
  std::atomic<int64_t> totalMicros{0};
  std::atomic<int64_t> maxMicros{0};
  std::atomic<int64_t> calls{0};
};
extern MaskBuildStats maskBuildStats;

// True with maskOut holding W * H bytes when the clip has a mask shape 1..6 and W, H > 0; false
// (maskOut not usable) for shape 0 or out of range, an empty size, or a heart or star that cannot
// be drawn. maskOut keeps its capacity between calls, so a reused vector costs no allocation.
//
// `rowDone`, when given, is called with each finished row of the mask (and its row number) on the
// thread that made it, so a caller can apply the row while it is still in cache instead of walking
// the picture again afterwards.
struct MaskRowSink {
  void* context = nullptr;
  void (*rowDone)(void* context, const uint8_t* maskRow, int32_t y) = nullptr;
};
bool buildMaskRaster(const Clip& clip, int32_t W, int32_t H, std::vector<uint8_t>& maskOut, MaskRowSink sink = {});

// Fills the heart (heart true) or star outline into a W * H coverage raster of 0 and 255.
bool rasterizeShapeMask(bool heart, double centreX, double centreY, double radius, int32_t rotationDegrees,
                        int32_t W, int32_t H, std::vector<uint8_t>& maskOut);

// Separable box blur in place with a window of 2 * radius + 1, edges clamped.
void boxBlurMask(uint8_t* mask, int32_t W, int32_t H, int32_t radius);
