/*
 * Carries out three timeline drags: trimming an overlay item's edge, trimming a main text's edge
 * and moving a main text. Each is a begin, drag, end sequence whose index, grab offset and undo
 * flag live in the editor state between pointer events. The first step that changes something
 * pushes one undo snapshot and later steps of the same drag add none, so a press without movement
 * leaves no undo step. The end calls set the index to -1, after which a drag call returns false.
 */
#include "editor/timeline_drags.h"

#include <algorithm>
#include <cmath>

#include "editor/text_items.h"
#include "editor/timeline_commands.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/switches.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "state/history.h"

namespace {

OverlayItem* trimmedItem(EditorState& st) {
  if (st.itemTrimTrack < 0 || static_cast<size_t>(st.itemTrimTrack) >= st.tracks.size()) return nullptr;
  OverlayTrack& track = st.tracks[static_cast<size_t>(st.itemTrimTrack)];
  if (track.locked || st.itemTrimItem < 0 || static_cast<size_t>(st.itemTrimItem) >= track.items.size()) return nullptr;
  return &track.items[static_cast<size_t>(st.itemTrimItem)];
}

TextItem* caption(EditorState& st, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= st.texts.size()) return nullptr;
  return &st.texts[static_cast<size_t>(index)];
}

// Time under x less the grab, never before 0 nor past the largest time (the view reaches beyond it
// past the end of a film that long).
int64_t pointerTime(const EditorState& st, int32_t x, int64_t grab) {
  return std::clamp<int64_t>(timelineTimeAt(st, x) - grab, 0, kLargestSwitchTime);
}

// (a + 0.5) truncated toward zero, as the source points are rounded.
int64_t roundedTicks(double a) { return static_cast<int64_t>(a + 0.5); }

int64_t mediaDuration(const EditorState& st, const Clip& clip) {
  if (clip.asset < 0 || static_cast<size_t>(clip.asset) >= st.media.size()) return 0;
  return st.media[static_cast<size_t>(clip.asset)].probe.duration;
}

// The item as a trim to pointer time T leaves it.
OverlayItem trimmedTo(const EditorState& st, const OverlayItem& item, bool startEdge, int64_t T) {
  OverlayItem out = item;
  const int64_t S = item.start, E = overlayItemEnd(item);
  const int64_t start = std::max<int64_t>(0, std::min(E - kShortestItem, T));
  const bool ownLength = item.kind == kItemText || item.kind == kItemSticker;
  if (ownLength || item.clip.fixedDuration > 0) {
    // Texts, stickers and still pictures have a length of their own and no source to move.
    int64_t& length = ownLength ? out.length : out.clip.fixedDuration;
    if (startEdge) {
      out.start = start;
      length = E - start;
    } else {
      length = std::max(kShortestItem, T - S);
    }
    return out;
  }
  Clip& clip = out.clip;
  const double v = clip.speed > 0 ? clip.speed : 1.0;
  if (startEdge) {
    // The start stops where the source begins: going further would slide the picture under the
    // item instead of showing more of it.
    const int64_t mediaStart = S - static_cast<int64_t>(static_cast<double>(clip.srcIn) / v);
    const int64_t newStart = std::max(start, mediaStart);
    const int64_t moved = roundedTicks(static_cast<double>(newStart - S) * v);
    // With a start at 10 s, srcIn at 4 s and speed 2, mediaStart is 8 s. A drag to 9 s moves srcIn
    // to 2 s; a drag to 6 s stops at 8 s, where srcIn is set to exactly 0 so that no rounding
    // remainder is left.
    clip.srcIn = newStart == mediaStart ? 0 : std::clamp<int64_t>(clip.srcIn + moved, 0, std::max<int64_t>(0, clip.srcOut - 1));
    out.start = newStart;
  } else {
    const int64_t a = roundedTicks(static_cast<double>(T - S) * v);
    const int64_t b = roundedTicks(static_cast<double>(kShortestItem) * v);
    // With srcIn at 1 s, speed 2 and a length of 3 s the source ends at 7 s, or at 6 s if the
    // medium is only that long. An unknown duration (0) sets no limit.
    int64_t sourceOut = clip.srcIn + std::max(a, b);
    if (const int64_t known = mediaDuration(st, clip); known > 0) sourceOut = std::min(known, sourceOut);
    clip.srcOut = std::max(clip.srcIn + 1, sourceOut);
  }
  return out;
}

void changed(EditorState& st) {
  st.dirty = 1;
  refreshPreview(st, st.playhead);
}

bool oldCaptionNotice() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDTXTFOLLOW");
  return on;
}

}  // namespace

void beginItemTrim(EditorState& st, int32_t track, int32_t item, bool startEdge, int64_t grab) {
  st.itemTrimTrack = track;
  st.itemTrimItem = item;
  st.itemTrimStartEdge = startEdge ? 1 : 0;
  st.itemTrimUndo = 0;
  st.itemTrimGrab = grab;
}

bool dragItemTrim(EditorState& st, int32_t x) {
  OverlayItem* item = trimmedItem(st);
  if (item == nullptr || st.timelinePxPerSec <= 0) return false;
  const OverlayItem next = trimmedTo(st, *item, st.itemTrimStartEdge != 0, pointerTime(st, x, st.itemTrimGrab));
  if (next == *item) return false;
  if (!st.itemTrimUndo) {
    pushUndoSnapshot(st);
    st.itemTrimUndo = 1;
  }
  *item = next;
  changed(st);
  return true;
}

