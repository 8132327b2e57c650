// Playing and seeking against a real main window (its timers) and the real sound output on the
// test's null sink: where playback starts, which timers run, when the sound starts and with which
// generation, the playhead's clamps, and how the refinement timer is armed and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <string>

#include "editor/playback.h"
#include "media/audiomix_audio_out.h"
#include "media/media_probe.h"
#include "platform/files.h"
#include "platform/window_host.h"
#include "render/preview_composer.h"
#include "shell/editor_state_media.h"
#include "shell/main_window.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/planted_link.h"
#include "ui/ui_fonts.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSecond = 10'000'000;

// The scrub log is read once per process, so it is named before any test runs.
const fs::path kScrubLog = fs::temp_directory_path() / ("kd-playback-scrub-" + std::to_string(::getpid()) + ".log");
[[maybe_unused]] const bool kScrubLogSet = ::setenv("KD_CUT_SCRUBLOG", kScrubLog.c_str(), 1) == 0;

MediaRecord recordOf(const fs::path& path) {
  MediaRecord m;
  m.path = path;
  m.probe = probeMedia(path);
  return m;
}

class Playback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    installMediaStateSeams();
  }
  void SetUp() override {
    st = std::make_unique<EditorState>();
    window::CreateRequest request;
    request.procedure = &mainWndProc;
    request.title = u"playback";
    request.width = 640;
    request.height = 400;
    request.createParam = st.get();
    ASSERT_NE(window::createWindow(request), nullptr);
    ASSERT_NE(st->mainWindow, nullptr);
  }
  void TearDown() override {
    stopPlayback(*st);
    window::destroyWindow(st->mainWindow);
    window::pumpPendingMessages();
    window::clearQuitRequest();
    shellSeams() = ShellSeams{};
    destroyUiFonts(*st);
    st.reset();
  }
  // A clip of the first `seconds` of the file.
  void addClip(const fs::path& file, int64_t seconds) {
    st->media.push_back(recordOf(file));
    ASSERT_TRUE(st->media.back().probe.ok);
    Clip c;
    c.asset = static_cast<int32_t>(st->media.size() - 1);
    c.srcOut = seconds * kSecond;
    st->clips.push_back(c);
  }
  bool timer(std::uintptr_t id) const { return window::timerRunning(st->mainWindow, id); }

  std::unique_ptr<EditorState> st;
};

TEST_F(Playback, StartsAtThePlayheadOrFromZeroAtTheEnd) {
  addClip(fixtures::basicVideo(), 2);
  struct Case {
    int64_t playhead;
    int64_t startsAt;
  } cases[] = {{0, 0}, {kSecond, kSecond}, {2 * kSecond - 1, 2 * kSecond - 1}, {2 * kSecond, 0}};
  for (const Case& c : cases) {
    st->playhead = c.playhead;
    startPlayback(*st);
    EXPECT_EQ(st->playing, 1) << c.playhead;
    EXPECT_TRUE(playbackActive);
    EXPECT_EQ(st->playhead, c.startsAt);
    EXPECT_EQ(st->playStartTime, c.startsAt);
    EXPECT_EQ(st->playHighWater, c.startsAt);
    EXPECT_EQ(st->lastResyncCounter, st->playStartCounter);
    EXPECT_TRUE(timer(kTimerPlayback));
    stopPlayback(*st);
    EXPECT_EQ(st->playing, 0);
    EXPECT_FALSE(playbackActive);
    EXPECT_FALSE(timer(kTimerPlayback));
    EXPECT_EQ(st->playbackTimer, 0u);
    EXPECT_EQ(st->playhead, c.startsAt);  // stopping leaves the playhead where it is
  }
}

TEST_F(Playback, NothingToPlayChangesNothing) {
  startPlayback(*st);  // empty timeline
  EXPECT_EQ(st->playing, 0);
  EXPECT_FALSE(timer(kTimerPlayback));
  // A previewed library item whose length is unknown.
  MediaRecord broken;
  broken.path = "/nonexistent/item.mp4";
  st->media.push_back(broken);
  st->assetPreview = 0;
  startPlayback(*st);
  EXPECT_EQ(st->playing, 0);
  EXPECT_EQ(st->playbackTimer, 0u);
  togglePlayback(*st);
  EXPECT_EQ(st->playing, 0);
}

