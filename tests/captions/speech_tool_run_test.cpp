// Running the speech tool: progress reports read from its output, its exit code, and the ways it
// is stopped (ESC, the overlay's cancel button, a quit request, the time limit), none of which may
// hang on output a grandchild keeps open. Also the pump's rules for clicks while a job runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "captions/speech_tool_run.h"
#include "i18n/i18n.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/held_ticks.h"

namespace fs = std::filesystem;

namespace {

TEST(ProgressReport, LastUsableReport) {
  const struct {
    const char* output;
    int32_t progress;
  } cases[] = {
      {"whisper_print_progress_callback: progress =  45%\n", 45},
      {"progress = 45%", 45},
      {"progress =    7 %\nmore", 7},
      {"progress = 1.5%\n", 15},
      {"progress = 10%\nprogress = 20%\n", 20},
      {"progress = 150%\n", -1},
      {"progress = 30\n%", -1},
      {"progress = abc%\n", -1},
      {"progress = 20%\nprogress = 3", -1},  // the last report is not finished yet
      {"no report at all", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(lastProgressReport(c.output), c.progress) << c.output;
}

class ToolRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testApplication(); }
  void TearDown() override { ::unsetenv("KD_FAKE_WHISPER_MODE"); }

  // The stand-in tool in `mode` on a tiny WAV; the result and the code (42 when untouched).
  bool run(const std::string& mode, std::uint32_t limitMs, std::int32_t& code, EditorState* state = nullptr) {
    ::setenv("KD_FAKE_WHISPER_MODE", mode.c_str(), 1);
    const fs::path folder = fixtures::folder() / mode;
    fs::create_directories(folder);
    code = 42;
    return runChildWithProgress(state,
                                speechToolArguments(capfx::standInTool().string(), "model.bin",
                                                    (folder / "none.wav").string(), "en", (folder / "out").string()),
                                limitMs, &code);
  }
  static void later(int ms, std::function<void()> action) { QTimer::singleShot(ms, std::move(action)); }
  static void pressEscape(QWidget& target) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &escape);
  }
};

