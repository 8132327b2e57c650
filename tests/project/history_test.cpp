#include <gtest/gtest.h>

#include <utility>

#include "project/lengths.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"

namespace {

Clip clipOf(int64_t seconds) {
  Clip c;
  c.uid = takeClipUid();
  c.srcOut = seconds * kTicksPerSecond;
  return c;
}

TEST(History, KeepsTheNewestHundredSnapshots) {
  EditorState st;
  for (int i = 0; i < 101; ++i) {
    pushUndoSnapshot(st);
    st.clips.push_back(clipOf(1));
  }
  EXPECT_EQ(st.undoStack.size(), 100u);
  EXPECT_EQ(st.undoStack.front().clips.size(), 1u);  // the state before the very first edit is gone
  while (!st.undoStack.empty()) undo(st);
  EXPECT_EQ(st.clips.size(), 1u);
}

TEST(History, UndoRedoExchangeTheTimelineAndANewEditDropsRedo) {
  EditorState st;
  st.clips = {clipOf(2)};
  const auto clipsBefore = st.clips;
  pushUndoSnapshot(st);
  st.clips.push_back(clipOf(3));
  OverlayTrack t;
  t.items.resize(1);
  st.tracks = {t};
  st.dirty = 0;
  const auto clipsAfter = st.clips;
  const auto tracksAfter = st.tracks;

  undo(st);
  EXPECT_EQ(st.clips, clipsBefore);
  EXPECT_TRUE(st.tracks.empty());
  EXPECT_TRUE(st.dirty);
  st.dirty = 0;
  redo(st);
  EXPECT_EQ(st.clips, clipsAfter);
  EXPECT_EQ(st.tracks, tracksAfter);
  EXPECT_TRUE(st.dirty);

  undo(st);
  ASSERT_EQ(st.redoStack.size(), 1u);
  pushUndoSnapshot(st);
  EXPECT_TRUE(st.redoStack.empty());
  redo(st);  // nothing to redo: nothing changes
  EXPECT_EQ(st.clips, clipsBefore);
}

// Undo and redo end typing, hold the playhead within the film and leave selected only the same
// item the restored timeline still holds, wherever it now lies (a text or sticker by its uid, a
// clip by its clip's uid); else nothing.
TEST(History, RestoreKeepsOnlyWhatIsStillThereAndEndsTyping) {
  EditorState st;
  auto nothingSelected = [&] {
    return st.selectedClip == -1 && st.selectedText == -1 && st.selectedTrack == -1 && st.selectedItem == -1 &&
           st.objectKind == -1 && st.objectUid == 0 && st.textEditing == 0;
  };
  // A clip that moved along the main track stays selected in its place of each copy; a clip that
  // the undo takes away leaves nothing selected, not the clip now last.
  st.clips = {clipOf(4), clipOf(6)};
  selectMainClip(st, 1);
  pushUndoSnapshot(st);
  std::swap(st.clips[0], st.clips[1]);
  selectMainClip(st, 0);
  undo(st);
  EXPECT_EQ(st.selectedClip, 1);
  redo(st);
  EXPECT_EQ(st.selectedClip, 0);
  st.clips = {clipOf(4)};
  pushUndoSnapshot(st);
  st.clips.push_back(clipOf(6));
  selectMainClip(st, 1);
  st.playhead = 9 * kTicksPerSecond;
  undo(st);
  EXPECT_TRUE(nothingSelected());
  EXPECT_EQ(st.playhead, 4 * kTicksPerSecond);

  // A text being typed into, gone with the undo: nothing stays selected, and the redo that brings
  // it back selects nothing either.
  TextItem typed;
  typed.uid = 77;
  pushUndoSnapshot(st);
  st.texts = {typed};
  selectMainText(st, 0);
  st.textEditing = 1;
  undo(st);
  EXPECT_TRUE(nothingSelected());
  EXPECT_EQ(st.textEditUndoArmed, 1);
  redo(st);
  EXPECT_TRUE(nothingSelected());

  // A text that moved in the list, and a sticker that moved on its track, stay selected.
  TextItem first;
  first.uid = 5;
  OverlayTrack track;
  track.items.resize(2);
  track.items[1].kind = kItemSticker;
  track.items[1].sticker.uid = 9;
  st.tracks = {track};
  pushUndoSnapshot(st);
  st.texts.insert(st.texts.begin(), first);
  selectMainText(st, 1);
  st.textEditing = 1;
  undo(st);
  EXPECT_EQ(st.selectedText, 0);
  EXPECT_EQ(st.objectUid, 77);
  EXPECT_EQ(st.textEditing, 0);
  pushUndoSnapshot(st);
  st.tracks[0].items.erase(st.tracks[0].items.begin());
  selectOverlayItem(st, 0, 0);
  undo(st);
  EXPECT_EQ(st.selectedTrack, 0);
  EXPECT_EQ(st.selectedItem, 1);
  EXPECT_EQ(st.objectKind, kObjectSticker);
  EXPECT_EQ(st.selectedText, -1);
}

TEST(History, OverlappingVideoItemsAreLaidEndToEnd) {
  auto item = [](int32_t kind, int64_t startSec, int64_t lenSec) {
    OverlayItem i;
    i.kind = kind;
    i.start = startSec * kTicksPerSecond;
    i.clip.srcOut = lenSec * kTicksPerSecond;
    i.length = lenSec * kTicksPerSecond;
    return i;
  };
  OverlayTrack t;
  t.items = {item(kItemVideo, 3, 4), item(kItemText, 1, 10), item(kItemVideo, 0, 5), item(kItemSound, 2, 1)};
  EXPECT_EQ(resolveOverlayOverlaps(t, 9), 0);  // invalid index: nothing is touched
  EXPECT_EQ(t.items[0].start, 3 * kTicksPerSecond);
  EXPECT_EQ(resolveOverlayOverlaps(t, 0), 1);
  std::vector<std::pair<int32_t, int64_t>> got;
  for (const OverlayItem& i : t.items) got.push_back({i.kind, i.start / kTicksPerSecond});
  const std::vector<std::pair<int32_t, int64_t>> expected = {
      {kItemVideo, 0}, {kItemText, 1}, {kItemSound, 2}, {kItemVideo, 5}};
  EXPECT_EQ(got, expected);
}

TEST(Rounding, HalvesAwayFromZero) {
  EXPECT_EQ(roundPerMille(0.0005), 1);
  EXPECT_EQ(roundPerMille(-0.0005), -1);
  EXPECT_EQ(roundToInt(2.5), 3);
  EXPECT_EQ(roundToInt(-2.5), -3);
  EXPECT_EQ(roundToInt(1e300), INT32_MAX);
}

}  // namespace
