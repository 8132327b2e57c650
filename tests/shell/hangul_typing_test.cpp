// A Korean caption typed through a real input method (ibus with its Hangul engine, started by
// with-ibus.sh) into the whole program on a real X display, with keys made by the X server: the
// composition shows in the text field while it is being typed, Backspace edits the composition,
// Enter commits it and ends the typing, and the exported frames show the caption.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/window_host.h"
#include "state/editor_state.h"
#include "shell/main_window.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/program_driver.h"
#include "tests/shell/x_test_input.h"

namespace fs = std::filesystem;

using driver::centre;
using driver::mainWidget;
using driver::settle;
using driver::settleUntil;
using driver::XTestInput;

namespace {

fs::path clip;

void drive() {
  QWidget* w = mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  static XTestInput x;
  DRIVER_STEP(x.ok(), "the X display has no XTEST extension");
  const std::string failed = driver::startTypingIntoANewText(w, *st, x, clip);
  DRIVER_STEP(failed.empty(), failed);
  const size_t steps = st->undoStack.size();

  // Shift+Space turns the engine to Hangul; g k s is 한 on the two-set layout, shown while composed.
  x.key("space", XTestInput::kShift);
  x.type("gks");
  DRIVER_STEP(settleUntil([&] { return window::composingText(w) == u"한"; }, 5000),
              "the composition did not show in the field");
  DRIVER_STEP(st->texts[0].text.empty(), "the composition was typed before it was committed");
  // Backspace goes to the input method first: it takes the last jamo off the composition.
  x.key("BackSpace");
  DRIVER_STEP(settleUntil([&] { return window::composingText(w) == u"하"; }), "Backspace did not edit the composition");
  x.type("srmf");
  DRIVER_STEP(settleUntil([&] { return st->texts[0].text == u"한" && window::composingText(w) == u"글"; }),
              "the next syllable did not commit the first");
  // Enter commits the composition, then ends the typing as it does for typed letters.
  x.key("Return");
  DRIVER_STEP(settleUntil([&] { return !st->textEditing; }), "Enter did not end the typing");
  DRIVER_STEP(st->texts[0].text == u"한글", "the committed text is not the caption's");
  DRIVER_STEP(window::composingText(w).empty(), "the composition stayed after its commit");
  DRIVER_STEP(st->undoStack.size() == steps + 2, "not one undo step per committed character");
  // With no field typed into, keys are plain keys again (the engine is still in Hangul mode): N
  // turns snapping on or off instead of composing ㅜ.
  const auto snapping = st->snapEnabled;
  x.type("n");
  DRIVER_STEP(settleUntil([&] { return st->snapEnabled != snapping; }), "N did not reach the window as a shortcut");
  settle(300);

  driver::pressExportWhenShown();
  x.click(w, centre(st->exportButtonRect));
  DRIVER_STEP(settleUntil([&] { return !driver::run.exported.empty(); }), "the export button opened no settings window");
  driver::finish(w);
}

TEST(HangulTyping, ACaptionTypedThroughTheInputMethodIsInTheExport) {
  if (std::getenv("QT_IM_MODULE") == nullptr || std::string(std::getenv("QT_IM_MODULE")) != "ibus")
    GTEST_SKIP() << "runs under with-ibus.sh, which starts the input method";
  const fs::path home = driver::privateHome("kd-hangul");
  clip = driver::darkClip();
  ASSERT_TRUE(fs::exists(clip));

  ASSERT_TRUE(driver::runsThrough(drive));

  ASSERT_TRUE(fs::exists(driver::run.exported)) << driver::run.exported;
  // The caption (from 0 s on) is the only light thing in the dark clip's frames.
  const FrameBuffer frame = fixtures::ffmpegFrame({"-ss", "1.5", "-i", driver::run.exported.string()}, 320, 180,
                                                  "scale=320:180,format=bgra");
  ASSERT_TRUE(frame.ok);
  EXPECT_GT(driver::lightPixels(frame), 50);
  fs::remove_all(home);
}

}  // namespace