TEST_F(ToolRun, EndsByItselfWithItsExitCode) {
  std::int32_t code = 0;
  EXPECT_TRUE(run("ok", 60'000, code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(run("flood", 60'000, code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(runChildWithProgress(nullptr, {"/bin/sh", "-c", "exit 7"}, 60'000, &code));
  EXPECT_EQ(code, 7);
  code = 42;
  EXPECT_FALSE(runChildWithProgress(nullptr, {"/no/such/tool"}, 60'000, &code));
  EXPECT_EQ(code, 42);
}

// The process id of the helper a stand-in run named in its log line; 0 when it names none.
int helperOf(const std::string& logLine) {
  const std::size_t at = logLine.find("\"helper\": ");
  return at == std::string::npos ? 0 : std::atoi(logLine.c_str() + at + 10);
}

// The tool ends while a helper it started keeps the output pipe open: the call still returns, and
// returns while the helper (and so the pipe) still lives. Every helper the run started is killed
// when the test ends, whether it passed or not.
TEST_F(ToolRun, GrandchildHoldingThePipeDoesNotHang) {
  const fs::path log = fixtures::freshFolder("grandchild") / "tool.log";
  struct HelpersKilled {
    fs::path log;
    ~HelpersKilled() {
      for (const std::string& line : capfx::toolLog(log))
        if (const int helper = helperOf(line); helper > 0) ::kill(helper, SIGKILL);
    }
  } killed{log};
  ::setenv("KD_FAKE_WHISPER_LOG", log.c_str(), 1);
  std::int32_t code = 0;
  EXPECT_TRUE(run("grandchild", 60'000, code));
  ::unsetenv("KD_FAKE_WHISPER_LOG");
  const std::vector<std::string> lines = capfx::toolLog(log);
  ASSERT_EQ(lines.size(), 1u);
  const int helper = helperOf(lines[0]);
  ASSERT_GT(helper, 0);
  EXPECT_EQ(::kill(helper, 0), 0) << "the call waited for the helper to end";
}

// ESC once the overlay shows the stand-in's one report (10 %): the tool stops as cancelled (not by
// its time limit), and the cancel button does not count as clicked.
TEST_F(ToolRun, EscapeStopsAHangingTool) {
  EditorState s;
  QWidget focus;
  bool pressed = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!pressed && s.busyPercent == 10) {
      pressed = true;
      pressEscape(focus);
    }
  });
  poll.start(50);
  std::int32_t code = 0;
  EXPECT_FALSE(run("hang", 120'000, code, &s));
  EXPECT_TRUE(pressed);
  EXPECT_EQ(code, kStopCancelled);
  EXPECT_EQ(s.busyPercent, 10);
  EXPECT_EQ(s.busyStatus, tr(u"말소리를 글자로 바꾸고 있습니다"));
  EXPECT_EQ(s.busyCancelClicked, 0);
}

TEST_F(ToolRun, QuitStopsTheToolAndIsPostedAgain) {
  later(1000, [] { window::postQuit(5); });
  std::int32_t code = 0;
  EXPECT_FALSE(run("hang", 60'000, code));
  EXPECT_EQ(code, kStopQuit);
  window::pumpPendingMessages();
  int quitCode = 0;
  EXPECT_TRUE(window::quitRequested(&quitCode));
  EXPECT_EQ(quitCode, 5);
  window::clearQuitRequest();
}

// The hanging tool is stopped by the limit, reported as such. The limit counts in milliseconds of
// the window code's clock, which the test holds: a pass of the pump that sees exactly the limit
// goes on, the first after one more millisecond stops the tool. A limit read in another unit
// stops it before the limit or never; then ESC ends the run after many passes, as cancelled.
TEST_F(ToolRun, TimeLimit) {
  constexpr std::uint32_t kLimitMs = 90'000;
  constexpr int kMarker = -7;  // the overlay's percent until the next pass shows its own
  HeldTicks clock;
  EditorState s;
  QWidget focus;
  int phase = 0, passes = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (s.busyPercent == kMarker) return;  // no pass has ended since the last look
    ++passes;
    if (phase == 0 && s.busyPercent == 10) {  // the tool runs and has reported
      clock.advance(kLimitMs);
      phase = 1;
      passes = 0;
    } else if (phase == 1) {  // a pass ended at the limit without stopping the tool
      clock.advance(1);
      phase = 2;
      passes = 0;
    } else if (passes > (phase == 0 ? 600 : 50)) {
      pressEscape(focus);
      return;
    }
    s.busyPercent = kMarker;
  });
  poll.start(20);
  std::int32_t code = 0;
  EXPECT_FALSE(run("hang", kLimitMs, code, &s));
  EXPECT_EQ(phase, 2) << "stopped before the limit";
  EXPECT_EQ(code, kStopTimeLimit);
  EXPECT_EQ(passes, 0) << "passes past the limit";
}

// Clicks while the overlay shows: beside the cancel button and on another window they only count;
// on the button they stop the tool and mark the button as clicked.
TEST_F(ToolRun, ClicksOnTheOverlay) {
  window::CreateRequest request;
  request.procedure = window::defaultWindowProcedure;
  request.width = 400;
  request.height = 300;
  WindowHandle main = window::createWindow(request);
  WindowHandle other = window::createWindow(request);
  ASSERT_TRUE(main && other);
  EditorState s;
  s.mainWindow = main;
  s.busyShown = 1;
  s.busyCancelRect = Rect{100, 100, 200, 140};
  auto click = [](WindowHandle w, int x, int y) {
    const QPointF at(x, y);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(static_cast<QWidget*>(w), &press);
  };
  later(600, [&] { click(main, 10, 10); });
  later(800, [&] { click(other, 150, 120); });
  later(1000, [&] { click(main, 150, 120); });
  std::int32_t code = 0;
  EXPECT_FALSE(run("hang", 60'000, code, &s));
  EXPECT_EQ(code, kStopCancelled);
  EXPECT_EQ(s.busyClicks, 3);
  EXPECT_EQ(s.busyClicksOtherWindow, 1);
  EXPECT_EQ(s.busyClicksOutside, 1);
  EXPECT_EQ(s.busyCancelClicked, 1);
  EXPECT_EQ(s.busyLastClick.x, 150);
  window::destroyWindow(main);
  window::destroyWindow(other);
}

}  // namespace
