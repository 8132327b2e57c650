/*
 * Runs the whole editor inside the test's process and plays its user. runProgram hooks into the
 * start-up, waits on a timer for the main window and then calls the test's function from within
 * the program's event loop. That function sends input, serves messages with settle or settleUntil,
 * notes failures in the shared run and ends with finish; runsThrough then judges the exit code and
 * run together. privateHome changes the environment, so it comes before the start.
 */
#include "tests/shell/program_driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "automation/automation_wiring.h"
#include "platform/dialogs.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "state/autosave.h"
#include "render/export_settings_window.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "platform/process_values.h"
#include "shell/startup.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/x_test_input.h"

namespace fs = std::filesystem;

namespace driver {

// Nothing here clears it between runs, so a second run in the same process would still see the
// first one's failures.
Run run;

void fail(const std::string& what) { run.failures.push_back(what); }

void settle(unsigned milliseconds) { window::pumpMessagesFor(milliseconds, -1, {}); }

// The limit counts the 20 ms slices asked for, not elapsed time: a handler that runs long
// stretches the wait. With 150 it serves 8 slices, 160 ms in all, testing before each and once
// more at the end, so a condition met in the last slice still counts.
bool settleUntil(const std::function<bool()>& done, unsigned milliseconds) {
  for (unsigned waited = 0; waited < milliseconds; waited += 20) {
    if (done()) return true;
    settle(20);
  }
  return done();
}

QWidget* topLevel(const std::function<bool(QWidget*)>& which) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && which(w)) return w;
  return nullptr;
}

QWidget* mainWidget() {
  return topLevel([](QWidget* w) { return w->windowTitle().endsWith(QString::fromStdU16String(kProductName)); });
}

Point centre(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// finished means that the driver came to its end, not that it succeeded: DRIVER_STEP also calls
// this after noting a failure.
void finish(QWidget* main) {
  run.finished = true;
  if (main) window::postWindowMessage(main, wm::kClose, 0, 0);
  else window::postQuit(0);
}

// held is the button state after the event, as Qt defines it: the left button for a press, none
// for its release.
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

void key(QWidget* w, int qtKey, const QString& text, Qt::KeyboardModifiers modifiers) {
  QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, text);
  QApplication::sendEvent(w, &release);
  settle(30);
}

fs::path privateHome(const std::string& name) {
  const fs::path home = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
  fs::remove_all(home);
  for (const char* sub : {"config", "data", "run", "Videos"}) fs::create_directories(home / sub);
  fs::permissions(home / "run", fs::perms::owner_all);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  return home;
}

int runProgram(const std::function<void()>& drive, const char* qtPlatform) {
  ::setenv("QT_QPA_PLATFORM", qtPlatform, 1);
  ::setenv("KD_CUT_ENDTOEND", "1", 1);  // automation mode: no updater, boxes answered
  // The driver starts once the program has its application and wiring (the resume offer is read
  // just before the main window is made) and the main window shows, however long that takes.
  static std::function<void()> driverOfRun;
  // Kept in a static because the hook below has no captures and stays installed after this call.
  driverOfRun = drive;
  shellSeams().autoSaveResumeTarget = [](EditorState& s) {
    // The hook takes the place of the seam's function, so the real one is called here to keep its
    // effect.
    autoSaveResumeTarget(s);
    constexpr int kPollMs = 50, kPolls = 120000 / kPollMs;
    auto* poll = new QTimer;
    poll->setInterval(kPollMs);
    auto polls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, polls] {
      // Only polls without a main window count; the 2400th (120000 / 50) goes on regardless, so
      // that the driver can report the missing window.
      if (!mainWidget() && ++*polls < kPolls) return;
      // Stopped before the driver runs: the driver serves messages itself, and a live timer would
      // start it a second time. The deletion is deferred because this lambda belongs to the
      // timer's own connection.
      poll->stop();
      poll->deleteLater();
      driverOfRun();  // without a main window it fails its first step
    });
    poll->start();
  };
  std::string program = "kordane-cut";
  char* argv[] = {program.data(), nullptr};
  installAutomationWiring();  // as the program's entry does
  return runEditor(1, argv);
}

