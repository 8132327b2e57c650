// The elevated start of the installer through the launcher that this build names (by default ours,
// kordane-cut-launcher, where the install rule puts it).
//
// The launcher is run as "<launcher> <installer path> <SHA-256> /AUTO" (an argument list, no
// shell), in a session of its own so that it outlives the editor, with its standard output on a
// pipe to us. The digest is the one the updater verified: the installer sits in a folder the user
// owns, so the launcher must start only bytes that match it. Its contract: it has the installer run
// elevated (through pkexec); once the installer runs it writes the line "started" to its standard
// output and nothing more there; it exits with 126 when the user declined the elevation, 127 when
// it could not run the installer or the installer did not match, and otherwise with the
// installer's own exit code.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

// The Windows error number of a declined elevation, which the updater's outcomes are written in.
inline constexpr int kElevationDeclined = 1223;

struct InstallerLaunch {
  pid_t pid = -1;
  int output = -1;  // read end of the launcher's standard output
};

enum class LaunchOutcome {
  Started,      // the installer runs
  NotStarted,   // `error` holds why: an errno of the start, 1223 (declined) or the launcher's 127
  EndedFirst,   // the launcher ended (with `exitCode`) without ever saying that it started
};

// Starts the launcher for the installer whose verified digest is `sha256`; false with `error` (an
// errno) when it could not be started.
bool spawnInstallerLauncher(const std::filesystem::path& launcher, const std::filesystem::path& installer,
                            const std::string& sha256, InstallerLaunch& launch, int& error);
// Waits until the launcher says "started" or ends. `error` / `exitCode` as LaunchOutcome says.
LaunchOutcome waitForInstallerStart(InstallerLaunch& launch, int& error, int& exitCode);
// After the start: drains the launcher's output and waits for it to end; its exit code.
int waitForInstallerEnd(InstallerLaunch& launch);
