#include "render/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace render {
namespace {

// Below this many pixel operations a job runs inline: a 480p picture's simple pass is about here.
constexpr int64_t kMinParallelCost = 200'000;
constexpr int32_t kMaxThreads = 16;

class Pool {
 public:
  Pool() {
    unsigned hw = std::thread::hardware_concurrency();
    wanted_ = std::clamp<int32_t>(hw == 0 ? 1 : static_cast<int32_t>(hw), 1, kMaxThreads);
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      ++generation_;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  void setThreads(int32_t n) {
    std::lock_guard<std::mutex> job(jobMutex_);
    wanted_ = std::clamp<int32_t>(n, 1, kMaxThreads);
  }
  int32_t threads() {
    std::lock_guard<std::mutex> job(jobMutex_);
    return wanted_;
  }

  void run(int32_t rows, int64_t costPerRow, RowBody body) {
    if (rows <= 0) return;
    std::unique_lock<std::mutex> job(jobMutex_, std::try_to_lock);
    const int64_t cost = costPerRow * rows;
    if (!job.owns_lock() || wanted_ <= 1 || cost < kMinParallelCost || rows < 2) {
      body(0, rows);
      return;
    }
    startWorkers();
    const int32_t participants = std::min<int32_t>(wanted_, rows);
    // A few bands per thread even out uneven rows (masks, text) without much bookkeeping.
    const int32_t bands = std::min<int32_t>(rows, participants * 4);
    band_ = (rows + bands - 1) / bands;
    rows_ = rows;
    body_ = &body;
    next_.store(0, std::memory_order_relaxed);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      active_ = participants - 1;
      pending_ = participants - 1;
      ++generation_;
    }
    wake_.notify_all();
    work();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pending_ == 0; });
    body_ = nullptr;
  }

 private:
  void startWorkers() {
    const size_t need = static_cast<size_t>(wanted_ - 1);
    if (workers_.size() >= need) return;
    // A new worker must wait for the generation after this one, even when it gets to run only
    // after the job below has been announced; so it is told the current generation, not left to
    // read it itself.
    uint64_t current;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      current = generation_;
    }
    while (workers_.size() < need) {
      workers_.emplace_back([this, current] { loop(current); });
    }
  }

  void work() {
    for (;;) {
      const int32_t first = next_.fetch_add(band_, std::memory_order_relaxed);
      if (first >= rows_) return;
      (*body_)(first, std::min(rows_, first + band_));
    }
  }

  void loop(uint64_t seen) {
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return generation_ != seen; });
        seen = generation_;
        if (quit_) return;
        if (active_ <= 0) continue;  // enough workers took this job already
        --active_;
      }
      work();
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--pending_ == 0) done_.notify_one();
      }
    }
  }

  std::mutex jobMutex_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::vector<std::thread> workers_;
  uint64_t generation_ = 0;
  int32_t active_ = 0;
  int32_t pending_ = 0;
  bool quit_ = false;
  int32_t wanted_ = 1;

  const RowBody* body_ = nullptr;
  int32_t rows_ = 0;
  int32_t band_ = 1;
  std::atomic<int32_t> next_{0};
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

void parallelRows(int32_t rows, int64_t costPerRow, RowBody body) { pool().run(rows, costPerRow, body); }
void setRenderThreads(int32_t threads) { pool().setThreads(threads); }
int32_t renderThreads() { return pool().threads(); }

}  // namespace render
