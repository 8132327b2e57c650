/*
 * Turns a typed value, a step or a slider position into a bounded clip parameter. Steps and slider
 * positions are first converted to a value, then go through setClipParam, which clamps it, writes
 * it, marks the project dirty and requests a new preview and repaint. The remaining functions
 * relate the playhead or a given time to clip starts, for keyframes and for dissolves. Index -2
 * stands for the selected overlay item.
 */
#include "state/clip_params.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"

int32_t overlapMoveCount = 0;

namespace {

// The environment is read once, on the first call; changing the variable later has no effect.
bool oldSeed() {
  static const bool present = std::getenv("KD_CUT_OLDSEED") != nullptr;
  return present;
}

}  // namespace

int64_t playheadOffsetInItem(const EditorState& st, int32_t i) {
  int64_t start = 0;
  if (i >= 0 && static_cast<size_t>(i) < st.clips.size()) {
    start = clipTimelineStart(st.clips, i);
  } else if (i == -2 && selectedOverlayItem(st)) {
    start = selectedOverlayItem(st)->start;
  } else {
    return 0;
  }
  // A playhead before the item counts as its first moment.
  return std::max<int64_t>(0, st.playhead - start);
}

void seedKeyframedValues(EditorState& st, Clip& clip, int32_t index) {
  if (oldSeed() || clip.keyframes.empty()) return;
  // The index must belong to the clip passed in, because the offset is measured from that item's
  // start.
  const Clip at = evaluateKeyframes(clip, playheadOffsetInItem(st, index));
  clip.scale = at.scale;
  clip.scaleY = at.scaleY;
  clip.panX = at.panX;
  clip.panY = at.panY;
  clip.opacity = at.opacity;
  clip.rotation = at.rotation;
}

void setClipParam(EditorState& st, int32_t index, int32_t which, double x) {
  // NaN passes every clamp unchanged and would end up in the project.
  if (which > kParamFadeOut || which < 0 || std::isnan(x)) return;
  Clip* c = selectedTimelineItem(st, index);
  if (!c) return;
  if (which == kParamSpeed) {
    double s = std::clamp(x, 0.1, 8.0);
    // Values close to normal speed snap to it, so 0.98 becomes exactly 1.0.
    if (s > 0.97 && s < 1.03) s = 1.0;
    if (s == c->speed) return;
    if (st.playing) hookStopPlayback(st);
    c->speed = s;
    if (index == -2) {
      // A new speed changes the item's length on its track, so its neighbours may now overlap it.
      overlapMoveCount = resolveOverlayOverlaps(st.tracks[static_cast<size_t>(st.selectedTrack)], st.selectedItem);
    }
    // A faster clip shortens the main track, which could leave the playhead beyond its end.
    const int64_t end = mainTrackDuration(st.clips);
    if (st.playhead > end) st.playhead = end;
  } else if (which == kParamVolume) {
    c->volume = std::clamp(x, 0.0, 2.0);
  } else {
    const int64_t fade = static_cast<int64_t>(std::clamp(x, 0.0, 5.0) * 10'000'000.0);
    int64_t& mine = which == kParamFadeIn ? c->fadeIn : c->fadeOut;
    const int64_t other = which == kParamFadeIn ? c->fadeOut : c->fadeIn;
    mine = fade;
    const int64_t length = clipDuration(*c);
    // The fade being set gives way, not the other one: on a 3 s clip with a 2 s fade-out, asking
    // for a 2 s fade-in gives 1 s.
    if (length > 0 && mine + other > length) mine = std::max<int64_t>(0, length - other);
  }
  st.dirty = 1;
  hookRefreshPreview(st, st.playhead);
  hookInvalidate(st);
}

void nudgeClipParam(EditorState& st, int32_t index, int32_t which, int32_t steps) {
  Clip* c = selectedTimelineItem(st, index);
  if (!c || which > kParamFadeOut || which < 0) return;
  if (which == kParamSpeed) {
    // Steps land on tenths: 1.25 truncates to 12, so one step up gives 1.3. The tiny addend keeps
    // a product just below a whole number from losing a step.
    const int64_t grid = static_cast<int64_t>(c->speed * 10 + 0.000001) + steps;
    setClipParam(st, index, which, std::clamp(static_cast<double>(grid) / 10.0, 0.1, 8.0));
  } else if (which == kParamVolume) {
    const int64_t grid = static_cast<int64_t>(c->volume * 20 + 0.000001) + steps;
    setClipParam(st, index, which, std::clamp(static_cast<double>(grid) / 20.0, 0.0, 2.0));
  } else {
    const int64_t fade = which == kParamFadeIn ? c->fadeIn : c->fadeOut;
    const int64_t grid = std::clamp<int64_t>(fade / 1'000'000 + steps, 0, 50);
    setClipParam(st, index, which, static_cast<double>(grid) / 10.0);
  }
}

void setClipParamFromSlider(EditorState& st, int32_t index, int32_t which, int32_t x) {
  if (which > kParamFadeOut || which < 0 || static_cast<size_t>(which) >= st.paramSliderRects.size()) return;
  const Rect& r = st.paramSliderRects[static_cast<size_t>(which)];
  const int32_t width = r.right - r.left;
  if (width <= 0) return;
  const double f = std::clamp(static_cast<double>(x - r.left) / width, 0.0, 1.0);
  if (which == kParamVolume) return setClipParam(st, index, which, f * 2.0);
  if (which != kParamSpeed) return setClipParam(st, index, which, f * 5.0);
  // Thirteen stops split the slider into twelve equal parts with linear values between them: 0.7
  // of the width gives u = 8.4, hence 2.5 + 0.5 * 0.4 = 2.7.
  static constexpr double curve[13] = {0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4, 6, 8};
  const double u = f * 12.0;
  const int i = static_cast<int>(u);
  // At the right end i is 12, and curve[i + 1] would lie past the array.
  const double speed = i > 11 ? 8.0 : curve[i] + (curve[i + 1] - curve[i]) * (u - i);
  setClipParam(st, index, which, speed);
}

bool transitionAt(const EditorState& st, int64_t t, TransitionWindow* window) {
  const int32_t count = static_cast<int32_t>(st.clips.size());
  int64_t c = 0;  // the start of clip i + 1, carried along
  for (int32_t i = 0; i + 1 < count; ++i) {
    c += clipStartStep(st.clips, i);
    const int64_t d = transitionOverlap(st.clips, i);
    if (d <= 0) continue;
    // The end is exclusive, so progress runs from 0 to just below 1.
    if (c <= t && t < c + d) {
      if (window) *window = {i, i + 1, c, d, static_cast<double>(t - c) / static_cast<double>(d)};
      return true;
    }
  }
  return false;
}
