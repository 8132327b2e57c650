// Runs a test in a process of its own, for what the program does once per process (a first load,
// a flag that is never cleared): a second run in the same process (--gtest_repeat) or a run after
// another test of the program would find it done. The test begins with
//
//   if (!inAProcessOfItsOwn()) return;
//
// In the test program's own process this starts the program again, filtered to this one test,
// waits for it and reports its failure with the end of its output; the body runs only in that
// fresh process.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

inline bool inAProcessOfItsOwn() {
  constexpr const char* kVariable = "KD_TEST_OWN_PROCESS";
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  if (const char* running = std::getenv(kVariable); running && name == running) return true;

  // The same environment, but gtest's own settings (a repeat, a shuffle) stay with this process.
  std::vector<std::string> env = {std::string(kVariable) + "=" + name};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("GTEST_", 0) != 0 && std::string(*e).rfind(kVariable, 0) != 0) env.push_back(*e);
  std::vector<std::string> argv = {"/proc/self/exe", "--gtest_filter=" + name};
  std::vector<char*> a, e;
  for (std::string& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  for (std::string& s : env) e.push_back(s.data());
  e.push_back(nullptr);

  int out[2];
  if (::pipe(out) != 0) {
    ADD_FAILURE() << "no pipe for the test's own process";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int started = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, a.data(), e.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // Only the end of the output is kept: a failure is reported last, and a report stays readable.
  constexpr std::size_t kKept = 16384;
  std::string output;
  char chunk[4096];
  while (started == 0) {
    const ssize_t n = ::read(out[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(chunk, static_cast<std::size_t>(n));
    if (output.size() > 2 * kKept) output.erase(0, output.size() - kKept);
  }
  ::close(out[0]);
  int status = 0;
  while (started == 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output.size() > kKept) output.erase(0, output.size() - kKept);
  if (started != 0) {
    ADD_FAILURE() << "the test's own process did not start (error " << started << ")";
  } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    ADD_FAILURE() << "the test failed in its own process ("
                  << (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)))
                  << "); the end of its output:\n"
                  << output;
  } else if (output.find("[  PASSED  ] 1 test.") == std::string::npos) {
    ADD_FAILURE() << "the test did not run in its own process; the end of its output:\n" << output;
  }
  return false;
}
