// Files the program writes under a name of its own and then renames or removes (a temporary
// export). Should a signal end the program at once (the second request to end, see
// TerminationWatch), every such file still noted here is removed first, so no hidden half-written
// file outlives the program. A file is noted from the moment it is created until its owner has
// renamed, removed or deliberately kept it.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace platform {

// Creates `path` exclusively (O_CREAT | O_EXCL | O_NOFOLLOW, with `flags` added) and notes it: the
// descriptor, or -1 with errno set (EEXIST: a file of that name was there, and is not noted).
// A file created while a signal is ending the program is removed and the program ends.
int createTemporaryFile(const std::filesystem::path& path, int flags, mode_t mode);

// The owner has renamed, removed or kept the file: an abrupt end leaves the name alone.
void forgetTemporaryFile(const std::filesystem::path& path);

// Forgets the file when the scope that finishes with it ends.
class TemporaryFileScope {
 public:
  explicit TemporaryFileScope(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryFileScope() { forgetTemporaryFile(path_); }
  TemporaryFileScope(const TemporaryFileScope&) = delete;
  TemporaryFileScope& operator=(const TemporaryFileScope&) = delete;

 private:
  std::filesystem::path path_;
};

// For a signal handler about to end the program by `signal` (async-signal-safe): removes every
// noted file. False when a file is being created on another thread at that moment: its creator then
// removes it and ends the program by `signal` itself.
bool removeTemporaryFilesForEnd(int signal);

// Ends the program by `signal` with its default action, once the signal is no longer blocked in
// this thread (async-signal-safe).
void endBySignal(int signal);

}  // namespace platform
