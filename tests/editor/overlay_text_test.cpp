// Texts, stickers and layers: where new texts and stickers land, the style presets, the lift that
// keeps texts apart, the text-edit undo, the object selection's size and rotation, the drop of a
// dragged overlay item, and the four layer moves on the drawing order the compositor uses.
#include <gtest/gtest.h>

#include <vector>

#include "editor/overlay_items.h"
#include "editor/split_freeze.h"
#include "editor/text_items.h"
#include "render/layer_order.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"
#include "tests/editor/editing_fixtures.h"

using namespace editfx;

namespace {

// Sets only the kind and uid pair, leaving the track, item and text indexes alone, so the calls
// under test have to find the object by its uid.
void selectObject(EditorState& st, int32_t kind, int64_t uid) {
  st.objectKind = kind;
  st.objectUid = uid;
}

// Lists what is drawn from back to front, so the last entry lies on top.
std::vector<ZOrderEntry> drawingOrder(const EditorState& st) {
  std::vector<ZOrderEntry> order;
  buildZOrderList(st.texts, st.tracks, order);
  return order;
}

TEST(LayerOrder, MovesRedistributeLayersAroundMediaItems) {
  // Main texts A, B; on track 0 a video V and a sticker S: drawn A, B, V, S.
  EditorState st;
  st.texts = {mainText(0, 5, 101), mainText(0, 5, 102)};
  OverlayTrack track;
  track.items = {mediaItem(kItemVideo, 0, 0, 0, 5), stickerItem(1, 7)};
  st.tracks.push_back(track);
  // An entry for a main text is {0, -1, text index}; one for an overlay item is {1, track, item
  // index}.
  const ZOrderEntry A{0, -1, 0}, B{0, -1, 1}, V{1, 0, 0}, S{1, 0, 1};
  EXPECT_EQ(drawingOrder(st), (std::vector<ZOrderEntry>{A, B, V, S}));

  selectObject(st, kObjectSticker, 7);
  // S is drawn last, so it is already in front and both upward moves are refused.
  EXPECT_FALSE(canMoveLayerZ(st, kLayerToFront));
  EXPECT_FALSE(canMoveLayerZ(st, kLayerForward));
  ASSERT_TRUE(canMoveLayerZ(st, kLayerToBack));
  moveLayerZ(st, kLayerToBack);
  // Only texts and stickers are renumbered, from 1 at the back. They held places 1, 2 and 4 of the
  // drawing order and hold the same places afterwards, with V still third: S gets 1, A gets 2 and
  // B gets 3.
  EXPECT_EQ(st.tracks[0].items[1].sticker.z, 1);
  EXPECT_EQ(st.texts[0].z, 2);
  EXPECT_EQ(st.texts[1].z, 3);
  EXPECT_EQ(drawingOrder(st), (std::vector<ZOrderEntry>{S, A, V, B}));  // the video keeps its place
  EXPECT_EQ(st.undoStack.size(), 1u);

  // A sticker on a locked track does not move; nor does a selection that names nothing.
  st.tracks[0].locked = true;
  // The sticker is now the back layer, so a forward move would be possible but for the lock.
  EXPECT_FALSE(canMoveLayerZ(st, kLayerForward));
  selectObject(st, kObjectSticker, 99);
  EXPECT_FALSE(canMoveLayerZ(st, kLayerForward));
}

TEST(LayerOrder, ThreeLayers) {
  EditorState st;
  st.texts = {mainText(0, 5, 1), mainText(0, 5, 2), mainText(0, 5, 3)};
  selectObject(st, kObjectText, 2);
  moveLayerZ(st, kLayerToFront);
  // Bringing the middle text to the front closes the gap it leaves: the layers become 1, 3, 2 by
  // index, while the texts keep their places in the vector.
  EXPECT_EQ(drawingOrder(st), (std::vector<ZOrderEntry>{{0, -1, 0}, {0, -1, 2}, {0, -1, 1}}));
  EXPECT_EQ(st.texts[0].z, 1);
  EXPECT_EQ(st.texts[2].z, 2);
  EXPECT_EQ(st.texts[1].z, 3);
  EXPECT_FALSE(canMoveLayerZ(st, kLayerForward));  // already the front layer
  EXPECT_TRUE(canMoveLayerZ(st, kLayerBackward));
  // One step backward swaps the text with its direct neighbour, so layers 3 and 2 change hands and
  // the first text keeps 1.
  moveLayerZ(st, kLayerBackward);
  EXPECT_EQ(st.texts[1].z, 2);
  EXPECT_EQ(st.texts[2].z, 3);
  EXPECT_EQ(st.undoStack.size(), 2u);
}

TEST(Stickers, LandOnTheFirstUnlockedTrackAboveTheTracksStack) {
  EditorState st;
  st.media.push_back(medium(10));
  st.clips.push_back(clipOf(0, 0, 10));
  st.playhead = seconds(2);
  addStickerAtPlayhead(st, 3);  // no track yet: one is made
  ASSERT_EQ(st.tracks.size(), 1u);
  ASSERT_EQ(st.tracks[0].items.size(), 1u);
  EXPECT_EQ(st.tracks[0].items[0].sticker.stackOrder, 1);
  EXPECT_EQ(st.tracks[0].items[0].start, seconds(2));
  EXPECT_EQ(st.tracks[0].items[0].length, seconds(3));
  EXPECT_EQ(st.selectedTrack, 0);
  EXPECT_EQ(st.selectedItem, 0);

  // The new sticker must go above the highest stack order on the track, not merely follow the item
  // count: 1 and 4 are taken, so it gets 5.
  st.tracks[0].items = {stickerItem(0, 50, 1), stickerItem(1, 51, 4)};
  st.playhead = seconds(1);
  addStickerAtPlayhead(st, 0);
  const StickerSpec* added = selectedSticker(st);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->stackOrder, 5);
  EXPECT_EQ(added->shape, 0);
  EXPECT_NE(added->uid, 50);

