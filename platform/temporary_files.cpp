#include "platform/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

// A fixed table, so the signal handler reads it without allocating or locking.
enum SlotState : int { kFree = 0, kFilling = 1, kCreating = 2, kNoted = 3 };
struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};
};
constexpr int kSlots = 16;
Slot slots[kSlots];
std::atomic<int> endingSignal{0};  // the signal ending the program, once a handler has begun to

// Blocks the requests to end on this thread for a scope, so that no handler runs here while a file
// is between its creation and its note.
struct EndRequestsHeld {
  sigset_t previous;
  EndRequestsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
  }
  ~EndRequestsHeld() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

Slot* claimSlot(const std::string& path) {
  if (path.size() >= PATH_MAX) return nullptr;
  for (Slot& slot : slots) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      return &slot;
    }
  }
  return nullptr;
}

}  // namespace

int createTemporaryFile(const std::filesystem::path& path, int flags, mode_t mode) {
  const EndRequestsHeld held;
  Slot* slot = claimSlot(path.native());
  if (slot != nullptr) slot->state.store(kCreating);
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
  const int err = errno;
  if (slot != nullptr) slot->state.store(fd >= 0 ? kNoted : kFree);
  // A handler that found this file still being created left the end to this thread.
  if (const int signal = endingSignal.load(); signal != 0) {
    if (fd >= 0) ::unlink(path.c_str());
    endBySignal(signal);  // delivered as the held signals are let through
  }
  errno = err;
  return fd;
}

void forgetTemporaryFile(const std::filesystem::path& path) {
  for (Slot& slot : slots) {
    if (slot.state.load() != kNoted || path.native() != slot.path) continue;
    int expected = kNoted;
    if (slot.state.compare_exchange_strong(expected, kFilling)) {
      slot.path[0] = '\0';
      slot.state.store(kFree);
    }
  }
}

bool removeTemporaryFilesForEnd(int signal) {
  endingSignal.store(signal);
  bool creating = false;
  for (Slot& slot : slots) {
    const int state = slot.state.load();
    if (state == kNoted) ::unlink(slot.path);
    creating = creating || state == kCreating;
  }
  return !creating;
}

void endBySignal(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

}  // namespace platform
