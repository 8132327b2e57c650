// Splitting, the freeze frame and trimming on small timelines: the pieces' source ranges, lengths,
// keyframes and selection, the playhead, the refusals, and the edge drags with their limits and
// snapping.
#include <gtest/gtest.h>

#include "editor/clip_trim.h"
#include "editor/split_freeze.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "state/editor_state.h"
#include "tests/editor/editing_fixtures.h"

using namespace editfx;

namespace {

Keyframe key(double atS, double scale) {
  Keyframe k;
  k.time = seconds(atS);
  k.scale = scale;
  return k;
}

class Timeline : public ::testing::Test {
 protected:
  void SetUp() override {
    st.media.push_back(medium(20));
    st.clips = {clipOf(0, 0, 10), clipOf(0, 10, 15)};
  }
  // The timeline as the last paint laid it out: time 0 at x 150, 10 pixels a second.
  void layOut() {
    st.timelineX0 = 150;
    st.timelinePxPerSec = 10;
  }
  int32_t xAt(double s) const { return 150 + static_cast<int32_t>(s * 10); }
  EditorState st;
};

TEST_F(Timeline, SplittingAMainClip) {
  st.clips[0].transitionType = 3;
  st.clips[0].transitionLength = seconds(1);
  st.playhead = seconds(4);
  splitAtPlayhead(st);
  ASSERT_EQ(st.clips.size(), 3u);
  EXPECT_EQ(st.clips[0].srcIn, 0);
  EXPECT_EQ(st.clips[0].srcOut, seconds(4));
  EXPECT_EQ(st.clips[1].srcIn, seconds(4));
  EXPECT_EQ(st.clips[1].srcOut, seconds(10));
  EXPECT_EQ(st.clips[0].transitionType, 0);  // the dissolve now leads from the second piece
  EXPECT_EQ(st.clips[1].transitionType, 3);
  EXPECT_EQ(st.selectedClip, 1);
  EXPECT_EQ(st.undoStack.size(), 1u);

  // On a clip's first tick nothing is split; one tick later it is.
  st.playhead = seconds(4);
  EXPECT_FALSE(isSelectedItemAtPlayhead(st));
  splitAtPlayhead(st);
  EXPECT_EQ(st.clips.size(), 3u);
  st.playhead = seconds(4) + 1;
  EXPECT_TRUE(isSelectedItemAtPlayhead(st));
}

TEST_F(Timeline, SplittingAFastClipKeepsItsKeysOnTheTimeline) {
  st.clips = {clipOf(0, 0, 20, 2.0)};
  st.clips[0].keyframes = {key(1, 1.0), key(5, 3.0)};
  st.playhead = seconds(3);
  splitMainClipAtPlayhead(st);
  ASSERT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(st.clips[0].srcOut, seconds(6));
  EXPECT_EQ(st.clips[1].srcIn, seconds(6));
  ASSERT_EQ(st.clips[0].keyframes.size(), 2u);
  EXPECT_EQ(st.clips[0].keyframes[1].time, seconds(3));
  EXPECT_DOUBLE_EQ(st.clips[0].keyframes[1].scale, 2.0);
  ASSERT_EQ(st.clips[1].keyframes.size(), 2u);
  EXPECT_EQ(st.clips[1].keyframes[0].time, 0);
  EXPECT_DOUBLE_EQ(st.clips[1].keyframes[0].scale, 2.0);
  EXPECT_EQ(st.clips[1].keyframes[1].time, seconds(2));
}

TEST_F(Timeline, SplittingAReversedClipPlaysAsBefore) {
  st.clips = {clipOf(0, 0, 10)};
  st.clips[0].reverse = true;
  std::vector<int64_t> before;
  for (double t : {0.0, 2.0, 3.999, 4.0, 9.5}) {
    int64_t p = 0;
    clipIndexAtTime(st.clips, seconds(t), &p);
    before.push_back(p);
  }
  st.playhead = seconds(4);
  splitMainClipAtPlayhead(st);
  ASSERT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(mainTrackDuration(st.clips), seconds(10));
  size_t i = 0;
  for (double t : {0.0, 2.0, 3.999, 4.0, 9.5}) {
    int64_t p = 0;
    clipIndexAtTime(st.clips, seconds(t), &p);
    EXPECT_EQ(p, before[i++]) << t;
  }
  // At its very start (the out point) a reversed clip is not split.
  st.clips = {st.clips[0]};
  st.playhead = 0;
  EXPECT_FALSE(isSelectedItemAtPlayhead(st));
}

TEST_F(Timeline, SplittingOverlayItems) {
  OverlayTrack track;
  track.items = {textItem(2, 4, 77), mediaItem(kItemSound, 0, 8, 1, 5)};
  st.tracks.push_back(track);
  st.selectedTrack = 0;
  st.selectedItem = 0;
  st.playhead = seconds(5);
  splitAtPlayhead(st);
  ASSERT_EQ(st.tracks[0].items.size(), 3u);
  EXPECT_EQ(st.tracks[0].items[0].length, seconds(3));
  EXPECT_EQ(st.tracks[0].items[1].length, seconds(1));
  EXPECT_NE(st.tracks[0].items[1].text.uid, 77);
  EXPECT_EQ(st.selectedItem, 1);
  EXPECT_EQ(st.clips.size(), 2u);

  // A sound item: the source divides where the playhead is, the pieces end where the item did.
  st.selectedItem = 2;
  st.tracks[0].items[2].clip.fadeIn = seconds(1);
  st.playhead = seconds(9.5);
  splitAtPlayhead(st);
  ASSERT_EQ(st.tracks[0].items.size(), 4u);
  const OverlayItem& a = st.tracks[0].items[2];
  const OverlayItem& b = st.tracks[0].items[3];
  EXPECT_EQ(a.clip.srcOut, seconds(2.5));
  EXPECT_EQ(b.clip.srcIn, seconds(2.5));
  EXPECT_EQ(b.start, seconds(9.5));
  EXPECT_EQ(overlayItemEnd(b), seconds(12));
  EXPECT_EQ(b.clip.fadeIn, 0);
  EXPECT_EQ(a.clip.fadeIn, seconds(1));

  // The playhead outside the selected item: nothing, not even the main clip under it.
  st.playhead = seconds(1);
  const size_t steps = st.undoStack.size();
  EXPECT_FALSE(isSelectedItemAtPlayhead(st));
  splitAtPlayhead(st);
  EXPECT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(st.undoStack.size(), steps);
}

TEST_F(Timeline, FreezeFrame) {
  st.clips = {clipOf(0, 0, 10)};
  st.clips[0].keyframes = {key(0, 1.0), key(8, 2.0)};
  st.playhead = seconds(4);
  ASSERT_TRUE(freezeFrameAvailable(st));
  insertFreezeFrame(st);
  ASSERT_EQ(st.clips.size(), 3u);
  EXPECT_EQ(st.clips[0].srcOut, seconds(4));
  EXPECT_EQ(st.clips[1].srcIn, seconds(4));
  EXPECT_EQ(st.clips[1].fixedDuration, seconds(3));
  EXPECT_EQ(st.clips[2].srcIn, seconds(4));
  EXPECT_EQ(st.clips[2].srcOut, seconds(10));
  EXPECT_EQ(mainTrackDuration(st.clips), seconds(13));
  EXPECT_EQ(st.selectedClip, 1);
  // The keys divide at the cut; the held frame carries the values there and no keys of its own.
  EXPECT_TRUE(st.clips[1].keyframes.empty());
  EXPECT_DOUBLE_EQ(st.clips[1].scale, 1.5);
  ASSERT_EQ(st.clips[0].keyframes.size(), 2u);
  EXPECT_DOUBLE_EQ(st.clips[0].keyframes[1].scale, 1.5);
  ASSERT_EQ(st.clips[2].keyframes.size(), 2u);
  EXPECT_EQ(st.clips[2].keyframes[1].time, seconds(4));

  // A held frame (or a still picture) is not frozen again.
  st.playhead = seconds(5);
  EXPECT_FALSE(freezeFrameAvailable(st));
  insertFreezeFrame(st);
  EXPECT_EQ(st.clips.size(), 3u);
  EXPECT_EQ(st.undoStack.size(), 1u);
}

TEST_F(Timeline, StartEdgeDragFollowsThePointerAbsolutely) {
  layOut();
  st.snapEnabled = 0;
  beginClipStartTrim(st, 0);
  dragTrimClipStart(st, 0, xAt(3));
  EXPECT_EQ(st.clips[0].srcIn, seconds(3));
  EXPECT_EQ(st.playhead, 0);  // rides on the clip's start
  dragTrimClipStart(st, 0, xAt(4));
  EXPECT_EQ(st.clips[0].srcIn, seconds(4));
  dragTrimClipStart(st, 0, xAt(0));
  EXPECT_EQ(st.clips[0].srcIn, 0);
  dragTrimClipStart(st, 0, xAt(30));  // past the end: 0.1 s of source stays
  EXPECT_EQ(st.clips[0].srcIn, seconds(9.9));
}

TEST_F(Timeline, EndEdgeDragStaysWithinTheMedium) {
  layOut();
  st.snapEnabled = 0;
  dragTrimClipEnd(st, 0, xAt(-5));
  EXPECT_EQ(st.clips[0].srcOut, seconds(0.1));
  dragTrimClipEnd(st, 0, xAt(60));
  EXPECT_EQ(st.clips[0].srcOut, seconds(20));
  // Snapping: the playhead within 8 pixels of an end edge takes it.
  st.snapEnabled = 1;
  st.playhead = seconds(7.3);
  dragTrimClipEnd(st, 0, xAt(7) + 2);
  EXPECT_EQ(st.clips[0].srcOut, seconds(7.3));
}

TEST_F(Timeline, FixedLengthDragsStayBetweenATenthAndThirtySeconds) {
  layOut();
  st.snapEnabled = 0;
  st.clips = {clipOf(0, 0, 5), clipOf(0, 0, 10)};
  st.clips[0].fixedDuration = seconds(5);
  dragTrimClipEnd(st, 0, xAt(40));
  EXPECT_EQ(st.clips[0].fixedDuration, seconds(30));
  dragTrimClipEnd(st, 0, xAt(0.05));
  EXPECT_EQ(st.clips[0].fixedDuration, seconds(0.1));

  // The start edge counts from the length at the press: moves do not compound.
  st.clips[0].fixedDuration = seconds(5);
  beginClipStartTrim(st, 0);
  dragTrimClipStart(st, 0, xAt(1));
  EXPECT_EQ(st.clips[0].fixedDuration, seconds(4));
  dragTrimClipStart(st, 0, xAt(2));
  EXPECT_EQ(st.clips[0].fixedDuration, seconds(3));
  dragTrimClipStart(st, 0, xAt(0));
  EXPECT_EQ(st.clips[0].fixedDuration, seconds(5));
  // Without a press the first step takes the anchor.
  st.trimAnchored = 0;
  dragTrimClipStart(st, 0, xAt(1));
  EXPECT_EQ(st.clips[0].fixedDuration, seconds(4));
}

TEST_F(Timeline, TrimmingAtThePlayhead) {
  st.clips = {clipOf(0, 0, 10), clipOf(0, 0, 20, 2.0)};
  st.selectedClip = 1;
  st.playhead = seconds(10);  // exactly on the clip's start
  trimClipAtPlayhead(st, true);
  EXPECT_EQ(st.clips[1].srcIn, 0);
  EXPECT_TRUE(st.undoStack.empty());
  st.playhead = seconds(11);
  trimClipAtPlayhead(st, true);
  EXPECT_EQ(st.clips[1].srcIn, seconds(2));  // one second at speed 2
  EXPECT_EQ(st.playhead, seconds(10));
  st.playhead = seconds(14);
  trimClipAtPlayhead(st, false);
  EXPECT_EQ(st.clips[1].srcOut, seconds(10));
  EXPECT_EQ(st.playhead, seconds(14) - 1);
  EXPECT_EQ(st.undoStack.size(), 2u);
}

TEST_F(Timeline, TrimmingOverlayItemsAtThePlayhead) {
  OverlayTrack track;
  track.items = {textItem(2, 3, 5), mediaItem(kItemSound, 0, 6, 0.3, 4.3)};
  track.items[1].clip.speed = 1.5;
  st.tracks.push_back(track);
  st.selectedTrack = 0;
  st.selectedItem = 0;
  st.playhead = seconds(3);
  ASSERT_TRUE(trimOverlayAtPlayhead(st, false));
  EXPECT_EQ(st.tracks[0].items[0].length, seconds(1));

  st.selectedItem = 1;
  const int64_t end = overlayItemEnd(st.tracks[0].items[1]);
  st.playhead = seconds(6.7);
  ASSERT_TRUE(trimOverlayAtPlayhead(st, true));
  const OverlayItem& sound = st.tracks[0].items[1];
  EXPECT_EQ(sound.start, seconds(6.7));
  EXPECT_LE(overlayItemEnd(sound), end);
  EXPECT_GE(overlayItemEnd(sound), end - 2);
  EXPECT_EQ(st.selectedItem, 1);

  st.tracks[0].locked = true;
  st.playhead = seconds(7);
  EXPECT_FALSE(trimOverlayAtPlayhead(st, true));
}

}  // namespace