TEST_F(Playback, SoundStartsOnlyWhereThereIsSound) {
  ASSERT_TRUE(st->audioOut);
  // A timeline whose media has no sound plays picture only, yet counts a new generation.
  addClip(fixtures::videoOnly(), 2);
  startPlayback(*st);
  EXPECT_EQ(st->audioGeneration, 1);
  EXPECT_FALSE(st->audioOut->isRunning());
  stopPlayback(*st);

  // With sound the output plays under the generation the tick will trust.
  addClip(fixtures::basicVideo(), 2);
  startPlayback(*st);
  EXPECT_EQ(st->audioGeneration, 2);
  EXPECT_TRUE(st->audioOut->isRunning());
  // A resynchronisation restarts it under the next generation.
  startAudioAt(*st, kSecond);
  EXPECT_EQ(st->audioGeneration, 3);
  EXPECT_TRUE(st->audioOut->isRunning());
  togglePlayback(*st);
  EXPECT_EQ(st->playing, 0);
  EXPECT_FALSE(st->audioOut->isRunning());

  // A silent timeline's restart leaves a sound that already plays alone.
  startAudioAt(*st, 0);
  ASSERT_TRUE(st->audioOut->isRunning());
  st->clips.erase(st->clips.begin() + 1);
  startAudioAt(*st, 0);
  EXPECT_EQ(st->audioGeneration, 5);
  EXPECT_TRUE(st->audioOut->isRunning());
  stopPlayback(*st);
}

TEST_F(Playback, PreviewedItemPlaysItsOwnSound) {
  ASSERT_TRUE(st->audioOut);
  st->media.push_back(recordOf(fixtures::videoOnly()));
  st->media.push_back(recordOf(fixtures::basicVideo()));
  // Without sound: picture only and no new generation; a position at the end starts from 0.
  st->assetPreview = 0;
  st->assetPreviewTime = st->media[0].probe.duration;
  startPlayback(*st);
  EXPECT_EQ(st->playing, 1);
  EXPECT_EQ(st->assetPreviewTime, 0);
  EXPECT_EQ(st->audioGeneration, 0);
  EXPECT_FALSE(st->audioOut->isRunning());
  stopPlayback(*st);
  // With sound: the item's own sound from its position, also when the tick resynchronises.
  st->assetPreview = 1;
  st->assetPreviewTime = kSecond / 2;
  startPlayback(*st);
  EXPECT_EQ(st->playStartTime, kSecond / 2);
  EXPECT_EQ(st->audioGeneration, 1);
  EXPECT_TRUE(st->audioOut->isRunning());
  startAudioAt(*st, kSecond);
  EXPECT_EQ(st->audioGeneration, 2);
  startAudioForBinItem(*st, 7, 0);  // not in the library
  startAudioForBinItem(*st, 0, 0);  // no sound
  EXPECT_EQ(st->audioGeneration, 2);
}

TEST_F(Playback, SeekClampsToTheTimelineAndLogs) {
  const fs::path& log = kScrubLog;
  ASSERT_EQ(scrubLogPath(), log.string());
  fs::remove(log);
  st->playhead = 5;
  seekTo(*st, kSecond);  // empty timeline: no change, no line
  EXPECT_EQ(st->playhead, 5);
  EXPECT_FALSE(fs::exists(log));

  addClip(fixtures::basicVideo(), 2);
  {
    // A link planted at the log's name is never written through.
    const PlantedLink planted(log);
    seekTo(*st, kSecond);
    EXPECT_TRUE(planted.victimKept());
    EXPECT_TRUE(planted.linkStands());
    planted.remove();
  }
  struct Case {
    int64_t to;
    int64_t playhead;
  } cases[] = {{-kSecond, 0}, {kSecond, kSecond}, {2 * kSecond, 2 * kSecond}, {9 * kSecond, 2 * kSecond}};
  for (const Case& c : cases) {
    st->refinePasses = 2;
    st->refineProgressSeen = 77;
    seekTo(*st, c.to);
    EXPECT_EQ(st->playhead, c.playhead) << c.to;
    EXPECT_EQ(st->refinePasses, 0);
    EXPECT_EQ(st->refineProgressSeen, -1);
  }
  // The preview's own timing lines go to the same file.
  std::string lines;
  ASSERT_TRUE(platform::readWholeFile(log, lines));
  fs::remove(log);
  size_t seeks = 0;
  for (size_t at = lines.find("scrub headUs="); at != std::string::npos; at = lines.find("scrub headUs=", at + 1)) ++seeks;
  EXPECT_EQ(seeks, 4u);
  EXPECT_NE(lines.find(" allUs="), std::string::npos);
  EXPECT_NE(lines.rfind("atMs=2000\n"), std::string::npos);
}

