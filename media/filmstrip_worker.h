#pragma once
// Timeline thumbnails decoded in the background. The painter asks the cache for a (media index,
// time) pair and queues what is missing; one long-lived worker decodes the queued frames with a
// frame reader of its own, scales them to 96 x 54, stores them and tells the window to repaint.
// The window clears `posted` when it handles the message, so at most one notice is on its way.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/frame_buffer.h"

namespace filmstrip {

inline constexpr int32_t kThumbWidth = 96;
inline constexpr int32_t kThumbHeight = 54;
inline constexpr size_t kThumbBytes = kThumbWidth * kThumbHeight * 4;  // 20736
inline constexpr size_t kMaxResults = 1200;  // the cache is emptied when it reaches this size
inline constexpr size_t kMaxQueue = 256;

struct ThumbKey {
  int32_t mediaId = 0;
  int64_t time = 0;  // 100 ns in the media
  auto operator<=>(const ThumbKey&) const = default;
};

struct ThumbResult {
  std::vector<uint8_t> pixels;  // kThumbBytes of B, G, R, A; all zero when the decode failed
  bool ok = false;
};

struct ThumbRequest {
  ThumbKey key;
  std::filesystem::path path;
};

// Besides the thumbnails, one larger picture: a medium's frame nearest a time, fitted within
// kStillWidth x kStillHeight with its shape kept, for pictures the preview does not hold (the
// Filters tiles of a clip away from the playhead). A request replaces one not yet served, and the
// worker serves it before any thumbnail.
inline constexpr int32_t kStillWidth = 640;
inline constexpr int32_t kStillHeight = 360;

struct State {
  std::mutex lock;  // guards results, pending, queue, generation, the still's fields and `exited`
  std::map<ThumbKey, ThumbResult> results;
  std::map<ThumbKey, bool> pending;
  std::deque<ThumbRequest> queue;
  // Incremented by every clear: a result decoded for an older generation is dropped, so reused
  // media indexes never receive a picture of the file they named before.
  uint64_t generation = 0;
  std::optional<ThumbRequest> stillWanted;
  ThumbKey stillKey{-1, -1};
  std::shared_ptr<const FrameBuffer> still;  // not ok when the decode failed
  std::atomic<bool> stillArrived{false};     // set with each stored still, taken by the window
  std::atomic<bool> stop{false};
  std::atomic<bool> posted{false};
  std::atomic<int64_t> decodeMicros{0};
  std::atomic<int32_t> decN{0};
  std::atomic<int32_t> decFail{0};
  // Posts `notifyMessage` to the window from the worker thread; true when it was posted. Set by
  // the window before the thread starts.
  std::function<bool(uint32_t)> notify;
  uint32_t notifyMessage = 0;
  std::chrono::steady_clock::time_point startTick = std::chrono::steady_clock::now();

  std::condition_variable exitedSignal;  // lets a stop wait for the worker with a time limit
  bool exited = true;
};

bool filmstripCacheGet(State& state, int32_t mediaId, int64_t time, std::vector<uint8_t>& pixels);
void enqueueFilmstripRequest(State& state, int32_t mediaId, int64_t time, const std::filesystem::path& path);
void clearFilmstripCache(State& state);

// The still decoded for the key, or null while none is (a failed decode gives a frame not ok).
std::shared_ptr<const FrameBuffer> filmstripStillGet(State& state, int32_t mediaId, int64_t time);
// Asks for the still of the key unless it is stored or already asked for.
void requestFilmstripStill(State& state, int32_t mediaId, int64_t time, const std::filesystem::path& path);

// The frame fitted within kStillWidth x kStillHeight by nearest sample, its shape kept; a smaller
// frame is kept whole. Not ok for a frame that is not ok.
FrameBuffer makeStill(const FrameBuffer& frame);

// 96 x 54 by nearest sample, alpha 255; all zero for a frame that is not ok.
std::vector<uint8_t> makeFilmThumb(const FrameBuffer& frame);

// Index of the request the worker serves next: requests of the open file first, and within one
// file the nearest time after the last served one. `queue` must not be empty.
size_t chooseFilmstripRequest(const std::deque<ThumbRequest>& queue, int32_t openMediaId, int64_t lastServed);

void runWorker(std::shared_ptr<State> state);

// Clears `stop` and starts the worker on its own thread.
std::thread startFilmstripWorker(const std::shared_ptr<State>& state);
// Sets `stop`, waits up to 3 s, then joins the thread (or detaches it when it has not ended; its
// own reference keeps the state alive). The thread object is left empty either way.
void signalFilmstripStop(State& state, std::thread& thread);
// signalFilmstripStop, then releases the handle's pointer.
void stopFilmstripWorker(std::shared_ptr<State>& state, std::thread& thread);

}  // namespace filmstrip
