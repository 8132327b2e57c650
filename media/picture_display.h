#pragma once
// How the pictures of a video stream are shown. A file may store non-square pixels (its sample
// aspect ratio) and may ask for a turn by quarter turns (the display matrix of its track header);
// every picture the media layer hands out as B, G, R, A is resampled to square pixels and turned
// accordingly, so no caller ever sees a picture on its side or squeezed. The common file needs
// neither, and for it nothing beyond one test is done.

#include <cstdint>

#include "project/display_size.h"

struct PictureDisplay {
  uint32_t rotation = 0;  // clockwise turn for display: 0, 90, 180 or 270
  int32_t sarNum = 1;     // sample aspect ratio, reduced; 1:1 for square pixels
  int32_t sarDen = 1;

  bool plain() const { return rotation == 0 && sarNum == sarDen; }
  // The shown size of a stored width x height picture.
  PictureSize shownSize(int32_t width, int32_t height) const {
    return displayedSize(width, height, sarNum, sarDen, rotation);
  }
};
