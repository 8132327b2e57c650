// Splitting, the freeze frame and trimming on small timelines: the pieces' source ranges, lengths,
// keyframes and selection, the playhead, the refusals (a cut that would shorten a dissolve among
// them), and the edge drags with their limits and snapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editor/clip_trim.h"
#include "editor/key_input.h"
#include "editor/split_freeze.h"
#include "editor/timeline_commands.h"
#include "i18n/i18n.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/selection.h"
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

// A 10 s clip dissolving for 1 s into a 1 s clip (an overlap of 0.5 s, half the short clip), then
// a 3 s clip from 10.5 s: 13.5 s in all.
class DissolveSplit : public ::testing::Test {
 protected:
  void SetUp() override {
    st.page = 2;  // the editor page takes the keys
    st.media.push_back(medium(20));
    layClips();
  }
  void layClips() {
    st.clips = {clipOf(0, 0, 10), clipOf(0, 0, 1), clipOf(0, 0, 3)};
    st.clips[0].transitionType = 3;
    st.clips[0].transitionLength = seconds(1);
    ASSERT_EQ(transitionOverlap(st.clips, 0), seconds(0.5));
    ASSERT_EQ(mainTrackDuration(st.clips), seconds(13.5));
  }
  std::vector<int64_t> clipStarts() const {
    std::vector<int64_t> starts;
    for (int32_t i = 0; i < static_cast<int32_t>(st.clips.size()); ++i) starts.push_back(clipTimelineStart(st.clips, i));
    return starts;
  }
  // The film's length and where every clip starts are as they were; a split adds a start at the
  // cut, and a freeze of length `held` adds the held frame there and moves what follows by its
  // length and no more.
  void expectTimingKept(const std::string& what, int64_t cut = -1, int64_t held = 0) const {
    std::vector<int64_t> starts{0, seconds(9.5), seconds(10.5)};
    if (cut >= 0) {
      for (int64_t& start : starts)
        if (start > cut) start += held;
      starts.insert(std::upper_bound(starts.begin(), starts.end(), cut), cut);
      if (held > 0) starts.insert(std::upper_bound(starts.begin(), starts.end(), cut), cut + held);
    }
    EXPECT_EQ(mainTrackDuration(st.clips), seconds(13.5) + held) << what;
    EXPECT_EQ(clipStarts(), starts) << what;
  }
  const char16_t* refusal() const { return tr(u"디졸브가 겹치는 자리나 그 가까이에서는 자를 수 없습니다(자르면 뒤쪽이 밀립니다)."); }
  EditorState st;
};

TEST_F(DissolveSplit, CtrlBAndTheToolRowRefuseACutThatWouldShortenTheDissolve) {
  // Ctrl+B 0.011 s into the short clip: its first piece could keep only a sliver of the overlap.
  st.playhead = seconds(9.511);
  EXPECT_TRUE(editorKeyDown(st, nullptr, 'B', true, false));
  EXPECT_EQ(st.clips.size(), 3u);
  EXPECT_TRUE(st.undoStack.empty());
  EXPECT_EQ(st.dirty, 0);
  EXPECT_EQ(st.toastText, refusal());
  expectTimingKept("Ctrl+B at 9.511 s");

  // The tool row's split 0.8 s before the long clip's end: its second piece is too short.
  st.toastText.clear();
  st.playhead = seconds(9.2);
  ASSERT_TRUE(canRunTimelineCommand(st, kCommandSplit));  // offered, and says why it does nothing
  runTimelineCommand(st, kCommandSplit);
  EXPECT_EQ(st.clips.size(), 3u);
  EXPECT_EQ(st.toastText, refusal());
  expectTimingKept("tool row at 9.2 s");

  // Away from the dissolve Ctrl+B splits as before.
  st.toastText.clear();
  st.playhead = seconds(5);
  editorKeyDown(st, nullptr, 'B', true, false);
  ASSERT_EQ(st.clips.size(), 4u);
  EXPECT_EQ(st.clips[1].transitionType, 3);  // the dissolve leads from the second piece
  EXPECT_TRUE(st.toastText.empty());
  expectTimingKept("Ctrl+B at 5 s", seconds(5));
}

