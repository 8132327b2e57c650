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
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "state/editor_state.h"
#include "shell/main_window.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/program_driver.h"

namespace fs = std::filesystem;

using driver::centre;
using driver::click;
using driver::doubleClick;
using driver::key;
using driver::mainWidget;
using driver::settle;
using driver::settleUntil;

namespace {

constexpr int64_t kS = 10'000'000;
const std::string kSmallBgra = "scale=320:180,format=bgra";
fs::path clip;

int xOf(const EditorState& st, int64_t t) {
  return st.timelineX0 + static_cast<int>(std::floor(static_cast<double>(t) / 1e7 * st.timelinePxPerSec));
}
Point onRuler(const EditorState& st, int64_t t) { return Point{xOf(st, t), st.timelineRect.top + 10}; }

void drive() {
  QWidget* w = mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  auto& dialogs = platform::dialogServices();
  dialogs.openFiles = [](const platform::FileDialogRequest&) { return std::vector<fs::path>{clip}; };
  dialogs.messageBox = [](void*, const std::u16string&, const std::u16string&, platform::MessageIcon) {};
  dialogs.question = [](void*, const std::u16string&, const std::u16string&, platform::MessageIcon, bool, bool) {
    return platform::kAnswerNo;
  };

  DRIVER_STEP(st->page == 0, "the terms are not shown first");
  DRIVER_STEP(settleUntil([&] { return !rectIsEmpty(st->consentAgreeRect); }), "the terms have no agree button");
  click(w, centre(st->consentAgreeRect));
  DRIVER_STEP(st->page == 1, "agreeing did not open the home page");
  DRIVER_STEP(settleUntil([&] { return !rectIsEmpty(st->newProjectRect); }), "the home page has no new-project button");
  click(w, centre(st->newProjectRect));
  DRIVER_STEP(st->page == 2, "no new project");
  DRIVER_STEP(settleUntil([&] { return !rectIsEmpty(st->importButtonRect); }), "the editor has no import button");

  click(w, centre(st->importButtonRect));
  settleUntil([&] { return !st->clips.empty() || !st->binItemRects.empty(); });
  if (st->clips.empty() && !st->binItemRects.empty()) doubleClick(w, centre(st->binItemRects[0]));
  DRIVER_STEP(settleUntil([&] { return st->clips.size() == 1 && !st->clipRects.empty(); }),
              "the clip is not on the timeline");

  // Split in the middle: select the clip, put the playhead at 3 s, Ctrl+B.
  click(w, centre(st->clipRects.at(0)));
  click(w, onRuler(*st, 3 * kS));
  key(w, Qt::Key_B, QString(QChar(2)), Qt::ControlModifier);
  DRIVER_STEP(st->clips.size() == 2, "Ctrl+B did not split the clip");
  DRIVER_STEP(settleUntil([&] { return st->clipRects.size() == 2; }), "the halves are not drawn");
  click(w, centre(st->clipRects.at(1)));
  key(w, Qt::Key_Delete);
  DRIVER_STEP(st->clips.size() == 1, "Delete did not remove the second half");
  settle(300);

  // A text at 0.5 s from the library's text tab; typed into after a double click on its bar.
  click(w, onRuler(*st, kS / 2));
  DRIVER_STEP(st->libraryTabRects.size() > 2, "no library tabs");
  click(w, centre(st->libraryTabRects[2]));
  DRIVER_STEP(settleUntil([&] { return !st->presetRects.empty(); }), "the text tab shows no button");
  click(w, centre(st->presetRects[0]));
  DRIVER_STEP(st->texts.size() == 1, "no text was added");
  DRIVER_STEP(settleUntil([&] { return !st->textBarRects.empty(); }), "the text has no bar");
  doubleClick(w, centre(st->textBarRects[0]));
  DRIVER_STEP(st->textEditing, "a double click on the text's bar did not start typing");
  key(w, Qt::Key_End);
  for (int i = 0; i < 12; ++i) key(w, Qt::Key_Backspace, QString(QChar(8)));
  for (QChar c : QString::fromUtf8("안녕 Hello")) key(w, c == u' ' ? Qt::Key_Space : 0, QString(c));
  key(w, Qt::Key_Return, "\r");
  DRIVER_STEP(st->texts[0].text == u"안녕 Hello", "the typed text is not the text's");
  DRIVER_STEP(!st->playing, "Space started playback while typing");

  driver::pressExportWhenShown();
  click(w, centre(st->exportButtonRect));
  DRIVER_STEP(settleUntil([&] { return !driver::run.exported.empty(); }), "the export button opened no settings window");
  driver::finish(w);
}

TEST(EndToEnd, ImportSplitDeleteTextAndExportWithMouseAndKeys) {
  const fs::path home = driver::privateHome("kd-e2e");

  clip = driver::darkClip(home);
  ASSERT_TRUE(fs::exists(clip));

  ASSERT_TRUE(driver::runsThrough(drive));

  ASSERT_FALSE(driver::run.exported.empty());
  ASSERT_TRUE(fs::exists(driver::run.exported)) << driver::run.exported;
  const std::string duration = fixtures::capture(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", driver::run.exported.string()});
  ASSERT_FALSE(duration.empty());
  const double length = std::stod(duration);
  EXPECT_NEAR(length, 3.0, 0.15);
  // A frame in the text's time: its light pixels are the text's (the clip has none).
  const FrameBuffer frame = fixtures::ffmpegFrame({"-ss", "1.5", "-i", driver::run.exported.string()}, 320, 180, kSmallBgra);
  ASSERT_TRUE(frame.ok);
  EXPECT_GT(driver::lightPixels(frame), 50);
  const FrameBuffer source = fixtures::ffmpegFrame({"-ss", "1.5", "-i", clip.string()}, 320, 180, kSmallBgra);
  EXPECT_EQ(driver::lightPixels(source), 0);
  fs::remove_all(home);
}

}  // namespace
