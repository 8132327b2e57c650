/*
 * Moves clip edges by rewriting source points or fixed lengths, in ticks of which 10,000,000 make
 * a second. The edge drags turn a snapped pointer time into a source time and pass it through
 * setClipIn or setClipOut, which hold the limits; the main clip's playhead trim takes its point
 * from the playhead and uses the same two. A start drag measures from an anchor kept in
 * EditorState. The playhead trims take their undo snapshot before the first change, while the
 * drags take none here.
 */
#include "editor/clip_trim.h"

#include <algorithm>
#include <cstdlib>

#include "editor/overlay_items.h"
#include "editor/playback.h"
#include "editor/view_state.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"

namespace {

constexpr int64_t kShortestSource = 1'000'000;       // 0.1 s
constexpr int64_t kShortestFixed = 1'000'000;        // 0.1 s
// Limits the edge drags only; the trim at the playhead needs no upper limit, as its new length is
// a part of the old one.
constexpr int64_t kLongestDraggedFixed = 300'000'000;  // 30 s

// The environment variable is read once, at the first call. When it is set, each start-drag step
// takes the anchor again, so offsets count from where the previous step left the clip.
bool oldTrim() {
  static const bool on = std::getenv("KD_CUT_OLDTRIM") != nullptr;
  return on;
}

bool validClip(const EditorState& st, int32_t i) { return i >= 0 && static_cast<size_t>(i) < st.clips.size(); }

void clampPlayheadAndRender(EditorState& st) {
  st.playhead = std::min(st.playhead, mainTrackDuration(st.clips));
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
}

// The source in point towards t; false when no change is possible.
bool setClipIn(EditorState& st, int32_t i, int64_t t) {
  if (!validClip(st, i)) return false;
  Clip& c = st.clips[static_cast<size_t>(i)];
  // With srcOut at 50,000,000 the in point stops at 49,000,000 however far t goes; a srcOut below
  // 0.1 s makes that limit 0.
  const int64_t in = std::min(std::max<int64_t>(c.srcOut - kShortestSource, 0), std::max<int64_t>(t, 0));
  if (in >= c.srcOut) return false;
  c.srcIn = in;
  st.dirty = 1;
  // While a start edge is dragged the playhead rides on it.
  if (st.trimAnchored) st.playhead = clipTimelineStart(st.clips, i);
  return true;
}

// The source out point towards t; false when no change is possible.
bool setClipOut(EditorState& st, int32_t i, int64_t t) {
  if (!validClip(st, i)) return false;
  Clip& c = st.clips[static_cast<size_t>(i)];
  if (c.asset < 0 || static_cast<size_t>(c.asset) >= st.media.size()) return false;
  const int64_t D = st.media[static_cast<size_t>(c.asset)].probe.duration;
  // The lower limit is itself capped at the medium's end: with D 100,000,000 and srcIn 99,500,000
  // the out point becomes 100,000,000.
  const int64_t out = std::min(D, std::max(t, std::min(D, c.srcIn + kShortestSource)));
  if (out <= c.srcIn) return false;
  c.srcOut = out;
  st.dirty = 1;
  if (st.trimAnchored) {
    const int64_t s = clipTimelineStart(st.clips, i);
    // The clip's last tick, because its end time already belongs to the next clip.
    st.playhead = std::max(s, s + clipDuration(c) - 1);
  }
  return true;
}

// Time under device x, snapped; the dragged clip's own edges are no candidates.
int64_t snappedTimeAt(const EditorState& st, int32_t i, int32_t x) { return snapTime(st, timelineTimeAt(st, x), i); }

}  // namespace

void trimClipStartTo(EditorState& st, int32_t i, int64_t t) {
  if (setClipIn(st, i, t)) clampPlayheadAndRender(st);
}

void trimClipEndTo(EditorState& st, int32_t i, int64_t t) {
  if (setClipOut(st, i, t)) clampPlayheadAndRender(st);
}

void beginClipStartTrim(EditorState& st, int32_t i) {
  if (!validClip(st, i)) return;
  const Clip& c = st.clips[static_cast<size_t>(i)];
  st.trimStartSrcIn = c.srcIn;
  st.trimStartTime = clipTimelineStart(st.clips, i);
  st.trimStartLength = clipDuration(c);
  st.trimAnchored = 1;
}

