// The updater's memory between starts: the attempt record (upd-attempt.txt in the data folder),
// which keeps the editor from handing the user to a failing installer again and again, the update
// decision with its loop guard, the installer's own refusal of a version (read from the machine's
// settings), and the one-time notice after an update took effect (last-version.txt).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "updater/manifest.h"
#include "updater/updater_files.h"

inline constexpr const char* kAttemptFileName = "upd-attempt.txt";
inline constexpr const char* kLastVersionFileName = "last-version.txt";
inline constexpr std::size_t kAttemptFileLimit = 512;

// The last hand-off to the installer; the empty record stands for none.
struct UpdateAttempt {
  std::string sha256;  // empty or 64 lower-case hex digits
  std::string version;
  std::int64_t firstTime = 0;  // Unix seconds of the first hand-off within the day-long window
  std::int32_t count = 0;      // hand-offs to this target within that window
};

enum UpdateDecision : int { kUpToDate = 0, kUpdateAvailable = 1, kUpdateRequired = 2, kLoopGuard = 3 };

// "v1" TAB sha256 TAB version TAB firstTime TAB count, from the text's first line only; false (and
// the empty record) when any field breaks the format.
bool readUpdateAttempt(std::string_view text, UpdateAttempt& out);
std::string formatUpdateAttempt(const UpdateAttempt& attempt);
// The record written before a hand-off: a new window with count 1, or the same window's count + 1
// when the old record is about the same target and less than a day old.
UpdateAttempt nextUpdateAttempt(const UpdateAttempt& old, const UpdateEntry& entry, std::int64_t now);
UpdateDecision decideUpdate(const UpdateEntry& entry, std::string_view running, const UpdateAttempt& old,
                            std::int64_t now);
// -1, 0 or 1; -2 when either text is not a version.
int compareVersions(std::string_view a, std::string_view b);

// True when the installer recorded (LastTarget, LastResult in the machine-wide section
// "HKLM\Software\Kordane\<appId>\Update") that it gave up on exactly this version.
bool machineRefusesTarget(const std::string& appId, const std::string& latest);

// Rewrites last-version.txt when the running version differs, and after an update (the stored
// version lower than the running one) logs "updated" and tells the user once, in a box owned by
// the main window that holds the calling thread until it is closed.
void showUpdatedNotice(const UpdaterStartInfo& info, const std::filesystem::path& dataFolder);
