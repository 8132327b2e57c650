// The scroll record of a side panel (the library panel and the inspector): the offset, how tall the
// content and the view are, and the rectangles the painter stored for the wheel and the scrollbar.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

struct ListScroll {
  int32_t scroll = 0;  // device-pixel offset
  int32_t contentHeight = 0;
  int32_t viewHeight = 0;
  int32_t scrollKey = 0;  // what the panel shows; another key starts at the top
  Rect viewRect;
  Rect wheelRect;
  Rect thumbRect;
  Rect trackRect;
};
