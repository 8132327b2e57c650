#include "platform/run_queue_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

// The file names the thread that opens it; reading it again gives that thread's figures anew.
RunQueueWait::RunQueueWait() : stats_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

RunQueueWait::RunQueueWait(int threadId) {
  if (threadId <= 0) return;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", threadId);
  stats_ = UniqueFd(::open(path, O_RDONLY | O_CLOEXEC));
}

int RunQueueWait::currentThreadId() { return static_cast<int>(::gettid()); }

int64_t RunQueueWait::totalNs() const {
  if (!stats_.valid()) return 0;
  char text[96];
  const ssize_t length = ::pread(stats_.fd, text, sizeof text - 1, 0);
  if (length <= 0) return 0;
  text[length] = '\0';
  // "<ns on a processor> <ns waiting for one> <time slices>"
  char* end = nullptr;
  std::strtoll(text, &end, 10);
  if (end == text) return 0;
  const char* wait = end;
  const long long waited = std::strtoll(wait, &end, 10);
  return end == wait ? 0 : waited;
}

}  // namespace platform
