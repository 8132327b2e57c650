// The size a video is shown at. A file stores its pictures with a sample aspect ratio (pixels that
// may be wider or narrower than square) and may ask in its track header for a turn by quarter
// turns; the editor shows, edits and exports the picture as it is meant to be seen: resampled to
// square pixels (the width scaled, rounded to an even number), then turned.
#pragma once

#include <cstdint>

#include "project/records.h"

struct PictureSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// Width of a stored picture resampled to square pixels: width * sarNum / sarDen rounded to the
// nearest even number (at least 2); the width itself when the ratio is 1:1 or not positive.
int32_t squarePixelWidth(int32_t width, int32_t sarNum, int32_t sarDen);

// The shown size of a stored width x height picture with that sample aspect ratio and display
// rotation (clockwise degrees; 90 and 270 swap the sides).
PictureSize displayedSize(int32_t width, int32_t height, int32_t sarNum, int32_t sarDen, uint32_t rotation);

// The shown size of a probed medium (stored size, sample aspect ratio and rotation of the probe).
PictureSize displayedSize(const MediaProbe& probe);
