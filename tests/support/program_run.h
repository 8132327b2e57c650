// Starts the built editor program as a user would, with a private HOME, XDG folders and the Qt
// offscreen platform, and waits for its exit. Every program still running at the end is killed.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class ProgramRun : public ::testing::Test {
 protected:
  static inline const std::filesystem::path kProgram = std::filesystem::path(KD_BUILD_DIR) / "shell" / "kordane-cut";

  void SetUp() override {
    home = std::filesystem::temp_directory_path() /
           ("kd-prog-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home);
    for (const char* sub : {"run", "config", "data", "bin"}) std::filesystem::create_directories(home / sub);
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
  }
  void TearDown() override {
    killRunning();
    std::filesystem::remove_all(home);
  }

  // Ends every program this test started that is still running.
  void killRunning() {
    for (pid_t pid : running) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    running.clear();
  }

  // `stderrTo`, when given, receives the program's standard error. A variable of `extraEnv` takes the
  // place of the same one passed on from the test's own environment.
  pid_t start(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::vector<std::string>& extraEnv = {}, const std::filesystem::path& stderrTo = {}) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                    "XDG_CONFIG_HOME=" + (home / "config").string(),
                                    "XDG_DATA_HOME=" + (home / "data").string(), "HOME=" + home.string(),
                                    "KD_CUT_PROGRAMTEST=1", "LANG=C.UTF-8"};
    const auto setByCaller = [&](const std::string& s) {
      for (const std::string& extra : extraEnv)
        if (extra.compare(0, extra.find('=') + 1, s, 0, s.find('=') + 1) == 0) return true;
      return false;
    };
    for (char** e = environ; *e; ++e) {
      const std::string s(*e);
      for (const char* kept : {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "PATH=", "PULSE_SERVER=", "PULSE_SINK=", "PULSE_RUNTIME_PATH="})
        if (s.rfind(kept, 0) == 0 && !setByCaller(s)) env.push_back(s);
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
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    if (!stderrTo.empty())
      ::posix_spawn_file_actions_addopen(&actions, 2, stderrTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, a.data(), e.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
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

  std::filesystem::path home;
  std::vector<pid_t> running;
};
