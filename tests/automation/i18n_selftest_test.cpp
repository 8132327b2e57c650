// The translation run's own checks: the screenshot folder test and the fingerprint of the user's
// state.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "automation/i18n_selftest.h"
#include "automation/text_capture.h"
#include "platform/files.h"
#include "tests/support/non_regular_files.h"
#include "tests/support/temp_home.h"

namespace {

// The machine's temporary folder is shared with everything else that runs: the fingerprint tests
// get one of their own.
struct PrivateTemp {
  std::string saved;
  // A TMPDIR that was set to an empty string and one that was not set at all are different states,
  // so this flag, not the saved text, decides whether the destructor sets the variable or unsets
  // it.
  bool had = false;
  explicit PrivateTemp(const std::filesystem::path& folder) {
    // std::filesystem::temp_directory_path reports an error when TMPDIR names no existing folder,
    // so the folder is made before the variable points to it.
    std::filesystem::create_directories(folder);
    if (const char* v = std::getenv("TMPDIR")) {
      had = true;
      // Copied into a string because the setenv below may invalidate the pointer that getenv
      // returned.
      saved = v;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~PrivateTemp() {
    if (had) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }
};

TEST(I18nSelfTest, PathInsideResolvesBothAndNeedsThemToExist) {
  TempHome home;
  const auto inv = home.root / "inv";
  std::filesystem::create_directories(inv / "shots");
  std::filesystem::create_directories(home.root / "invalid");
  // By its path the link lies inside inv, but it resolves to the sibling folder, so comparing the
  // paths as text would wrongly accept it.
  std::filesystem::create_directory_symlink(home.root / "invalid", inv / "out");
  struct Case {
    std::filesystem::path path;
    bool inside;
  } cases[] = {
      {inv, true},
      {inv / "shots", true},
      {inv / "shots" / ".." / "shots", true},
      {home.root / "invalid", false},  // shares the folder's name as a prefix only
      {inv / "out", false},            // a link that leads outside
      {inv / "missing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isPathInside(c.path, inv), c.inside) << c.path;
  // The inner path exists here, so the refusal comes from the missing outer folder alone.
  EXPECT_FALSE(isPathInside(inv, home.root / "missing"));
}

TEST(I18nSelfTest, ShotsFolderOutsideTheInventoryFolderIsDropped) {
  TempHome home;
  std::filesystem::create_directories(home.root / "inv" / "shots");
  // Only the folder of this file is created, never the file itself: the shots folder is measured
  // against the folder that holds the inventory.
  const std::u16string inventory = (home.root / "inv" / "inv.jsonl").u16string();
  struct Case {
    std::filesystem::path shots;
    bool kept;
  } cases[] = {{home.root / "inv" / "shots", true}, {home.root, false}, {home.root / "inv" / "later", false}};
  for (const Case& c : cases) {
    ::setenv("KD_I18N_SHOTS", c.shots.c_str(), 1);
    // The folder is held in two places, the environment variable and this setting, and a refused
    // folder must vanish from both. Both are set again in each round because the round before may
    // have emptied them.
    automationShotFolder() = c.shots.u16string();
    checkShotsFolder(inventory);
    EXPECT_EQ(std::getenv("KD_I18N_SHOTS") != nullptr, c.kept) << c.shots;
    EXPECT_EQ(!automationShotFolder().empty(), c.kept) << c.shots;
  }
  ::unsetenv("KD_I18N_SHOTS");
  // Variable and setting belong to the whole process, so neither may be left set for the tests
  // that follow.
  automationShotFolder().clear();
}

TEST(I18nSelfTest, FingerprintSeesTheUsersSettingsDataAndTemporaryFiles) {
  TempHome home;
  // Declared after home because its folder lies under home.root. Destruction runs in reverse, so
  // TMPDIR is put back while home still exists.
  PrivateTemp temporary(home.root / "tmp");
  const std::string empty = userStateFingerprint();
  // A state that cannot be read gives the word "unmeasured", which has 10 characters, so this also
  // stops the test when there is no real fingerprint to compare.
  ASSERT_EQ(empty.size(), 16u) << empty;
  EXPECT_EQ(userStateFingerprint(), empty);  // measuring changes nothing

  const auto projects = home.data / "Kordane Cut" / "projects";
  std::filesystem::create_directories(projects);
  // Taken between making the folder and writing the file, so that each step is shown to count by
  // itself, even a folder with nothing in it.
  const std::string withFolder = userStateFingerprint();
  EXPECT_NE(withFolder, empty);
  ASSERT_TRUE(platform::replaceFileContents(projects / "a.kdcut", "KDCUT\tv2\n"));
  const std::string withFile = userStateFingerprint();
  EXPECT_NE(withFile, withFolder);
  // Content counts, not only the name, size and time: same size, same time, other bytes.
  const auto time = std::filesystem::last_write_time(projects / "a.kdcut");
  ASSERT_TRUE(platform::replaceFileContents(projects / "a.kdcut", "KDCUT\tv3\n"));
  // Rewriting gives the file a new time. Without putting the old one back, the check below would
  // pass because of the time and prove nothing about the content.
  std::filesystem::last_write_time(projects / "a.kdcut", time);
  EXPECT_NE(userStateFingerprint(), withFile);

  const auto settings = home.config / "Kordane" / "registry.reg";
  std::filesystem::create_directories(settings.parent_path());
  // Taken after the parent folder is made, so that only the settings file can account for the
  // difference.
  const std::string beforeSetting = userStateFingerprint();
  ASSERT_TRUE(platform::replaceFileContents(settings, "[HKCU\\Software\\Kordane Cut]\n\"eulaVer\"=dword:00000001\n"));
  EXPECT_NE(userStateFingerprint(), beforeSetting);

  const std::string beforeTemp = userStateFingerprint();
  const auto temp = std::filesystem::temp_directory_path() / ("kdcut-fp-" + platform::randomLetters(8));
  ASSERT_TRUE(platform::replaceFileContents(temp, "x"));
  EXPECT_NE(userStateFingerprint(), beforeTemp);
  std::filesystem::remove(temp);
  // Adding and removing a file changes the modification time of the folder around it, so getting
  // the same value back also means that this time is not part of the fingerprint.
  EXPECT_EQ(userStateFingerprint(), beforeTemp);
}

// A settings file that is a FIFO, a folder or a socket cannot be read: the check says so and
// nothing waits on it.
TEST(I18nSelfTest, ASettingsFileThatIsNoRegularFileIsUnmeasuredWithoutWaiting) {
  TempHome home;
  PrivateTemp temporary(home.root / "tmp");
  const auto settings = home.config / "Kordane" / "registry.reg";
  for (const auto& [name, kind] : kNonRegularKinds) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(makeNonRegular(settings, kind));
    // Opening a FIFO for reading blocks until a writer opens it, so the guard must be in place
    // before the fingerprint is taken.
    const FifoRelease guard({settings});
    EXPECT_EQ(userStateFingerprint(), "unmeasured");
    EXPECT_FALSE(guard.fired()) << "the fingerprint waited for a writer";
  }
}

TEST(I18nSelfTest, LargeFilesCountByNameSizeAndTimeOnly) {
  TempHome home;
  PrivateTemp temporary(home.root / "tmp");
  const auto folder = home.data / "Kordane" / "Cut";
  std::filesystem::create_directories(folder);
  // The two sizes sit on either side of the limit: 8388608 bytes are still read for their content,
  // 8388609 are not.
  for (const std::size_t size : {std::size_t{8u << 20}, std::size_t{(8u << 20) + 1}}) {
    const auto file = folder / "big.bin";
    ASSERT_TRUE(platform::replaceFileContents(file, std::string(size, 'a')));
    const auto time = std::filesystem::last_write_time(file);
    const std::string first = userStateFingerprint();
    std::string changed(size, 'a');
    // One byte in the middle differs, which a digest of only the start or the end of the file
    // would miss.
    changed[size / 2] = 'b';
    ASSERT_TRUE(platform::replaceFileContents(file, changed));
    std::filesystem::last_write_time(file, time);
    // Name, size and time are equal at this point, so the fingerprint must differ at the limit and
    // stay the same one byte above it.
    EXPECT_EQ(userStateFingerprint() != first, size <= (8u << 20)) << size;
  }
}

}  // namespace
