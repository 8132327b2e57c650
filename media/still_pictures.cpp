#include "media/still_pictures.h"

#include <utility>

#include "media/picture_files.h"

StillPictureCache::StillPictureCache(uint64_t budgetBytes) : budget_(budgetBytes) {}

std::shared_ptr<const FrameBuffer> StillPictureCache::picture(const std::filesystem::path& path) {
  const std::string& key = path.native();
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (const auto found = byPath_.find(key); found != byPath_.end()) {
      recent_.splice(recent_.begin(), recent_, found->second);
      return found->second->picture;
    }
  }
  auto decoded = std::make_shared<FrameBuffer>();
  if (!loadImageFile(path, *decoded)) *decoded = FrameBuffer();
  std::lock_guard<std::mutex> hold(lock_);
  ++decodes_;
  // Another thread may have decoded the same file meanwhile: one copy is kept.
  if (const auto found = byPath_.find(key); found != byPath_.end()) return found->second->picture;
  recent_.push_front(Entry{key, std::move(decoded)});
  byPath_.emplace(key, recent_.begin());
  heldBytes_ += recent_.front().picture->pixels.size();
  dropBeyondBudget();
  return recent_.front().picture;
}

void StillPictureCache::dropBeyondBudget() {
  // The newest entry stays whatever its size: the caller is about to show it.
  auto it = recent_.end();
  while (heldBytes_ > budget_ && it != recent_.begin() && std::prev(it) != recent_.begin()) {
    --it;
    if (it->picture.use_count() > 1) continue;  // still shown somewhere
    heldBytes_ -= it->picture->pixels.size();
    byPath_.erase(it->key);
    it = recent_.erase(it);
  }
}

void StillPictureCache::clear() {
  std::lock_guard<std::mutex> hold(lock_);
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
