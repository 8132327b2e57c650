// The updater: once per process, on a thread of its own, it checks the signed manifest on the
// update host, decides, downloads and verifies the installer and hands over to it, writing one
// status word per outcome to its log. It reaches the editor's window only through messages: the
// busy query (a window that answers 1 holds back the download and the hand-off) and the close
// that follows the hand-off.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/update_requests.h"
#include "updater/updater_files.h"

// The registered message the updater asks the main window with: 1 means "busy, ask again later".
inline constexpr const char* kUpdaterBusyQueryName = "Kordane.KdUpd.Busy";

// Starts the updater thread unless refused (see updaterStartRefused), the build has no update key
// (then "updater-off" is logged), or it was called before in this process.
void startUpdater(const UpdaterStartInfo& info);

// The start conditions: no application id or version, the probe switch, KD_NOUPDATE set (any
// value), one of "--selftest", "--kd-selftest", "--i18n-test", "--shot" as a whole argument in any
// letter case, or ".kd-devtree" beside the program.
bool updaterStartRefused(const UpdaterStartInfo& info, const std::vector<std::string>& arguments,
                         const std::filesystem::path& programFolder);

// The waits of one run; the program uses the defaults, tests shorten them.
struct UpdaterTiming {
  int startDelayMs = 1200;    // before the first touch of the disk
  int fetchDelayMs = 2800;    // before the first network request
  int busyRetryMs = 5000;     // between two busy answers of the main window
  long receiveTimeoutMs = 75000;
  long manifestDeadlineMs = kManifestDeadlineMs;
};

// The thread's whole run, on the calling thread.
void runUpdaterSequence(const UpdaterStartInfo& info, const UpdaterTiming& timing);

// Returns when the main window is gone or does not answer busy; hides the progress window while
// it waits when asked to.
void waitUntilEditorIdle(WindowHandle mainWindow, bool hideProgressWindow, int retryMs);
