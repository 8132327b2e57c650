// The playback tick against a scripted counter and audio clock: the picture waiting for a sound
// the device has not played yet, drift pulled in by a quarter once it plays, restarts of the sound
// at most every 2 s and never of a sound not heard, no step back, the stop at the end, the bin
// item, and the view following the playhead.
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
      out.heardSince = heardSince;
      out.position = now - soundBehind;  // the sound's position, read just now
      out.counterTime = now;
      return true;
    };
    s.startAudioAt = [this](EditorState& e, int64_t t) {
      restarts.push_back(t);
      ++e.audioGeneration;
    };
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
  int64_t heardSince = 1;  // when the device began to play the sound; 0: not yet
  bool soundValid = true;
  std::vector<int64_t> restarts;
  int stops = 0;
  int wholeWindow = 0;
};

TEST_F(PlaybackClock, SmallDriftIsPulledInByAQuarter) {
  // The first tick that sees the sound heard sets the wall clock to it.
  soundBehind = 2'000'000;
  tickAt(20'000'000);
  EXPECT_EQ(editor.playhead, 18'000'000);
  // Then the sound falls 0.2 s behind the wall clock: a quarter of that is taken off.
  soundBehind = 4'000'000;
  tickAt(21'000'000);
  EXPECT_EQ(editor.playhead, 18'500'000);
  EXPECT_EQ(editor.driftCorrected, 1);
  tickAt(21'160'000);
  EXPECT_EQ(editor.playhead, 18'660'000);
  // Sound suddenly far ahead then back within 0.5 s: the playhead never steps back.
  soundBehind = -2'000'000;
  tickAt(21'320'000);
  EXPECT_EQ(editor.playhead, 20'320'000);
  soundBehind = 6'000'000;
  tickAt(21'480'000);
  EXPECT_EQ(editor.playhead, 20'320'000);
  EXPECT_TRUE(restarts.empty());
}

TEST_F(PlaybackClock, LargeDriftRestartsTheSoundAtMostEveryTwoSeconds) {
  tickAt(30'000'000);
  EXPECT_EQ(editor.playhead, 30'000'000);
  soundBehind = 8'000'000;
  tickAt(31'000'000);
  ASSERT_EQ(restarts.size(), 1u);
  EXPECT_EQ(restarts[0], 31'000'000);
  EXPECT_EQ(editor.playhead, 31'000'000);  // the restart does not move the playhead
  // The restarted sound is heard where it began, then falls far behind again: not restarted
  // within 2 s of the last restart.
  soundBehind = 0;
  tickAt(35'000'000);
  EXPECT_EQ(editor.playhead, 35'000'000);
  soundBehind = 8'000'000;
  tickAt(40'000'000);
  EXPECT_EQ(restarts.size(), 1u);
  tickAt(51'000'001);
  EXPECT_EQ(restarts.size(), 2u);
  EXPECT_EQ(editor.resyncCount, 2);
}

// A sound device may take seconds to play a sound it was given (a sound server slow to take up a
// new stream). That wait is the device's: the picture waits for the sound, and once the sound is
// heard the playhead goes on from it, without a restart, however long the wait was.
TEST_F(PlaybackClock, ThePictureWaitsForTheDevicesFirstSound) {
  editor.audioGeneration = 1;
  editor.playStartTime = editor.playHighWater = 20'000'000;
  heardSince = 0;
  for (int64_t t = 0; t <= 25'000'000; t += 1'000'000) {
    // Not heard: the clock's position is the device's estimate, here standing at the start.
    soundBehind = t;
    tickAt(t);
    ASSERT_EQ(editor.playhead, 20'000'000) << "at " << t;
    EXPECT_EQ(editor.awaitingSound, 1);
    EXPECT_EQ(editor.driftCorrected, 0);
  }
  EXPECT_TRUE(restarts.empty());
  // Heard 2.6 s after the start, 10 ms past where it began.
  heardSince = 26'000'000;
  soundBehind = 26'000'000 - 20'100'000;
  tickAt(26'000'000);
  EXPECT_EQ(editor.playhead, 20'100'000);
  EXPECT_EQ(editor.awaitingSound, 0);
  EXPECT_EQ(editor.driftCorrected, 1);
  tickAt(27'000'000);
  EXPECT_EQ(editor.playhead, 21'100'000);
  EXPECT_TRUE(restarts.empty());
  EXPECT_EQ(editor.resyncCount, 0);
}

// A restarted sound is not restarted again before it was heard, and a device that plays nothing
// for the picture's whole wait lets it go on by the wall clock.
TEST_F(PlaybackClock, ASoundNotHeardIsNeverRestarted) {
  tickAt(30'000'000);
  soundBehind = 8'000'000;
  tickAt(31'000'000);
  ASSERT_EQ(restarts.size(), 1u);
  // The new sound is not heard; its clock's estimate stands far behind.
  heardSince = 0;
  const int64_t waitEnds = 31'000'000 + kPlaybackSoundWaitSeconds * 10'000'000;
  for (int64_t t = 31'000'000; t <= waitEnds; t += 5'000'000) {
    tickAt(t);
    EXPECT_EQ(editor.playhead, 31'000'000) << "at " << t;
    EXPECT_EQ(editor.awaitingSound, 1);
  }
  EXPECT_EQ(restarts.size(), 1u);
  tickAt(waitEnds + 1'000'000);  // the picture plays on from where it waited
  EXPECT_EQ(editor.playhead, 32'000'000);
  EXPECT_EQ(editor.awaitingSound, 0);
  EXPECT_EQ(restarts.size(), 1u);
  EXPECT_EQ(editor.resyncCount, 1);
}

// A device brought back from an underrun plays again after a pause of its own: the picture waits
// for it meanwhile, and once it plays the wall clock goes on from the sound, so the picture waits
// where the sound fell behind it.
TEST_F(PlaybackClock, ThePictureWaitsForADeviceBroughtBack) {
  tickAt(10'000'000);
  heardSince = 0;
  soundBehind = 3'000'000;
  tickAt(11'000'000);
  EXPECT_EQ(editor.playhead, 10'000'000);
  EXPECT_EQ(editor.driftCorrected, 0);
  EXPECT_EQ(editor.awaitingSound, 1);
  heardSince = 12'000'000;
  tickAt(12'000'000);
  EXPECT_EQ(editor.playhead, 10'000'000);  // the sound heard is at 0.9 s
  EXPECT_EQ(editor.awaitingSound, 1);
  tickAt(13'500'000);
  EXPECT_EQ(editor.playhead, 10'500'000);
  EXPECT_EQ(editor.awaitingSound, 0);
  EXPECT_TRUE(restarts.empty());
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