  // Every track locked: nothing is added, but the undo step stays.
  st.tracks[0].locked = true;
  // The undo step is recorded even though no track can take the sticker, so the step count grows
  // while the item count does not. An unknown shape is turned down earlier, before that step.
  const size_t steps = st.undoStack.size();
  const size_t items = st.tracks[0].items.size();
  addStickerAtPlayhead(st, 1);
  EXPECT_EQ(st.tracks[0].items.size(), items);
  EXPECT_EQ(st.undoStack.size(), steps + 1);
  addStickerAtPlayhead(st, 8);  // no such shape
  EXPECT_EQ(st.undoStack.size(), steps + 1);
}

TEST(Texts, DefaultLengthFollowsTheZoom) {
  EditorState st;
  EXPECT_EQ(defaultTextItemLength(st), seconds(3));  // before the first timeline paint
  struct Case {
    double pxPerSec;
    int64_t length;
  } cases[] = {{90, seconds(3)}, {5, seconds(5)}, {1, seconds(24)}, {24, seconds(3)}};
  // The expected lengths fit a bar at least 24 pixels wide, rounded up to whole seconds and never
  // under 3 s. At 5 pixels per second 24 / 5 = 4.8 becomes 5 s; at 24 it would be 1 s, so 3 s
  // holds.
  for (const Case& c : cases) {
    st.timelinePxPerSec = c.pxPerSec;
    EXPECT_EQ(defaultTextItemLength(st), c.length) << c.pxPerSec;
  }
}

TEST(Texts, NewTextsStayInsideTheTimeline) {
  struct Case {
    const char* what;
    double timelineS;  // 0: empty project
    double playheadS;
    double start, end;
  } cases[] = {
      {"half a second left: moved back", 10, 9.5, 7, 10},
      {"a second and a half left: shortened", 10, 8.5, 8.5, 10},
      {"empty timeline: the whole default length", 0, 2, 2, 5},
      {"room enough", 10, 1, 1, 4},
  };
  for (const Case& c : cases) {
    EditorState st;
    // At this zoom the default length is 3 s, which the rows rely on. From 9.5 s only 0.5 s is
    // left, so the text moves back to 7; from 8.5 s the 1.5 s left is enough to keep the start and
    // cut the end.
    st.timelinePxPerSec = 90;
    if (c.timelineS > 0) {
      st.media.push_back(medium(c.timelineS));
      st.clips.push_back(clipOf(0, 0, c.timelineS));
    }
    st.playhead = seconds(c.playheadS);
    addTextAtPlayhead(st);
    ASSERT_EQ(st.texts.size(), 1u) << c.what;
    EXPECT_EQ(st.texts[0].start, seconds(c.start)) << c.what;
    EXPECT_EQ(st.texts[0].end, seconds(c.end)) << c.what;
    // The new text is selected and open for typing at once, so the caller need not do either.
    EXPECT_EQ(st.selectedText, 0) << c.what;
    EXPECT_TRUE(st.textEditing) << c.what;
    EXPECT_NE(st.texts[0].uid, 0) << c.what;
  }
}

