/*
 * Starts the launcher as a child in its own session and follows it through a pipe and its exit
 * code. spawnInstallerLauncher fills an InstallerLaunch with the process id and the pipe's read
 * end, and the two waits use them in turn. waitForInstallerEnd belongs only after
 * LaunchOutcome::Started, because the other outcomes have already closed the pipe, reaped the
 * child and reset both fields to -1.
 */
#include "updater/installer_launch.h"

#include "platform/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dialogs.h"

extern char** environ;

namespace {

int reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return platform::exitCodeOf(status);
}

void closeOutput(InstallerLaunch& launch) {
  if (launch.output >= 0) ::close(launch.output);
  launch.output = -1;
}

}  // namespace

bool spawnInstallerLauncher(const std::filesystem::path& launcher, const std::filesystem::path& installer,
                            const std::string& sha256, InstallerLaunch& launch, int& error) {
  if (!platform::programStartAllowed({launcher.string(), installer.string(), sha256, "/AUTO"})) {
    error = EACCES;
    return false;
  }
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    error = errno;
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Both pipe ends are close-on-exec, but the copy made here as descriptor 1 is not, so the
  // launcher keeps just its standard output. Our own write end must also be closed after the
  // spawn, or read would never report the end.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  std::string program = launcher.string(), path = installer.string(), digest = sha256, automatic = "/AUTO";
  std::vector<char*> argv{program.data(), path.data(), digest.data(), automatic.data(), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, launcher.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(pipeFds[1]);
  // posix_spawn returns its error number instead of setting errno.
  if (rc != 0) {
    ::close(pipeFds[0]);
    error = rc;
    return false;
  }
  launch.pid = pid;
  launch.output = pipeFds[0];
  return true;
}

LaunchOutcome waitForInstallerStart(InstallerLaunch& launch, int& error, int& exitCode) {
  std::string line;
  char ch = 0;
  for (;;) {
    const ssize_t got = ::read(launch.output, &ch, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the launcher's output closed: it ended without starting
    if (ch != '\n') {
      // Longer lines are cut at 64 characters, which bounds memory and cannot turn one into the
      // 7-character "started".
      if (line.size() < 64) line.push_back(ch);
      continue;
    }
    if (line == "started") return LaunchOutcome::Started;
    line.clear();
  }
  closeOutput(launch);
  exitCode = reap(launch.pid);
  launch.pid = -1;
  if (exitCode == 126) {
    error = kElevationDeclined;
    return LaunchOutcome::NotStarted;
  }
  if (exitCode == 127) {
    error = 127;
    return LaunchOutcome::NotStarted;
  }
  return LaunchOutcome::EndedFirst;
}

int waitForInstallerEnd(InstallerLaunch& launch) {
  char buffer[4096];
  for (;;) {
    // The bytes are thrown away; reading on keeps the launcher from blocking on a full pipe.
    const ssize_t got = ::read(launch.output, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
  }
  closeOutput(launch);
  const int code = reap(launch.pid);
  launch.pid = -1;
  return code;
}
