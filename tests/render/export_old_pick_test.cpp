// The older folder pick: its switch is looked up once per process, at the first pick, so this test
// has a program of its own (in a shared process an earlier pick would have read the switch unset).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "render/export_settings_window.h"

namespace {

// KD_CUT_OLDPICK: a dialog that gives no folder is followed by a second one; nothing chosen in
// either keeps the folder, and no box is shown even without a dialog.
TEST(ExportFolderPicker, OldPickFallsBackToASecondBrowser) {
  setenv("KD_CUT_OLDPICK", "1", 1);  // before the first pick of the process
  exportSettingsServices() = ExportSettingsServices();
  std::u16string folder = u"/start";
  EXPECT_FALSE(pickExportFolder(nullptr, folder));  // no dialog at all: no box, no folder
  std::vector<std::u16string> answers;
  int calls = 0;
  exportSettingsServices().pickFolder = [&](WindowHandle, const std::u16string&, std::u16string& chosen) {
    const std::u16string answer = answers[static_cast<size_t>(calls++)];
    if (answer == u"cancel") return false;
    chosen = answer;
    return true;
  };
  answers = {u"cancel", u"/second"};
  EXPECT_TRUE(pickExportFolder(nullptr, folder));
  EXPECT_EQ(folder, u"/second");
  EXPECT_EQ(calls, 2);
  calls = 0;
  answers = {u"/first"};
  EXPECT_TRUE(pickExportFolder(nullptr, folder));
  EXPECT_EQ(folder, u"/first");
  EXPECT_EQ(calls, 1);
  calls = 0;
  answers = {u"cancel", u"cancel"};
  EXPECT_FALSE(pickExportFolder(nullptr, folder));
  EXPECT_EQ(folder, u"/first");
  unsetenv("KD_CUT_OLDPICK");
  exportSettingsServices() = ExportSettingsServices();
}

}  // namespace
