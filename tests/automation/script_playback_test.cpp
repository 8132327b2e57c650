// The sound steps of the start-up script runner in the built program, under the sound server that
// the test command starts: in the playback profile the playhead keeps pace with the sound the
// device played and no gap of ours is heard, a playback shows the playhead's own picture, and the
// microphone step records and ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/numbered_video.h"
#include "tests/support/realtime_retries.h"

namespace fs = std::filesystem;

namespace {

// Eight seconds of numbered pictures at 25 frames a second with a tone.
fs::path longSoundClip() { return numberedfx::numberedVideo("numbered-eight.mp4", 160, 120, 8); }

// The profile is for the pace of playback: the playhead moves as the device plays, no gap is heard,
// the stop is quick and the preview shows the clip's pictures as they come. The pace is measured
// against the device's own count of the frames it played, at its own readings, so a starved sound
// server, which plays less in the time, does not make a right playhead look wrong; how much the
// device played in the time is its own real-time bound.
TEST_F(ScriptRunner, PlaybackProfileKeepsPaceWithTheSound) {
  const fs::path clip = longSoundClip();
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    const fs::path profile = home / "profile.txt";
    ASSERT_EQ(run({"KD_CUT_OPEN=" + clip.string(), "KD_CUT_PLAYPROF=6", "KD_CUT_PLAYPROF_OUT=" + profile.string()}), 0);
    const std::vector<std::string> lines = linesOf(profile);
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines.front();
    std::cout << "[profile] " << line << std::endl;
    // The device was open at the end, and no gap of ours was heard in any playback of the sound:
    // the ring never ran dry and our writer was never late with what the device needed. An
    // underrun with our writer on time and the ring full is the machine's (a starved server).
    EXPECT_TRUE(has(line, "dev=1")) << line;
    EXPECT_EQ(field(line, "ringDryN"), 0) << "the ring ran dry: " << line;
    EXPECT_EQ(field(line, "lateUnderrunsN"), 0) << "the device underran after our writer came "
                                                << field(line, "writerLateMaxUs") << " us late: " << line;
    bounds.device(field(line, "gapsN") == 0, "the device underran " + std::to_string(field(line, "devUnderrunsN")) +
                                                 " times with our writer on time and the ring full: " + line);
    // The sound stops at once: all of the stop but ALSA's own drop and close within 50 ms, as the
    // sound output timed it and as the profile timed its call, less the time the calling thread and
    // the feeder it waits to end waited for a processor meanwhile. The drop and close are the sound
    // server's.
    const int stopDeviceUs = field(line, "stopDeviceUs"),
              stopWaitUs = field(line, "stopCallWaitUs") + field(line, "stopFeederWaitUs");
    EXPECT_LT(field(line, "stopLatUs") - stopWaitUs - stopDeviceUs, 50'000) << line;
    EXPECT_LT(field(line, "stopCallUs") - stopWaitUs - stopDeviceUs, 50'000) << line;
    bounds.device(stopDeviceUs < 100'000, line);

    // What the device reported over each playback of the sound (the profile restarts its sound
    // when the sound lags the picture by half a second, and a slow paint may make it so): the
    // frames it played against the time stamps of its readings. A device that played at the pace
    // of real time kept time, however short the stretches between restarts; only one that played
    // at another pace, or stood still, did not.
    const int devMs = field(line, "devMs"), devWallMs = field(line, "devWallMs");
    const int devPace = field(line, "devPacePm"), headPace = field(line, "headPacePm");
    ASSERT_NE(headPace, INT32_MIN) << line;
    const bool keptTime = bounds.device(field(line, "devRunWallMs") >= 1000 && std::abs(devPace - 1000) <= 20,
                                        "the device played " + std::to_string(devPace) +
                                            " per mille of the time of its own readings: " + line);
    // Our clock counts the frames played as the device does, at the same readings (a new stream's
    // first delay estimates may be off by about the device's buffer).
    const int oursMs = field(line, "devOursMs");
    EXPECT_LE(std::abs(oursMs - devMs), 150 + devMs * 15 / 100)
        << "our clock counted " << oursMs << " ms played while the device played " << devMs << " ms: " << line;
    // Against what the device played, over every stretch in which the playhead moved one way (by
    // the wall clock, or pulled towards the sound heard) and had settled, the playhead keeps the
    // pace of real time within 1.5 %: it follows the wall clock, and the device kept its time. A
    // second of such stretches is needed to tell; a window thread so starved that its few rounds
    // left less (pumps of seconds) is the machine's.
    const bool measured =
        bounds.device(devWallMs >= 1000, "the window's thread was starved: the pace was measured over only " +
                                             std::to_string(devWallMs) + " ms (" + std::to_string(field(line, "devReadN")) +
                                             " readings, the longest pump " + std::to_string(field(line, "pumpMaxMs")) +
                                             " ms): " + line);
    if (keptTime && measured) {
      EXPECT_NEAR(headPace, 1000, 15) << "the playhead moved " << headPace << " per mille of what the device played: "
                                      << line;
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

// The brightness of the picture's blocks that carry its frame number, probed in the dump.
std::vector<int> numberLevels(const std::vector<std::string>& dumpLines) {
  std::vector<int> levels;
  for (const Point& p : numberedfx::bitCentres()) {
    const std::string key = "px[" + std::to_string(p.x) + "," + std::to_string(p.y) + "]=";
    const std::string line = lineOf(dumpLines, key);
    int r = 0, g = 0, b = 0;
    if (line.empty() || std::sscanf(line.c_str() + key.size(), "%d,%d,%d", &r, &g, &b) != 3) return {};
    levels.push_back((r + g + b) / 3);
  }
  return levels;
}

// A playback started after the profile, its dump written while it plays: the preview holds the
// picture of the playhead's own frame (a decode may lag a frame or two on a busy machine, never a
// second), and the playback counts its own pictures only: the profile's are not carried over into
// the next playback's record.
TEST_F(ScriptRunner, APlaybackShowsThePlayheadsPictureAndCountsItsOwn) {
  std::string probe;
  for (const Point& p : numberedfx::bitCentres()) probe += std::to_string(p.x) + "," + std::to_string(p.y) + ";";
  const fs::path profile = home / "profile.txt";
  ASSERT_EQ(run({"KD_CUT_OPEN=" + longSoundClip().string(), dumpArg(), "KD_CUT_PLAYPROF=2",
                 "KD_CUT_PLAYPROF_OUT=" + profile.string(), "KD_CUT_PLAY=1", "KD_CUT_DUMPDELAY=1",
                 "KD_CUT_FRAMEPROBE=" + probe}),
            0);
  const std::vector<std::string> lines = linesOf(profile);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<std::string> d = dump();
  const std::string shown = lineOf(d, "shown "), play = lineOf(d, "play ");
  ASSERT_TRUE(has(play, "playing=1")) << play;
  const int due = numberedfx::frameAt(static_cast<int64_t>(field(play, "playheadMs")) * 10'000);
  EXPECT_NEAR(numberedfx::numberFromLevels(numberLevels(d)), due, 2) << "the picture shown at " << play;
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
