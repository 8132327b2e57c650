/*
 * Keeps one list of fsync calls behind one mutex: the replacement fsync appends an entry before it
 * syncs, and readers get a copy.
 */
#include "tests/support/fsync_log.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace fsynclog {
namespace {

// Allocated once and not deleted, so an fsync during static destruction still finds a live mutex.
std::mutex& lock() {
  static std::mutex* m = new std::mutex;
  return *m;
}

std::vector<Call>& log() {
  static std::vector<Call>* calls = new std::vector<Call>;
  return *calls;
}

}  // namespace

std::vector<Call> calls() {
  std::lock_guard<std::mutex> guard(lock());
  return log();
}

void clear() {
  std::lock_guard<std::mutex> guard(lock());
  log().clear();
}

}  // namespace fsynclog

extern "C" int fsync(int fd) {
  char name[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  // readlink adds no terminator, so the path is built from length.
  const ssize_t length = ::readlink(link.c_str(), name, sizeof name - 1);
  struct stat st {};
  const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
  {
    std::lock_guard<std::mutex> guard(fsynclog::lock());
    fsynclog::log().push_back({length > 0 ? std::filesystem::path(std::string(name, static_cast<size_t>(length)))
                                          : std::filesystem::path(),
                               folder});
  }
  // The direct system call avoids recursing into this definition, and runs after the lock is
  // released.
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
