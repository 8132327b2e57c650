#include "editor/split_freeze.h"

#include <algorithm>
#include <cstdlib>

#include "editor/overlay_items.h"
#include "editor/playback.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/switches.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "render/preview_composer.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"

namespace {

bool oldSplit() {
  static const bool on = std::getenv("KD_CUT_OLDSPLIT") != nullptr && isTestMode();
  return on;
}

// Where a cut at the playhead divides the main clip under it.
struct MainCut {
  int32_t clip = -1;
  int64_t shown = 0;  // the source position the playhead shows
  int64_t point = 0;  // the source point between the pieces
  int64_t offset = 0; // the cut's time from the clip's start
};

// The cut at the playhead; false when no clip lies there, the clip has a fixed length, or the
// playhead is not strictly inside its source range. A reversed clip plays from its out point back,
// so its first piece keeps the part after the cut and the second the part before it: the pieces
// then play just as the whole clip did.
bool mainCutAtPlayhead(const EditorState& st, MainCut& cut) {
  int64_t shown = 0;
  const int32_t c = clipIndexAtTime(st.clips, st.playhead, &shown);
  if (c < 0) return false;
  const Clip& clip = st.clips[static_cast<size_t>(c)];
  if (clip.fixedDuration > 0) return false;
  const double speed = clip.speed > 0 ? clip.speed : 1.0;
  int64_t point = shown;
  if (clip.reverse) {
    // What has played of the reversed clip, counted back from its out point (the position shown
    // is clamped at the in point, so it cannot tell a playhead past the clip's end).
    const int64_t offset = std::max<int64_t>(0, st.playhead - clipTimelineStart(st.clips, c));
    point = clip.srcOut - static_cast<int64_t>(static_cast<double>(offset) * clip.speed);
  }
  if (!(clip.srcIn < point && point < clip.srcOut)) return false;
  const int64_t played = clip.reverse ? clip.srcOut - point : point - clip.srcIn;
  cut = MainCut{c, shown, point, static_cast<int64_t>(static_cast<double>(played) / speed)};
  return true;
}

// Gives `first` the source before the cut in playing order and `second` the source after it.
void divideSource(Clip& first, Clip& second, int64_t point) {
  if (first.reverse) {
    first.srcIn = point;
    second.srcOut = point;
  } else {
    first.srcOut = point;
    second.srcIn = point;
  }
}

// Cuts `first` (a copy of the clip) and `second` (another copy) into the pieces before and after
// the cut, keys and source divided; the transition to the next clip stays with the second piece.
void cutIntoPieces(Clip& first, Clip& second, const MainCut& cut) {
  splitClipKeyframes(first, second, cut.offset);
  divideSource(first, second, cut.point);
  first.transitionLength = 0;
  first.transitionType = 0;
}

// Whether the pieces keep the dissolves on both sides of clip c as long as they were. A dissolve
// overlaps by at most half of each neighbour, so a piece shorter than twice the overlap (a cut
// inside the overlap among them) would shorten it, and everything after would move while the
// texts, stickers and captions over it stay.
bool piecesKeepOverlaps(const std::vector<Clip>& clips, int32_t c, const Clip& first, const Clip& second) {
  const size_t i = static_cast<size_t>(c);
  if (i > 0 && dissolveOverlap(clips[i - 1], first) != transitionOverlap(clips, c - 1)) return false;
  if (i + 1 < clips.size() && dissolveOverlap(second, clips[i + 1]) != transitionOverlap(clips, c)) return false;
  return true;
}

// The main clip under the playhead cut into the pieces before and after it. False when there is no
// cut there, and, with a word in the toast line, when a piece would shorten a dissolve: a split
// never changes the film's length, and a freeze lengthens it by the held frame alone.
bool piecesAtPlayhead(EditorState& st, MainCut& cut, Clip& first, Clip& second) {
  if (!mainCutAtPlayhead(st, cut)) return false;
  first = second = st.clips[static_cast<size_t>(cut.clip)];
  cutIntoPieces(first, second, cut);
  if (piecesKeepOverlaps(st.clips, cut.clip, first, second)) return true;
  showToast(st, tr(u"디졸브가 겹치는 자리나 그 가까이에서는 자를 수 없습니다(자르면 뒤쪽이 밀립니다)."));
  return false;
}

Keyframe keyOf(const Clip& values, int64_t time) {
  return Keyframe{time, values.scale, values.scaleY, values.panX, values.panY, values.opacity, values.rotation};
}

}  // namespace

