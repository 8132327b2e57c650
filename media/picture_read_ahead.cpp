/*
 * Worker threads claim slots in list order under the lock, read each file outside it and publish
 * the result under it again. take() finds the slot of a path, reads the file itself when no worker
 * has claimed it, and otherwise waits for the worker. The slot list keeps its size once the
 * constructor has filled it, so references into it stay valid while the lock is released.
 */
#include "media/picture_read_ahead.h"

#include <algorithm>
#include <utility>

PictureReadAhead::PictureReadAhead(std::vector<std::filesystem::path> paths) {
  slots_.resize(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) slots_[i].path = std::move(paths[i]);
  // hardware_concurrency() may return 0 when the count is unknown. With 3 files on 8 cores, 3
  // threads start.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t count = std::min(cores, slots_.size());
  for (size_t i = 0; i < count; ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (...) {
      break;  // fewer threads; with none, take() reads on the caller's thread
    }
  }
}

PictureReadAhead::~PictureReadAhead() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  for (std::thread& t : threads_) t.join();
}

void PictureReadAhead::work() {
  while (true) {
    size_t i = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      while (next_ < slots_.size() && slots_[next_].started) ++next_;
      if (stopping_ || next_ >= slots_.size()) return;
      i = next_++;
      slots_[i].started = true;
    }
    LibraryPicture read = readLibraryPicture(slots_[i].path);
    {
      std::lock_guard<std::mutex> hold(lock_);
      slots_[i].read = std::move(read);
      slots_[i].done = true;
    }
    readOne_.notify_all();
  }
}

bool PictureReadAhead::take(const std::filesystem::path& path, LibraryPicture& out) {
  std::unique_lock<std::mutex> hold(lock_);
  for (size_t i = 0; i < slots_.size(); ++i) {
    Slot& slot = slots_[i];
    // A path listed twice has two slots, and each take() uses up one.
    if (slot.taken || slot.path.native() != path.native()) continue;
    slot.taken = true;
    if (!slot.started) {
      // Not started (no thread could be made, or the workers are behind): read it here.
      slot.started = true;
      hold.unlock();
      out = readLibraryPicture(slot.path);
      return true;
    }
    readOne_.wait(hold, [&] { return slot.done; });
    out = std::move(slot.read);
    slot.read = LibraryPicture();
    return true;
  }
  return false;
}