TEST(Texts, PresetsStyleTheNewText) {
  EditorState st;
  st.timelinePxPerSec = 90;
  applyTextPreset(st, 4);  // 노랑 자막
  ASSERT_EQ(st.texts.size(), 1u);
  EXPECT_EQ(st.texts[0].size, 50);
  EXPECT_EQ(st.texts[0].colour, 1);
  EXPECT_DOUBLE_EQ(st.texts[0].y, 0.86);
  // A second one at the same place is lifted off the first.
  applyTextPreset(st, 4);
  ASSERT_EQ(st.texts.size(), 2u);
  // Only a lower bound is checked, because the exact lift depends on the text size and picture
  // height; the next test pins down the numbers.
  EXPECT_LT(st.texts[1].y, 0.86 - 0.05);
  // An unknown preset still adds a plain text.
  applyTextPreset(st, 6);
  ASSERT_EQ(st.texts.size(), 3u);
  EXPECT_EQ(st.texts[2].size, TextItem().size);
}

TEST(Texts, LiftOffTextsNearInTimeAndPlace) {
  struct Case {
    const char* what;
    double x, y, startS;
    int32_t pictureHeight;
    double expectedY;
  } cases[] = {
      {"same place: lifted once by the gap and 0.01", 0.5, 0.82, 0, 1080, 0.82 - 0.061},
      {"x exactly 0.3 away: left", 0.2, 0.82, 0, 1080, 0.82},
      {"later in time: left", 0.5, 0.82, 20, 1080, 0.82},
      {"near the top: stops at 0.1", 0.5, 0.12, 0, 1080, 0.1},
      {"a smaller picture needs a larger gap", 0.5, 0.82, 0, 360, 0.82 - (54 * 0.62 / 360 + 0.02 + 0.01)},
  };
  // At height 1080 and size 54 the gap is 54 * 0.62 / 1080 + 0.02 = 0.051, and 0.01 more makes the
  // lift 0.061. From 0.12 that would reach 0.059, so the limit of 0.1 applies. At height 360 the
  // same text takes a larger share of the picture and the lift grows to about 0.123.
  for (const Case& c : cases) {
    EditorState st;
    st.media.push_back(medium(10, true, c.pictureHeight));
    st.clips.push_back(clipOf(0, 0, 10));
    TextItem other = mainText(0, 5, 1);
    other.x = 0.5;
    // The other text takes the row's own y, so the two always start level and only x, time and
    // picture height decide the result.
    other.y = c.y;
    st.texts.push_back(other);
    TextItem t = mainText(c.startS, c.startS + 3, 2);
    t.x = c.x;
    t.y = c.y;
    // The text being placed is a local that is not in st.texts, so only the other one can push it.
    avoidTextOverlap(st, t, -1);
    EXPECT_NEAR(t.y, c.expectedY, 1e-12) << c.what;
  }
}

TEST(Texts, EveryKeystrokeIsOneUndoStep) {
  EditorState st;
  st.timelinePxPerSec = 90;
  addTextAtPlayhead(st);
  // A new text may start with words of its own, so the later checks compare against this rather
  // than an empty string.
  const std::u16string start = st.texts[0].text;
  for (char16_t c : std::u16string(u"abc")) {
    st.texts[0].text += c;
    // The commit comes after the text has already changed, yet the step it records must bring back
    // the text from before the keystroke.
    commitTextEditUndo(st);
  }
  EXPECT_EQ(st.texts[0].text, start + u"abc");
  // Three undos peel off one letter each and stop short of the step that added the text, which is
  // why the text count stays 1.
  for (const std::u16string& before : {start + u"ab", start + u"a", start}) {
    undo(st);
    ASSERT_EQ(st.texts.size(), 1u);
    EXPECT_EQ(st.texts[0].text, before);
  }
  EXPECT_EQ(st.redoStack.size(), 3u);
  // Typing after an undo starts a new branch, so the three steps waiting for redo must be dropped.
  st.texts[0].text += u"x";
  commitTextEditUndo(st);
  EXPECT_TRUE(st.redoStack.empty());
  undo(st);
  EXPECT_EQ(st.texts[0].text, start);
  undo(st);  // the step that added the text
  EXPECT_TRUE(st.texts.empty());
}

