// The playback tick against a scripted counter and audio clock: the picture waiting for a sound
// the device has not played yet or has stopped playing, drift pulled in by a quarter once it plays
// (a device of any rate followed), restarts of the sound at most every 2 s and never of a sound not
// heard, no step back, the stop at the end, the bin item, and the view following the playhead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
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
      // The output's latest reading of the device: the sound heard when it was taken.
      out.counterTime = readingEvery > 0 ? now / readingEvery * readingEvery : now;
      out.position = heardAt ? heardAt(out.counterTime) : out.counterTime - soundBehind;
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

  // Playback from the start again, as a new one.
  void replay() {
    editor.playing = 1;
    editor.playStartTime = editor.playHighWater = editor.playhead = 0;
    editor.playStartCounter = editor.lastResyncCounter = 0;
    editor.heardGeneration = 0;
    editor.heardSince = editor.soundPausedAt = editor.resyncCount = 0;
    restarts.clear();
  }
  void tickAt(int64_t t) {
    now = t;
    playbackTick(editor);
  }

  EditorState editor;
  int64_t now = 0;
  int64_t soundBehind = 0;
  int64_t heardSince = 1;  // when the device began to play the sound; 0: not yet
  // The sound heard at a time of the counter (by default soundBehind behind it), and how often the
  // output reads the device (0: at every tick).
  std::function<int64_t(int64_t)> heardAt;
  int64_t readingEvery = 0;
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
  // Then the sound falls 0.2 s behind the wall clock: a quarter of that is taken off, and the wall
  // clock goes on from there.
  soundBehind = 4'000'000;
  tickAt(21'000'000);
  EXPECT_EQ(editor.playhead, 18'500'000);
  EXPECT_EQ(editor.driftCorrected, 1);
  // 16 ms on the wall clock goes from 1.85 s to 1.866 s, 0.15 s ahead of the sound: pulled back to
  // 1.8285 s, behind the picture shown, which waits.
  tickAt(21'160'000);
  EXPECT_EQ(editor.playhead, 18'500'000);
  // Sound suddenly 0.4875 s ahead, then back within 0.5 s: the playhead never steps back.
  soundBehind = -2'000'000;
  tickAt(21'320'000);
  EXPECT_EQ(editor.playhead, 19'663'750);
  soundBehind = 6'000'000;
  tickAt(21'480'000);
  EXPECT_EQ(editor.playhead, 19'663'750);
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

// A device's clock runs a little slower or faster than this machine's (sound cards differ by
// tenths of a per mille, a resampling sound server by more). Over a minute of playback the picture
// follows the sound heard within a frame at every tick, and the sound is never restarted.
TEST_F(PlaybackClock, ThePictureFollowsADeviceSlowerOrFasterThanTheClock) {
  for (const double rate : {0.99, 1.01}) {
    SCOPED_TRACE(rate);
    editor.clips[0].srcOut = 1'000'000'000;  // 100 s
    replay();
    readingEvery = 200'000;  // the output reads the device every 20 ms
    const int64_t begin = 10'000'000;
    heardSince = begin;
    heardAt = [&](int64_t t) { return static_cast<int64_t>(static_cast<double>(t - begin) * rate); };
    editor.playStartCounter = begin;
    int64_t worst = 0;
    for (int64_t t = begin; t <= begin + 600'000'000; t += 160'000) {
      tickAt(t);
      ASSERT_EQ(editor.playing, 1);
      worst = std::max(worst, std::abs(editor.playhead - heardAt(t)));
    }
    EXPECT_LE(worst, 400'000) << "the picture strayed from the sound heard by " << worst / 10'000 << " ms";
    EXPECT_TRUE(restarts.empty());
    EXPECT_EQ(editor.resyncCount, 0);
  }
}

// A device whose count of frames played stands still (a suspended sink, a stalled sound server, a
// buffer it does not empty) while the wall clock runs: the output goes on reading it, its sound
// heard standing, and after 0.3 s says it has paused. The picture waits where the sound stopped,
// within three ticks and a reading (the pull's lag behind a sound that stands), and once the device
// plays on the two go on together, nothing skipped. Paused for longer than the picture waits, the
// picture plays on without the sound, and the sound is restarted where the picture is once the
// device plays again.
TEST_F(PlaybackClock, ThePictureWaitsWhereADeviceStoodStill) {
  struct Case {
    int64_t pausedFor;  // from the output's saying so until the device plays again
    bool restarted;
  };
  for (const Case c : {Case{20'000'000, false}, Case{70'000'000, true}}) {
    SCOPED_TRACE(c.pausedFor);
    replay();
    readingEvery = 200'000;
    const int64_t standsAt = 20'000'000;  // the device's count stands still from 2 s
    const int64_t saysPaused = standsAt + 3'000'000;  // the output's stall check
    const int64_t playsOn = saysPaused + c.pausedFor;
    heardAt = [&](int64_t t) { return t < standsAt ? t : t < playsOn ? standsAt : standsAt + t - playsOn; };
    heardSince = 1;
    int64_t last = 0;
    int64_t lead = 0;  // the picture ahead of the sound heard, at most
    for (int64_t t = 0; t <= playsOn + 20'000'000 && restarts.empty(); t += 160'000) {
      if (t >= saysPaused && t < playsOn) heardSince = 0;
      if (t >= playsOn) heardSince = playsOn;
      tickAt(t);
      ASSERT_GE(editor.playhead, last) << "at " << t;
      last = editor.playhead;
      const int64_t waitEnds = saysPaused + kPlaybackSoundWaitSeconds * 10'000'000;
      if (t >= standsAt && t < playsOn && t <= waitEnds) {
        lead = std::max(lead, editor.playhead - standsAt);
      }
      if (t >= playsOn && !c.restarted) {
        lead = std::max(lead, editor.playhead - heardAt(t));
        ASSERT_LE(heardAt(t) - editor.playhead, 400'000) << "at " << t;
      }
    }
    EXPECT_LE(lead, 700'000) << "the picture went on " << lead / 10'000 << " ms past the sound heard";
    if (c.restarted) {
      ASSERT_EQ(restarts.size(), 1u);
      // Where the picture had got to by the wall clock, not where the sound stopped.
      EXPECT_EQ(restarts[0], editor.playhead);
      EXPECT_GT(restarts[0], standsAt + 15'000'000);
    } else {
      EXPECT_TRUE(restarts.empty());
      EXPECT_EQ(editor.resyncCount, 0);
    }
  }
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
