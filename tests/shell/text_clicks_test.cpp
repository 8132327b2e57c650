// Texts clicked and typed into as a user does it: the whole program on a real X display, its clicks
// and keys made by the X server (XTEST). A text added after a caption was clicked is the one the
// inspector and the preview's box show, and the letters typed go there; a click into the inspector's
// box of a caption as long as the import allows starts typing with work in proportion to the text
// (the units handed to the font system), not a measure of every prefix.
#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <string>

#include "platform/qt_text.h"
#include "platform/window_host.h"
#include "shell/main_window.h"
#include "state/editor_state.h"
#include "state/object_selection.h"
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
constexpr size_t kLongCaption = 2000;  // the longest caption a SubRip import takes

std::u16string longCaption() {
  std::u16string text;
  while (text.size() < kLongCaption) text += u"자막 한 줄 Caption line ";
  text.resize(kLongCaption);
  return text;
}

void drive() {
  QWidget* w = mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  static XTestInput x;
  DRIVER_STEP(x.ok(), "the X display has no XTEST extension");
  const std::string failed = driver::startTypingIntoANewText(w, *st, x, clip);
  DRIVER_STEP(failed.empty(), failed);
  x.type("first");
  x.key("Return");
  DRIVER_STEP(settleUntil([&] { return !st->textEditing && st->texts[0].text == u"first"; }), "the first text was not typed");
  settle(300);

  // A click on the caption's bar selects it; "Plain text" then adds a second text.
  DRIVER_STEP(!st->textBarRects.empty(), "the caption has no bar");
  x.click(w, centre(st->textBarRects[0]));
  DRIVER_STEP(settleUntil([&] { return st->objectUid == st->texts[0].uid; }), "a click on the bar did not select it");
  x.click(w, centre(st->libraryTabRects[2]));
  DRIVER_STEP(settleUntil([&] { return !st->presetRects.empty(); }), "the text tab shows no button");
  x.click(w, centre(st->presetRects[0]));
  DRIVER_STEP(settleUntil([&] { return st->texts.size() == 2 && st->textEditing; }), "\"Plain text\" added no text");
  const TextItem& added = st->texts[static_cast<size_t>(st->selectedText)];
  const std::u16string before = added.text;
  x.type("xy");
  DRIVER_STEP(settleUntil([&] { return added.text.size() == before.size() + 2; }), "the letters were not typed");
  // What was typed is in the text the inspector shows and the preview's box stands around.
  DRIVER_STEP(st->objectKind == kObjectText && st->objectUid == added.uid, "the preview's box is on another text");
  DRIVER_STEP(currentTextRecord(*st) == &added, "the inspector shows another text than the one typed into");
  DRIVER_STEP(st->texts[0].text == u"first", "the clicked caption changed");
  x.key("Return");
  DRIVER_STEP(settleUntil([&] { return !st->textEditing; }), "Enter did not end the typing");

  // A click into the inspector's box of a 2,000-unit caption starts typing at the click.
  st->texts[static_cast<size_t>(st->selectedText)].text = longCaption();
  const int64_t paintsBefore = st->editorPaintCount;
  window::invalidate(w);
  settleUntil([&] { return st->editorPaintCount > paintsBefore; });  // the box is laid out for the long text
  const Rect box = st->textEditRect;
  DRIVER_STEP(box.right - box.left > 100, "the inspector shows no text box");
  const std::uint64_t shapedBefore = textUnitsShaped();
  x.click(w, Point{box.left + 60, (box.top + box.bottom) / 2});
  const int64_t paintsAtClick = st->editorPaintCount;
  DRIVER_STEP(settleUntil([&] { return st->textEditing != 0; }), "the click did not start typing");
  settleUntil([&] { return st->editorPaintCount > paintsAtClick; });  // the paint that shows the caret
  const std::uint64_t shaped = textUnitsShaped() - shapedBefore;
  // The repaint of the page draws the text in the inspector and on its bar a few times over; a
  // measure of every prefix alone would hand the font system 1,000 times the text.
  DRIVER_STEP(shaped < 50 * kLongCaption, "the click handed " + std::to_string(shaped) + " units to the font system");
  DRIVER_STEP(st->textCaret > 0 && st->textCaret < 40, "the caret is not near the click: " + std::to_string(st->textCaret));
  driver::finish(w);
}

TEST(TextClicks, ANewTextIsTheOneTypedIntoAndALongCaptionTakesAClickAtOnce) {
  const fs::path home = driver::privateHome("kd-text-clicks");
  ::setenv("QT_IM_MODULE", "compose", 1);  // no input method daemon: the platform's own composing
  clip = driver::darkClip(home);
  ASSERT_TRUE(fs::exists(clip));
  ASSERT_TRUE(driver::runsThrough(drive));
  fs::remove_all(home);
}

}  // namespace
