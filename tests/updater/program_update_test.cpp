// The editor program as a user's machine runs it, pointed at the local HTTPS server by the test
// build's settings file: a dry run writes its would-run line (and a run with any KD_CUT_ variable
// never starts the updater), three starts in a row end at the loop guard, a stand-in installer
// started through a launcher records its result and runs the post-install probe, and the launcher
// that the install rule puts in place starts the verified installer.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/https_server.h"
#include "tests/support/installed_launcher.h"
#include "tests/support/namespace_root.h"
#include "tests/updater/updater_fixtures.h"
#include "updater/attempt_record.h"
#include "updater/updater_files.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

class ProgramUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::make_unique<updtest::ScratchFolder>();
    home = folder->path;
    for (const char* sub : {"run", "config", "etc-xdg", "data", "bin", "tmp", "root/update", "root/dl/cut"})
      std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    program = home / "bin" / "kordane-cut";
    std::filesystem::copy_file(std::filesystem::path(KD_BUILD_DIR) / "shell" / "kordane-cut", program);
    server = std::make_unique<LocalHttpsServer>(home / "root", home / "server");
    ASSERT_TRUE(server->running());
    key = std::make_unique<updtest::ManifestKey>(home);
    pki = std::make_unique<updtest::TestPki>(home);
    updtest::writeTestPe(home / "setup-unsigned.exe", 20000, 0x90);
    ASSERT_TRUE(updtest::signPe(home / "setup-unsigned.exe", home / "root" / "dl" / "cut" / "setup.exe",
                                pki->issue("maker", updtest::makerSubject())));
    std::string digest;
    std::int64_t size = 0;
    sha256OfFile(home / "root" / "dl" / "cut" / "setup.exe", digest, size);
    updtest::writeText(home / "root" / "update" / "v1",
                       key->sign(R"({"v":1,"apps":{"cut":{"latest":"0.12.0","min_supported":"0.10.0",)"
                                 R"("key":"cut/setup.exe","sha256":")" +
                                 digest + R"(","size":)" + std::to_string(size) + "}}}"));
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // The test build's settings file; `launcherBody` (after "#!/bin/sh") makes a launcher script,
  // `launcher` names one.
  void configure(const std::string& launcherBody = "", const std::filesystem::path& launcher = {}) {
    std::string text = "host=localhost\nconnect=127.0.0.1:" + std::to_string(server->port()) +
                       "\ncafile=" + server->caFile().string() + "\npubkey=" + key->publicKeyBase64 +
                       "\nanchors=" + pki->caCert.string() + "\ncompany=" + updtest::kTestCompany +
                       "\nregistration=" + updtest::kTestRegistration + "\nissuer=" + updtest::kTestCaName + "\n";
    if (!launcherBody.empty()) {
      const std::filesystem::path script = home / "launcher.sh";
      updtest::writeText(script, "#!/bin/sh\n" + launcherBody);
      std::filesystem::permissions(script, std::filesystem::perms::owner_all);
      text += "launcher=" + script.string() + "\n";
    }
    if (!launcher.empty()) text += "launcher=" + launcher.string() + "\n";
    updtest::writeText(home / "updater.conf", text);
  }

  // `wrapper`, when given, is run with the program as its argument.
  pid_t start(const std::vector<std::string>& extraEnv, const std::filesystem::path& runtime,
              const std::filesystem::path& wrapper = {}) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_CONFIG_DIRS=" + (home / "etc-xdg").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(), "HOME=" + home.string(),
                                    "TMPDIR=" + (home / "tmp").string(), "LANG=C.UTF-8",
                                    "KD_UPDTEST_CONFIG=" + (home / "updater.conf").string()};
    for (char** e = environ; *e; ++e) {
      const std::string s(*e);
      if (s.rfind("ASAN_OPTIONS=", 0) == 0 || s.rfind("UBSAN_OPTIONS=", 0) == 0 || s.rfind("PATH=", 0) == 0) env.push_back(s);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::string path = program.string(), wrapping = wrapper.string();
    std::vector<char*> a{path.data(), nullptr}, e;
    if (!wrapper.empty()) a.insert(a.begin(), wrapping.data());
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, a[0], nullptr, nullptr, a.data(), e.data()) != 0) return -1;
    running.push_back(pid);
    return pid;
  }

  // The exit code, or -1 when the program is still running after `limit`.
  int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < until);
    return -1;
  }

  bool waitForText(const std::filesystem::path& file, const std::string& part, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (updtest::readText(file).find(part) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The status log of an editor running as `uid`.
  std::filesystem::path log(uid_t uid = ::getuid()) const {
    return home / "tmp" / ("kordane-" + std::to_string(uid)) / "kdpc-upd-last.txt";
  }
  std::filesystem::path attemptFile() const { return home / "data" / "Kordane" / "Cut" / kAttemptFileName; }

  std::unique_ptr<updtest::ScratchFolder> folder;
  std::filesystem::path home, program;
  std::unique_ptr<LocalHttpsServer> server;
  std::unique_ptr<updtest::ManifestKey> key;
  std::unique_ptr<updtest::TestPki> pki;
  std::vector<pid_t> running;
};

TEST_F(ProgramUpdateTest, DryRunWritesTheWouldRunLineAndTestRunsNeverUpdate) {
  configure();
  const std::filesystem::path dry = home / "dry.txt", testDry = home / "test-dry.txt";
  std::filesystem::create_directories(home / "run2");
  std::filesystem::permissions(home / "run2", std::filesystem::perms::owner_all);
  const pid_t testRun = start({"KD_UPD_DRYRUN=" + testDry.string(), "KD_CUT_ANYTHING=1"}, home / "run2");
  const pid_t ordinary = start({"KD_UPD_DRYRUN=" + dry.string()}, home / "run");
  ASSERT_TRUE(waitForText(dry, "would-run\t0.12.0\t", 120s)) << updtest::readText(log());
  EXPECT_NE(updtest::readText(dry).find("\tsig-ok\t" + (home / "tmp").string()), std::string::npos);
  EXPECT_TRUE(waitForText(log(), "\tcut\tdryrun\r\n", 10s));
  EXPECT_EQ(updtest::readText(attemptFile()), "v1\t\t\t0\t0\n");
  // Both editors still run; the one with a KD_CUT_ variable never looked for an update.
  EXPECT_EQ(waitExit(ordinary, 0ms), -1);
  EXPECT_EQ(waitExit(testRun, 0ms), -1);
  EXPECT_FALSE(std::filesystem::exists(testDry));
  EXPECT_EQ(updtest::readText(log()).find("\tup-to-date"), std::string::npos);
}

// The updater runs a launcher only from a file that root alone can change.
const char* const kNotRoot = "the updater runs only a launcher that root alone can change: run the tests as root";

TEST_F(ProgramUpdateTest, ThirdHandOffWithinADayIsStoppedByTheLoopGuard) {
  if (::geteuid() != 0) GTEST_SKIP() << kNotRoot;
  // An installer that starts but never takes effect: the editor closes after each hand-off.
  configure("echo started\nsleep 5\nexit 0\n");
  for (int attempt = 1; attempt <= 2; ++attempt) {
    EXPECT_EQ(waitExit(start({}, home / "run"), 120s), 0) << attempt;
    UpdateAttempt record;
    ASSERT_TRUE(readUpdateAttempt(updtest::readText(attemptFile()), record)) << attempt;
    EXPECT_EQ(record.count, attempt);
    EXPECT_EQ(record.version, "0.12.0");
  }
  const pid_t third = start({}, home / "run");
  ASSERT_TRUE(waitForText(log(), "\tcut\tloop-guard\t0.12.0\r\n", 120s)) << updtest::readText(log());
  UpdateAttempt record;
  for (int i = 0; i < 2400 && record.count != 3; ++i) {  // up to two minutes; the count comes with the note
    readUpdateAttempt(updtest::readText(attemptFile()), record);
    if (record.count != 3) std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(record.count, 3);
  EXPECT_EQ(waitExit(third, 0ms), -1);  // the editor goes on; only the update stops
}

TEST_F(ProgramUpdateTest, StandInInstallerRecordsItsResultAndRunsTheProbe) {
  if (::geteuid() != 0) GTEST_SKIP() << kNotRoot;
  const std::filesystem::path registry = home / "etc-xdg" / "Kordane" / "registry.reg";
  configure("echo started\n"
            "mkdir -p '" + registry.parent_path().string() + "'\n"
            "printf '[HKLM\\\\Software\\\\Kordane\\\\cut\\\\Update]\\n\"LastTarget\"=\"0.12.0\"\\n"
            "\"LastResult\"=\"reverted\"\\n' > '" + registry.string() + "'\n"
            "'" + program.string() + "' --kd-upd-probe 0.11.8\n");
  EXPECT_EQ(waitExit(start({}, home / "run"), 120s), 0);  // the editor closes for the installer
  ASSERT_TRUE(waitForText(home / "bin" / ".kd-probe", "ok 0.11.8\n", 120s));
  EXPECT_EQ(updtest::readText(home / "bin" / ".kd-probe"), "ok 0.11.8\n");
  EXPECT_TRUE(waitForText(log(), "\tcut\thanded-off\t0.12.0\r\n", 120s));
  // The installer reverted this version: the next start leaves it alone.
  const pid_t next = start({}, home / "run");
  EXPECT_TRUE(waitForText(log(), "\tcut\tmachine-refuse\t0.12.0\r\n", 120s)) << updtest::readText(log());
  EXPECT_EQ(waitExit(next, 0ms), -1);
}

TEST_F(ProgramUpdateTest, TheInstalledLauncherStartsTheVerifiedInstaller) {
  const InstalledLauncher installed;
  if (!installed.skipReason.empty()) GTEST_SKIP() << installed.skipReason;
  ASSERT_FALSE(installed.program.empty()) << "cmake --install did not install the launcher";
  // The signed test installer is a PE file: the editor runs in a private namespace whose
  // binfmt_misc starts such files through a stand-in that records what it was started with.
  const std::filesystem::path runner = home / "installer-stand-in.sh", record = home / "ran.txt";
  updtest::writeText(runner, "#!/bin/sh\n{ echo \"$*\"; sha256sum < \"$1\" | cut -c1-64; } > '" + record.string() + "'\n");
  std::filesystem::permissions(runner, std::filesystem::perms::owner_all);
  const std::string asRoot = nsroot::asRoot(runner);
  if (!nsroot::prefixWorks(asRoot))
    GTEST_SKIP() << "no binfmt_misc in a user namespace here (Linux 6.7 or later): the PE installer cannot run";
  const std::filesystem::path wrapper = home / "as-root.sh";
  updtest::writeText(wrapper, "#!/bin/sh\nexec " + asRoot + " \"$@\"\n");
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  configure("", installed.program);
  std::string digest;
  std::int64_t size = 0;
  sha256OfFile(home / "root" / "dl" / "cut" / "setup.exe", digest, size);

  EXPECT_EQ(waitExit(start({}, home / "run", wrapper), 120s), 0);  // the editor closes for the installer
  ASSERT_TRUE(waitForText(record, "/AUTO\n", 60s)) << updtest::readText(log(0));
  const std::string ran = updtest::readText(record);
  EXPECT_EQ(ran.rfind("/tmp/kordane-install-", 0), 0u) << ran;
  EXPECT_NE(ran.find("/setup.exe /AUTO\n" + digest + "\n"), std::string::npos) << ran;
  EXPECT_TRUE(waitForText(log(0), "\tcut\thanded-off\t0.12.0\r\n", 120s));  // root of the namespace
}

}  // namespace
