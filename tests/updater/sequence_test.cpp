// The updater's run from the manifest to the hand-off, with the outcomes' words, boxes, attempt
// records and installer files as the user and the next start find them.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "tests/support/namespace_root.h"
#include "tests/updater/sequence_fixture.h"
#include "updater/attempt_record.h"
#include "updater/update_progress.h"

namespace {

const std::string kEmptyRecord = "v1\t\t\t0\t0\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(UpdaterSequenceTest, RunningTheLatestVersionTouchesNothing) {
  publish("0.11.8");
  runUpdater();
  EXPECT_TRUE(contains(log(), "\tcut\tup-to-date\t0.11.8\r\n"));
  EXPECT_FALSE(std::filesystem::exists(attemptFile()));
  EXPECT_TRUE(downloadFolders().empty());
  EXPECT_TRUE(boxes.empty() && questions.empty());
}

// A manifest sent a few bytes a second never stalls, yet the check ends at its whole-request time
// limit (shortened here) with its message in the log, and goes no further.
TEST_F(UpdaterSequenceTest, ASlowManifestEndsAtTheTimeLimitWithItsMessage) {
  publish("0.12.0");
  server->setRules(R"({"/update/v1":{"rate":2}})");
  timing.manifestDeadlineMs = 1500;
  runUpdater();
  const std::string message = wideToUtf8(trFormat(u"업데이트 정보를 %d초 안에 다 받지 못해 확인을 그만두었습니다.", 2));
  EXPECT_TRUE(contains(log(), "\tcut\tno-manifest\t" + message + "\r\n")) << log();
  EXPECT_FALSE(std::filesystem::exists(attemptFile()));
  EXPECT_TRUE(downloadFolders().empty());
  EXPECT_TRUE(boxes.empty() && questions.empty());
}

TEST_F(UpdaterSequenceTest, DryRunWritesTheWouldRunLineAndTheNextRunReusesTheDownload) {
  publish("0.12.0");
  const std::filesystem::path dry = sandbox->home.root / "dry.txt";
  updtest::ScopedEnv dryRun("KD_UPD_DRYRUN", dry.c_str());
  runUpdater();
  ASSERT_TRUE(contains(log(), "\tcut\tdryrun\r\n")) << log();
  const std::vector<std::filesystem::path> folders = downloadFolders();
  ASSERT_EQ(folders.size(), 1u);
  const std::filesystem::path installer = folders[0] / "setup.exe";
  EXPECT_EQ(updtest::readText(installer), signedInstaller);
  std::string digest;
  std::int64_t size = 0;
  sha256OfFile(installer, digest, size);
  EXPECT_EQ(updtest::readText(dry), "would-run\t0.12.0\t" + digest + "\t" + std::to_string(size) + "\tsig-ok\t" +
                                        installer.string() + "\n");
  EXPECT_EQ(updtest::readText(attemptFile()), kEmptyRecord);  // the record read at the start
  EXPECT_FALSE(updateProgressWindowExists());

  std::filesystem::remove(dry);
  runUpdater();
  EXPECT_TRUE(contains(log(), "\tcut\treuse-cached\r\n"));
  EXPECT_EQ(downloadFolders().size(), 1u);
  EXPECT_TRUE(contains(updtest::readText(dry), installer.string()));
  EXPECT_TRUE(boxes.empty() && questions.empty());
}

TEST_F(UpdaterSequenceTest, LoopGuardShowsItsBoxOnceAndRecordsTheThirdAttempt) {
  publish("0.12.0");
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::filesystem::create_directories(attemptFile().parent_path());
  UpdateAttempt twice{"", "0.12.0", now - 60, 2};
  updtest::writeText(attemptFile(), formatUpdateAttempt(twice));
  runUpdater();
  EXPECT_TRUE(contains(log(), "\tcut\tloop-guard\t0.12.0\r\n"));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(contains(wideToUtf8(questions[0]), wideToUtf8(tr(u"자동 업데이트를 끝내지 못했습니다."))));
  twice.count = 3;
  EXPECT_EQ(updtest::readText(attemptFile()), formatUpdateAttempt(twice));
  EXPECT_TRUE(downloadFolders().empty());

  runUpdater();  // later starts within the day stay silent
  EXPECT_EQ(questions.size(), 1u);
}

TEST_F(UpdaterSequenceTest, RefusedInstallersAreDeletedAndReported) {
  installerBytes = unsignedInstaller;
  publish("0.12.0");
  runUpdater();
  EXPECT_TRUE(contains(log(), "\tcut\tbad-signature\t3001\r\n")) << log();
  ASSERT_EQ(downloadFolders().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(downloadFolders()[0]));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(contains(wideToUtf8(questions[0]), wideToUtf8(tr(u"받은 파일의 서명이 Kordane 의 것이 아니어서 설치하지 않았습니다."))));
  EXPECT_EQ(updtest::readText(attemptFile()), kEmptyRecord);

  server->setRules(R"({"/dl/cut/setup.exe":{"truncate_after":1000}})");
  installerBytes = signedInstaller;
  publish("0.12.0");
  runUpdater();
  EXPECT_TRUE(contains(log(), "\tcut\tdl-short\r\n"));
  EXPECT_EQ(questions.size(), 2u);
}

