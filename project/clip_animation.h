#pragma once
// Preset animations of clips and texts and the fade envelope of text and sticker items.
// All functions are pure, so scrubbing backwards gives the same picture as playing forwards.

#include <cstdint>

#include "project/records.h"

// The animation state of a text item (other names around the editor: AnimTransform).
struct ItemAnimation {
  double scale = 1.0;    // factor
  double offsetX = 0.0;  // fraction of the frame width
  double offsetY = 0.0;  // fraction of the frame height
  double opacity = 1.0;  // 0..1
};

// A copy of clip whose scale, pan, rotation and opacity carry the entrance, exit and combined
// animations at time t (ticks from the clip's start) of a clip of timeline length L.
Clip animationTransformAt(const Clip& clip, int64_t t, int64_t L);

// Text animation type 1..7 at progress x (0..1, 1 the resting state); other types do nothing.
void applyAnimationToTransform(int32_t type, double x, ItemAnimation& state);

// Fade envelope 0..1 of an item of length L at time t from its start.
double fadeGainAt(int64_t t, int64_t fadeIn, int64_t fadeOut, int64_t L);
