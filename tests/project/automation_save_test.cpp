// Saving in automation mode: the program must never write into the user's real data folder unless
// a projects-folder override says where to write.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/switches.h"
#include "project/project_paths.h"
#include "state/autosave.h"
#include "state/project_save.h"
#include "project_test_support.h"
#include "state/editor_state.h"

namespace fs = std::filesystem;

namespace {

// Automation mode is decided once per process from the environment: set it before anything asks.
const bool kAutomation = [] {
  ::setenv("KD_CUT_PROJECTTEST", "1", 1);
  return true;
}();

struct AutomationSave : ::testing::Test {
  TempHome home;
  EditorState st;
  std::string savedTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
  void SetUp() override {
    ASSERT_TRUE(kAutomation && isTestMode());
    // The automation files live in the per-user temporary folder: keep this test's apart.
    fs::create_directories(home.root / "tmp");
    ::setenv("TMPDIR", (home.root / "tmp").c_str(), 1);
    st.media.resize(1);
    st.media[0].path = "/media/a.mp4";
    ::unsetenv("KD_CUT_PROJDIR");
  }
  void TearDown() override {
    ::unsetenv("KD_CUT_PROJDIR");
    if (savedTmp.empty()) ::unsetenv("TMPDIR");
    else ::setenv("TMPDIR", savedTmp.c_str(), 1);
  }
};

TEST_F(AutomationSave, RealDataFolderIsRefusedUnlessOverridden) {
  const fs::path real = home.data / "Kordane Cut";
  fs::create_directories(real / "projects");
  fs::create_directories(home.data / "Kordane Cut2");
  EXPECT_FALSE(saveProjectFile(st, real / "projects" / "p.kdcut"));
  EXPECT_FALSE(saveProjectFile(st, real / "autosave.kdcut"));
  EXPECT_TRUE(saveProjectFile(st, home.data / "Kordane Cut2" / "p.kdcut"));  // a sibling, not inside
  ::setenv("KD_CUT_PROJDIR", (real / "projects").c_str(), 1);
  EXPECT_TRUE(saveProjectFile(st, real / "projects" / "p.kdcut"));
  EXPECT_FALSE(saveProjectFile(st, real / "autosave.kdcut"));  // the old autosave file never
  EXPECT_FALSE(fs::exists(real / "autosave.kdcut"));

  EXPECT_EQ(privateTempFolder().parent_path(), home.root / "tmp");
  const std::string log = projtest::readText(privateTempFolder() / "kdcut-savelog.txt");
  EXPECT_NE(log.find("-> " + (real / "autosave.kdcut").string() + "\r\n"), std::string::npos);
}

TEST_F(AutomationSave, AutosaveGoesToTheTestFileUnlessAFolderIsNamed) {
  st.dirty = 1;
  ASSERT_TRUE(autosaveIfDirty(st));
  EXPECT_TRUE(st.projectPath.empty());
  const fs::path testFile = privateTempFolder() / "kdcut-selftest-autosave.kdcut";
  EXPECT_EQ(projtest::readText(testFile), projectFileBytes(st));
  EXPECT_FALSE(fs::exists(home.data / "Kordane Cut" / "projects"));

  const fs::path dir = home.root / "projects-here";
  fs::create_directories(dir);
  ::setenv("KD_CUT_PROJDIR", dir.c_str(), 1);
  st.dirty = 1;
  ASSERT_TRUE(autosaveIfDirty(st));
  EXPECT_EQ(st.projectPath.parent_path(), dir);
  EXPECT_EQ(autosavePath(st), st.projectPath);
  EXPECT_EQ(projtest::readText(st.projectPath), projectFileBytes(st));
}

}  // namespace
