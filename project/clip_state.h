#pragma once
// Read-only motion queries of clips and text items. The preview and the export worker call them
// for every frame, on their own threads, so they keep no state and only read their arguments.

#include <cstdint>

#include "project/clip_animation.h"
#include "project/records.h"

// True when the clip has a keyframe or an entrance, exit or combined animation.
bool clipHasMotion(const Clip& clip);

// The clip at t ticks from its start in a clip of timeline length L: keyframes evaluated, then
// the preset animations applied. The input is not changed.
Clip clipStateAt(const Clip& clip, int64_t t, int64_t L);

// The entrance and exit animation of a text item at t within an item of length L.
ItemAnimation itemAnimationAt(const TextItem& text, int64_t t, int64_t L);
