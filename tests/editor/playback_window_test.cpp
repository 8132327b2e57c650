// Playback in the running program: a 10 s file dropped on the editor names the window, plays
// through the sound output with the playhead keeping pace with the audio clock's counter, and
// stops at its end. Needs the sound server of the test runner (label "sound"). Real time runs, but
// only what holds on a slow machine is asserted: the playhead moves, never runs ahead of the wall
// clock and moves as far as the counter its ticks read; the sound, the laid-out page and the end
// are awaited with generous bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "automation/steps_input.h"
#include "editor/playback.h"
#include "media/audiomix_audio_out.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "render/playback_clock.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/automation/script_run.h"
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

// The main window of the program's own procedure with the 10 s file dropped on it and placed.
class PlaybackWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    installSubsystemWiring();
    st = std::make_unique<EditorState>();
    st->page = 1;
    w = editorfx::openMainWindow(*st);
    ASSERT_NE(w, nullptr);

    DroppedFiles drop{{editorfx::tenSecondVideo()}, Point{400, 400}};
    window::sendWindowMessage(w, wm::kDropFiles, 0, reinterpret_cast<LParam>(&drop));
    ASSERT_EQ(st->page, 2);
    ASSERT_EQ(st->media.size(), 1u);
    EXPECT_EQ(window::windowTitle(w), u"ten.mp4 — Kordane Cut");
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
    playbackServices().counterNow = playbackCounterNow;
    if (st && st->playing) togglePlayback(*st);
    if (w) window::destroyWindow(w);
    window::pumpPendingMessages();
    window::clearQuitRequest();
    if (st) destroyUiFonts(*st);
  }

  std::unique_ptr<EditorState> st;
  WindowHandle w = nullptr;
};

TEST_F(PlaybackWindow, TenSecondFilePlaysInStepWithTheClockAndStopsAtItsEnd) {
  // The audio clock's counter as the latest playback tick read it: what the tick set is compared
  // at the tick's own time, however late the test looks.
  int64_t tickCounter = 0;
  playbackServices().counterNow = [&tickCounter] { return tickCounter = playbackCounterNow(); };

  // The wall clock runs from the command on: the playback counts from before its sound device opens.
  // The playhead follows the wall clock, pulled back towards the sound when the sound lags: after
  // a second of wall time it has moved, and it is never ahead of the wall clock (a busy machine
  // only makes it lag). The sound of this very playback reaches the device while it plays; a
  // starved server lets the picture drift from the sound, and the playback then restarts its sound
  // (a new generation) while the test waits. Only that wait retries, should the playback reach the
  // end of the file first.
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    if (st->playing) togglePlayback(*st);
    seekTo(*st, 0);
    const auto started = std::chrono::steady_clock::now();
    togglePlayback(*st);
    ASSERT_TRUE(st->playing);
    pumpFor(std::chrono::milliseconds(1000));
    const int64_t at = st->playhead;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(at, 0) << "the playhead has not moved after " << wall << " s";
    EXPECT_LE(static_cast<double>(at) / kS, wall + 0.1) << "the playhead is ahead of the wall clock";
    // Over two seconds of the audio clock's counter the playhead moves two seconds, each end taken
    // at a tick's own counter, so a late tick changes nothing; the pull towards the sound heard
    // shifts it by an eighth of a second at most either way. A playhead at half speed moves little
    // more than one.
    const int64_t fromCounter = tickCounter, fromPlayhead = st->playhead;
    for (int i = 0; i < 3000 && st->playing && tickCounter - fromCounter < 2 * kS; ++i)
      pumpFor(std::chrono::milliseconds(10));
    const double counted = static_cast<double>(tickCounter - fromCounter) / kS;
    const double moved = static_cast<double>(st->playhead - fromPlayhead) / kS;
    ASSERT_GE(counted, 2.0) << "the playback stopped or its tick did not run";
    EXPECT_NEAR(moved, counted, 0.3) << "the playhead moved " << moved << " s in " << counted
                                      << " s of the audio clock's counter";
    // The sound reaches the device once the feeder has mixed its first block.
    audiomix::AudioClock clock;
    auto heard = [&] {
      return st->audioOut->clock(clock) && clock.playing && clock.generation == st->audioGeneration;
    };
    while (st->playing && !heard()) pumpFor(std::chrono::milliseconds(50));
    bounds.device(heard(), "the playback ended before its sound of generation " + std::to_string(st->audioGeneration) +
                              " was heard; the device's clock: generation " + std::to_string(clock.generation) +
                              (clock.playing ? ", playing" : ", silent"));
  });

  playbackServices().counterNow = playbackCounterNow;
  togglePlayback(*st);  // pause
  EXPECT_FALSE(st->playing);
  const int64_t paused = st->playhead;
  pumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(st->playhead, paused);

  seekTo(*st, clipDuration(st->clips[0]) - kS);
  togglePlayback(*st);
  for (int i = 0; i < 600 && st->playing; ++i) pumpFor(std::chrono::milliseconds(100));
  EXPECT_FALSE(st->playing);
  EXPECT_EQ(st->playhead, clipDuration(st->clips[0]));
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