TEST(ObjectSelection, SizeAndRotationWrapAndClamp) {
  EditorState st;
  st.texts.push_back(mainText(0, 5, 11));
  OverlayTrack track;
  track.items = {stickerItem(0, 21)};
  st.tracks.push_back(track);
  struct Case {
    int32_t kind, size, rotation, storedSize, storedRotation;
  } cases[] = {
      {kObjectText, 54, 181, 54, -179},   {kObjectText, 54, 540, 54, 180},   {kObjectText, 54, -181, 54, 179},
      {kObjectText, 54, -540, 54, -180},  {kObjectText, 5, 0, 12, 0},        {kObjectText, 500, 0, 200, 0},
      {kObjectSticker, 5, 0, 16, 0},      {kObjectSticker, 3000, 90, 3000, 90}, {kObjectSticker, 9000, 0, 4000, 0},
      {kObjectSticker, 220, 180, 220, 180},
  };
  // Rotation wraps by full turns into -180 to 180 with both ends kept: 181 - 360 = -179, 540 - 360
  // = 180, and -540 + 360 = -180. Size is clamped instead, to 12 to 200 for a text and 16 to 4000
  // for a sticker.
  for (const Case& c : cases) {
    selectObject(st, c.kind, c.kind == kObjectText ? 11 : 21);
    setObjectSizeRotation(st, c.size, c.rotation);
    int32_t size = 0, rotation = 0;
    ASSERT_TRUE(getObjectSizeRotation(st, &size, &rotation));
    EXPECT_EQ(size, c.storedSize) << c.kind << " " << c.size << " " << c.rotation;
    EXPECT_EQ(rotation, c.storedRotation) << c.kind << " " << c.size << " " << c.rotation;
  }
  // A uid of 0 names no object even when the kind is set, so the getter reports failure.
  selectObject(st, kObjectSticker, 0);
  EXPECT_FALSE(hasObjectSelection(st));
  EXPECT_FALSE(getObjectSizeRotation(st, nullptr, nullptr));
  selectMainText(st, 0);
  EXPECT_TRUE(hasObjectSelection(st));
  EXPECT_EQ(currentTextRecord(st), &st.texts[0]);
  // There is only one text, so index 3 is out of range and clears the object selection instead of
  // keeping the earlier one.
  selectMainText(st, 3);
  EXPECT_EQ(st.objectKind, kObjectNone);
}

TEST(OverlayItems, SplitTestAndLocks) {
  // The item runs from 2 s to 6 s. A split at either edge would leave an empty half, so both are
  // refused, while a single tick past the start is enough.
  const OverlayItem text = textItem(2, 4, 5);
  EXPECT_FALSE(canSplitOverlayItemAt(text, seconds(2)));
  EXPECT_TRUE(canSplitOverlayItemAt(text, seconds(2) + 1));
  EXPECT_FALSE(canSplitOverlayItemAt(text, seconds(6)));
  OverlayItem video = mediaItem(kItemVideo, 0, 0, 0, 4);
  EXPECT_TRUE(canSplitOverlayItemAt(video, seconds(1)));
  // The same cut that was allowed a line earlier is refused once the clip plays in reverse.
  video.clip.reverse = true;
  EXPECT_FALSE(canSplitOverlayItemAt(video, seconds(1)));

  EditorState st;
  st.texts.push_back(mainText(0, 5, 1));
  OverlayTrack locked;
  locked.locked = true;
  locked.items = {textItem(0, 3, 2), stickerItem(0, 3)};
  st.tracks.push_back(locked);
  EXPECT_FALSE(isTrackOfItemLocked(st, kObjectText, 1));  // a main text is never locked
  EXPECT_TRUE(isTrackOfItemLocked(st, kObjectText, 2));
  EXPECT_TRUE(isTrackOfItemLocked(st, kObjectSticker, 3));
  // Uid 0 matches no item, so it counts as not locked.
  EXPECT_FALSE(isTrackOfItemLocked(st, kObjectSticker, 0));
}

