/*
 * Keeps undo and redo as two stacks of whole copies of clips, tracks and texts. Undo and redo
 * share one routine that takes the top of one stack and puts the present timeline on the other, so
 * each step can be reversed. A restore ends by repairing selection, edit state and playhead, which
 * may still refer to the replaced timeline.
 */
#include "state/history.h"

#include <algorithm>

#include "project/keyframes.h"
#include "project/lengths.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/selection.h"

namespace {

UndoSnapshot snapshotOf(const EditorState& st) { return UndoSnapshot{st.clips, st.tracks, st.texts}; }

void restoreFrom(EditorState& st, std::vector<UndoSnapshot>& from, std::vector<UndoSnapshot>& to) {
  if (from.empty()) return;
  hookStopPlayback(st);
  // Must be read before the lists are replaced; afterwards the selection would be looked up in the
  // wrong timeline.
  const ChosenItem chosen = chosenItem(st);
  to.push_back(snapshotOf(st));
  UndoSnapshot& s = from.back();
  st.clips = std::move(s.clips);
  st.tracks = std::move(s.tracks);
  st.texts = std::move(s.texts);
  from.pop_back();
  st.dirty = 1;
  afterHistoryRestore(st, chosen);
}

}  // namespace

void pushUndoSnapshot(EditorState& st) {
  st.undoStack.push_back(snapshotOf(st));
  if (st.undoStack.size() > kUndoLimit) st.undoStack.erase(st.undoStack.begin());
  st.redoStack.clear();
  st.dirty = 1;
}

void undo(EditorState& st) { restoreFrom(st, st.undoStack, st.redoStack); }

void redo(EditorState& st) { restoreFrom(st, st.redoStack, st.undoStack); }

void afterHistoryRestore(EditorState& st, const ChosenItem& chosen) {
  st.textEditing = 0;
  st.textEditUndoTexts = st.texts;
  st.textEditUndoArmed = 1;
  reselectAfterRestore(st, chosen);
  st.objectDragging = 0;
  st.handleDrag = 0;
  st.objectUndoTaken = 0;
  const int64_t end = timelineDuration(st.clips, st.tracks);
  if (end < st.playhead) st.playhead = end;
  hookRefreshPreview(st, st.playhead);
  hookInvalidate(st);
}

void sortTrackItems(OverlayTrack& track) {
  std::stable_sort(track.items.begin(), track.items.end(),
                   [](const OverlayItem& a, const OverlayItem& b) { return a.start < b.start; });
}

// The index is only range-checked; the whole track is walked, and sorting may leave the index
// naming another item. Ends are taken after a move, so shifts cascade: videos 100 long at 0, 50
// and 120 end up at 0, 100 and 200, returning 2.
int32_t resolveOverlayOverlaps(OverlayTrack& track, int32_t itemIndex) {
  if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= track.items.size()) return 0;
  sortTrackItems(track);
  int32_t moved = 0;
  bool haveEnd = false;
  int64_t lastEnd = 0;
  for (OverlayItem& item : track.items) {
    if (item.kind != kItemVideo) continue;
    if (haveEnd && item.start < lastEnd) {
      item.start = lastEnd;
      ++moved;
    }
    lastEnd = overlayItemEnd(item);
    haveEnd = true;
  }
  // A pushed video may now start after a text or sound it used to precede.
  if (moved) sortTrackItems(track);
  return moved;
}
