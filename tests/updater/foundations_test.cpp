// The updater's foundations: its private folders, whole-file reads and writes, the status log and
// the conditions under which the updater does not start at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <ctime>

#include "tests/support/own_process.h"
#include "tests/updater/updater_fixtures.h"
#include "updater/status_log.h"
#include "updater/updater_files.h"
#include "updater/updater_start.h"

namespace {

// Calls the updater's file helpers, status log and start check directly, without a server. Each
// test has its own UpdaterSandbox, so files and log lines do not carry over between tests. The log
// line includes the identifier given to setUpdaterAppId, which is therefore set before
// logUpdateStatus is called. updaterStartRefused takes the start information, arguments and
// program folder as values and can be asked repeatedly, whereas startUpdater acts once per process
// and is tested in a process of its own.
TEST(UpdaterFiles, SmallFilesAgesAndTheDataFolder) {
  updtest::UpdaterSandbox sandbox;
  const std::filesystem::path file = sandbox.home.root / "f.txt";
  std::string text;
  updtest::writeText(file, std::string(512, 'x'));
  EXPECT_TRUE(readSmallFile(file, text, 512));
  EXPECT_EQ(text.size(), 512u);
  updtest::writeText(file, std::string(513, 'x'));
  EXPECT_FALSE(readSmallFile(file, text, 512));
  updtest::writeText(file, "");
  EXPECT_TRUE(readSmallFile(file, text, 512));
  EXPECT_FALSE(readSmallFile(sandbox.home.root / "missing", text, 512));

  EXPECT_TRUE(writeWholeFile(file, "abc"));
  EXPECT_EQ(updtest::readText(file), "abc");

  EXPECT_EQ(fileAgeSeconds(sandbox.home.root / "missing"), -1);
  const std::time_t now = std::time(nullptr);
  timeval future[2] = {{now + 3600, 0}, {now + 3600, 0}};
  ASSERT_EQ(::utimes(file.c_str(), future), 0);
  EXPECT_EQ(fileAgeSeconds(file), 0);
  timeval past[2] = {{now - 100, 0}, {now - 100, 0}};
  ASSERT_EQ(::utimes(file.c_str(), past), 0);
  EXPECT_GE(fileAgeSeconds(file), 100);

  // One folder for the editor, whatever the case of its identifier.
  EXPECT_EQ(updaterDataFolder("CUT"), sandbox.home.data / "Kordane" / "Cut");
  EXPECT_TRUE(std::filesystem::is_directory(sandbox.home.data / "Kordane" / "Cut"));
}

TEST(UpdaterFiles, TemporaryFolderIsPrivateOrNotUsed) {
  updtest::UpdaterSandbox sandbox;
  ASSERT_FALSE(sandbox.temp.empty());
  struct stat st {};
  // lstat looks at the entry itself, so a link here would not be mistaken for the folder it points
  // to.
  ASSERT_EQ(::lstat(sandbox.temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  setUpdaterAppId("cut");
  logUpdateStatus("no-manifest");
  logUpdateStatus("up-to-date", "0.11.8");
  const std::string log = updtest::readText(sandbox.log);
  const std::size_t tab = log.find('\t');
  ASSERT_NE(tab, std::string::npos);
  EXPECT_EQ(log.substr(tab), "\tcut\tno-manifest\r\n" + log.substr(0, tab) + "\tcut\tup-to-date\t0.11.8\r\n");
  // An empty detail leaves out its tab as well, so the line ends right after the status word.
  EXPECT_EQ(statusLogLine(-5, "cut", "dryrun", ""), "-5\tcut\tdryrun\r\n");

  // A link planted where the private folder belongs is refused, and nothing is written through it.
  const std::filesystem::path elsewhere = sandbox.home.root / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  // The real folder has to go first, because a link cannot be created over an existing entry.
  std::filesystem::remove_all(sandbox.temp);
  std::filesystem::create_directory_symlink(elsewhere, sandbox.temp);
  // An empty path means there is no usable folder, and the log call that follows then has to do
  // nothing.
  EXPECT_TRUE(updaterTempFolder().empty());
  logUpdateStatus("no-manifest");
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(UpdaterStart, RefusingConditions) {
  updtest::UpdaterSandbox sandbox;
  const std::filesystem::path program = sandbox.home.root / "bin";
  std::filesystem::create_directories(program);
  const UpdaterStartInfo info{"cut", "0.11.8", u"Kordane Cut", nullptr};
  // An option counts wherever it stands and in any mix of cases, but only as a whole argument:
  // "--Kd-SelfTest" refuses the start, while "--shots" and "--selftest=1" do not.
  const struct {
    const char* what;
    UpdaterStartInfo info;
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {"ordinary", info, {"clip.mp4"}, false},
      {"no app id", UpdaterStartInfo{"", "0.11.8", u"", nullptr}, {}, true},
      {"no version", UpdaterStartInfo{"cut", "", u"", nullptr}, {}, true},
      {"probe", info, {"--KD-UPD-PROBE", "0.11.8"}, true},
      {"--SHOT", info, {"--SHOT"}, true},
      {"--selftest", info, {"a", "--selftest"}, true},
      {"--kd-selftest", info, {"--Kd-SelfTest"}, true},
      {"--i18n-test", info, {"--i18n-test"}, true},
      {"a longer word", info, {"--shots"}, false},
      {"a joined value", info, {"--selftest=1"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(updaterStartRefused(c.info, c.args, program), c.refused) << c.what;
  {
    // The inner block ends the variable's life before the next check; if it were still set, it
    // would cause the refusal there and hide whether the marker folder works.
    updtest::ScopedEnv noUpdate("KD_NOUPDATE", "");
    EXPECT_TRUE(updaterStartRefused(info, {}, program));  // an empty value counts
  }
  // The marker is created last because from then on every start from this program folder is
  // refused.
  std::filesystem::create_directory(program / ".kd-devtree");
  EXPECT_TRUE(updaterStartRefused(info, {}, program));
}

// The updater starts at most once per process, so this test runs in a process of its own.
TEST(UpdaterStart, BuildWithoutAKeyStaysOffAndSaysWhyOnce) {
  // Going on in a shared process would use up its single start, and the outcome would depend on
  // which test ran before.
  if (!inAProcessOfItsOwn()) return;
  updtest::UpdaterSandbox sandbox;
  // The test settings file can supply a public key, so it must be out of the picture for the build
  // to count as having none.
  const updtest::ScopedEnv noTestSettings("KD_UPDTEST_CONFIG", nullptr);
  const UpdaterStartInfo info{"cut", "0.11.8", u"Kordane Cut", nullptr};
  startUpdater(info);
  startUpdater(info);  // at most once per process
  const std::string log = updtest::readText(sandbox.log);
  EXPECT_NE(log.find("\tcut\tupdater-off\tno update key in this build\r\n"), std::string::npos) << log;
  // The first and the last match are at the same place, so the line was written once although
  // startUpdater was called twice.
  EXPECT_EQ(log.find("updater-off"), log.rfind("updater-off"));
}

}  // namespace