void dragTrimClipStart(EditorState& st, int32_t i, int32_t x) {
  if (st.timelinePxPerSec <= 0 || !validClip(st, i)) return;
  const int64_t t = snappedTimeAt(st, i, x);
  if (!st.trimAnchored || oldTrim()) beginClipStartTrim(st, i);
  Clip& c = st.clips[static_cast<size_t>(i)];
  // Pressed at start 20,000,000 with length 50,000,000, a pointer time of 30,000,000 gives the
  // length 40,000,000.
  if (c.fixedDuration > 0) {
    // The length follows the pointer from the length at the press, so moves never compound.
    c.fixedDuration = std::clamp(st.trimStartTime + st.trimStartLength - t, kShortestFixed, kLongestDraggedFixed);
    st.dirty = 1;
    clampPlayheadAndRender(st);
    return;
  }
  // Timeline distance is scaled to source time: at speed 2, a pointer 10,000,000 ticks right of
  // the anchor puts the in point 20,000,000 after the anchored one.
  trimClipStartTo(st, i, st.trimStartSrcIn + static_cast<int64_t>(static_cast<double>(t - st.trimStartTime) * c.speed));
}

void dragTrimClipEnd(EditorState& st, int32_t i, int32_t x) {
  if (st.timelinePxPerSec <= 0 || !validClip(st, i)) return;
  // No anchor is needed here: trimming the end leaves the clip's start in place, so the distance
  // from it is the wanted length at every step.
  const int64_t d = snappedTimeAt(st, i, x) - clipTimelineStart(st.clips, i);
  Clip& c = st.clips[static_cast<size_t>(i)];
  if (c.fixedDuration > 0) {
    c.fixedDuration = std::clamp(d, kShortestFixed, kLongestDraggedFixed);
    st.dirty = 1;
    clampPlayheadAndRender(st);
    return;
  }
  const double s = c.speed > 0.01 ? c.speed : 1.0;
  trimClipEndTo(st, i, c.srcIn + static_cast<int64_t>(static_cast<double>(d) * s));
}

void trimClipAtPlayhead(EditorState& st, bool atStart) {
  const int32_t i = st.selectedClip;
  if (!validClip(st, i)) return;
  const int64_t s = clipTimelineStart(st.clips, i);
  const int64_t L = clipDuration(st.clips[static_cast<size_t>(i)]);
  if (!(s < st.playhead && st.playhead < s + L)) return;
  stopPlayback(st);
  pushUndoSnapshot(st);
  Clip& c = st.clips[static_cast<size_t>(i)];
  int64_t playhead = s;
  if (c.fixedDuration > 0) {
    c.fixedDuration = std::max(kShortestFixed, atStart ? s + L - st.playhead : st.playhead - s);
    if (!atStart) playhead = std::max(s, s + c.fixedDuration - 1);
  } else {
    const double speed = c.speed > 0.01 ? c.speed : 1.0;
    const int64_t point = c.srcIn + static_cast<int64_t>(static_cast<double>(st.playhead - s) * speed);
    if (atStart) {
      setClipIn(st, i, point);
      playhead = clipTimelineStart(st.clips, i);
    } else {
      setClipOut(st, i, point);
      playhead = std::max(s, s + clipDuration(st.clips[static_cast<size_t>(i)]) - 1);
    }
  }
  // Assigned last, because setClipIn and setClipOut move the playhead themselves while a drag
  // anchor is set.
  st.playhead = playhead;
  st.dirty = 1;
  clampPlayheadAndRender(st);
}

bool trimOverlayAtPlayhead(EditorState& st, bool atStart) {
  if (!selectedOverlayCutAtPlayhead(st)) return false;
  stopPlayback(st);
  pushUndoSnapshot(st);
  OverlayItem& item = *selectedOverlayItem(st);
  const int64_t p = st.playhead;
  const int64_t f = item.start;
  const int64_t e = overlayItemEnd(item);
  if (item.kind == kItemVideo || item.kind == kItemSound) {
    Clip& c = item.clip;
    const double s = c.speed > 0 ? c.speed : 1.0;
    // The half rounds to the nearest source tick: 3 timeline ticks at speed 1.5 are 4.5 source
    // ticks and become 5.
    const int64_t t = static_cast<int64_t>(static_cast<double>(p - f) * s + 0.5);
    const int64_t a = t > 0 ? t : 1;  // at least one source tick
    const int64_t q = c.srcIn + a < c.srcOut ? c.srcIn + a : c.srcOut - 1;
    if (atStart) {
      c.srcIn = q;
      item.start = p;
    } else {
      c.srcOut = q;
    }
    // Rounding to source ticks must never let the item end later than before.
    while (overlayItemEnd(item) > e && c.srcIn + 1 < c.srcOut) --c.srcOut;
  } else if (atStart) {
    item.length = e - p;
    item.start = p;
  } else {
    item.length = p - f;
  }
  // The sort can put another item into the slot that the reference names, so a copy is kept to
  // find the trimmed item by.
  const OverlayItem trimmed = item;
  const int32_t trackIndex = st.selectedTrack;
  OverlayTrack& track = st.tracks[static_cast<size_t>(trackIndex)];
  sortTrackItems(track);
  // The sort may move the trimmed item: the selection follows it.
  selectOverlayItem(st, trackIndex, indexOfOverlayItem(track, trimmed));
  st.dirty = 1;
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
  return true;
}
