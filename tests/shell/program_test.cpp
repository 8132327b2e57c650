// The editor program as a user starts it: a second start hands its file over and ends, the
// installer's probe leaves its marker, and a start during an installation ends at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

extern char** environ;

namespace {

const std::filesystem::path kProgram = std::filesystem::path(KD_BUILD_DIR) / "shell" / "kordane-cut";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home = std::filesystem::temp_directory_path() /
           ("kd-prog-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home);
    for (const char* sub : {"run", "config", "data", "bin"}) std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(home);
  }

  pid_t start(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(), "HOME=" + home.string(),
                                    "KD_CUT_PROGRAMTEST=1", "LANG=C.UTF-8"};
    for (char** e = environ; *e; ++e) {
      const std::string s(*e);
      if (s.rfind("ASAN_OPTIONS=", 0) == 0 || s.rfind("UBSAN_OPTIONS=", 0) == 0 || s.rfind("PATH=", 0) == 0) env.push_back(s);
    }
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env) e.push_back(s.data());
    e.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, a.data(), e.data()) != 0) return -1;
    running.push_back(pid);
    return pid;
  }

  // The exit code, or -1 when the program has not ended within the time.
  int waitExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  std::filesystem::path copyOfProgram() {
    const std::filesystem::path copy = home / "bin" / "kordane-cut";
    std::filesystem::copy_file(kProgram, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  std::filesystem::path home;
  std::vector<pid_t> running;
};

TEST_F(ProgramTest, SecondStartHandsOverItsFileAndEnds) {
  const pid_t first = start(kProgram, {});
  ASSERT_GT(first, 0);
  const std::filesystem::path socket = home / "run" / "kordane" / "Kordane.Cut.Singleton.sock";
  for (int i = 0; i < 300 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(socket));
  EXPECT_EQ(waitExit(first, std::chrono::milliseconds(200)), -1);  // the first one keeps running

  const std::filesystem::path clip = home / "clip.mp4";
  std::ofstream(clip) << "x";
  const pid_t second = start(kProgram, {"--lang", "de", clip.string()});
  // The delivery itself is checked where the socket is served; here: the second start ends with 0
  // and the first keeps running.
  EXPECT_EQ(waitExit(second, std::chrono::seconds(60)), 0);
  EXPECT_EQ(waitExit(first, std::chrono::milliseconds(100)), -1);
}

TEST_F(ProgramTest, SelfTestInstancesRunBesideOrdinaryOnes) {
  const pid_t ordinary = start(kProgram, {});
  const std::filesystem::path socket = home / "run" / "kordane" / "Kordane.Cut.Singleton.sock";
  for (int i = 0; i < 300 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(std::filesystem::exists(socket));
  // KD_CUT_SELFTEST takes a lock of its own name, so this start does not hand over and end.
  const pid_t selfTest = start(kProgram, {}, {"KD_CUT_SELFTEST=home"});
  EXPECT_EQ(waitExit(selfTest, std::chrono::seconds(8)), -1);
  EXPECT_EQ(waitExit(ordinary, std::chrono::milliseconds(10)), -1);
}

// A translation run whose only page lies past the tour visits nothing and still writes its
// inventory: the meta line (hooks in place, guard complete), the start-up's texts and the DPI.
TEST_F(ProgramTest, TranslationRunPastItsLastPageWritesTheInventoryOfTheStart) {
  const std::filesystem::path inventory = home / "inventory.jsonl";
  EXPECT_EQ(waitExit(start(kProgram, {"--selftest-i18n=" + inventory.string()}, {"KD_I18N_ONLY=26"}),
                     std::chrono::seconds(60)),
            0);
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(inventory, text));
  EXPECT_EQ(text.rfind("{\"k\":\"meta\",\"lang\":\"en\",\"hooks\":13,\"miss\":", 0), 0u) << text.substr(0, 200);
  EXPECT_NE(text.find(",\"guard\":3}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"k\":\"win\",\"t\":\"Kordane Cut\",\"x\":\"start\",\"c\":0}\n"), std::string::npos);
  EXPECT_NE(text.find("{\"k\":\"dpi\",\"t\":\"96\",\"x\":\"eula\",\"c\":0}\n"), std::string::npos);
  EXPECT_EQ(text.find("\"k\":\"check\""), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(home / "cutstore"));
}

TEST_F(ProgramTest, ProbeLeavesItsMarkerOnlyForItsOwnVersion) {
  const std::filesystem::path program = copyOfProgram();
  EXPECT_EQ(waitExit(start(program, {"--KD-UPD-PROBE", "0.0.1"}), std::chrono::seconds(30)), 0);
  EXPECT_FALSE(std::filesystem::exists(home / "bin" / ".kd-probe"));
  EXPECT_EQ(waitExit(start(program, {"--kd-upd-probe", "0.11.8"}), std::chrono::seconds(30)), 0);
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(home / "bin" / ".kd-probe", text));
  EXPECT_EQ(text, "ok 0.11.8\n");
}

TEST_F(ProgramTest, StartDuringAnInstallationEndsAtOnce) {
  const std::filesystem::path program = copyOfProgram();
  std::ofstream(home / "bin" / ".kd-installing") << "";
  EXPECT_EQ(waitExit(start(program, {}), std::chrono::seconds(20)), 0);
}

}  // namespace