TEST(ScrubLog, APathIsTakenWholeOrNotAtAll) {
  const std::string longest = "/tmp/" + std::string(254, 'a');  // 259 characters
  const std::string tooLong = longest + "b";
  const std::string korean = "/tmp/" + [] {
    std::string s;
    for (int i = 0; i < 254; ++i) s += "가";  // 3 bytes each, one character each
    return s;
  }();
  const struct {
    const char* value;
    std::string expected;
  } cases[] = {{nullptr, ""},
               {"", ""},
               {"/tmp/scrub.log", "/tmp/scrub.log"},
               {longest.c_str(), longest},
               {korean.c_str(), korean},
               {tooLong.c_str(), ""}};  // 260: does not fit, so the log stays off
  for (const auto& c : cases) EXPECT_EQ(scrubLogPathFrom(c.value), c.expected) << (c.value ? c.value : "(unset)");
}

TEST_F(Playback, SeekToXFollowsTheLastLayout) {
  addClip(fixtures::basicVideo(), 2);
  st->playhead = 3;
  seekToX(*st, 300);  // before the first paint laid the timeline out
  EXPECT_EQ(st->playhead, 3);
  st->timelineX0 = 100;
  st->timelinePxPerSec = 200;
  seekToX(*st, 250);
  EXPECT_EQ(st->playhead, 7'500'000);
  seekToX(*st, 40);
  EXPECT_EQ(st->playhead, 0);
  // Left of the middle of the film's first frame is the start itself (a click at the ruler's
  // start); right of it, the time under the pointer.
  ASSERT_GT(st->media[0].probe.fps, 1.0);
  const int middle = 100 + static_cast<int>(std::ceil(st->timelinePxPerSec / st->media[0].probe.fps / 2));
  st->playhead = 3 * kTicksPerSecond;
  seekToX(*st, middle - 1);
  EXPECT_EQ(st->playhead, 0);
  seekToX(*st, middle + 1);
  EXPECT_EQ(st->playhead, (middle + 1 - 100) * 50'000);
}

TEST_F(Playback, RefinementTimerIsArmedOnlyWhileItCanHelp) {
  addClip(fixtures::basicVideo(), 2);
  struct Case {
    bool pending;
    bool playing;
    int32_t passes;
    bool armed;
  } cases[] = {{true, false, 0, true}, {true, false, 2, true}, {true, false, 3, false},
               {false, false, 0, false}, {true, true, 0, false}};
  for (const Case& c : cases) {
    st->refinePending = c.pending ? 1 : 0;
    st->playing = c.playing ? 1 : 0;
    st->refinePasses = c.passes;
    armRefineTimer(*st);
    EXPECT_EQ(timer(kTimerRefine), c.armed) << c.pending << c.playing << c.passes;
    EXPECT_EQ(st->refineTimer != 0, c.armed);
  }
  st->playing = 0;
  st->refinePending = 1;
  st->refinePasses = 0;
  armRefineTimer(*st);
  ASSERT_TRUE(timer(kTimerRefine));
  stopPlayback(*st);  // a stop cancels an armed refinement
  EXPECT_FALSE(timer(kTimerRefine));
  EXPECT_EQ(st->refineTimer, 0u);
}

// The window's timer 7 runs one pass at a time: three passes in a row without progress end it, a
// pass that improves the frame starts the count again.
TEST_F(Playback, RefinementStopsAfterThreePassesWithoutProgress) {
  addClip(fixtures::basicVideo(), 2);
  int passes = 0;
  bool improve = false;
  ShellSeams& seams = shellSeams();
  seams.armRefineTimer = [](EditorState& s) { armRefineTimer(s); };
  seams.refreshPreview = [&](EditorState& s, int64_t) {
    ++passes;
    EXPECT_EQ(s.refining, 1);
    s.refinePending = 1;  // the composer still asks for a better frame
    if (improve) s.refineProgress += 10;
  };
  auto fire = [&] { window::sendWindowMessage(st->mainWindow, wm::kTimer, kTimerRefine, 0); };

  st->refinePending = 1;
  st->refineProgress = 5;  // what the seek's own render reached
  st->refinePasses = 0;
  st->refineProgressSeen = -1;
  armRefineTimer(*st);
  fire();  // 5 > -1: progress, the count starts again
  EXPECT_EQ(st->refinePasses, 0);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(timer(kTimerRefine)) << i;
    fire();
    EXPECT_EQ(st->refinePasses, i);
  }
  EXPECT_FALSE(timer(kTimerRefine));  // no fourth pass without progress
  EXPECT_EQ(passes, 4);

  st->refinePasses = 2;
  armRefineTimer(*st);
  improve = true;
  fire();
  EXPECT_EQ(st->refinePasses, 0);
  EXPECT_TRUE(timer(kTimerRefine));
  st->playing = 1;  // nothing more while playing
  fire();
  EXPECT_EQ(passes, 5);
  EXPECT_FALSE(timer(kTimerRefine));
}

}  // namespace
