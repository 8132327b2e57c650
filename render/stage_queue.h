#pragma once
// StageQueue: hands slot numbers from one pipeline stage to the next. The export keeps a fixed
// set of frame slots; a slot is always in exactly one queue or held by one stage, so a queue never
// holds more than kMaxSlots numbers and never allocates.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace render {

class StageQueue {
 public:
  static constexpr int32_t kMaxSlots = 8;

  // Never waits: the ring holds every slot there is.
  void push(int32_t slot) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ring_[static_cast<size_t>((head_ + count_) % kMaxSlots)] = slot;
      ++count_;
    }
    ready_.notify_one();
  }
  // Waits for a slot; false once the queue is closed and empty.
  bool pop(int32_t& slot) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return count_ > 0 || closed_; });
    if (count_ == 0) return false;
    slot = ring_[static_cast<size_t>(head_)];
    head_ = (head_ + 1) % kMaxSlots;
    --count_;
    return true;
  }
  // No more slots will come: pop returns what is left, then false.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::array<int32_t, kMaxSlots> ring_{};
  int32_t head_ = 0;
  int32_t count_ = 0;
  bool closed_ = false;
};

}  // namespace render
