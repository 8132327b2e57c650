// Playback in the running program: a 10 s file dropped on the editor names the window, plays
// through the sound output from its start to its end, with every tenth of its tone heard from the
// first sound on, the playhead following the sound heard and the preview showing the playhead's own
// picture, and stops at its end. Needs the sound server of the test runner (label "sound"); runs on
// its sink kept awake and on the one no stream keeps awake (see CMakeLists.txt). Real time runs, so
// the playhead is measured against the device's own readings, not the wall clock; only what the
// device itself delivered is a real-time bound. The sound, the laid-out page and the end are
// awaited with generous bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "automation/playback_pace.h"
#include "automation/steps_input.h"
#include "tests/automation/playback_checks.h"
#include "editor/playback.h"
#include "media/audio_heard.h"
#include "media/audiomix_audio_out.h"
#include "platform/run_queue_wait.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/automation/script_run.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/numbered_video.h"
#include "tests/media/sound_checks.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"
#include "ui/ui_fonts.h"

namespace {

constexpr int64_t kS = kTicksPerSecond;

// Serves the window's messages (the playback tick among them) for the given wall time.
void pumpFor(std::chrono::steady_clock::duration time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (std::chrono::steady_clock::now() < end) {
    window::pumpPendingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  window::clearQuitRequest();
}

// The main window of the program's own procedure with a 10 s file dropped on it and placed, its
// pictures numbered.
class PlaybackWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    installSubsystemWiring();
    st = std::make_unique<EditorState>();
    st->page = 1;
    w = editorfx::openMainWindow(*st);
    ASSERT_NE(w, nullptr);

    DroppedFiles drop{{numberedfx::numberedVideo("ten-numbered.mp4", 320, 180, 10)}, Point{400, 400}};
    window::sendWindowMessage(w, wm::kDropFiles, 0, reinterpret_cast<LParam>(&drop));
    ASSERT_EQ(st->page, 2);
    ASSERT_EQ(st->media.size(), 1u);
    EXPECT_EQ(window::windowTitle(w), u"ten-numbered.mp4 — Kordane Cut");
    // A drop adds to the library only; the bin's add button places it.
    ASSERT_TRUE(st->clips.empty());
    window::invalidate(w);
    // The page is painted and its bin laid out.
    for (int i = 0; i < 600 && st->binAddRects.empty(); ++i) pumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(st->binAddRects.size(), 1u);
    window::sendWindowMessage(w, wm::kLButtonUp, 0,
                              makePointParam(editorfx::centreOf(st->binAddRects[0]).x,
                                             editorfx::centreOf(st->binAddRects[0]).y));
    ASSERT_EQ(st->clips.size(), 1u);
    EXPECT_NEAR(static_cast<double>(clipDuration(st->clips[0])), 10.0 * kS, 0.05 * kS);
  }
  void TearDown() override {
    if (st && st->playing) togglePlayback(*st);
    if (w) window::destroyWindow(w);
    window::pumpPendingMessages();
    window::clearQuitRequest();
    if (st) destroyUiFonts(*st);
  }

  std::unique_ptr<EditorState> st;
  WindowHandle w = nullptr;
};