::testing::AssertionResult runsThrough(const std::function<void()>& drive, const char* qtPlatform) {
  const int code = runProgram(drive, qtPlatform);
  // An exit code of 0 is not enough: the program may have ended before the driver reached finish.
  if (code == 0 && run.finished && run.failures.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult result = ::testing::AssertionFailure();
  result << "exit code " << code << (run.finished ? "" : ", the driver did not finish");
  for (const std::string& f : run.failures) result << "; " << f;
  return result;
}

bool agreeAndMakeANewProject(QWidget* w, EditorState& st) {
  // The click waits for a filled rectangle, since the centre of an empty one would miss the
  // button.
  if (st.page != 0 || !settleUntil([&] { return !rectIsEmpty(st.consentAgreeRect); })) return false;
  click(w, centre(st.consentAgreeRect));
  if (!settleUntil([&] { return st.page == 1 && !rectIsEmpty(st.newProjectRect); })) return false;
  click(w, centre(st.newProjectRect));
  return settleUntil([&] { return st.page == 2; });
}

std::string makeAProjectWithAClip(QWidget* w, EditorState& st, XTestInput& x, const fs::path& clip) {
  static fs::path offered;
  // The dialog's answer stays installed after this returns, so it reads a static copy and not the
  // caller's clip.
  offered = clip;
  auto& dialogs = platform::dialogServices();
  dialogs.openFiles = [](const platform::FileDialogRequest&) { return std::vector<fs::path>{offered}; };
  dialogs.messageBox = [](void*, const std::u16string&, const std::u16string&, platform::MessageIcon) {};
  if (!x.setLayout("us")) return "setxkbmap could not set a US layout";
  if (st.page != 0) return "the terms are not shown first";
  if (!settleUntil([&] { return !rectIsEmpty(st.consentAgreeRect); })) return "the terms have no agree button";
  x.click(w, centre(st.consentAgreeRect));
  if (!settleUntil([&] { return st.page == 1 && !rectIsEmpty(st.newProjectRect); }))
    return "agreeing did not open the home page";
  x.click(w, centre(st.newProjectRect));
  if (!settleUntil([&] { return st.page == 2; })) return "no new project";
  settle(300);
  x.click(w, centre(st.importButtonRect));
  // Either a clip on the timeline or an item in the bin ends this wait. With the bin alone filled,
  // a double click on its first item places the clip; the wait for exactly one clip then catches
  // every other outcome.
  settleUntil([&] { return !st.clips.empty() || !st.binItemRects.empty(); });
  if (st.clips.empty() && !st.binItemRects.empty()) x.click(w, centre(st.binItemRects[0]), 2);
  if (!settleUntil([&] { return st.clips.size() == 1; })) return "the clip is not on the timeline";
  settle(300);
  return {};
}

std::string startTypingIntoANewText(QWidget* w, EditorState& st, XTestInput& x, const fs::path& clip) {
  if (std::string failed = makeAProjectWithAClip(w, st, x, clip); !failed.empty()) return failed;
  if (st.libraryTabRects.size() <= 2) return "no library tabs";
  x.click(w, centre(st.libraryTabRects[2]));
  if (!settleUntil([&] { return !st.presetRects.empty(); })) return "the text tab shows no button";
  x.click(w, centre(st.presetRects[0]));
  if (!settleUntil([&] { return st.texts.size() == 1 && !st.textBarRects.empty(); })) return "no text was added";
  settle(300);
  x.click(w, centre(st.textBarRects[0]), 2);
  if (!settleUntil([&] { return st.textEditing != 0; })) return "a double click on the text's bar did not start typing";
  x.key("End");
  // The length is read once, before the first press, so the number of presses does not depend on
  // how fast the editor takes them: 5 stored units give 5 presses.
  for (size_t i = st.texts[0].text.size(); i > 0; --i) x.key("BackSpace");
  if (!settleUntil([&] { return st.texts[0].text.empty(); })) return "Backspace did not empty the text";
  return {};
}

// The export settings window is modal: its export button is pressed from a polling timer while
// the editor waits in it, and the target it shows is kept. The window is looked for until it
// shows with its button, so a slow start of the window is no failure.
void pressExportWhenShown() {
  constexpr int kPollMs = 50, kPolls = 120000 / kPollMs;
  auto* poll = new QTimer;
  poll->setInterval(kPollMs);
  auto polls = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, polls] {
    // The first visible top-level window other than the main one is taken for the export settings
    // window and its user data is cast unchecked, so no other window may be open then.
    QWidget* dialog = topLevel([](QWidget* w) { return w != mainWidget(); });
    auto* state = dialog ? static_cast<ExportDialogState*>(window::windowUserData(dialog)) : nullptr;
    const bool shown = state && state->exportRect.right > state->exportRect.left;
    if (!shown && ++*polls < kPolls) return;
    poll->stop();
    poll->deleteLater();
    if (!shown) {
      fail(dialog ? "export settings window without its button" : "no export settings window");
      return;
    }
    // The press takes the name and folder shown as the target; the state lives on in the export
    // command that waits below this timer.
    const QPointF at(centre(state->exportRect).x, centre(state->exportRect).y);
    QMouseEvent press(QEvent::MouseButtonPress, at, dialog->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(dialog, &press);
    run.exported = fs::path(wideToUtf8(state->targetPath));
  });
  poll->start();
}

// The background's channels are 16, 32 and 64, far below the 200 that lightPixels asks for, so the
// bare picture adds nothing to its count.
fs::path darkClip() {
  return fixtures::make("e2e-dark.mp4", {"-f", "lavfi", "-i", "color=c=0x102040:s=320x180:r=25:d=6", "-f", "lavfi", "-i",
                                         "sine=frequency=440:duration=6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a",
                                         "aac", "-ac", "2", "-shortest"});
}

int lightPixels(const FrameBuffer& frame) {
  int light = 0;
  // Adding 3 to i, not taking it from the size, keeps an empty buffer from wrapping round; an
  // incomplete last pixel is skipped. Exactly 200 is not light, and the fourth byte is ignored.
  for (size_t i = 0; i + 3 < frame.pixels.size(); i += 4)
    if (frame.pixels[i] > 200 && frame.pixels[i + 1] > 200 && frame.pixels[i + 2] > 200) ++light;
  return light;
}

}  // namespace driver