void splitClipKeyframes(Clip& clip, Clip& secondPiece, int64_t at) {
  if (clip.keyframes.empty()) return;
  const Keyframe cut = keyOf(evaluateKeyframes(clip, at), at);
  std::vector<Keyframe> before, after;
  for (const Keyframe& k : clip.keyframes) {
    if (k.time < at) before.push_back(k);
    if (k.time > at) {
      after.push_back(k);
      after.back().time -= at;
    }
  }
  before.push_back(cut);
  after.insert(after.begin(), cut);
  after.front().time = 0;
  clip.keyframes = std::move(before);
  secondPiece.keyframes = std::move(after);
}

void splitMainClipAtPlayhead(EditorState& st) {
  stopPlayback(st);
  MainCut cut;
  Clip first, second;
  if (!piecesAtPlayhead(st, cut, first, second)) return;
  pushUndoSnapshot(st);
  second.uid = takeClipUid();  // the first piece stays the clip that was cut
  st.clips[static_cast<size_t>(cut.clip)] = std::move(first);
  st.clips.insert(st.clips.begin() + cut.clip + 1, std::move(second));
  selectMainClip(st, cut.clip + 1);
  hookInvalidate(st);
}

bool splitOverlayItemAtPlayhead(EditorState& st) {
  if (!selectedOverlayCutAtPlayhead(st)) return false;
  stopPlayback(st);
  pushUndoSnapshot(st);
  const int32_t trackIndex = st.selectedTrack;
  OverlayTrack& track = st.tracks[static_cast<size_t>(trackIndex)];
  OverlayItem& item = track.items[static_cast<size_t>(st.selectedItem)];
  const int64_t p = st.playhead;
  const int64_t f = item.start;
  const int64_t e = overlayItemEnd(item);
  OverlayItem second = item;
  second.start = p;
  if (item.kind == kItemText || item.kind == kItemSticker) {
    item.length = p - f;
    second.length = e - p;
    if (item.kind == kItemText) second.text.uid = takeTextUid();
    if (item.kind == kItemSticker) second.sticker.uid = takeStickerUid();
  } else {
    second.clip.uid = takeClipUid();
    splitClipKeyframes(item.clip, second.clip, p - f);
    const double s = item.clip.speed > 0 ? item.clip.speed : 1.0;
    const int64_t t = static_cast<int64_t>(static_cast<double>(p - f) * s + 0.5);
    const int64_t a = t > 0 ? t : 1;
    const int64_t q = item.clip.srcIn + a < item.clip.srcOut ? item.clip.srcIn + a : item.clip.srcOut - 1;
    item.clip.srcOut = q;
    item.clip.transitionLength = 0;
    item.clip.transitionType = 0;
    item.clip.fadeOut = 0;
    second.clip.srcIn = q;
    second.clip.fadeIn = 0;
    // Rounding to source ticks must never let the second piece end later than the item did.
    while (overlayItemEnd(second) > e && second.clip.srcIn + 1 < second.clip.srcOut) --second.clip.srcOut;
  }
  track.items.push_back(second);
  sortTrackItems(track);
  selectOverlayItem(st, trackIndex, indexOfOverlayItem(track, second));
  return true;
}

void splitAtPlayhead(EditorState& st) {
  if (oldSplit() || st.selectedTrack < 0) {
    splitMainClipAtPlayhead(st);
    return;
  }
  if (!splitOverlayItemAtPlayhead(st)) return;
  st.dirty = 1;
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
}

bool isSelectedItemAtPlayhead(const EditorState& st) {
  if (selectedOverlayItem(st)) return selectedOverlayCutAtPlayhead(st) != nullptr;
  return freezeFrameAvailable(st);
}

bool freezeFrameAvailable(const EditorState& st) {
  MainCut cut;
  return mainCutAtPlayhead(st, cut);
}

void insertFreezeFrame(EditorState& st) {
  stopPlayback(st);
  MainCut cut;
  Clip first, rest;
  if (!piecesAtPlayhead(st, cut, first, rest)) return;
  // The held frame shows the picture at the cut with the transform in force there, without keys.
  Clip held = evaluateKeyframes(st.clips[static_cast<size_t>(cut.clip)], cut.offset);
  held.keyframes.clear();
  held.srcIn = cut.shown;
  held.srcOut = cut.shown + kFreezeSourceLength;
  held.fixedDuration = kFreezeLength;
  held.speed = 1.0;
  held.reverse = false;
  held.transitionLength = 0;
  held.transitionType = 0;
  held.fadeIn = 0;
  held.fadeOut = 0;
  held.uid = takeClipUid();
  rest.uid = takeClipUid();
  pushUndoSnapshot(st);
  st.clips[static_cast<size_t>(cut.clip)] = std::move(first);
  const auto at = st.clips.begin() + cut.clip + 1;
  st.clips.insert(st.clips.insert(at, std::move(held)) + 1, std::move(rest));
  selectMainClip(st, cut.clip + 1);
  st.dirty = 1;
  st.playhead = std::min(st.playhead, mainTrackDuration(st.clips));
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
}
