// The scroll record of a scrolling pane (the library panel, the inspector and the export window): the
// offset, how tall the content and the view are, and the rectangles the painter stored for the wheel
// and the scrollbar; and the ways a wheel or a press on the track moves it.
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

// Whether the content is taller than its view, so that the pane scrolls.
bool contentScrolls(const ListScroll& scroll);
// Keeps a pane's offset within its content.
void clampFirstVisible(ListScroll& scroll);
// A press on a pane's scrollbar track pages one view: up when above the thumb, else down.
// False when the content fits its view or the point is not on the track.
bool pageScrollTrack(ListScroll& scroll, Point p);
// A turn of the wheel by `wheelDelta` (120 a notch, positive away from the user) scrolls
// `pixelsPerNotch` a notch towards the top, kept within the content. False when the content fits
// its view (nothing scrolls).
bool wheelScroll(ListScroll& scroll, int wheelDelta, int pixelsPerNotch);