// A main window for the run: it answers the busy query from a list and notes a close.
struct TestMainWindow {
  static inline std::vector<int> busyAnswers;
  static inline int closes = 0;
  static inline platform::ProgressWindowView seenWhileBusy;
  static LResult procedure(WindowHandle w, std::uint32_t message, WParam wParam, LParam lParam) {
    if (message == window::registerWindowMessage(kUpdaterBusyQueryName)) {
      if (busyAnswers.empty()) return 0;
      const int answer = busyAnswers.front();
      busyAnswers.erase(busyAnswers.begin());
      if (updateProgressWindowExists()) seenWhileBusy = updateProgressWindowView();
      return answer;
    }
    if (message == wm::kClose) {
      ++closes;
      return 0;
    }
    return window::defaultWindowProcedure(w, message, wParam, lParam);
  }
  TestMainWindow() {
    busyAnswers.clear();
    closes = 0;
    seenWhileBusy = {};
    window::CreateRequest request;
    request.procedure = &procedure;
    request.width = request.height = 100;
    handle = window::createWindow(request);
  }
  ~TestMainWindow() { window::destroyWindow(handle); }
  WindowHandle handle = nullptr;
};

// The updater runs a launcher only from a file that root alone can change, so the launchers of
// these tests are files of root in root's folders.
const char* const kNotRoot = "the updater runs only a launcher that root alone can change: run the tests as root";

TEST_F(UpdaterSequenceTest, HandOffThroughTheLauncher) {
  if (::geteuid() != 0) GTEST_SKIP() << kNotRoot;
  publish("0.12.0");
  const struct {
    const char* what;
    std::string script;
    std::vector<std::string> words;
    int closes;
    std::size_t boxes, questions;
  } cases[] = {
      {"started, then ended while the editor ran",
       "echo started\nexit 5\n",
       {"\tcut\thanded-off\t0.12.0\r\n", "\tcut\tinstaller-ended-first\t5\r\n"},
       1, 0, 0},
      {"declined", "exit 126\n", {"\tcut\trun-failed\t1223\r\n"}, 0, 1, 0},
      {"could not run", "exit 127\n", {"\tcut\trun-failed\t127\r\n"}, 0, 0, 1},
  };
  for (const auto& c : cases) {
    TestMainWindow main;
    boxes.clear();
    questions.clear();
    std::filesystem::remove(sandbox->log);
    configure("launcher=" + launcherScript(c.script).string() + "\n");
    runUpdater(main.handle);
    for (const std::string& word : c.words) EXPECT_TRUE(contains(log(), word)) << c.what << "\n" << log();
    EXPECT_EQ(TestMainWindow::closes, c.closes) << c.what;
    EXPECT_EQ(boxes.size(), c.boxes) << c.what;
    EXPECT_EQ(questions.size(), c.questions) << c.what;
    // A hand-off that did not happen, or ended while the editor ran, does not count.
    EXPECT_EQ(updtest::readText(attemptFile()), kEmptyRecord) << c.what;
  }

  configure("launcher=" + (sandbox->home.root / "missing-launcher").string() + "\n");  // named, not installed
  runUpdater();
  EXPECT_TRUE(contains(log(), "\tcut\tno-launcher\r\n"));
  EXPECT_EQ(updtest::readText(attemptFile()), kEmptyRecord);

  // A launcher that a user other than root could change (the file or a folder above it) is never
  // run: it asks for root.
  boxes.clear();
  questions.clear();
  const std::filesystem::path ran = sandbox->home.root / "launcher-ran";
  const std::filesystem::path script = launcherScript("touch '" + ran.string() + "'\necho started\n");
  const struct {
    const char* what;
    std::filesystem::path path;
    std::filesystem::perms mode;
  } unsafe[] = {
      {"the file writable by its group", script, std::filesystem::perms(0770)},
      {"a folder above it writable by anyone", sandbox->home.root, std::filesystem::perms(0777)},
  };
  for (const auto& c : unsafe) {
    TestMainWindow main;
    std::filesystem::remove(sandbox->log);
    configure("launcher=" + script.string() + "\n");
    const std::filesystem::perms before = std::filesystem::status(c.path).permissions();
    std::filesystem::permissions(c.path, c.mode);
    runUpdater(main.handle);
    std::filesystem::permissions(c.path, before);
    EXPECT_TRUE(contains(log(), "\tcut\tlauncher-unsafe\r\n")) << c.what << "\n" << log();
    EXPECT_FALSE(std::filesystem::exists(ran)) << c.what;
    EXPECT_EQ(TestMainWindow::closes, 0) << c.what;
    EXPECT_EQ(updtest::readText(attemptFile()), kEmptyRecord) << c.what;
  }
  EXPECT_TRUE(boxes.empty() && questions.empty());
}

