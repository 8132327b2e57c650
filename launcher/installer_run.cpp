#include "launcher/installer_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

sigset_t endingSignals;  // filled by holdEndingSignals

}  // namespace

void holdEndingSignals() {
  sigemptyset(&endingSignals);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) {
    // A signal this process was started to ignore (nohup's SIGHUP) stays ignored.
    struct sigaction now {};
    if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&endingSignals, s);
  }
  sigset_t held = endingSignals;
  sigaddset(&held, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

int takeEndingSignal() {
  const timespec now{0, 0};
  for (;;) {
    const int taken = ::sigtimedwait(&endingSignals, nullptr, &now);
    if (taken > 0) return taken;
    if (errno != EINTR) return 0;
  }
}

bool startInstaller(const std::filesystem::path& program, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // The launcher ignores SIGPIPE (the updater may be gone when it writes) and holds back the
  // ending signals; the installer inherits neither.
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::string path = program.string(), automatic = "/AUTO";
  std::vector<char*> argv{path.data(), automatic.data(), nullptr};
  // glibc's posix_spawn reports a failed exec as its result, so success means the installer runs.
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return rc == 0;
}

int waitForInstaller(pid_t pid, int& endedBy) {
  sigset_t awaited = endingSignals;
  sigaddset(&awaited, SIGCHLD);
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    if (ended < 0 && errno != EINTR) return 127;
    // A SIGCHLD held back since the last look is taken here at once, so no end is missed.
    const int taken = ::sigwaitinfo(&awaited, nullptr);
    if (taken > 0 && taken != SIGCHLD) {
      endedBy = taken;
      return 128 + taken;
    }
  }
}

void endBySignal(int signal) {
  ::signal(signal, SIG_DFL);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(signal);
  std::_Exit(128 + signal);  // not reached: the default action of these signals ends the process
}