TEST_F(PlaybackWindow, TenSecondFilePlaysInStepWithTheSoundHeardAndStopsAtItsEnd) {
  // The whole file from its start, the sink's monitor recorded meanwhile without waking the sink.
  // After every round of the window's messages: the preview holds the picture of the playhead's own
  // frame (its number is drawn in it; a picture may lag a frame or two on a busy machine, never a
  // second), and the playhead is taken against what the device played, at the device's own
  // readings. A starved sound server, which plays less in the time, is the one thing retried and
  // skipped.
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    if (st->playing) togglePlayback(*st);
    seekTo(*st, 0);
    const std::filesystem::path recording = fixtures::folder() / "window-playback.raw";
    soundfx::MonitorRecorder recorder(recording, soundfx::MonitorRecorder::SinkLatency::AsItIs);
    ASSERT_TRUE(recorder.started());
    st->resyncCount = 0;
    st->lastTickAt = 0;
    togglePlayback(*st);
    ASSERT_TRUE(st->playing);

    DevicePace pace;
    int rounds = 0, compared = 0, worstLag = 0;
    std::string worst;
    int64_t composed = -1;  // the serial of the picture held
    bool whole = false;     // whether its decode ran to the playhead's frame
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (st->playing && std::chrono::steady_clock::now() < until) {
      window::pumpPendingMessages();
      notePace(*st, pace);
      ++rounds;
      // After a stall of the window's thread the playhead jumps, and the decoder may not reach its
      // picture within its time budget: the composer says so, and later pictures catch up.
      if (st->previewSerial != composed) {
        composed = st->previewSerial;
        whole = st->refinePending == 0;
      }
      if (whole) {
        ++compared;
        const int shown = numberedfx::frameNumberOf(st->previewFrame), due = numberedfx::frameAt(st->playhead);
        if (shown < 0 || std::abs(shown - due) > worstLag) {
          worstLag = shown < 0 ? INT32_MAX : std::abs(shown - due);
          worst = "picture " + std::to_string(shown) + " shown at the playhead's frame " + std::to_string(due);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    window::clearQuitRequest();
    ASSERT_FALSE(st->playing) << "the playback did not reach the file's end within a minute";
    EXPECT_EQ(st->playhead, clipDuration(st->clips[0]));
    EXPECT_LE(worstLag, 2) << worst << " (compared in " << compared << " of " << rounds << " rounds)";
    bounds.device(compared >= 10, "the window's thread was starved: the picture could be compared in " +
                                      std::to_string(compared) + " of " + std::to_string(rounds) + " rounds");

    const PaceFigures f = paceFigures(pace);
    const std::string figures = playbackchecks::figuresText(f, static_cast<int>(st->resyncCount));
    std::cout << "[pace] " << figures << std::endl;
    // The playhead never moved back. A device that played in real time from its first sound leaves
    // no excuse: the playhead kept its pace, as it follows the wall clock the device kept. Two
    // seconds of settled stretches are needed to tell (see kPaceSpanMinMs).
    const bool keptTime = bounds.device(f.runWallMs >= 1000 && std::abs(f.devicePacePm - 1000) <= 20, figures);
    const bool measured =
        bounds.device(f.deviceWallMs >= playbackchecks::kPaceSpanMinMs, playbackchecks::paceSpanText(f) + ": " + figures);
    playbackchecks::expectThePlayheadNeverMovesBack(f, figures);
    if (keptTime && measured) {
      playbackchecks::expectThePlayheadKeepsThePace(f, figures);
      playbackchecks::expectThePlayheadFollowsTheSound(f, static_cast<int>(st->resyncCount), bounds, figures);
    }

    const std::vector<int16_t> pcm = playbackchecks::recordedToTheSoundsEnd(recorder, recording);
    const playbackchecks::HeardTone tone = playbackchecks::heardTone(pcm, 440.0);
    ASSERT_TRUE(tone.found) << "no tone recorded: " << figures;
    playbackchecks::expectEveryTenthHeard(pcm, 440.0, tone, f, clipDuration(st->clips[0]) / 10'000, bounds);
  });

  // A play at the end starts again from the beginning; a pause stops the playhead.
  ASSERT_EQ(st->playhead, clipDuration(st->clips[0]));
  togglePlayback(*st);
  EXPECT_TRUE(st->playing);
  EXPECT_EQ(st->playStartTime, 0);
  pumpFor(std::chrono::milliseconds(300));
  togglePlayback(*st);
  EXPECT_FALSE(st->playing);
  const int64_t paused = st->playhead;
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(st->playhead, paused);
}

// Space pressed while the file plays stops its sound where it was pressed: nothing more is heard
// than the device had played at the press and what a quick stop lets play (a stop that plays on
// before it drops the device's sound is heard too), and the playhead stands.
TEST_F(PlaybackWindow, SpaceStopsTheSoundWhereItIsPressed) {
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    if (st->playing) togglePlayback(*st);
    seekTo(*st, 0);
    const std::filesystem::path recording = fixtures::folder() / "window-stop.raw";
    soundfx::MonitorRecorder recorder(recording, soundfx::MonitorRecorder::SinkLatency::AsItIs);
    ASSERT_TRUE(recorder.started());
    togglePlayback(*st);
    ASSERT_TRUE(st->playing);
    // Until the device has played two seconds of the sound, by its own readings. A device that
    // played none of it while the file ran to its end (a sound server starved throughout) is the
    // machine's.
    audiomix::AudioClock clock;
    bool heard = false;
    while (st->playing && !heard) {
      window::pumpPendingMessages();
      heard = st->audioOut && st->audioOut->clock(clock) && audiomix::heardFramesAt(clock, clock.counterTime, 0) >= 96'000;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    window::clearQuitRequest();
    if (!bounds.device(heard, "the device had not played two seconds of the sound when the file ended")) return;

    // The press as the window gets it, and what the device had played then.
    const platform::RunQueueWait processorWait;
    const int64_t waitedBefore = processorWait.totalNs(), serverWaitedBefore = soundfx::serverProcessorWaitNs();
    AskedStop asked;
    const int64_t pressedAt = audiomix::audioCounterNow();
    if (st->audioOut->clock(clock)) asked.heardFrames = audiomix::heardFramesAt(clock, pressedAt, 0);
    window::sendWindowMessage(w, wm::kKeyDown, vk::kSpace, 0);
    asked.callerWaitUs = (processorWait.totalNs() - waitedBefore) / 1000;
    asked.serverWaitUs = (soundfx::serverProcessorWaitNs() - serverWaitedBefore) / 1000;
    ASSERT_FALSE(st->playing);
    const int64_t stoppedAt = st->playhead;

    const std::vector<int16_t> pcm = playbackchecks::recordedToTheSoundsEnd(recorder, recording);
    const playbackchecks::HeardTone tone = playbackchecks::heardTone(pcm, 440.0);
    ASSERT_TRUE(tone.found) << "no tone recorded";
    expectHeardUpToTheStop(pcm, tone.run, 0, st->audioOut->lastStop(), asked, bounds, "the tone Space stopped",
                           tone.level);
    pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(st->playhead, stoppedAt);
  });
}

// The playback profile of scripted runs names its longest pump and the messages that pump handled.
// A window whose messages take a quarter of a second each makes one pump the longest by far: the
// one that serves eight of them, posted together before the profile starts.
LResult slowProcedure(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam) {
  if (message == wm::kApp + 100) std::this_thread::sleep_for(std::chrono::milliseconds(250));
  return window::defaultWindowProcedure(window, message, wParam, lParam);
}

TEST_F(PlaybackWindow, ProfileCountsTheMessagesOfItsLongestPump) {
  window::CreateRequest request;
  request.procedure = slowProcedure;
  request.width = 100;
  request.height = 100;
  WindowHandle slow = window::createWindow(request);
  ASSERT_NE(slow, nullptr);
  constexpr int kSlowMessages = 8;
  window::pumpPendingMessages();
  for (int i = 0; i < kSlowMessages; ++i) window::postWindowMessage(slow, wm::kApp + 100, 0, 0);
  // A one-second profile: its first pump serves everything queued, the batch among it, and takes
  // 2 s at least, so the profile's time is up when it returns and that pump is its only one,
  // however busy the machine.
  const std::string line = runPlaybackProfile(*st, 1, 0);
  const int longestMs = field(line, "pumpMaxMs"), handled = field(line, "pumpMaxMsgs");
  ASSERT_NE(handled, INT32_MIN) << line;
  ASSERT_GE(longestMs, kSlowMessages * 250) << line;
  EXPECT_GE(handled, kSlowMessages) << "fewer than the batch its longest pump served: " << line;
  EXPECT_LE(handled, kSlowMessages + 20) << "more than the batch and the ticks and paints queued beside it: " << line;
  window::destroyWindow(slow);
}

}  // namespace
