// Child programs: started with an argument list (never through a shell), in a process group of
// their own, with standard input from /dev/null and, when asked, standard output and standard
// error into one pipe whose read end the caller keeps. Standard library and libc only.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

struct ChildProcess {
  pid_t pid = -1;     // -1 once the process has been reaped
  UniqueFd endFd;     // readable once the process has ended; invalid where the kernel offers none
  UniqueFd output;    // read end of the output pipe; invalid without capture
};

// False (and errno in *err) when the program could not be started. A pipe that cannot be made
// leaves the program running without capture (its output goes to /dev/null).
bool startChild(const std::vector<std::string>& arguments, bool captureOutput, ChildProcess& child,
                int* err = nullptr);
// True once the process has ended (it is then reaped); its exit code in *code, 128 + the signal
// number when a signal ended it.
bool childEnded(ChildProcess& child, int* code);
// Waits up to `milliseconds` for the end.
bool waitChild(ChildProcess& child, unsigned milliseconds, int* code);
// The exit code carried by a waitpid status: 128 + the signal number when a signal ended the
// process, -1 when it did neither.
int exitCodeOf(int status);
// Kills the child's whole process group (SIGKILL).
void killChild(const ChildProcess& child);

}  // namespace platform
