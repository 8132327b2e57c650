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

// Bands are claimed through one 64-bit cursor holding the job's number and the next row. A worker
// that wakes late (the machine is busy) can never claim a band of a job other than the one it read,
// and the caller waits for rows done, not for every worker to check in: a worker that never got
// scheduled delays nothing, because the caller and the others take its bands.
class Pool {
 public:
  Pool() {
    const unsigned hw = std::thread::hardware_concurrency();
    wanted_ = std::clamp<int32_t>(hw == 0 ? 1 : static_cast<int32_t>(hw), 1, kMaxThreads);
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      ++job_;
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
    if (!job.owns_lock() || wanted_ <= 1 || costPerRow * rows < kMinParallelCost || rows < 2) {
      body(0, rows);
      return;
    }
    startWorkers();
    // A few bands per thread even out uneven rows (masks, text) without much bookkeeping.
    const int32_t bands = std::min<int32_t>(rows, wanted_ * 4);
    uint32_t jobId;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      jobId = ++job_;
      body_ = &body;
      rows_ = rows;
      band_ = (rows + bands - 1) / bands;
      done_.store(0, std::memory_order_relaxed);
      cursor_.store(static_cast<uint64_t>(jobId) << 32, std::memory_order_release);
    }
    wake_.notify_all();
    work(jobId, &body, rows, band_);
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return done_.load(std::memory_order_acquire) >= rows; });
  }

 private:
  void startWorkers() {
    const size_t need = static_cast<size_t>(wanted_ - 1);
    while (workers_.size() < need) workers_.emplace_back([this] { loop(); });
  }

  // Claims and runs bands of job jobId until none is left.
  void work(uint32_t jobId, const RowBody* body, int32_t rows, int32_t band) {
    for (;;) {
      uint64_t c = cursor_.load(std::memory_order_acquire);
      uint32_t first;
      do {
        if (static_cast<uint32_t>(c >> 32) != jobId) return;
        first = static_cast<uint32_t>(c & 0xFFFFFFFFu);
        if (first >= static_cast<uint32_t>(rows)) return;
      } while (!cursor_.compare_exchange_weak(c, c + static_cast<uint64_t>(band), std::memory_order_acq_rel));
      const int32_t end = std::min(rows, static_cast<int32_t>(first) + band);
      (*body)(static_cast<int32_t>(first), end);
      // Rows done are counted without the lock, so a busy machine that stops a thread inside the
      // count cannot hold up the others; only the band that completes the job takes the lock, to
      // wake the caller.
      const int32_t count = end - static_cast<int32_t>(first);
      if (done_.fetch_add(count, std::memory_order_acq_rel) + count >= rows) {
        std::lock_guard<std::mutex> lock(mutex_);
        finished_.notify_all();
      }
    }
  }

  void loop() {
    uint32_t seen = 0;
    for (;;) {
      uint32_t jobId;
      const RowBody* body;
      int32_t rows, band;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return job_ != seen; });
        if (quit_) return;
        seen = job_;
        jobId = job_;
        body = body_;
        rows = rows_;
        band = band_;
      }
      work(jobId, body, rows, band);
    }
  }

  std::mutex jobMutex_;  // one job at a time
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  std::vector<std::thread> workers_;
  std::atomic<uint64_t> cursor_{0};
  uint32_t job_ = 0;
  const RowBody* body_ = nullptr;
  int32_t rows_ = 0;
  int32_t band_ = 1;
  std::atomic<int32_t> done_{0};
  bool quit_ = false;
  int32_t wanted_ = 1;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

void parallelRows(int32_t rows, int64_t costPerRow, RowBody body) { pool().run(rows, costPerRow, body); }
void splitRowsOnPool(int32_t rows, int64_t costPerRow, void* context, void (*body)(void*, int32_t, int32_t)) {
  auto bands = [&](int32_t first, int32_t end) { body(context, first, end); };
  forEachRowBand(rows, costPerRow, bands);
}
void setRenderThreads(int32_t threads) { pool().setThreads(threads); }
int32_t renderThreads() { return pool().threads(); }

}  // namespace render
