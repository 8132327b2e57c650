// The two pieces of the updater that run before the editor's window exists: the gate that keeps
// the editor from starting while the installer replaces its files (".kd-installing" beside the
// program), and the installer's post-install probe (--kd-upd-probe VERSION, ".kd-probe").
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The folder of the running program.
std::filesystem::path installGateFolder();

// True (and the user has been told, with `title` as the caption) while ".kd-installing" beside the
// program is at most 1800 seconds old; never in a probe run.
bool installInProgress(const std::u16string& title);
// The rule on its own: the marker in `folder` holds the gate at `nowSeconds` (Unix time). A marker
// dated in the future counts as just written; one whose age cannot be read does not hold.
bool installMarkerHolds(const std::filesystem::path& folder, std::int64_t nowSeconds);

// Whether an argument after the program name equals "--kd-upd-probe" in any letter case.
bool hasUpdateProbeSwitch();
bool hasUpdateProbeSwitchIn(const std::vector<std::string>& arguments);
// Whether an argument equals the switch (any letter case); the argument after it goes to `value`.
bool switchArgument(const std::vector<std::string>& arguments, const char* name, std::string* value);

// Writes "ok VERSION\n" to ".kd-probe" in `folder` when the probe's argument equals the running
// version byte for byte; true when it wrote the marker.
bool writeProbeMarker(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                      const std::string& runningVersion);
// The probe's end: the marker when the version matches, then exit code 0 in every case.
[[noreturn]] void finishUpdateProbe(const std::string& runningVersion);

// The command-line words after the program name, as the process was started.
std::vector<std::string> processArguments();
