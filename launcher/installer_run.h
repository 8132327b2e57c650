// Starting the verified copy of the installer and waiting for it.
#pragma once

#include <sys/types.h>

#include <filesystem>

// Starts `program` with the one argument "/AUTO": standard input from /dev/null, and its output on
// our standard error, because our standard output carries only the contract's "started" line.
// True once the program runs (the start has replaced the child with it); false when it could not.
bool startInstaller(const std::filesystem::path& program, pid_t& pid);

// Waits for the installer to end; its exit code, or 128 + the signal that ended it.
int waitForInstaller(pid_t pid);
