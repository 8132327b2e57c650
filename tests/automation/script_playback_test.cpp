// The sound steps of the start-up script runner in the built program, under the sound server that
// the test command starts: in the playback profile the playhead keeps pace with the sound the
// device played and no gap is heard; the microphone step records and ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/realtime_retries.h"

namespace fs = std::filesystem;

namespace {

// Six seconds of pictures at 25 frames a second with a tone.
fs::path longSoundClip() {
  return fixtures::make("long-sound.mp4", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=6", "-f",
                                           "lavfi", "-i", "sine=frequency=440:duration=6", "-c:v", "libx264",
                                           "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

// The profile is for the pace of playback: the playhead moves as the device plays, no gap is heard,
// the stop is quick and the preview shows the clip's pictures as they come. The pace is measured
// against the device's own count of the frames it played, at its own readings, so a starved sound
// server, which plays less in the time, does not make a right playhead look slow; how much the
// device played in the time is its own real-time bound.
TEST_F(ScriptRunner, PlaybackProfileKeepsPaceWithTheSound) {
  const fs::path clip = longSoundClip();
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    const fs::path profile = home / "profile.txt";
    ASSERT_EQ(run({"KD_CUT_OPEN=" + clip.string(), "KD_CUT_PLAYPROF=4", "KD_CUT_PLAYPROF_OUT=" + profile.string()}), 0);
    const std::vector<std::string> lines = linesOf(profile);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines.front();
    std::cout << "[profile] " << line << std::endl;
    // The device was open at the end, and no gap was heard: the ring never ran dry and the device
    // never underran.
    EXPECT_TRUE(has(line, "dev=1")) << line;
    EXPECT_TRUE(has(line, "underruns=0")) << line;
    // The sound stops at once: all of the stop but ALSA's own drop and close within 50 ms, as the
    // sound output timed it and as the profile timed its call. The drop and close are the sound
    // server's.
    const int stopDeviceUs = field(line, "stopDeviceUs");
    EXPECT_LT(field(line, "stopLatUs") - stopDeviceUs, 50'000) << line;
    EXPECT_LT(field(line, "stopCallUs") - stopDeviceUs, 50'000) << line;
    bounds.device(stopDeviceUs < 100'000, line);

    // What the device reported, over the stretches in which one playback's device played (a
    // playback restarts its sound when the sound lags the picture by half a second): the frames it
    // played against the time stamps of its readings, for half the profile at least, at the pace of
    // real time. That is the device's real-time bound: a device that stood still for more than half
    // the profile, or played at another pace, did not keep time.
    const int devMs = field(line, "devMs"), devWallMs = field(line, "devWallMs"), wallMs = field(line, "wallMs");
    const int oursMs = field(line, "devOursMs"), headMs = field(line, "devHeadMs");
    ASSERT_NE(oursMs, INT32_MIN) << line;
    const bool delivered =
        bounds.device(devWallMs * 2 >= wallMs && std::abs(devMs - devWallMs) * 10 <= devWallMs,
                      "the device played " + std::to_string(devMs) + " ms in " + std::to_string(devWallMs) +
                          " ms of its own readings, of the profile's " + std::to_string(wallMs) + " ms: " + line);
    // Our clock counts the frames played as the device does, at the same readings (a new stream's
    // first delay estimates may be off by about the device's buffer).
    EXPECT_LE(std::abs(oursMs - devMs), 150 + devMs * 15 / 100)
        << "our clock counted " << oursMs << " ms played while the device played " << devMs << " ms: " << line;
    // Against what the device played, the playhead keeps pace: it follows the wall clock, pulled a
    // quarter of the way towards the sound heard, so a device at real time leaves it within a few
    // per cent; a playhead at half or double speed is far off.
    if (delivered) {
      EXPECT_GE(headMs * 100, devMs * 80) << "the playhead moved " << headMs << " ms while the device played "
                                          << devMs << " ms: " << line;
      EXPECT_LE(headMs * 100, devMs * 120) << "the playhead moved " << headMs << " ms while the device played "
                                           << devMs << " ms: " << line;
    }
    // The painter showed the clip's pictures as the playhead moved, 40 ms apart at 25 frames a
    // second (the playhead itself moves at every 16 ms tick); how many it managed is the machine's
    // speed. It counts pictures, not paints: never more than the clip holds in the span played (the
    // picture at the start included, and one composed as the playback stopped). Each new one is
    // another frame of the clip (its pictures all differ), so a preview that keeps showing one
    // picture fails here.
    const int shown = field(line, "shownN"), pictures = field(line, "playedMs") * 25 / 1000 + 1;
    EXPECT_GE(shown, 2) << line;
    EXPECT_LE(shown, pictures + 1) << line;
    EXPECT_GE(field(line, "shownChangedN"), std::max(1, (shown - 1) / 2)) << line;
    EXPECT_GE(field(line, "shownGapMaxMs"), 30) << line;
  });
}

// A playback started after the profile counts its own pictures only: the profile's are not carried
// over into the next playback's record.
TEST_F(ScriptRunner, EachPlaybackStartsAFreshShownPictureRecord) {
  const fs::path profile = home / "profile.txt";
  ASSERT_EQ(run({"KD_CUT_OPEN=" + longSoundClip().string(), dumpArg(), "KD_CUT_PLAYPROF=2",
                 "KD_CUT_PLAYPROF_OUT=" + profile.string(), "KD_CUT_PLAY=1", "KD_CUT_DUMPDELAY=1"}),
            0);
  const std::vector<std::string> lines = linesOf(profile);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<std::string> d = dump();
  const std::string shown = lineOf(d, "shown "), play = lineOf(d, "play ");
  ASSERT_TRUE(has(play, "playing=1")) << play;
  // Every picture the painter shows since a record began was composed after it, or was the one
  // standing then; the profile's pictures must not be carried over into the second playback's.
  ASSERT_GE(field(lines.front(), "shownN"), 2) << lines.front();
  EXPECT_LE(field(shown, "n"), field(play, "prevDrawn") + 1) << shown << "\n" << play << "\nafter " << lines.front();
}

TEST_F(ScriptRunner, MicrophoneStepRecordsWritesAndEndsTheRun) {
  const fs::path wav = home / "mic.wav", video = home / "video.mp4";
  // The null sink's monitor hands a first capture its sound about a second late: record longer.
  ASSERT_TRUE(runUntil({"KD_CUT_OPEN=" + fixtures::basicVideo().string(), dumpArg(), "KD_CUT_MIC=2500",
                        "KD_CUT_MICWAV=" + wav.string(), "KD_CUT_EXPORT=" + video.string(), "KD_CUT_QUIT=1"},
                       home / "d.txt", "mic "));
  const std::vector<std::string> d = dump();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(has(d[0], "started=1") && has(d[0], "wrote=1") && has(d[0], "err=")) << d[0];
  const size_t at = d[0].find("frames=");
  ASSERT_NE(at, std::string::npos);
  const int frames = std::stoi(d[0].substr(at + 7));
  EXPECT_GT(frames, 0) << d[0];
  EXPECT_EQ(fs::file_size(wav), 44u + static_cast<uintmax_t>(frames) * 4u);
  EXPECT_FALSE(fs::exists(video));  // the run ended before the closing phases
}

}  // namespace
