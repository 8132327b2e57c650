// Numbers typed into the clip inspector's fields read alike in every locale: the whole program on a
// real X display, in the locale its environment names (LC_ALL, set by the test's registration; the
// toolkit sets the process's locale from it as it starts), with keys and clicks made by the X
// server (XTEST). German and Turkish write decimals with a comma, and "." is still the decimal mark
// typed here.
// Read back: the clip's speed, volume and fade in, and the project the home button saves.
#include <gtest/gtest.h>

#include <locale.h>

#include <QWidget>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/inspector.h"
#include "platform/utf.h"
#include "shell/main_window.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/program_driver.h"
#include "tests/shell/x_test_input.h"

namespace fs = std::filesystem;

using driver::centre;
using driver::mainWidget;
using driver::settleUntil;
using driver::XTestInput;

namespace {

std::string locale;
fs::path clip, saved;

// Shows the inspector page `page` of the selected clip.
bool showPage(EditorState& st, QWidget* w, XTestInput& x, int32_t page) {
  for (size_t i = 0; i < st.inspectorTabIds.size() && i < st.inspectorTabRects.size(); ++i) {
    if (st.inspectorTabIds[i] != page) continue;
    x.click(w, centre(st.inspectorTabRects[i]));
    return settleUntil([&] { return st.inspectorTab == page && st.paramFieldRects.size() == 4; });
  }
  return false;
}

// Clicks field `field` of the page shown, types `typed` and Enter; whether the field took it.
bool typeIntoField(EditorState& st, QWidget* w, XTestInput& x, int field, const char* typed) {
  if (!settleUntil([&] { return !rectIsEmpty(st.paramFieldRects[static_cast<size_t>(field)]); })) return false;
  x.click(w, centre(st.paramFieldRects[static_cast<size_t>(field)]));
  if (!settleUntil([&] { return st.numberEditMode == 1 && st.numberEditField == field; })) return false;
  x.type(typed);
  if (!settleUntil([&] { return st.numberEditText == utf8ToWide(typed); })) return false;
  x.key("Return");
  return settleUntil([&] { return st.numberEditMode == 0; });
}

void drive() {
  QWidget* w = mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  const char* letters = std::setlocale(LC_CTYPE, nullptr);
  DRIVER_STEP(letters != nullptr && letters == locale, "the program does not run in " + locale);
  static XTestInput x;
  DRIVER_STEP(x.ok(), "the X display has no XTEST extension");
  const std::string failed = driver::makeAProjectWithAClip(w, *st, x, clip);
  DRIVER_STEP(failed.empty(), failed);
  DRIVER_STEP(!st->clipRects.empty(), "the clip has no rectangle on the timeline");
  x.click(w, centre(st->clipRects[0]));
  DRIVER_STEP(settleUntil([&] { return st->selectedClip == 0; }), "a click did not select the clip");

  DRIVER_STEP(showPage(*st, w, x, kPageSpeed), "the speed page did not show");
  DRIVER_STEP(typeIntoField(*st, w, x, 0, "2.5"), "the speed field did not take \"2.5\"");
  DRIVER_STEP(st->clips[0].speed == 2.5, "\"2.5\" typed as speed gave " + std::to_string(st->clips[0].speed));
  DRIVER_STEP(showPage(*st, w, x, kPageAudio), "the sound page did not show");
  DRIVER_STEP(typeIntoField(*st, w, x, 1, "150.5"), "the volume field did not take \"150.5\"");
  DRIVER_STEP(st->clips[0].volume == 1.505, "\"150.5\" typed as volume gave " + std::to_string(st->clips[0].volume));
  DRIVER_STEP(typeIntoField(*st, w, x, 2, "1.5"), "the fade-in field did not take \"1.5\"");
  DRIVER_STEP(st->clips[0].fadeIn == 15'000'000, "\"1.5\" typed as fade in gave " + std::to_string(st->clips[0].fadeIn));

  // Going home saves the project.
  x.click(w, centre(st->homeButtonRect));
  DRIVER_STEP(settleUntil([&] { return st->page == 1; }), "the home button did not open the home page");
  DRIVER_STEP(settleUntil([&] { return !st->homeLists.homeHits.empty(); }), "the project has no card");
  saved = fs::path(wideToUtf8(st->homeLists.homeHits.front().path));
  driver::finish(w);
}

TEST(TypedNumbers, ADecimalPointReadsAlikeInEveryLocale) {
  const char* asked = std::getenv("LC_ALL");
  ASSERT_NE(asked, nullptr) << "the test's registration names the locale in LC_ALL";
  locale = asked;
  // scripts/install-deps.sh generates the locales; without one this test would prove nothing.
  const locale_t exists = ::newlocale(LC_ALL_MASK, asked, static_cast<locale_t>(nullptr));
  ASSERT_NE(exists, static_cast<locale_t>(nullptr)) << "the locale " << locale << " is missing";
  ::freelocale(exists);
  const fs::path home = driver::privateHome("kd-numbers");
  ::setenv("KD_CUT_PROJDIR", (home / "projects").c_str(), 1);
  clip = driver::darkClip();
  ASSERT_TRUE(fs::exists(clip));

  ASSERT_TRUE(driver::runsThrough(drive));

  // Speed, volume and fade in, in thousandths and milliseconds, as typed.
  const std::vector<uint8_t> bytes = fixtures::readFile(saved);
  const std::string project(bytes.begin(), bytes.end());
  EXPECT_NE(project.find("\t2500\t1505\t1500\t"), std::string::npos) << project;
  fs::remove_all(home);
}

}  // namespace
