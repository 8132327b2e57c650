// The sound steps of the start-up script runner in the built program, under the sound server that
// the test command starts: in the playback profile the playhead follows the sound the device played
// and no gap of ours is heard, nothing is heard after the stop, a playback shows the playhead's own
// picture, and the microphone step records and ends the run. The profile runs on the sink kept awake
// and on the one no stream keeps awake (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tests/automation/playback_checks.h"
#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/numbered_video.h"
#include "tests/media/sound_checks.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"

namespace fs = std::filesystem;

namespace {

// Eight seconds of numbered pictures at 25 frames a second with a tone.
fs::path longSoundClip() { return numberedfx::numberedVideo("numbered-eight.mp4", 160, 120, 8); }
// Twelve, for a profile of ten seconds that ends while the sound plays.
fs::path profileClip() { return numberedfx::numberedVideo("numbered-twelve.mp4", 160, 120, 12); }

// The profile's figures of the playhead against the device.
PaceFigures paceFiguresOf(const std::string& line) {
  PaceFigures f;
  f.deviceMs = field(line, "devMs");
  f.deviceWallMs = field(line, "devWallMs");
  f.headMs = field(line, "devHeadMs");
  f.oursMs = field(line, "devOursMs");
  f.runDeviceMs = field(line, "devRunMs");
  f.runWallMs = field(line, "devRunWallMs");
  f.headPacePm = field(line, "headPacePm");
  f.headPacePpm = field(line, "headPacePpm");
  f.devicePacePm = field(line, "devPacePm");
  f.readings = field(line, "devReadN");
  f.gaps = PlaybackGaps{field(line, "gapsN"),           field(line, "ringDryN"),
                        field(line, "lateUnderrunsN"),  field(line, "devUnderrunsN"),
                        field(line, "writerLateMaxUs"), field(line, "recoveriesN"),
                        field(line, "stallsN"),         field(line, "devPausedMs") * 1000,
                        field(line, "devIdleMaxMs") * 1000, field(line, "devStartMs") * 1000,
                        field(line, "devBufferMs") * 1000};
  f.soundRuns = field(line, "soundRuns");
  f.lagMaxMs = field(line, "headLagMaxMs");
  f.leadMaxMs = field(line, "headLeadMaxMs");
  f.lagReadings = field(line, "lagReadN");
  f.jumpMaxMs = field(line, "headJumpMaxMs");
  f.resumeJumpMaxMs = field(line, "resumeJumpMaxMs");
  f.backSteps = field(line, "headBackN");
  f.backMaxUs = field(line, "headBackMaxUs");
  f.waitMs = field(line, "headWaitMs");
  f.ticks = field(line, "tickN");
  return f;
}

// The profile is for the pace of playback: the playhead follows the sound heard, no gap is heard,
// the stop is quick and nothing is heard after it, and the preview shows the clip's pictures as they
// come. The playhead is measured against the device's own count of the frames it played, at its own
// readings, so a starved sound server, which plays less in the time, does not make a right playhead
// look wrong; how much the device played in the time is its own real-time bound, and so is the wait
// before its first sound.
TEST_F(ScriptRunner, PlaybackProfileKeepsPaceWithTheSound) {
  const fs::path clip = profileClip();
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    const fs::path profile = home / "profile.txt", recording = home / "profile.raw";
    soundfx::MonitorRecorder recorder(recording, soundfx::MonitorRecorder::SinkLatency::AsItIs);
    ASSERT_TRUE(recorder.started());
    ASSERT_EQ(run({"KD_CUT_OPEN=" + clip.string(), "KD_CUT_PLAYPROF=10", "KD_CUT_PLAYPROF_OUT=" + profile.string()}),
              0);
    const std::vector<int16_t> pcm = playbackchecks::recordedToTheSoundsEnd(recorder, recording);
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
    // the two it waits to end waited for a processor meanwhile, and the system took to end those
    // two after their last work. The drop and close are the sound server's, a few hundred ms at
    // most even when it is stalled; longer, they waited for something of ours, such as the device
    // playing on.
    const int stopDeviceUs = field(line, "stopDeviceUs"),
              stopWaitUs = field(line, "stopCallWaitUs") + field(line, "stopFeederWaitUs") +
                           field(line, "stopWriterWaitUs") + field(line, "stopWriterExitUs") +
                           field(line, "stopFeederExitUs");
    EXPECT_LT(field(line, "stopLatUs") - stopWaitUs - stopDeviceUs, 50'000) << line;
    EXPECT_LT(field(line, "stopCallUs") - stopWaitUs - stopDeviceUs, 50'000) << line;
    EXPECT_LT(stopDeviceUs, 600'000) << line;
    bounds.device(stopDeviceUs < 100'000, line);

    // What the device reported from its first sound on (the wait before it is the device's own):
    // the frames it played against the time stamps of its readings. A device that played at the
    // pace of real time kept time; only one that played at another pace, or stood still, did not.
    const PaceFigures f = paceFiguresOf(line);
    const int resyncs = field(line, "resyncs");
    const std::string figures = playbackchecks::figuresText(f, resyncs);
    std::cout << "[pace] " << figures << std::endl;
    ASSERT_NE(f.headPacePpm, INT32_MIN) << line;
    ASSERT_NE(f.backSteps, INT32_MIN) << line;
    playbackchecks::expectThePlayheadNeverMovesBack(f, figures + "; " + line);
    const bool keptTime = bounds.device(f.runWallMs >= 1000 && std::abs(f.devicePacePm - 1000) <= 20,
                                        "the device played " + std::to_string(f.devicePacePm) +
                                            " per mille of the time of its own readings: " + line);
    // Our clock counts the frames played as the device does, at the same readings (a new stream's
    // first delay estimates may be off by about the device's buffer).
    EXPECT_LE(std::abs(f.oursMs - f.deviceMs), 150 + f.deviceMs * 15 / 100)
        << "our clock counted " << f.oursMs << " ms played while the device played " << f.deviceMs << " ms: " << line;
    // Against what the device played, over every stretch in which the playhead moved one way (by
    // the wall clock, or pulled towards the sound heard) and had settled, the playhead keeps its
    // pace, and it stays with the sound heard. Two seconds of such stretches are needed to tell
    // (see kPaceSpanMinMs). Whatever the device did, the playhead never moved back.
    const bool measured = bounds.device(f.deviceWallMs >= playbackchecks::kPaceSpanMinMs,
                                        playbackchecks::paceSpanText(f) + ", the longest pump " +
                                            std::to_string(field(line, "pumpMaxMs")) + " ms: " + line);
    if (keptTime && measured) {
      playbackchecks::expectThePlayheadKeepsThePace(f, figures + "; " + line);
      playbackchecks::expectThePlayheadFollowsTheSound(f, resyncs, bounds, figures + "; " + line);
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

    // Every tenth of the tone heard from its first sound to the stop, and nothing after the stop
    // was asked for beyond what the device had played then.
    const playbackchecks::HeardTone tone = playbackchecks::heardTone(pcm, 440.0);
    ASSERT_TRUE(tone.found) << "no tone recorded: " << line;
    playbackchecks::expectEveryTenthHeard(pcm, 440.0, tone, f, field(line, "playedMs"), bounds);
    if (f.soundRuns == 1) {
      audiomix::StopTimes stop;
      stop.heardFrames = std::stoll(line.substr(line.find("stopHeardFrames=") + 16));
      stop.deviceIdleUs = field(line, "stopDevIdleUs");
      stop.writerWaitUs = field(line, "stopWriterWaitUs");
      stop.deviceUs = stopDeviceUs;
      AskedStop asked;
      asked.heardFrames = std::stoll(line.substr(line.find("stopAskHeardFrames=") + 19));
      asked.callerWaitUs = field(line, "stopCallWaitUs");
      expectHeardUpToTheStop(pcm, tone.run, 0, stop, asked, bounds, "the profile's tone", tone.level);
    }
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
// the next playback's record. The profile lasts long enough to show pictures after the picture
// waited for the first sound, which a busy machine's feeder may take a second or more to mix.
TEST_F(ScriptRunner, APlaybackShowsThePlayheadsPictureAndCountsItsOwn) {
  std::string probe;
  for (const Point& p : numberedfx::bitCentres()) probe += std::to_string(p.x) + "," + std::to_string(p.y) + ";";
  const fs::path profile = home / "profile.txt";
  ASSERT_EQ(run({"KD_CUT_OPEN=" + longSoundClip().string(), dumpArg(), "KD_CUT_PLAYPROF=4",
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
