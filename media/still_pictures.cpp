/*
 * A cache keyed by path and frame size, made of a list in order of use and a map into that list. A
 * request finds or creates an entry under the lock, decodes with the lock released, then stores
 * the result through finish(), which also wakes waiters and trims to the budget. Requests made
 * ahead wait in a queue for one background thread, and picture() takes a request out of that queue
 * when it needs it sooner. Slots are shared pointers, so a decode and its waiters can finish after
 * their entry has been forgotten.
 */
#include "media/still_pictures.h"

#include <algorithm>
#include <string>
#include <utility>

#include "media/picture_files.h"

namespace {

std::shared_ptr<const FrameBuffer> decodeWanted(const std::filesystem::path& path, int32_t frameWidth,
                                                int32_t frameHeight) {
  auto decoded = std::make_shared<FrameBuffer>();
  // A failed decode is replaced by a default frame, so nothing half-written is kept.
  if (!loadImageFile(path, *decoded, nullptr, frameWidth, frameHeight)) *decoded = FrameBuffer();
  return decoded;
}

}  // namespace

StillPictureCache::StillPictureCache(uint64_t budgetBytes) : budget_(budgetBytes) {}

StillPictureCache::~StillPictureCache() {
  {
    // Set under the lock, so the loop cannot miss the flag between testing its condition and going
    // to sleep.
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  aheadWanted_.notify_all();
  if (aheadThread_.joinable()) aheadThread_.join();
}

std::shared_ptr<StillPictureCache::Slot> StillPictureCache::slotFor(const KeyView& key, bool& fresh) {
  if (const auto found = byPath_.find(key); found != byPath_.end()) {
    // splice relinks the node without copying it, so the iterators stored in byPath_ stay valid.
    recent_.splice(recent_.begin(), recent_, found->second);
    fresh = false;
    return found->second->slot;
  }
  OwnKey own{std::string(key.path), key.frameWidth, key.frameHeight};
  // The entry counts 0 bytes until finish() knows the size of its pixels.
  recent_.push_front(Entry{own, std::make_shared<Slot>(), 0});
  byPath_.emplace(std::move(own), recent_.begin());
  fresh = true;
  return recent_.front().slot;
}

std::shared_ptr<StillPictureCache::Slot> StillPictureCache::decodedWhole(const KeyView& key) {
  // A size of 0 x 0 already asks for the whole picture, which slotFor() looks up itself.
  if (key.frameWidth == 0 && key.frameHeight == 0) return nullptr;
  const auto found = byPath_.find(KeyView{key.path, 0, 0});
  if (found == byPath_.end() || !found->second->slot->decodedAPicture()) return nullptr;
  recent_.splice(recent_.begin(), recent_, found->second);
  return found->second->slot;
}

std::shared_ptr<const FrameBuffer> StillPictureCache::picture(const std::filesystem::path& path, int32_t frameWidth,
                                                              int32_t frameHeight) {
  const KeyView key{path.native(), frameWidth, frameHeight};
  std::unique_lock<std::mutex> hold(lock_);
  if (const std::shared_ptr<Slot> whole = decodedWhole(key)) return whole->picture;
  bool fresh = false;
  const std::shared_ptr<Slot> slot = slotFor(key, fresh);
  if (!fresh) {
    // Asked ahead but not started: decoded here rather than waited for behind others.
    const auto queued = std::find_if(ahead_.begin(), ahead_.end(), [&](const auto& a) { return a.second == slot; });
    if (queued == ahead_.end()) {
      decoded_.wait(hold, [&] { return slot->done; });
      return slot->picture;
    }
    // Once out of the queue, the slot belongs to this caller alone, and the background thread
    // cannot decode it too.
    ahead_.erase(queued);
  }
  hold.unlock();
  std::shared_ptr<const FrameBuffer> decoded = decodeWanted(path, frameWidth, frameHeight);
  hold.lock();
  finish(key, slot, std::move(decoded));
  return slot->picture;
}

void StillPictureCache::decodeAhead(const std::filesystem::path& path, int32_t frameWidth, int32_t frameHeight) {
  const KeyView key{path.native(), frameWidth, frameHeight};
  std::lock_guard<std::mutex> hold(lock_);
  if (stopping_ || byPath_.find(key) != byPath_.end() || decodedWhole(key)) return;
  bool fresh = false;
  std::shared_ptr<Slot> slot = slotFor(key, fresh);
  ahead_.emplace_back(OwnKey{path.native(), frameWidth, frameHeight}, std::move(slot));
  if (!aheadThread_.joinable()) {
    try {
      aheadThread_ = std::thread([this] { decodeAheadLoop(); });
    } catch (...) {
      // No thread: the picture is decoded by its first use, which finds no slot waiting.
      byPath_.erase(byPath_.find(key));
      recent_.pop_front();
      ahead_.clear();
      return;
    }
  }
  aheadWanted_.notify_one();
}

void StillPictureCache::decodeAheadLoop() {
  std::unique_lock<std::mutex> hold(lock_);
  while (true) {
    aheadWanted_.wait(hold, [&] { return stopping_ || !ahead_.empty(); });
    if (stopping_) break;
    // Key and slot are moved out of the queue, because the decode runs unlocked while other
    // callers change it.
    auto [wanted, slot] = std::move(ahead_.front());
    ahead_.pop_front();
    hold.unlock();
    std::shared_ptr<const FrameBuffer> decoded = decodeWanted(wanted.path, wanted.frameWidth, wanted.frameHeight);
    hold.lock();
    finish(KeyView{wanted.path, wanted.frameWidth, wanted.frameHeight}, slot, std::move(decoded));
  }
  // Slots never decoded wake their waiters with a picture not ok.
  for (auto& [wanted, slot] : ahead_)
    finish(KeyView{wanted.path, wanted.frameWidth, wanted.frameHeight}, slot, std::make_shared<FrameBuffer>());
  ahead_.clear();
}

void StillPictureCache::finish(const KeyView& key, const std::shared_ptr<Slot>& slot,
                               std::shared_ptr<const FrameBuffer> decoded) {
  ++decodes_;
  // The picture is set before done, and both under the lock, so a waiter that sees done finds a
  // picture that is not null.
  slot->picture = std::move(decoded);
  slot->done = true;
  // A clear meanwhile forgot the entry: the picture goes to its waiters only.
  if (const auto found = byPath_.find(key); found != byPath_.end() && found->second->slot == slot) {
    found->second->bytes = slot->picture->pixels.size();
    heldBytes_ += found->second->bytes;
    dropBeyondBudget(key);
  }
  decoded_.notify_all();
}

void StillPictureCache::dropBeyondBudget(const KeyView& keep) {
  // The newest entry and the one just decoded stay whatever their size: they are about to be shown.
  auto it = recent_.end();
  // Walks from the least recently used entry and stops before the newest. With the 512 MiB budget
  // (536,870,912 bytes), six pictures of 96,000,000 bytes make 576,000,000; dropping the oldest
  // one nobody holds leaves 480,000,000 and ends the loop.
  while (heldBytes_ > budget_ && it != recent_.begin() && std::prev(it) != recent_.begin()) {
    --it;
    const Slot& slot = *it->slot;
    // Copies of the pointer are taken from a slot under the lock, so a count of 1 cannot rise
    // while this runs.
    if (!slot.done || KeyEqual()(it->key, keep) || slot.picture.use_count() > 1) continue;  // being decoded, or shown
    heldBytes_ -= it->bytes;
    byPath_.erase(it->key);
    it = recent_.erase(it);
  }
}

bool StillPictureCache::holds(const std::filesystem::path& path, int32_t frameWidth, int32_t frameHeight) const {
  const KeyView key{path.native(), frameWidth, frameHeight};
  std::lock_guard<std::mutex> hold(lock_);
  const auto found = byPath_.find(key);
  // A failed decode counts as held for its own key, since picture() would return that result
  // without trying again.
  if (found != byPath_.end() && found->second->slot->done) return true;
  if (key.frameWidth == 0 && key.frameHeight == 0) return false;
  const auto whole = byPath_.find(KeyView{key.path, 0, 0});
  return whole != byPath_.end() && whole->second->slot->decodedAPicture();
}

void StillPictureCache::clear() {
  std::lock_guard<std::mutex> hold(lock_);
  // Requests in the queue and decodes under way keep their slots. finish() then finds no entry
  // with the same slot and adds nothing to heldBytes_, even when the key has been requested anew
  // since.
  recent_.clear();
  byPath_.clear();
  heldBytes_ = 0;
}

StillPictureCounts StillPictureCache::counts() const {
  std::lock_guard<std::mutex> hold(lock_);
  return StillPictureCounts{decodes_, heldBytes_, static_cast<int32_t>(recent_.size())};
}

StillPictureCache& stillPictures() {
  // Never destroyed: the export worker may still hold the cache while the process exits.
  static auto* cache = new StillPictureCache(kStillPictureBudget);
  return *cache;
}
