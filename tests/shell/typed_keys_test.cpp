// Keys typed as a keyboard types them: the whole program on a real X display, its keys and clicks
// made by the X server (XTEST), first on a US layout, then on a German one for AltGr. Delete, Ctrl
// with a digit or a punctuation key and Alt with a letter type nothing; Backspace, Enter, Esc and
// AltGr's characters do what they do. Read back: a typed text in the saved project, a project
// renamed in the home page's rename box (its file name), and the search box.
#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/utf.h"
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
fs::path renamedProject, projectBeforeRename;
int menuAnswer = 0;

// Whether any UTF-8 byte sequence of DEL or a C1 control is in the file.
bool holdsInvisibleControls(const fs::path& file) {
  const std::vector<uint8_t> bytes = fixtures::readFile(file);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == 0x7F) return true;
    if (bytes[i] == 0xC2 && i + 1 < bytes.size() && bytes[i + 1] >= 0x80 && bytes[i + 1] <= 0x9F) return true;
  }
  return false;
}

void drive() {
  QWidget* w = mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  static XTestInput x;
  DRIVER_STEP(x.ok(), "the X display has no XTEST extension");
  platform::dialogServices().popupMenu = [](void*, const std::vector<platform::MenuItem>&, int, int) {
    return menuAnswer;
  };
  const std::string failed = driver::startTypingIntoANewText(w, *st, x, clip);
  DRIVER_STEP(failed.empty(), failed);

  // Typing into the text.
  x.type("abc");
  x.key("Home");
  x.key("Delete");
  x.key("Delete");
  DRIVER_STEP(settleUntil([&] { return st->texts[0].text == u"c"; }), "Home, Delete, Delete did not leave \"c\"");
  // Shortcut-like keys type nothing; what follows them shows they were served.
  x.key("1", XTestInput::kControl);
  x.key("equal", XTestInput::kControl);
  x.key("minus", XTestInput::kControl);
  x.key("a", XTestInput::kAlt);
  x.key("End");
  x.type("xy");
  x.key("BackSpace");
  DRIVER_STEP(settleUntil([&] { return st->texts[0].text == u"cx"; }), "Ctrl or Alt keys typed characters");
  DRIVER_STEP(x.setLayout("de"), "setxkbmap could not set a German layout");
  settle(300);
  x.key("at");  // AltGr+Q on this layout
  x.key("EuroSign");
  x.key("braceleft");
  x.key("Return");
  DRIVER_STEP(settleUntil([&] { return !st->textEditing; }), "Enter did not end the typing");
  DRIVER_STEP(st->texts[0].text == u"cx@€{", "AltGr did not type \"@€{\"");

  // Going home saves the project.
  x.click(w, centre(st->homeButtonRect));
  DRIVER_STEP(settleUntil([&] { return st->page == 1; }), "the home button did not open the home page");
  settle(300);

  // The rename box: Delete types nothing, Backspace removes the last character, Enter renames.
  DRIVER_STEP(settleUntil([&] { return !st->homeLists.homeHits.empty(); }), "the project has no card");
  const HomeHit card = st->homeLists.homeHits.front();
  projectBeforeRename = fs::path(wideToUtf8(card.path));
  menuAnswer = 1;  // "rename"
  x.click(w, centre(card.menuRect));
  DRIVER_STEP(settleUntil([&] { return !st->renameTargetPath.empty(); }), "the card menu did not open the rename box");
  const std::u16string name = st->renameText;
  DRIVER_STEP(!name.empty(), "the rename box is empty");
  x.key("Delete");
  x.key("BackSpace");
  x.type("Q");
  x.key("1", XTestInput::kControl);
  x.key("at");
  const std::u16string renamed = name.substr(0, name.size() - 1) + u"Q@";
  DRIVER_STEP(settleUntil([&] { return st->renameText == renamed; }), "the rename box took the wrong characters");
  x.key("Return");
  DRIVER_STEP(settleUntil([&] { return st->renameTargetPath.empty(); }), "Enter did not rename");
  renamedProject = projectBeforeRename.parent_path() / (wideToUtf8(renamed) + ".kdcut");
  settle(300);
  // Esc closes the box and keeps the name.
  DRIVER_STEP(settleUntil([&] { return !st->homeLists.homeHits.empty(); }), "the renamed project has no card");
  x.click(w, centre(st->homeLists.homeHits.front().menuRect));
  DRIVER_STEP(settleUntil([&] { return !st->renameTargetPath.empty(); }), "the rename box did not open again");
  x.type("w");
  x.key("Escape");
  DRIVER_STEP(settleUntil([&] { return st->renameTargetPath.empty(); }), "Esc did not close the rename box");

  // The search box.
  menuAnswer = 0;
  x.click(w, centre(st->searchBoxRect));
  DRIVER_STEP(settleUntil([&] { return st->homeSearchFocused != 0; }), "a click did not focus the search box");
  x.key("Delete");
  x.type("q");
  x.key("1", XTestInput::kControl);
  x.key("EuroSign");
  DRIVER_STEP(settleUntil([&] { return st->homeSearchText == u"q€"; }), "the search box took the wrong characters");
  x.key("BackSpace");
  DRIVER_STEP(settleUntil([&] { return st->homeSearchText == u"q"; }), "Backspace did not edit the search");
  x.key("Escape");
  DRIVER_STEP(settleUntil([&] { return st->homeSearchText.empty() && !st->homeSearchFocused; }),
              "Esc did not empty the search");
  driver::finish(w);
}

TEST(TypedKeys, KeysOfARealKeyboardTypeOnlyWhatTheyShow) {
  const fs::path home = driver::privateHome("kd-keys");
  ::setenv("QT_IM_MODULE", "compose", 1);  // no input method daemon: the platform's own composing
  // Scripted runs keep their saves apart; this one saves into a projects folder the home page lists.
  ::setenv("KD_CUT_PROJDIR", (home / "projects").c_str(), 1);
  clip = driver::darkClip(home);
  ASSERT_TRUE(fs::exists(clip));

  ASSERT_TRUE(driver::runsThrough(drive));

  // The saved text, the new file name and the files themselves hold no invisible character.
  EXPECT_FALSE(fs::exists(projectBeforeRename)) << projectBeforeRename;
  ASSERT_TRUE(fs::exists(renamedProject)) << renamedProject;
  const std::vector<uint8_t> bytes = fixtures::readFile(renamedProject);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("cx@€{"), std::string::npos);
  EXPECT_FALSE(holdsInvisibleControls(renamedProject));
  for (const auto& entry : fs::directory_iterator(renamedProject.parent_path()))
    for (char16_t c : utf8ToWide(entry.path().filename().string())) EXPECT_TRUE(isPrintableUnit(c)) << entry.path();
  fs::remove_all(home);
}

}  // namespace
