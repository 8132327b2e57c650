// Timeline geometry and the view state of the editor page: clip starts and the clip under a time
// around dissolves, source positions, both time-code forms, the clip-edge hit tests, the fit zoom,
// snapping at its threshold, the side panels' scroll clamp and the toast line.
#include <gtest/gtest.h>

#include <string>

#include "editor/view_state.h"
#include "project/lengths.h"
#include "state/editor_state.h"

namespace {

constexpr int64_t kS = kTicksPerSecond;

Clip clipOfLength(int64_t seconds) {
  Clip c;
  c.srcOut = seconds * kS;
  return c;
}

std::vector<Clip> twoClipsWithDissolve(int64_t dissolveTicks) {
  std::vector<Clip> clips{clipOfLength(4), clipOfLength(4)};
  clips[0].transitionType = 3;
  clips[0].transitionLength = dissolveTicks;
  return clips;
}

std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A state laid out as a paint would leave it: time 0 at x = 150, 100 device pixels per second.
void layOut(EditorState& st) {
  st.timelineX0 = 150;
  st.timelinePxPerSec = 100;
  st.timelineVisibleWidth = 1000;
}

TEST(TimelineGeometry, DissolvesOverlapByAtMostHalfAClip) {
  const std::vector<Clip> clips = twoClipsWithDissolve(kS);
  EXPECT_EQ(clipTimelineStart(clips, 1), 3 * kS);
  EXPECT_EQ(mainTrackDuration(clips), 7 * kS);
  EXPECT_EQ(clipIndexAtTime(clips, 3 * kS + 2 * kS / 10), 1);
  EXPECT_EQ(clipIndexAtTime(clips, 3 * kS - 1), 0);
  EXPECT_EQ(clipIndexAtTime(clips, -5), 0);
  int64_t source = 0;
  EXPECT_EQ(clipIndexAtTime(clips, 9 * kS, &source), 1);  // past the end: the last clip, beyond its out point
  EXPECT_GT(source, clips[1].srcOut);
  EXPECT_EQ(transitionOverlap(twoClipsWithDissolve(3 * kS), 0), 2 * kS);

  const std::vector<Clip> none;
  EXPECT_EQ(clipIndexAtTime(none, 0), -1);
  EXPECT_EQ(mainTrackDuration(none), 0);
}

TEST(TimelineGeometry, SourcePositions) {
  Clip fixed = clipOfLength(10);
  fixed.srcIn = 2 * kS;
  fixed.fixedDuration = 3 * kS;
  Clip reversed = clipOfLength(10);
  reversed.reverse = true;
  Clip fast = clipOfLength(10);
  fast.speed = 2.0;
  EXPECT_EQ(clipSourceTime(fixed, 2 * kS), 2 * kS);
  EXPECT_EQ(clipSourceTime(reversed, 0), 10 * kS - 1);
  EXPECT_EQ(clipSourceTime(reversed, 20 * kS), 0);
  EXPECT_EQ(clipSourceTime(fast, kS), 2 * kS);
  EXPECT_EQ(clipSourceTime(fast, -kS), 0);
}

TEST(TimelineGeometry, TimeCodes) {
  EXPECT_EQ(narrow(formatTimecodeCs(-5)), "00:00:00.00");
  EXPECT_EQ(narrow(formatTimecodeCs(100 * 3600 * kS)), "100:00:00.00");
  EXPECT_EQ(narrow(formatTimecodeCs(3723 * kS + 456 * kTicksPerMs)), "01:02:03.45");
  // At 29.97 fps the last frame of a second is 28, never 29.
  for (int64_t t = 0; t < 2 * kS; t += 10'000) {
    const std::string code = narrow(formatTimecodeFrames(t, 29.97));
    ASSERT_LE(std::stoi(code.substr(9)), 28) << t;
  }
  for (double fps : {0.0, 1000.5, -1.0}) EXPECT_EQ(narrow(formatTimecodeFrames(kS / 2, fps)), "00:00:00:15") << fps;
  EXPECT_EQ(narrow(formatTimecodeFrames(-kS, 25)), "00:00:00:00");
}

TEST(ViewState, ClipEdgesHitWithinSixPixelsAfterTheFirstPaint) {
  EditorState st;
  st.clips = twoClipsWithDissolve(kS);
  st.selectedClip = 1;  // starts at 3 s: x = 450
  EXPECT_EQ(hitTestClipEdge(st, 450), -1);  // not painted yet
  EXPECT_EQ(hitTestClipEnd(st, 550), -1);
  layOut(st);
  const struct {
    int x;
    int edge, end;
  } cases[] = {
      {444, 1, -1}, {456, 1, -1}, {443, -1, -1}, {457, -1, -1},
      {550, -1, 0},  // clip 0's full length ends at 4 s, not at the overlap's start
      {856, -1, 1},  {857, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hitTestClipEdge(st, c.x), c.edge) << c.x;
    EXPECT_EQ(hitTestClipEnd(st, c.x), c.end) << c.x;
  }
  st.selectedClip = -1;
  EXPECT_EQ(hitTestClipEdge(st, 450), -1);
}

TEST(ViewState, FitZoomAndCurrentClip) {
  EditorState st;
  EXPECT_EQ(timelineFitZoom(st), 90.0);
  EXPECT_EQ(currentClipIndex(st), -1);
  st.clips = {clipOfLength(100)};
  EXPECT_DOUBLE_EQ(timelineFitZoom(st), 1200 * 0.92 / 100);  // never painted: 1200 wide
  st.timelineVisibleWidth = 1000;
  EXPECT_DOUBLE_EQ(timelineFitZoom(st), 9.2);
  st.clips = {clipOfLength(100000)};
  EXPECT_EQ(timelineFitZoom(st), 0.02);
  st.clips = {clipOfLength(1)};
  EXPECT_EQ(timelineFitZoom(st), 90.0);

  st.clips = twoClipsWithDissolve(kS);
  st.playhead = 5 * kS;
  EXPECT_EQ(currentClipIndex(st), 1);
  st.selectedClip = 0;
  EXPECT_EQ(currentClipIndex(st), 0);
  st.selectedClip = 7;  // stale index: counts as none
  EXPECT_EQ(currentClipIndex(st), 1);
}

TEST(ViewState, SnapsAtTheThresholdAndNotOneTickBeyond) {
  EditorState st;
  st.clips = {clipOfLength(4), clipOfLength(4)};
  st.playhead = 6 * kS;
  const int64_t T = 800'000;  // 8 pixels at 100 pixels per second
  EXPECT_EQ(snapTime(st, 4 * kS + T, -1), 4 * kS + T);  // never painted: no snapping
  layOut(st);
  const struct {
    int64_t t;
    int32_t excluded;
    int64_t snapped;
  } cases[] = {
      {4 * kS + T, -1, 4 * kS},           // clip 0's end at exactly the threshold
      {4 * kS + T + 1, -1, 4 * kS + T + 1},
      {6 * kS - T, -1, 6 * kS},           // the playhead
      {T / 2, -1, 0},                     // time 0
      {4 * kS + 10, 0, 4 * kS},           // clip 0 excluded, but clip 1 still starts at 4 s
      {8 * kS - 10, 1, 8 * kS - 10},      // clip 1 excluded: its end is no candidate
  };
  for (const auto& c : cases) EXPECT_EQ(snapTime(st, c.t, c.excluded), c.snapped) << c.t;

  // Equal distances: the candidate offered first keeps the place (time 0 before the playhead).
  st.clips.clear();
  st.playhead = T;
  EXPECT_EQ(snapTime(st, T / 2, -1), 0);
  // During a start-edge drag the playhead is no candidate.
  st.trimAnchored = 1;
  st.playhead = 2 * kS;
  EXPECT_EQ(snapTime(st, 2 * kS + 5, -1), 2 * kS + 5);
  st.trimAnchored = 0;
  st.snapEnabled = 0;
  EXPECT_EQ(snapTime(st, 2 * kS + 5, -1), 2 * kS + 5);
}

TEST(ViewState, OverlayItemsAreSnapCandidates) {
  EditorState st;
  layOut(st);
  st.playhead = 50 * kS;
  OverlayTrack track;
  OverlayItem item;
  item.kind = kItemSticker;
  item.start = 10 * kS;
  item.length = 2 * kS;
  track.items = {item};
  st.tracks = {track};
  EXPECT_EQ(snapTime(st, 12 * kS + 3, -1), 12 * kS);
  EXPECT_EQ(snapTime(st, 10 * kS - 3, -1), 10 * kS);
}

TEST(ViewState, SidePanelScrollClamp) {
  const struct {
    int scroll, content, view;
    int expected;
  } cases[] = {{50, 100, 300, 0}, {500, 1000, 300, 500}, {900, 1000, 300, 700}, {-5, 1000, 300, 0}, {40, 0, 300, 40}};
  for (const auto& c : cases) {
    ListScroll s;
    s.scroll = c.scroll;
    s.contentHeight = c.content;
    s.viewHeight = c.view;
    clampFirstVisible(s);
    EXPECT_EQ(s.scroll, c.expected) << c.scroll << " " << c.content;
  }
}

TEST(ViewState, ToastLastsItsTimeAcrossTheTickWrap) {
  EditorState st;
  st.toastText = u"x";
  st.toastUntil = 0xFFFFFF00u + 8000u;  // set just before the 32-bit tick count wraps
  EXPECT_TRUE(toastShowing(st, 0xFFFFFF00u + 100u));
  EXPECT_TRUE(toastShowing(st, 0xFFFFFF00u + 7999u));
  EXPECT_FALSE(toastShowing(st, 0xFFFFFF00u + 8000u));
  EXPECT_TRUE(st.toastText.empty());
  showToast(st, u"새 알림");
  EXPECT_EQ(st.toastText, u"새 알림");
}

}  // namespace
