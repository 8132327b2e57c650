// kordane-cut-launcher INSTALLER SHA256 /AUTO
//
// The editor's updater runs this program to hand over to a verified installer. As a user other
// than root it runs itself again through pkexec. As root it copies INSTALLER into a fresh folder
// that only root can touch, starts the copy with "/AUTO" only when the copy's SHA-256 equals
// SHA256, writes "started" to its standard output once the copy runs, waits for it and removes the
// folder; ended early by SIGTERM, SIGINT or SIGHUP, it removes the folder before it ends. Exit
// codes: 126 when the user declined the elevation (pkexec's own), 127 when the installer could not
// be run or did not match, or when this program's own file could be changed by a user other than
// root (so pkexec is never asked to give root to it), otherwise the installer's exit code.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/elevation.h"
#include "launcher/installer_run.h"
#include "launcher/verified_copy.h"
#ifdef KD_LAUNCHER_TEST_SEAMS
#include "platform/test_pause.h"
#endif

namespace {

constexpr int kCannotRun = 127;

int runAsRoot(const std::string& installer, const std::string& sha256) {
  holdEndingSignals();
  VerifiedCopy copy;
  const bool verified = makeVerifiedCopy(installer, sha256, copy);
#ifdef KD_LAUNCHER_TEST_SEAMS
  if (verified) waitAtTestPause("KD_LAUNCHERTEST_PAUSE");
#endif
  pid_t pid = -1;
  if (const int ending = takeEndingSignal()) {
    removeVerifiedCopy(copy);
    endBySignal(ending);
  }
  if (!verified || !startInstaller(copy.program, pid)) {
    removeVerifiedCopy(copy);
    return kCannotRun;
  }
  std::fputs("started\n", stdout);
  std::fflush(stdout);
  int endedBy = 0;
  const int code = waitForInstaller(pid, endedBy);
  removeVerifiedCopy(copy);
  if (endedBy) endBySignal(endedBy);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The updater may have closed our output by the time the installer ends; the folder must still go.
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool elevated = !args.empty() && args[0] == kElevatedRunMark;
  if (elevated) args.erase(args.begin());
  if (args.size() != 3 || !isSha256Hex(args[1]) || args[2] != "/AUTO") return kCannotRun;
  if (::geteuid() == 0) return runAsRoot(args[0], args[1]);
  if (!elevated) rerunThroughPkexec(args[0], args[1]);
  return kCannotRun;
}
