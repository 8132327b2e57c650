// The playback tick against a scripted counter and audio clock: drift pulled in by a quarter,
// restarts of the sound at most every 2 s, no step back, the stop at the end, the bin item, and
// the view following the playhead.
#include <gtest/gtest.h>

#include <vector>

#include "render/playback_clock.h"
#include "state/editor_state.h"

namespace {

class PlaybackClock : public ::testing::Test {
 protected:
  void SetUp() override {
    PlaybackServices& s = playbackServices();
    s = PlaybackServices();
    s.counterNow = [this] { return now; };
    s.audioClock = [this](EditorState&, audiomix::AudioClock& out) {
      if (!soundValid) return false;
      out = audiomix::AudioClock();
      out.generation = editor.audioGeneration;
      out.valid = 1;
      out.playing = true;
      out.position = now - soundBehind;  // the sound's position, read just now
      out.counterTime = now;
      return true;
    };
    s.startAudioAt = [this](EditorState&, int64_t t) { restarts.push_back(t); };
    s.stopPlayback = [this](EditorState& e) {
      e.playing = 0;
      ++stops;
    };
    s.invalidate = [this](EditorState&, const Rect* r) {
      if (r == nullptr) ++wholeWindow;
    };
    // A 10 s timeline of a clip whose media is not decodable here (the preview keeps its frame).
    MediaRecord m;
    m.path = "/nonexistent/clip.mp4";
    editor.media.push_back(m);
    Clip c;
    c.srcOut = 100'000'000;
    editor.clips.push_back(c);
    editor.playing = 1;
    editor.perfFrequency = 10'000'000;
    editor.previewRect = Rect{0, 0, 100, 100};
  }
  void TearDown() override { playbackServices() = PlaybackServices(); }

  void tickAt(int64_t t) {
    now = t;
    playbackTick(editor);
  }

  EditorState editor;
  int64_t now = 0;
  int64_t soundBehind = 0;
  bool soundValid = true;
  std::vector<int64_t> restarts;
  int stops = 0;
  int wholeWindow = 0;
};

TEST_F(PlaybackClock, SmallDriftIsPulledInByAQuarter) {
  soundBehind = 2'000'000;  // 0.2 s behind the wall clock
  tickAt(20'000'000);
  EXPECT_EQ(editor.playhead, 19'500'000);
  EXPECT_EQ(editor.driftCorrected, 1);
  tickAt(20'160'000);
  EXPECT_EQ(editor.playhead, 19'660'000);
  // Sound suddenly far ahead then back within 0.5 s: the playhead never steps back.
  soundBehind = -4'000'000;
  tickAt(20'320'000);
  EXPECT_EQ(editor.playhead, 21'320'000);
  soundBehind = 4'000'000;
  tickAt(20'480'000);
  EXPECT_EQ(editor.playhead, 21'320'000);
  EXPECT_TRUE(restarts.empty());
}

TEST_F(PlaybackClock, LargeDriftRestartsTheSoundAtMostEveryTwoSeconds) {
  soundBehind = 8'000'000;
  tickAt(30'000'000);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0], 30'000'000);
  EXPECT_EQ(editor.playhead, 30'000'000);  // the restart does not move the playhead
  tickAt(40'000'000);
  EXPECT_EQ(restarts.size(), 1u);
  tickAt(50'000'001);
  EXPECT_EQ(restarts.size(), 2u);
  EXPECT_EQ(editor.resyncCount, 2);
}

TEST_F(PlaybackClock, WithoutSoundTheWallClockRules) {
  soundValid = false;
  tickAt(12'340'000);
  EXPECT_EQ(editor.playhead, 12'340'000);
  EXPECT_EQ(editor.driftCorrected, 0);
  // A stale generation counts as no sound too.
  soundValid = true;
  soundBehind = 2'000'000;
  ++editor.audioGeneration;
  playbackServices().audioClock = [](EditorState& e, audiomix::AudioClock& out) {
    out.generation = e.audioGeneration - 1;
    out.valid = 1;
    out.playing = true;
    return true;
  };
  tickAt(13'000'000);
  EXPECT_EQ(editor.playhead, 13'000'000);
  EXPECT_EQ(editor.resyncCount, 0);
}

TEST_F(PlaybackClock, StopsExactlyAtTheEnd) {
  soundValid = false;
  tickAt(123'000'000);
  EXPECT_EQ(editor.playhead, 100'000'000);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(editor.playing, 0);
  EXPECT_GE(wholeWindow, 1);
}

TEST_F(PlaybackClock, BinItemStopsAtItsLength) {
  soundValid = false;
  editor.media[0].probe.duration = 30'000'000;
  editor.assetPreview = 0;
  editor.assetPreviewPath = editor.media[0].path;
  editor.playStartTime = 25'000'000;
  tickAt(4'000'000);
  EXPECT_EQ(editor.assetPreviewTime, 29'000'000);
  EXPECT_EQ(stops, 0);
  tickAt(6'000'000);
  EXPECT_EQ(editor.assetPreviewTime, 30'000'000);
  EXPECT_EQ(stops, 1);
}

TEST_F(PlaybackClock, ViewFollowsThePlayheadAndEmptyPreviewRepaintsAll) {
  soundValid = false;
  editor.timelineRect = Rect{0, 0, 1000, 100};
  editor.timelinePxPerSec = 100;
  tickAt(85'000'000);  // x = 850, past 80 % of the width
  EXPECT_DOUBLE_EQ(editor.timelineScroll, 5.5);
  editor.timelineX0 = -500;  // scrolled so far that the playhead is left of the view
  editor.playHighWater = 0;
  editor.playStartCounter = 85'000'000;
  tickAt(95'000'000);
  EXPECT_DOUBLE_EQ(editor.timelineScroll, 0.0);

  editor.previewRect = Rect{};
  const int before = wholeWindow;
  editor.playStartTime = 0;
  editor.playStartCounter = 0;
  editor.playHighWater = 0;
  tickAt(10'000'000);
  EXPECT_EQ(wholeWindow, before + 1);
  EXPECT_EQ(editor.workerFullRepaints, 1);
}

}  // namespace