// The whole run through our own launcher. The signed test installer is a PE file, which runs here
// through the binfmt_misc of a private namespace: the stand-in installer there records its
// arguments and the digest of the file it was started from.
TEST_F(UpdaterSequenceTest, OurLauncherStartsTheVerifiedInstallerEvenWhenSwappedAfterTheCheck) {
  if (::geteuid() != 0) GTEST_SKIP() << kNotRoot;
  const std::filesystem::path runner = sandbox->home.root / "installer-stand-in.sh", record = sandbox->home.root / "ran.txt";
  updtest::writeText(runner, "#!/bin/sh\n{ echo \"$*\"; sha256sum < \"$1\" | cut -c1-64; } > '" + record.string() + "'\n");
  std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
  const std::string asRoot = nsroot::asRoot(runner);
  if (!nsroot::prefixWorks(asRoot))
    GTEST_SKIP() << "no binfmt_misc in a user namespace here (Linux 6.7 or later): the PE installer cannot run";
  installerBytes = signedInstaller;
  publish("0.12.0");
  std::string digest;
  std::int64_t size = 0;
  sha256OfFile(shared->path / "root" / "dl" / "cut" / "setup.exe", digest, size);
  const std::string launcher = "'" + std::string(KD_LAUNCHER) + "' \"$@\"\n";

  TestMainWindow main;
  configure("launcher=" + launcherScript("exec " + asRoot + " " + launcher).string() + "\n");
  runUpdater(main.handle);
  EXPECT_TRUE(contains(log(), "\tcut\thanded-off\t0.12.0\r\n")) << log();
  EXPECT_TRUE(contains(log(), "\tcut\tinstaller-ended-first\t0\r\n")) << log();
  EXPECT_EQ(TestMainWindow::closes, 1);
  const std::string ran = updtest::readText(record);
  // Started from the launcher's own copy (not from the download folder), with /AUTO, and the bytes
  // it ran are the ones the updater verified.
  ASSERT_EQ(ran.rfind("/tmp/kordane-install-", 0), 0u) << ran;
  const std::string copy = ran.substr(0, ran.find(' '));
  EXPECT_EQ(ran, copy + " /AUTO\n" + digest + "\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(copy).parent_path()));  // removed after the run

  // Other bytes renamed over the installer while the launcher waits between its digest check and
  // the start never run: the verified bytes do.
  std::filesystem::remove(record);
  std::filesystem::remove(sandbox->log);
  const std::filesystem::path pause = sandbox->home.root / "pause";
  ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
  updtest::ScopedEnv pausing("KD_LAUNCHERTEST_PAUSE", pause.c_str());
  bool swapped = false;
  runUpdater(main.handle, [&] {
    if (swapped) return;
    // Opening the FIFO to write succeeds without waiting once the launcher waits to read it; it
    // goes on when this end closes.
    const platform::UniqueFd waiting(::open(pause.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!waiting.valid()) return;
    const std::filesystem::path installer = downloadFolders().at(0) / "setup.exe", other = installer.string() + ".other";
    updtest::writeText(other, "MZ other bytes");
    std::filesystem::rename(other, installer);
    swapped = true;
  });
  ASSERT_TRUE(swapped) << "the launcher never paused\n" << log();
  EXPECT_TRUE(contains(log(), "\tcut\thanded-off\t0.12.0\r\n")) << log();
  const std::string second = updtest::readText(record);
  ASSERT_EQ(second.rfind("/tmp/kordane-install-", 0), 0u) << second;
  EXPECT_EQ(second.substr(second.find(' ')), " /AUTO\n" + digest + "\n");
  EXPECT_EQ(updtest::readText(downloadFolders().at(0) / "setup.exe"), "MZ other bytes");
}

TEST_F(UpdaterSequenceTest, BusyEditorHoldsBackARequiredUpdate) {
  publish("0.12.0", "0.11.9");  // required: the running 0.11.8 is below the minimum
  const std::filesystem::path dry = sandbox->home.root / "dry.txt";
  updtest::ScopedEnv dryRun("KD_UPD_DRYRUN", dry.c_str());
  TestMainWindow main;
  TestMainWindow::busyAnswers = {1, 0, 1, 1, 0};  // busy before the download and before the hand-off
  runUpdater(main.handle);
  EXPECT_TRUE(contains(log(), "\tcut\tdryrun\r\n")) << log();
  std::size_t waits = 0;
  for (std::size_t at = log().find("\twait-idle\r\n"); at != std::string::npos; at = log().find("\twait-idle\r\n", at + 1))
    ++waits;
  EXPECT_EQ(waits, 2u);
  EXPECT_TRUE(TestMainWindow::busyAnswers.empty());
  // While the editor is busy before the hand-off, the progress window steps aside; a required
  // update never had a cancel button.
  EXPECT_FALSE(TestMainWindow::seenWhileBusy.visible);
  EXPECT_FALSE(TestMainWindow::seenWhileBusy.hasCancel);
}

}  // namespace
