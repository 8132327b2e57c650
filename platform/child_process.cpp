/*
 * Starts a program with posix_spawn, then follows it through the pid kept in ChildProcess until
 * waitpid has reaped it. startChild fills that record; childEnded checks it without blocking, and
 * waitChild repeats childEnded until a deadline, sleeping on the end descriptor where there is
 * one. killChild only sends the signal, so a killed child still has to be reaped through
 * childEnded or waitChild. Nothing here reads the output pipe: a child that fills it blocks until
 * the caller drains it.
 */
#include "platform/child_process.h"

#include "platform/dialogs.h"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace platform {

int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

namespace {

// A descriptor that becomes readable when the process ends (pidfd_open), -1 where unsupported.
int openEndFd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

}  // namespace

bool startChild(const std::vector<std::string>& arguments, bool captureOutput, ChildProcess& child, int* err) {
  if (arguments.empty()) {
    if (err) *err = ENOENT;
    return false;
  }
  // Asked before any pipe or process exists, so a refusal leaves nothing to undo and child
  // unchanged.
  if (!programStartAllowed(arguments)) {
    if (err) *err = EACCES;
    return false;
  }
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both pipe ends out of other programs; the dup2 copies at 1 and 2 do not
  // carry the flag. A stray copy of the write end would hold back the reader's end of file.
  const bool piped = captureOutput && ::pipe2(pipeFds, O_CLOEXEC) == 0;
  UniqueFd readEnd(piped ? pipeFds[0] : -1), writeEnd(piped ? pipeFds[1] : -1);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (piped) {
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 1);
    ::posix_spawn_file_actions_adddup2(&actions, writeEnd.fd, 2);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  // Its own process group (so a kill reaches what it started), no signal blocked or ignored.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  ::posix_spawnattr_setsigmask(&attributes, &none);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path. Its error comes back as the
  // result, not in errno.
  const int result = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    if (err) *err = result;
    return false;
  }
  child.pid = pid;
  child.endFd = UniqueFd(openEndFd(pid));
  child.output = std::move(readEnd);
  return true;  // the write end closes here: only the child holds it now
}

bool childEnded(ChildProcess& child, int* code) {
  if (child.pid < 0) return true;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(child.pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == 0) return false;
  // A waitpid failure other than EINTR also counts as ended but leaves *code as it was, so callers
  // should preset it.
  if (got == child.pid && code) *code = exitCodeOf(status);
  child.pid = -1;
  return true;
}

bool waitChild(ChildProcess& child, unsigned milliseconds, int* code) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!childEnded(child, code)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Zero milliseconds still gives one check, made before this test.
    if (left <= 0) return false;
    if (child.endFd.valid()) {
      pollfd p{child.endFd.fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left));
    } else {
      ::usleep(5000);
    }
  }
  return true;
}

void killChild(const ChildProcess& child) {
  // The group's id equals the child's pid because setpgroup was given 0. Without the test, a
  // reaped child's -1 would turn into a signal to process 1.
  if (child.pid > 0) ::kill(-child.pid, SIGKILL);
}

}  // namespace platform
