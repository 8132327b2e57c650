#pragma once
// How long a thread has waited for a processor: the time it was ready to run while the processors
// ran other work, from the kernel's scheduler statistics of the thread. A stretch of a thread's
// work timed by the clock, less this wait, is what the thread itself spent on it (running, or
// blocked in its calls): a busy machine's share is left out.

#include <cstdint>

#include "platform/files.h"

namespace platform {

// Made on the thread it measures, or given another thread of this process by its id.
class RunQueueWait {
 public:
  RunQueueWait();
  explicit RunQueueWait(int threadId);
  // Whether the thread's statistics could be opened (not when it has ended).
  bool valid() const { return stats_.valid(); }
  // The calling thread's id, for the constructor above.
  static int currentThreadId();
  // The thread's wait for a processor since it began, in ns; 0 when the kernel keeps no such
  // statistics (nothing is left out then).
  int64_t totalNs() const;

 private:
  UniqueFd stats_;
};

}  // namespace platform
