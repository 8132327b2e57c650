#include "platform/run_queue_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

bool pinToProcessor(int processor) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(processor, &one);
  return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

int64_t threadProcessorNs() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<int64_t>(used.tv_sec) * 1'000'000'000 + used.tv_nsec;
}

// Three spinning threads on one processor take turns: each runs a third of the time and waits for
// the processor the rest, and the kernel's count of that wait (not of the time run) is what the
// thread reads.
TEST(RunQueueWait, CountsTheTimeAThreadWaitedWhileOthersHeldItsProcessor) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int processor = 0;
  while (processor < CPU_SETSIZE && !CPU_ISSET(processor, &allowed)) ++processor;
  ASSERT_LT(processor, CPU_SETSIZE);
  ASSERT_TRUE(pinToProcessor(processor));
  std::atomic<bool> stop{false};
  const auto spin = [&] {
    if (!pinToProcessor(processor)) return;
    while (!stop) {
    }
  };
  std::thread first(spin);
  std::thread second(spin);
  const platform::RunQueueWait wait;
  const int64_t waitedBefore = wait.totalNs();
  const int64_t ranBefore = threadProcessorNs();
  const auto began = std::chrono::steady_clock::now();
  // Spin until the wait shows, for at most half a minute.
  while (wait.totalNs() - waitedBefore < 50'000'000 &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(30)) {
  }
  const int64_t waited = wait.totalNs() - waitedBefore;
  const int64_t ran = threadProcessorNs() - ranBefore;
  stop = true;
  first.join();
  second.join();
  sched_setaffinity(0, sizeof allowed, &allowed);
  EXPECT_GE(waited, 50'000'000);
  EXPECT_GT(waited, ran * 3 / 2) << "waited " << waited / 1'000'000 << " ms, ran " << ran / 1'000'000 << " ms";
}

}  // namespace

// Another thread's wait is read by its id, as a thread that waits for it to end reads it; a thread
// that has ended gives nothing to read.
TEST(RunQueueWait, ReadsAnotherThreadsWaitByItsIdUntilItEnds) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  int processor = 0;
  while (processor < CPU_SETSIZE && !CPU_ISSET(processor, &allowed)) ++processor;
  ASSERT_LT(processor, CPU_SETSIZE);
  std::atomic<bool> stop{false};
  std::atomic<int> measuredId{0};
  const auto spin = [&](bool measured) {
    if (!pinToProcessor(processor)) return;
    if (measured) measuredId = platform::RunQueueWait::currentThreadId();
    while (!stop) {
    }
  };
  std::thread measured(spin, true);
  std::thread other(spin, false);
  while (measuredId == 0) std::this_thread::yield();
  const platform::RunQueueWait wait(measuredId);
  ASSERT_TRUE(wait.valid());
  const int64_t waitedBefore = wait.totalNs();
  const auto began = std::chrono::steady_clock::now();
  while (wait.totalNs() - waitedBefore < 50'000'000 &&
         std::chrono::steady_clock::now() - began < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int64_t waited = wait.totalNs() - waitedBefore;
  stop = true;
  measured.join();
  other.join();
  EXPECT_GE(waited, 50'000'000);
  EXPECT_FALSE(platform::RunQueueWait(measuredId).valid());
}
