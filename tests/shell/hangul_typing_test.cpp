// A Korean caption typed through a real input method (ibus with its Hangul engine, started by
// with-ibus.sh) into the whole program on a real X display, with keys made by the X server: the
// composition shows in the text field while it is being typed, Backspace edits the composition,
// Enter commits it and ends the typing, and the exported frames show the caption as the program's
// text rasteriser draws it.
#include <gtest/gtest.h>

#include <QWidget>

#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "platform/window_host.h"
#include "render/text_raster.h"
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
// The caption typed, drawn by the program's text rasteriser at the export's size over the dark
// clip's colour; and the same caption with characters that no face has a glyph for.
FrameBuffer drawnCaption, drawnGlyphless;

FrameBuffer drawnOverTheClip(const TextItem& text) {
  FrameBuffer f;
  f.width = 320;
  f.height = 180;
  f.pixels.resize(320 * 180 * 4);
  for (size_t i = 0; i < f.pixels.size(); i += 4) {
    f.pixels[i] = 0x40, f.pixels[i + 1] = 0x20, f.pixels[i + 2] = 0x10, f.pixels[i + 3] = 255;
  }
  renderTextItem(nullptr, f.pixels.data(), f.width, f.height, text, 1.0, nullptr, 1.0);
  f.ok = true;
  return f;
}

// The share of the pixels light in either picture (above 200 in every colour) that are light in
// only one of them: 0 for the same caption at the same place, near 1 for another text.
double lightMismatch(const FrameBuffer& a, const FrameBuffer& b) {
  if (a.pixels.size() != b.pixels.size()) return 1;
  auto light = [](const FrameBuffer& f, size_t i) {
    return f.pixels[i] > 200 && f.pixels[i + 1] > 200 && f.pixels[i + 2] > 200;
  };
  int either = 0, one = 0;
  for (size_t i = 0; i + 3 < a.pixels.size(); i += 4) {
    const bool inA = light(a, i), inB = light(b, i);
    either += inA || inB;
    one += inA != inB;
  }
  return either == 0 ? 1 : static_cast<double>(one) / either;
}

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
              "the composition did not show in the field; composing \"" + wideToUtf8(window::composingText(w)) +
                  "\", typed \"" + wideToUtf8(st->texts[0].text) + "\"");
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
  drawnCaption = drawnOverTheClip(st->texts[0]);
  TextItem glyphless = st->texts[0];
  glyphless.text = u"\uE000\uE001";
  drawnGlyphless = drawnOverTheClip(glyphless);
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
  // The engine's Hangul mode outlives the program that turned it on (an earlier run in this
  // process): the engine selected anew starts in its Latin mode, which Shift+Space turns to Hangul.
  ASSERT_TRUE(fixtures::run({"ibus", "engine", "xkb:us::eng"}) && fixtures::run({"ibus", "engine", "hangul"}));
  const fs::path home = driver::privateHome("kd-hangul");
  clip = driver::darkClip(home);
  ASSERT_TRUE(fs::exists(clip));

  ASSERT_TRUE(driver::runsThrough(drive));

  ASSERT_TRUE(fs::exists(driver::run.exported)) << driver::run.exported;
  // The caption (from 0 s on) is the only light thing in the dark clip's frames.
  const FrameBuffer frame = fixtures::ffmpegFrame({"-ss", "1.5", "-i", driver::run.exported.string()}, 320, 180,
                                                  "scale=320:180,format=bgra");
  ASSERT_TRUE(frame.ok);
  EXPECT_GT(driver::lightPixels(frame), 50);
  // The caption in the file is the typed text's glyphs where the rasteriser puts them; the
  // rasteriser itself draws Hangul, not the boxes it draws for characters without a glyph.
  ASSERT_TRUE(drawnCaption.ok);
  const double mismatch = lightMismatch(frame, drawnCaption), glyphs = lightMismatch(drawnGlyphless, drawnCaption);
  std::cout << "caption mismatch " << mismatch << ", against glyphless " << glyphs << std::endl;
  EXPECT_LT(mismatch, 0.25);
  EXPECT_GT(glyphs, 0.5);
  fs::remove_all(home);
}

}  // namespace