void endItemTrim(EditorState& st) {
  st.itemTrimTrack = -1;
  st.itemTrimItem = -1;
  st.itemTrimStartEdge = 0;
  st.itemTrimUndo = 0;
  st.itemTrimGrab = 0;
}

// Gives the edge as a plain time: an open end counts as the end of the timeline, or as the text's
// start when the timeline is empty. `index` must be valid.
int64_t captionEdgeTime(const EditorState& st, int32_t index, bool startEdge) {
  const TextItem& t = st.texts[static_cast<size_t>(index)];
  if (startEdge) return t.start;
  if (t.end < kOpenEndFrom) return t.end;
  const int64_t D = timelineDuration(st.clips, st.tracks);
  return D > 0 ? D : t.start;
}

void beginCaptionTrim(EditorState& st, int32_t index, bool startEdge, int64_t grab) {
  st.captionTrim = index;
  st.captionTrimStartEdge = startEdge ? 1 : 0;
  st.captionTrimUndo = 0;
  st.captionTrimGrab = grab;
}

bool dragCaptionTrim(EditorState& st, int32_t x) {
  TextItem* t = caption(st, st.captionTrim);
  if (t == nullptr || st.timelinePxPerSec <= 0) return false;
  const int64_t D = timelineDuration(st.clips, st.tracks);
  int64_t T = pointerTime(st, x, st.captionTrimGrab);
  if (D > 0) T = std::min(T, D);
  int64_t start = t->start, end = t->end;
  if (st.captionTrimStartEdge) {
    // An open end turns into a fixed one as soon as the start is dragged: on a 20 s timeline the
    // end is written as 20 s. With no timeline length, E follows the pointer so that the start
    // lands on T.
    const int64_t E = t->end < kOpenEndFrom ? t->end : (D > 0 ? D : T + kShortestCaption);
    start = std::max<int64_t>(0, std::min(E - kShortestCaption, T));
    end = E;
  } else {
    end = std::max(T, t->start + kShortestCaption);
  }
  if (start == t->start && end == t->end) return false;
  if (!st.captionTrimUndo) {
    pushUndoSnapshot(st);
    st.captionTrimUndo = 1;
    t = caption(st, st.captionTrim);
  }
  t->start = start;
  t->end = end;
  changed(st);
  return true;
}

void endCaptionTrim(EditorState& st) {
  st.captionTrim = -1;
  st.captionTrimStartEdge = 0;
  st.captionTrimUndo = 0;
  st.captionTrimGrab = 0;
}

void beginCaptionMove(EditorState& st, int32_t index, int32_t x) {
  st.captionMove = index;
  st.captionMoved = 0;
  // The grab is the distance from the text's start to the press: pressing at 5.2 s on a text that
  // starts at 5 s gives 0.2 s, and a pointer at 7.2 s later puts the start at 7 s. The index must
  // be valid here.
  st.captionMoveGrab = std::max<int64_t>(0, timelineTimeAt(st, x)) - st.texts[static_cast<size_t>(index)].start;
}

bool dragCaptionMove(EditorState& st, int32_t x) {
  TextItem* t = caption(st, st.captionMove);
  if (t == nullptr || st.timelinePxPerSec <= 0) return false;
  const int64_t start = pointerTime(st, x, st.captionMoveGrab);
  if (start == t->start) return false;
  if (!st.captionMoved) {
    pushUndoSnapshot(st);
    st.captionMoved = 1;
    t = caption(st, st.captionMove);
  }
  const int64_t moved = start - t->start;
  t->start = start;
  // An open end stays open; a fixed one shifts with the start, which keeps the length unless the
  // largest time cuts it.
  if (t->end < kOpenEndFrom) t->end = std::min(kLargestSwitchTime, t->end + moved);
  changed(st);
  return true;
}

void endCaptionMove(EditorState& st) {
  if (const TextItem* t = caption(st, st.captionMove)) {
    const int64_t D = timelineDuration(st.clips, st.tracks);
    if (st.captionMoved || oldCaptionNotice()) {
      const int64_t end = t->end < kOpenEndFrom ? t->end : D;
      showCaptionMovedNotice(st, t->start, st.playhead < t->start || st.playhead >= end);
    } else {
      // A press without movement brings the playhead to the text: for a text from 4 to 10 s and a
      // playhead at 2 s it goes to 7 s, the middle. It stays put when already inside, or when the
      // text starts at or past the timeline's end.
      const int64_t end = std::min(D, t->end);
      if (t->start < end && (st.playhead < t->start || st.playhead >= end)) {
        st.playhead = t->start + (end - t->start) / 2;
        refreshPreview(st, st.playhead);
        showToast(st,
                  minutesSecondsSentence(st.playhead, tr(u"자막이 있는 %d:%02d 로 재생헤드를 옮겼습니다."),
                                         tr(u"자막이 있는 %d:%02d:%02d 로 재생헤드를 옮겼습니다."))
                      .c_str());
      }
    }
  }
  st.captionMove = -1;
  st.captionMoved = 0;
  st.captionMoveGrab = 0;
  // Arms the text undo with the text in its new place; otherwise the next typed step would record
  // the old one.
  beginTextEditUndo(st);
}
