/*
 * Evaluates a clip's transform from its keys, edits the key list and measures the film. Evaluation
 * expects keys sorted by time, an order findOrAddKeyframe keeps when it inserts. setKeyframeHere
 * goes through that function, which looks for a key nearby and otherwise seeds a new one from the
 * evaluated curve.
 */
#include "project/keyframes.h"

#include <algorithm>
#include <cstdlib>

#include "project/lengths.h"
#include "project/timeline_geometry.h"

namespace {

void copyValues(Clip& c, const Keyframe& k) {
  c.scale = k.scale;
  c.scaleY = k.scaleY;
  c.panX = k.panX;
  c.panY = k.panY;
  c.opacity = k.opacity;
  c.rotation = k.rotation;
}

}  // namespace

Clip evaluateKeyframes(const Clip& clip, int64_t t) {
  Clip out = clip;
  const auto& keys = clip.keyframes;
  if (keys.empty()) return out;
  if (keys.size() == 1 || t <= keys.front().time) {
    copyValues(out, keys.front());
    return out;
  }
  if (t >= keys.back().time) {
    copyValues(out, keys.back());
    return out;
  }
  for (size_t i = 0; i + 1 < keys.size(); ++i) {
    const Keyframe& a = keys[i];
    const Keyframe& b = keys[i + 1];
    // The span is half open, so a time exactly on a key starts the span after it and yields that
    // key's values.
    if (!(a.time <= t && t < b.time)) continue;
    const int64_t span = b.time - a.time;
    const double f = span > 0 ? static_cast<double>(t - a.time) / static_cast<double>(span) : 0.0;
    out.scale = a.scale + (b.scale - a.scale) * f;
    out.scaleY = a.scaleY + (b.scaleY - a.scaleY) * f;
    out.panX = a.panX + (b.panX - a.panX) * f;
    out.panY = a.panY + (b.panY - a.panY) * f;
    out.opacity = a.opacity + (b.opacity - a.opacity) * f;
    // Degrees are blended as plain numbers, not by the shorter way round: halfway from 350 to 10
    // is 180.
    out.rotation = roundToInt(a.rotation + (b.rotation - a.rotation) * f);
    return out;
  }
  return out;  // keys out of order: keep the clip's own values
}

int32_t keyframeIndexNear(const Clip& clip, int64_t t, int64_t tol) {
  for (size_t i = 0; i < clip.keyframes.size(); ++i) {
    const int64_t d = clip.keyframes[i].time - t;
    // The first match wins, not the nearest: with keys at 0 and 500,000, t = 300,000 and a
    // tolerance of 400,000 gives index 0.
    if ((d < 0 ? -d : d) < tol) return static_cast<int32_t>(i);
  }
  return -1;
}

Keyframe& findOrAddKeyframe(Clip& clip, int64_t t, int64_t tol) {
  const int32_t near = keyframeIndexNear(clip, t, tol);
  if (near >= 0) return clip.keyframes[static_cast<size_t>(near)];
  // Evaluated before the insertion, so the new key lies on the existing curve and, apart from
  // rounded rotation, does not change the motion.
  const Clip at = evaluateKeyframes(clip, t);
  Keyframe k;
  k.time = t;
  k.scale = at.scale;
  k.scaleY = at.scaleY;
  k.panX = at.panX;
  k.panY = at.panY;
  k.opacity = at.opacity;
  k.rotation = at.rotation;
  auto pos = std::find_if(clip.keyframes.begin(), clip.keyframes.end(), [&](const Keyframe& x) { return x.time >= t; });
  return *clip.keyframes.insert(pos, k);
}

Keyframe* setKeyframeHere(Clip& clip, int64_t t) {
  if (clip.keyframes.empty()) return nullptr;
  // The inspector has already written the new values into the clip's own fields; keep them before
  // findOrAddKeyframe evaluates (and so looks at) the keys.
  const Clip own = clip;
  // A key found within the tolerance keeps its own time; only its values are replaced.
  Keyframe& k = findOrAddKeyframe(clip, t, kKeyframeTolerance);
  k.scale = own.scale;
  k.scaleY = own.scaleY;
  k.panX = own.panX;
  k.panY = own.panY;
  k.opacity = own.opacity;
  k.rotation = own.rotation;
  return &k;
}

int64_t timelineDuration(const std::vector<Clip>& clips, const std::vector<OverlayTrack>& tracks) {
  int64_t end = mainTrackDuration(clips);
  for (const OverlayTrack& t : tracks)
    for (const OverlayItem& item : t.items) end = std::max(end, overlayItemEnd(item));
  // An item starting past the limit has no length left, yet its end is still its start, so the cap
  // is needed here too.
  return std::min(end, kLargestSwitchTime);
}
