// The launcher's way to root: it runs itself again through pkexec, which asks the user.
#pragma once

#include <string>

// The first argument of the run that pkexec starts. A run that carries it and still is not root
// ends instead of asking again, so a pkexec that grants nothing can never make the launcher loop.
inline constexpr const char* kElevatedRunMark = "--elevated";

// Replaces this process with "pkexec <this program> --elevated INSTALLER SHA256 /AUTO", so pkexec's
// own exit code (126 when the user declined, 127 when it could not authorise) becomes ours, and the
// elevated run's "started" line reaches our standard output. Returns without asking when a user
// other than root could change this program's file or a folder above it (pkexec would give root
// to whatever that user put there), and when pkexec could not be run at all.
void rerunThroughPkexec(const std::string& installer, const std::string& sha256);