// A freeze cuts as a split does, so it is refused where a split is: anywhere else the film grows by
// the held frame alone.
TEST_F(DissolveSplit, SplitsAndFreezesAroundTheOverlapsEdges) {
  enum Outcome { kCuts, kRefused, kNothing };
  const struct {
    bool freeze;
    int64_t at;
    Outcome outcome;
  } cases[] = {
      {false, seconds(5), kCuts},
      {false, seconds(9), kCuts},          // the second piece is 1 s: half of it still covers the overlap
      {false, seconds(9) + 1, kRefused},   // one tick later it is too short
      {false, seconds(9.25), kRefused},
      {false, seconds(9.5) - 1, kRefused}, // the last tick before the overlap
      {false, seconds(9.5), kNothing},     // the short clip's first tick: no cut, no word
      {false, seconds(9.5) + 1, kRefused}, // inside the overlap, in the short clip
      {false, seconds(10), kRefused},
      {false, seconds(10.5) - 1, kRefused},
      {false, seconds(10.5), kNothing},
      {false, seconds(12), kCuts},         // the last clip has no dissolve on either side
      {true, seconds(5), kCuts},
      {true, seconds(9), kCuts},
      {true, seconds(9) + 1, kRefused},
      {true, seconds(9.33), kRefused},     // the rest of the long clip would be too short
      {true, seconds(9.5), kNothing},
      {true, seconds(9.77), kRefused},     // inside the overlap
      {true, seconds(10.25), kRefused},    // after the overlap, in the short clip
      {true, seconds(10.5) - 1, kRefused},
      {true, seconds(12), kCuts},
  };
  for (const auto& c : cases) {
    layClips();
    st.playhead = c.at;
    if (c.freeze) {
      ASSERT_EQ(freezeFrameAvailable(st), c.outcome != kNothing);  // offered, and says why it does nothing
      runTimelineCommand(st, kCommandFreeze);
    } else {
      splitAtPlayhead(st);
    }
    const std::string at = (c.freeze ? "freeze at " : "split at ") + std::to_string(c.at) + " ticks";
    const size_t pieces = c.outcome != kCuts ? 3u : c.freeze ? 5u : 4u;
    EXPECT_EQ(st.clips.size(), pieces) << at;
    EXPECT_EQ(st.undoStack.size(), c.outcome == kCuts ? 1u : 0u) << at;
    EXPECT_EQ(st.toastText, c.outcome == kRefused ? std::u16string(refusal()) : std::u16string()) << at;
    if (c.outcome == kCuts) expectTimingKept(at, c.at, c.freeze ? kFreezeLength : 0);
    else expectTimingKept(at);
    st.undoStack.clear();
    st.toastText.clear();
  }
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

// Each piece a cut makes is an item of its own: an edit of the piece the cut selected, undone,
// leaves that piece selected, not the one cut from the same clip before it.
TEST_F(Timeline, APieceCutOffIsANewItem) {
  const struct {
    const char* name;
    void (*cut)(EditorState&);
  } rows[] = {
      {"a main clip split", [](EditorState& s) { splitAtPlayhead(s); }},
      {"a frame frozen", [](EditorState& s) { insertFreezeFrame(s); }},
      {"a sound item split", [](EditorState& s) {
         OverlayTrack track;
         track.items = {mediaItem(kItemSound, 0, 0, 0, 8)};
         s.tracks = {track};
         selectOverlayItem(s, 0, 0);
         splitAtPlayhead(s);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    st.clips = {clipOf(0, 0, 10), clipOf(0, 10, 15)};
    st.tracks.clear();
    selectNothing(st);
    st.playhead = seconds(4);
    row.cut(st);
    const int32_t clip = st.selectedClip, track = st.selectedTrack, item = st.selectedItem;
    ASSERT_TRUE(clip > 0 || item > 0);
    Clip& piece = clip >= 0 ? st.clips[static_cast<size_t>(clip)] : st.tracks[0].items[static_cast<size_t>(item)].clip;
    pushUndoSnapshot(st);
    piece.volume = 0.5;
    undo(st);
    EXPECT_EQ(st.selectedClip, clip);
    EXPECT_EQ(st.selectedTrack, track);
    EXPECT_EQ(st.selectedItem, item);
  }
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
