// Transform keyframes of a clip: linear in between, held before the first and after the last.
// Pure functions of a clip; the export worker calls them on its own copies.
#pragma once

#include <cstdint>
#include <vector>

#include "project/records.h"

// How close the playhead must be to a key for the inspector to edit that key (40 ms).
inline constexpr int64_t kKeyframeTolerance = 400'000;

// A copy of the clip whose scale, scaleY, panX, panY, opacity and rotation hold the values at
// clip-local time t.
Clip evaluateKeyframes(const Clip& clip, int64_t t);
// Index of the first key with |time - t| < tol, else -1.
int32_t keyframeIndexNear(const Clip& clip, int64_t t, int64_t tol);
// The key within the tolerance, or a new one holding the values in force at t, inserted in order.
Keyframe& findOrAddKeyframe(Clip& clip, int64_t t, int64_t tol);
// For a clip with keys: stores the clip's own present transform in the key at t (made when
// missing) and returns it; null for a clip without keys.
Keyframe* setKeyframeHere(Clip& clip, int64_t t);

// The later of the main track's end and every overlay item's end, hidden tracks included: the
// film's length, never longer than the largest time (kLargestSwitchTime).
int64_t timelineDuration(const std::vector<Clip>& clips, const std::vector<OverlayTrack>& tracks);
