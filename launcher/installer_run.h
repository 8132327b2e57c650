// Starting the verified copy of the installer and waiting for it, while the signals that end the
// launcher early wait their turn: whatever ends it, its copy folder must go first.
#pragma once

#include <sys/types.h>

#include <filesystem>

// Holds back SIGTERM, SIGINT and SIGHUP (the ways the launcher is told to end; those it was started
// to ignore stay ignored) and SIGCHLD for this process, so that they wait until the launcher takes
// them: a signal during the copy or the hash ends nothing half done. Called once, before the copy
// is made.
void holdEndingSignals();

// An ending signal that has arrived since holdEndingSignals, taken; 0 when none has.
int takeEndingSignal();

// Starts `program` with the one argument "/AUTO": standard input from /dev/null, its output on our
// standard error (our standard output carries only the contract's "started" line), and the
// signals as a program gets them by default. True once the program runs (the start has replaced
// the child with it); false when it could not.
bool startInstaller(const std::filesystem::path& program, pid_t& pid);

// Waits until the installer ends (its exit code, or 128 + the signal that ended it) or until an
// ending signal arrives: `endedBy` then names it, and the installer is left to run on.
int waitForInstaller(pid_t pid, int& endedBy);

// Ends this process by `signal`, as it would have ended had the signal not been held back.
[[noreturn]] void endBySignal(int signal);
