// The whole program driven as a user drives it, on a real X display: mouse and key events go
// through the window layer of the program's own windows (no call into the editor), the file
// dialog is answered through the dialog table. Fresh folders; agree to the terms, make a new
// project, import a clip, split it, delete the second half, add a text and type into it, export.
// The MP4 is then read back: its length is the first half's and the text's pixels are in its
// frames.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/automation_wiring.h"
#include "platform/dialogs.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "render/export_settings_window.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "state/autosave.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "tests/media/media_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kS = 10'000'000;
const std::string kSmallBgra = "scale=320:180,format=bgra";

struct Run {
  fs::path clip, exported;
  std::vector<std::string> failures;
  bool finished = false;
};
Run run;

void fail(const std::string& what) { run.failures.push_back(what); }

void settle(unsigned ms = 150) { window::pumpMessagesFor(ms, -1, {}); }

QWidget* topLevel(const std::function<bool(QWidget*)>& which) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && which(w)) return w;
  return nullptr;
}

QWidget* mainWidget() {
  return topLevel([](QWidget* w) { return w->windowTitle().endsWith(QString::fromStdU16String(kProductName)); });
}

Point centre(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void mouse(QWidget* w, QEvent::Type type, Point p, Qt::MouseButtons held) {
  const QPointF local(p.x, p.y);
  QMouseEvent event(type, local, w->mapToGlobal(local), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void click(QWidget* w, Point p) {
  mouse(w, QEvent::MouseButtonPress, p, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
  settle();
}

void doubleClick(QWidget* w, Point p) {
  click(w, p);
  mouse(w, QEvent::MouseButtonDblClick, p, Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, p, Qt::NoButton);
  settle();
}

void key(QWidget* w, int qtKey, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
  QApplication::sendEvent(w, &release);
  settle(30);
}

int xOf(const EditorState& st, int64_t t) {
  return st.timelineX0 + static_cast<int>(std::floor(static_cast<double>(t) / 1e7 * st.timelinePxPerSec));
}
Point onRuler(const EditorState& st, int64_t t) { return Point{xOf(st, t), st.timelineRect.top + 10}; }

// The export settings window is modal: its export button is pressed from a timer while the
// editor waits for it, and the target it shows is kept.
void pressExportWhenShown() {
  QTimer::singleShot(800, [] {
    QWidget* dialog = topLevel([](QWidget* w) { return w != mainWidget(); });
    if (!dialog) {
      fail("no export settings window");
      return;
    }
    auto* state = static_cast<ExportDialogState*>(window::windowUserData(dialog));
    if (!state || state->exportRect.right <= state->exportRect.left) {
      fail("export settings window without its button");
      return;
    }
    // The press takes the name and folder shown as the target; the state lives on in the export
    // command that waits below this timer.
    mouse(dialog, QEvent::MouseButtonPress, centre(state->exportRect), Qt::LeftButton);
    run.exported = fs::path(wideToUtf8(state->targetPath));
  });
}

#define STEP(cond, what) \
  if (!(cond)) {         \
    fail(what);          \
    return finish(w);    \
  }

void finish(QWidget* w) {
  run.finished = true;
  if (w) window::postWindowMessage(w, wm::kClose, 0, 0);
  else window::postQuit(0);
}

void drive() {
  QWidget* w = mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  STEP(st != nullptr, "no main window");
  auto& dialogs = platform::dialogServices();
  dialogs.openFiles = [](const platform::FileDialogRequest&) { return std::vector<fs::path>{run.clip}; };
  dialogs.messageBox = [](void*, const std::u16string&, const std::u16string&, platform::MessageIcon) {};
  dialogs.question = [](void*, const std::u16string&, const std::u16string&, platform::MessageIcon, bool, bool) {
    return platform::kAnswerNo;
  };
  settle(300);

  STEP(st->page == 0, "the terms are not shown first");
  click(w, centre(st->consentAgreeRect));
  STEP(st->page == 1, "agreeing did not open the home page");
  settle(300);
  click(w, centre(st->newProjectRect));
  STEP(st->page == 2, "no new project");
  settle(300);

  click(w, centre(st->importButtonRect));
  settle(500);
  if (st->clips.empty() && !st->binItemRects.empty()) doubleClick(w, centre(st->binItemRects[0]));
  STEP(st->clips.size() == 1, "the clip is not on the timeline");
  settle(500);

  // Split in the middle: select the clip, put the playhead at 3 s, Ctrl+B.
  click(w, centre(st->clipRects.at(0)));
  click(w, onRuler(*st, 3 * kS));
  key(w, Qt::Key_B, QString(QChar(2)), Qt::ControlModifier);
  STEP(st->clips.size() == 2, "Ctrl+B did not split the clip");
  settle(300);
  click(w, centre(st->clipRects.at(1)));
  key(w, Qt::Key_Delete);
  STEP(st->clips.size() == 1, "Delete did not remove the second half");
  settle(300);

  // A text at 0.5 s from the library's text tab; typed into after a double click on its bar.
  click(w, onRuler(*st, kS / 2));
  STEP(st->libraryTabRects.size() > 2, "no library tabs");
  click(w, centre(st->libraryTabRects[2]));
  settle(300);
  STEP(!st->presetRects.empty(), "the text tab shows no button");
  click(w, centre(st->presetRects[0]));
  STEP(st->texts.size() == 1, "no text was added");
  settle(300);
  STEP(!st->textBarRects.empty(), "the text has no bar");
  doubleClick(w, centre(st->textBarRects[0]));
  STEP(st->textEditing, "a double click on the text's bar did not start typing");
  key(w, Qt::Key_End);
  for (int i = 0; i < 12; ++i) key(w, Qt::Key_Backspace, QString(QChar(8)));
  for (QChar c : QString::fromUtf8("안녕 Hello")) key(w, c == u' ' ? Qt::Key_Space : 0, QString(c));
  key(w, Qt::Key_Return, "\r");
  STEP(st->texts[0].text == u"안녕 Hello", "the typed text is not the text's");
  STEP(!st->playing, "Space started playback while typing");

  pressExportWhenShown();
  click(w, centre(st->exportButtonRect));
  settle(300);
  STEP(!run.exported.empty(), "the export button opened no settings window");
  finish(w);
}

TEST(EndToEnd, ImportSplitDeleteTextAndExportWithMouseAndKeys) {
  const fs::path home = fs::temp_directory_path() / ("kd-e2e-" + std::to_string(::getpid()));
  fs::remove_all(home);
  for (const char* sub : {"config", "data", "run", "Videos"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  ::setenv("KD_CUT_ENDTOEND", "1", 1);  // automation mode: no updater, boxes answered

  // A dark 6-second clip with sound, so the text's light pixels stand out.
  run.clip = fixtures::make("e2e-dark.mp4", {"-f", "lavfi", "-i", "color=c=0x102040:s=320x180:r=25:d=6", "-f", "lavfi",
                                            "-i", "sine=frequency=440:duration=6", "-c:v", "libx264", "-pix_fmt",
                                            "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
  ASSERT_TRUE(fs::exists(run.clip));

  // The driver starts once the program has its application and wiring: the resume offer is read
  // just before the main window is made.
  shellSeams().autoSaveResumeTarget = [](EditorState& s) {
    autoSaveResumeTarget(s);
    QTimer::singleShot(500, [] { drive(); });
  };
  std::string program = "kordane-cut";
  char* argv[] = {program.data(), nullptr};
  installAutomationWiring();  // as the program's entry does
  EXPECT_EQ(runEditor(1, argv), 0);
  EXPECT_TRUE(run.finished);
  for (const std::string& f : run.failures) ADD_FAILURE() << f;
  ASSERT_TRUE(run.failures.empty());

  ASSERT_FALSE(run.exported.empty());
  ASSERT_TRUE(fs::exists(run.exported)) << run.exported;
  const std::string duration = fixtures::capture(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", run.exported.string()});
  ASSERT_FALSE(duration.empty());
  const double length = std::stod(duration);
  EXPECT_NEAR(length, 3.0, 0.15);
  // A frame in the text's time: its light pixels are the text's (the clip has none).
  const FrameBuffer frame = fixtures::ffmpegFrame({"-ss", "1.5", "-i", run.exported.string()}, 320, 180, kSmallBgra);
  ASSERT_TRUE(frame.ok);
  int light = 0;
  for (size_t i = 0; i + 3 < frame.pixels.size(); i += 4)
    if (frame.pixels[i] > 200 && frame.pixels[i + 1] > 200 && frame.pixels[i + 2] > 200) ++light;
  EXPECT_GT(light, 50);
  const FrameBuffer source = fixtures::ffmpegFrame({"-ss", "1.5", "-i", run.clip.string()}, 320, 180, kSmallBgra);
  int sourceLight = 0;
  for (size_t i = 0; i + 3 < source.pixels.size(); i += 4)
    if (source.pixels[i] > 200 && source.pixels[i + 1] > 200 && source.pixels[i + 2] > 200) ++sourceLight;
  EXPECT_EQ(sourceLight, 0);
  fs::remove_all(home);
}

}  // namespace
