#pragma once
// Still pictures decoded at full size for the frames that show them: the preview, the export and
// overlay items. A photo of 24 megapixels is 96 MB decoded, so a project of hundreds of photos
// cannot hold them all; the media library keeps only a small poster of each (picture_files.h),
// and this cache keeps the pictures used last within a byte budget, decoding a picture again when
// it comes back after it was dropped. A picture that a caller still holds is never dropped for the
// budget (that would free nothing and decode a second copy at its next use), so a caller that shows
// one picture over many frames holds it that long and no frame decodes it again.
// Safe to use from any thread; a decode runs outside the lock.

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/frame_buffer.h"

// Room for five photos of 24 megapixels, or a dozen of a phone's 12.
inline constexpr uint64_t kStillPictureBudget = 512ull << 20;

struct StillPictureCounts {
  int64_t decodes = 0;     // pictures decoded since the cache was made
  uint64_t heldBytes = 0;  // pixels of the pictures it holds now
  int32_t held = 0;        // pictures it holds now
};

class StillPictureCache {
 public:
  explicit StillPictureCache(uint64_t budgetBytes);
  StillPictureCache(const StillPictureCache&) = delete;
  StillPictureCache& operator=(const StillPictureCache&) = delete;

  // The file's picture at full size, turned as the file says, opaque (loadImageFile). Never null:
  // a file that cannot be decoded gives a picture not ok, remembered like a decoded one, so a frame
  // that cannot show it does not try again every frame.
  std::shared_ptr<const FrameBuffer> picture(const std::filesystem::path& path);
  // Forgets every picture (files may have changed on disk); holders keep theirs.
  void clear();
  StillPictureCounts counts() const;

 private:
  struct Entry {
    std::string key;
    std::shared_ptr<const FrameBuffer> picture;
  };
  void dropBeyondBudget();  // with `lock_` held

  const uint64_t budget_;
  mutable std::mutex lock_;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> byPath_;
  uint64_t heldBytes_ = 0;
  int64_t decodes_ = 0;
};

// The process's cache, with kStillPictureBudget.
StillPictureCache& stillPictures();
