#pragma once
// Still pictures decoded at full size for the frames that show them: the preview, the export and
// overlay items. A photo of 24 megapixels is 96 MB decoded, so a project of hundreds of photos
// cannot hold them all; the media library keeps only a small poster of each (picture_files.h),
// and this cache keeps the pictures used last within a byte budget, decoding a picture again when
// it comes back after it was dropped. A picture that a caller still holds is never dropped for the
// budget (that would free nothing and decode a second copy at its next use), so a caller that shows
// one picture over many frames holds it that long and no frame decodes it again.
// Safe to use from any thread; a decode runs outside the lock, and a picture being decoded (by
// another caller or ahead of its use) is waited for, never decoded twice.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/frame_buffer.h"

// Room for five photos of 24 megapixels, or a dozen of a phone's 12.
inline constexpr uint64_t kStillPictureBudget = 512ull << 20;

struct StillPictureCounts {
  int64_t decodes = 0;     // pictures decoded since the cache was made
  uint64_t heldBytes = 0;  // pixels of the pictures it holds now
  int32_t held = 0;        // pictures it holds now (decoded or being decoded)
};

class StillPictureCache {
 public:
  explicit StillPictureCache(uint64_t budgetBytes);
  ~StillPictureCache();
  StillPictureCache(const StillPictureCache&) = delete;
  StillPictureCache& operator=(const StillPictureCache&) = delete;

  // The file's picture turned as the file says, opaque (loadImageFile): at full size, or for frames
  // of frameWidth x frameHeight, at the reduced scale that still covers its fit into them (each
  // frame size is a picture of its own here, unless the whole picture is held decoded). Never
  // null: a file that cannot be decoded gives a picture not ok, remembered like a decoded one for
  // the same request, so a frame that cannot show it does not try again every frame; a failed
  // whole picture is never given for a frame size, whose own decode is tried.
  std::shared_ptr<const FrameBuffer> picture(const std::filesystem::path& path, int32_t frameWidth = 0,
                                             int32_t frameHeight = 0);
  // Starts decoding that picture on the cache's own thread unless it is held or being decoded: the
  // next clip's picture while this clip's frames are made.
  void decodeAhead(const std::filesystem::path& path, int32_t frameWidth = 0, int32_t frameHeight = 0);
  // True when that picture is decoded and held (picture() then returns at once).
  bool holds(const std::filesystem::path& path, int32_t frameWidth = 0, int32_t frameHeight = 0) const;
  // Forgets every picture (files may have changed on disk); holders keep theirs.
  void clear();
  StillPictureCounts counts() const;

 private:
  struct Slot {
    std::shared_ptr<const FrameBuffer> picture;  // set when decoded
    bool done = false;
    // A whole picture that failed to decode is no picture for a frame: the frame's own decode,
    // smaller, may still succeed.
    bool decodedAPicture() const { return done && picture && picture->ok; }
  };
  // What the cache calls a picture: the file and the frame size it was decoded for. Looked up by
  // a view of the caller's path, so that a frame's lookup allocates nothing.
  template <typename Text>
  struct Key {
    Text path;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
  };
  using OwnKey = Key<std::string>;
  using KeyView = Key<std::string_view>;
  struct KeyHash {
    using is_transparent = void;
    template <typename Text>
    size_t operator()(const Key<Text>& k) const {
      return std::hash<std::string_view>()(k.path) ^ (std::hash<int64_t>()(int64_t{k.frameWidth} << 32 | uint32_t(k.frameHeight)) * 31);
    }
  };
  struct KeyEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const Key<A>& a, const Key<B>& b) const {
      return a.frameWidth == b.frameWidth && a.frameHeight == b.frameHeight && std::string_view(a.path) == std::string_view(b.path);
    }
  };
  struct Entry {
    OwnKey key;
    std::shared_ptr<Slot> slot;
    uint64_t bytes = 0;
  };
  // With `lock_` held: the entry of the key moved to the front, or a new one whose slot the caller
  // decodes (`fresh`).
  std::shared_ptr<Slot> slotFor(const KeyView& key, bool& fresh);
  // With `lock_` held: for a key with a frame size, the file's whole picture when it is decoded and
  // held (it serves any frame), moved to the front.
  std::shared_ptr<Slot> decodedWhole(const KeyView& key);
  // With `lock_` held: stores what was decoded for the key's slot and wakes its waiters.
  void finish(const KeyView& key, const std::shared_ptr<Slot>& slot, std::shared_ptr<const FrameBuffer> decoded);
  void dropBeyondBudget(const KeyView& keep);
  void decodeAheadLoop();

  const uint64_t budget_;
  mutable std::mutex lock_;
  std::condition_variable decoded_;
  std::list<Entry> recent_;  // most recently used first
  std::unordered_map<OwnKey, std::list<Entry>::iterator, KeyHash, KeyEqual> byPath_;
  uint64_t heldBytes_ = 0;
  int64_t decodes_ = 0;
  // Decodes ahead, one at a time, on a thread started at the first request.
  std::deque<std::pair<OwnKey, std::shared_ptr<Slot>>> ahead_;
  std::condition_variable aheadWanted_;
  std::thread aheadThread_;
  bool stopping_ = false;
};

// The process's cache, with kStillPictureBudget.
StillPictureCache& stillPictures();