// Drops overlay items without any pointer events. Each test starts from a 20 s main clip, a first
// track with a video at 0 to 2 s and a sticker at 5 s, and an empty second track; drag() fills in
// the state of a move in progress and then finishes it.
class OverlayDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    st.media.push_back(medium(20));
    st.clips.push_back(clipOf(0, 0, 20));
    OverlayTrack first, second;
    first.items = {mediaItem(kItemVideo, 0, 0, 0, 2), stickerItem(5, 40)};
    st.tracks = {first, second};
  }
  void drag(int32_t track, int32_t item, double toS, int32_t target) {
    st.itemMoving = 1;
    st.moveTrack = track;
    st.moveItem = item;
    st.moveStart = seconds(toS);
    st.moveTargetTrack = target;
    finishOverlayDrag(st);
  }
  EditorState st;
};

TEST_F(OverlayDrop, OntoAnotherTrackIsOneStepAndTellsWhereItWent) {
  drag(0, 1, 8, 1);
  ASSERT_EQ(st.tracks[1].items.size(), 1u);
  EXPECT_EQ(st.tracks[0].items.size(), 1u);
  EXPECT_EQ(st.tracks[1].items[0].start, seconds(8));
  EXPECT_EQ(st.selectedTrack, 1);
  EXPECT_EQ(st.selectedItem, 0);
  // Leaving one track and entering the other must be undone together, hence a single step.
  EXPECT_EQ(st.undoStack.size(), 1u);
  EXPECT_FALSE(st.itemMoving);
  EXPECT_NE(st.toastText.find(u"0:08"), std::u16string::npos);  // the playhead stayed at 0
}

TEST_F(OverlayDrop, OntoALockedTrackStaysOnItsOwnAndVideoItemsDoNotOverlap) {
  st.tracks[1].locked = true;
  st.tracks[0].items.push_back(mediaItem(kItemVideo, 0, 10, 0, 2));
  drag(0, 2, 1, 1);  // the second video dropped into the first: laid after it
  EXPECT_TRUE(st.tracks[1].items.empty());
  ASSERT_EQ(st.tracks[0].items.size(), 3u);
  // The video asked for 1 s, but the first one covers 0 to 2 s, so it starts at 2 s. Items are
  // ordered by start, which puts it at index 1, ahead of the sticker at 5 s.
  EXPECT_EQ(st.tracks[0].items[1].start, seconds(2));
  EXPECT_EQ(st.selectedTrack, -1);  // the overlap rule moved it: nothing is selected
}

TEST_F(OverlayDrop, ASoundDroppedWhereAnotherStartsIsTheOneSelected) {
  st.tracks[1].items = {mediaItem(kItemSound, 0, 0, 0, 4), mediaItem(kItemSound, 0, 6, 0, 4)};
  // Taken before the drop, because both sounds then want the same start and neither time nor index
  // would tell which one was dragged.
  const int64_t moved = st.tracks[1].items[1].clip.uid;
  drag(1, 1, 0, 1);  // to the track's start, where the other sound starts
  ASSERT_EQ(st.selectedTrack, 1);
  ASSERT_GE(st.selectedItem, 0);
  EXPECT_EQ(st.tracks[1].items[static_cast<size_t>(st.selectedItem)].clip.uid, moved);
}

TEST_F(OverlayDrop, AClickMovesThePlayheadWhereTheItemShowsFully) {
  OverlayItem text = textItem(10, 4, 9);
  text.text.fadeIn = seconds(1);
  text.text.fadeOut = seconds(1);
  st.tracks[1].items.push_back(text);
  // Dropping the item on its own track at its own start counts as a click, so no undo step is
  // made. The text spans 10 to 14 s with a 1 s fade at each end, so it shows fully from 11 to 13
  // s; the playhead at 0 is outside that and moves, while 12 s later on is inside and stays.
  drag(1, 0, 10, 1);
  EXPECT_EQ(st.playhead, seconds(10) + 12'499'999);
  EXPECT_TRUE(st.undoStack.empty());
  // Already inside at full visibility: the playhead stays.
  st.playhead = seconds(12);
  drag(1, 0, 10, 1);
  EXPECT_EQ(st.playhead, seconds(12));
}

}  // namespace
