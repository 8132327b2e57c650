/*
 * Keeps two kinds of background-decoded picture in one State: a map of small thumbnails and a
 * single larger still. Callers only look up or leave requests under `state.lock`, and the worker
 * loop takes one request at a time, decodes it with the lock released, and locks again to store
 * the result. The generation number read with the request is compared at the store, so a clear
 * made during the decode discards the result. After a store the window gets a message, unless one
 * is already on its way. The decoder is touched by the worker thread alone, which is why it needs
 * no lock.
 */
#include "media/filmstrip_worker.h"

#include "media/worker_lifecycle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/frame_reader.h"
#include "platform/files.h"

namespace filmstrip {

namespace {

// Diagnostic switches, read once per process.
bool oldDecodeMode() {
  // Only the variable's presence counts; its value is not looked at.
  static const bool on = std::getenv("KD_CUT_FILMOLD") != nullptr;
  return on;
}

// Never destroyed: a worker detached after a stop time-out may still log while the process exits.
const std::string& logPath() {
  static const std::string* path = [] {
    const char* v = std::getenv("KD_CUT_FILMLOG");
    std::string p = v != nullptr ? v : "";
    // A path longer than 260 characters becomes the empty string, which writeLogLine takes as
    // logging switched off.
    return new std::string(p.size() <= 260 ? p : std::string());
  }();
  return *path;
}

void notifyWindow(State& state) {
  if (!state.notify) return;
  // The exchange lets one caller through until the flag is cleared again, so a burst of stored
  // thumbnails leads to one message. A post that fails puts the flag back, otherwise no later
  // result could notify the window.
  if (!state.posted.exchange(true)) {
    if (!state.notify(state.notifyMessage)) state.posted = false;
  }
}

void writeLogLine(const State& state, const ThumbKey& key, bool ok, const FrameBuffer& frame,
                  const std::vector<uint8_t>& thumb, int64_t decodeMicros) {
  const std::string& path = logPath();
  if (path.empty()) return;
  int mean = -1;
  if (ok) {
    uint64_t sum = 0;
    // Alpha is left out: the mean is over the 96 * 54 * 3 = 15552 colour bytes, and stays -1 for a
    // failed decode.
    for (size_t i = 0; i < thumb.size(); i += 4) sum += thumb[i] + thumb[i + 1] + thumb[i + 2];
    mean = static_cast<int>(sum / (kThumbWidth * kThumbHeight * 3));
  }
  const auto atMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                          state.startTick)
                        .count();
  char line[128];
  std::snprintf(line, sizeof line, "thumb bucketMs=%d ok=%d w=%d h=%d mean=%d decMs=%d atMs=%d\n",
                static_cast<int>(key.time / 10'000), ok ? 1 : 0, frame.width, frame.height, mean,
                static_cast<int>(decodeMicros / 1000), static_cast<int>(atMs));
  platform::appendToFile(path, line);
}

}  // namespace

// A stored failure reads the same as a missing entry, and `pixels` is then left as it was. On a
// hit the bytes are copied under the lock, because the worker may empty the map at any moment
// afterwards.
bool filmstripCacheGet(State& state, int32_t mediaId, int64_t time, std::vector<uint8_t>& pixels) {
  std::lock_guard<std::mutex> lock(state.lock);
  auto it = state.results.find(ThumbKey{mediaId, time});
  if (it == state.results.end() || !it->second.ok) return false;
  pixels = it->second.pixels;
  return true;
}

void enqueueFilmstripRequest(State& state, int32_t mediaId, int64_t time, const std::filesystem::path& path) {
  const ThumbKey key{mediaId, time};
  std::lock_guard<std::mutex> lock(state.lock);
  // Failed results count as present here, so a frame that could not be decoded is not queued again
  // until the cache is emptied. The pending mark outlives the queue entry and covers the time the
  // worker spends decoding it.
  if (state.results.count(key) != 0 || state.pending.count(key) != 0) return;
  if (state.queue.size() >= kMaxQueue) return;  // dropped unmarked: the next paint asks again
  state.pending[key] = true;
  state.queue.push_back(ThumbRequest{key, path});
}

void clearFilmstripCache(State& state) {
  std::lock_guard<std::mutex> lock(state.lock);
  state.results.clear();
  state.queue.clear();
  state.pending.clear();
  state.stillWanted.reset();
  state.stillKey = ThumbKey{-1, -1};
  state.still.reset();
  // Raised under the same lock as the clearing, so a result is either stored before it and erased
  // here, or compared after it and dropped.
  ++state.generation;
}

// The caller shares ownership, so the picture stays valid after a newer still or a clear replaces
// the stored one.
std::shared_ptr<const FrameBuffer> filmstripStillGet(State& state, int32_t mediaId, int64_t time) {
  std::lock_guard<std::mutex> lock(state.lock);
  if (state.stillKey != ThumbKey{mediaId, time}) return nullptr;
  return state.still;
}

void requestFilmstripStill(State& state, int32_t mediaId, int64_t time, const std::filesystem::path& path) {
  const ThumbKey key{mediaId, time};
  std::lock_guard<std::mutex> lock(state.lock);
  // A still whose decode failed is stored as a non-null frame that is not ok, so it counts as held
  // and is not asked for again while its key stays current.
  if ((state.stillKey == key && state.still) || (state.stillWanted && state.stillWanted->key == key)) return;
  state.stillWanted = ThumbRequest{key, path};
}

FrameBuffer makeStill(const FrameBuffer& frame) {
  FrameBuffer out;
  const int64_t w = frame.width;
  const int64_t h = frame.height;
  if (!frame.ok || w <= 0 || h <= 0 || frame.pixels.size() < static_cast<size_t>(w * h * 4)) return out;
  if (w <= kStillWidth && h <= kStillHeight) return frame;
  // The larger of the two ratios decides, so both sides fit.
  const bool byWidth = w * kStillHeight >= h * kStillWidth;
  // For 1080 x 1920, 1080 * 360 is less than 1920 * 640, so the height decides: 360 high and 1080
  // * 360 / 1920 = 202 wide. The minimum of 1 keeps a very long, thin picture from shrinking to
  // nothing.
  const int64_t ow = byWidth ? kStillWidth : std::max<int64_t>(1, w * kStillHeight / h);
  const int64_t oh = byWidth ? std::max<int64_t>(1, h * kStillWidth / w) : kStillHeight;
  out.width = static_cast<int32_t>(ow);
  out.height = static_cast<int32_t>(oh);
  out.pixels.resize(static_cast<size_t>(ow * oh * 4));
  for (int64_t y = 0; y < oh; ++y) {
    const uint8_t* row = frame.pixels.data() + std::min(h * y / oh, h - 1) * w * 4;
    uint8_t* dst = out.pixels.data() + y * ow * 4;
    for (int64_t x = 0; x < ow; ++x) std::memcpy(dst + x * 4, row + std::min(w * x / ow, w - 1) * 4, 4);
  }
  out.ok = true;
  return out;
}

// Each axis is scaled on its own, so the shape is not kept, unlike in makeStill. From 1920 x 1080
// the last column, 95, samples column 1900 and the last row, 53, samples row 1060. A bad frame
// still yields a buffer of full size.
std::vector<uint8_t> makeFilmThumb(const FrameBuffer& frame) {
  std::vector<uint8_t> out(kThumbBytes, 0);
  const int64_t w = frame.width;
  const int64_t h = frame.height;
  if (!frame.ok || w <= 0 || h <= 0 || frame.pixels.size() < static_cast<size_t>(w * h * 4)) return out;
  for (int64_t y = 0; y < kThumbHeight; ++y) {
    const int64_t sy = std::min(h * y / kThumbHeight, h - 1);
    const uint8_t* row = frame.pixels.data() + sy * w * 4;
    uint8_t* dst = out.data() + y * kThumbWidth * 4;
    for (int64_t x = 0; x < kThumbWidth; ++x) {
      const int64_t sx = std::min(w * x / kThumbWidth, w - 1);
      std::memcpy(dst + x * 4, row + sx * 4, 3);
      dst[x * 4 + 3] = 255;
    }
  }
  return out;
}

size_t chooseFilmstripRequest(const std::deque<ThumbRequest>& queue, int32_t openMediaId, int64_t lastServed) {
  size_t best = 0;
  for (size_t m = 1; m < queue.size(); ++m) {
    const ThumbKey& b = queue[best].key;
    const ThumbKey& k = queue[m].key;
    const bool takesOpen = k.mediaId == openMediaId && b.mediaId != openMediaId;
    // Once a request of the open file is the best, one of another file cannot replace it. With 50
    // served last and times 20, 90, 60 queued for the open file, 90 beats 20 for lying ahead and
    // 60 beats 90 for being nearer. If nothing lies ahead, the earliest queued one stays.
    const bool nearerForward = k.mediaId == b.mediaId && k.time > lastServed && (b.time <= lastServed || k.time < b.time);
    if (takesOpen || nearerForward) best = m;
  }
  return best;
}

void runWorker(std::shared_ptr<State> state) {
  FrameReaderHandle reader = newFrameReader();
  int32_t openId = -1;
  std::filesystem::path openPath;
  int64_t lastServed = -1;
  const bool lowLatency = std::getenv("KD_CUT_FILMOLDLAT") == nullptr;

  while (!state->stop) {
    ThumbRequest request;
    uint64_t generation = 0;
    bool isStill = false;
    {
      std::unique_lock<std::mutex> lock(state->lock);
      if (state->stillWanted) {
        request = std::move(*state->stillWanted);
        state->stillWanted.reset();
        isStill = true;
      } else if (state->queue.empty()) {
        // The lock must be free during the sleep, or callers would block for it. The short sleep
        // also bounds how long an idle worker takes to see `stop`.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        continue;
      } else {
        const size_t pick = chooseFilmstripRequest(state->queue, openId, lastServed);
        request = std::move(state->queue[pick]);
        state->queue.erase(state->queue.begin() + static_cast<std::ptrdiff_t>(pick));
      }
      // Read under the same lock that took the request, so any later clear shows as a different
      // number.
      generation = state->generation;
    }
    if (state->stop) break;

    // The path is compared too, because after a clear the same media index can name another file.
    if (request.key.mediaId != openId || request.path != openPath) {
      if (!openFrameReader(reader, request.path, lowLatency)) {
        // The failed open closed the reader: forget the file it held, so the next request for it
        // opens it again instead of reading a closed reader and caching a failed thumbnail.
        openId = -1;
        openPath.clear();
        // No entry: the painter asks again later and the open is tried again then.
        std::lock_guard<std::mutex> lock(state->lock);
        // After a clear, the mark under this key may belong to a newer request, so it is erased
        // only within the same generation. Stills have no pending mark.
        if (state->generation == generation && !isStill) state->pending.erase(request.key);
        continue;
      }
      openId = request.key.mediaId;
      openPath = request.path;
    }

    if (isStill) {
      auto still = std::make_shared<const FrameBuffer>(makeStill(readFrameNear(reader, request.key.time)));
      bool stored = false;
      {
        std::lock_guard<std::mutex> lock(state->lock);
        if (state->generation == generation) {
          state->stillKey = request.key;
          state->still = std::move(still);
          state->stillArrived = true;
          stored = true;
        }
      }
      if (stored) notifyWindow(*state);
      continue;
    }

    const auto begin = std::chrono::steady_clock::now();
    FrameBuffer frame = oldDecodeMode() ? scrubReadFrame(reader, request.key.time, 0, nullptr, true)
                                        : readFrameNear(reader, request.key.time);
    const int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
    state->decodeMicros += micros;
    ++state->decN;
    if (!frame.ok) ++state->decFail;

    ThumbResult result;
    result.pixels = makeFilmThumb(frame);
    result.ok = frame.ok;
    // Must come before the store, which moves `result` away; it also keeps the file write outside
    // the lock.
    writeLogLine(*state, request.key, result.ok, frame, result.pixels, micros);

    bool stored = false;
    {
      std::lock_guard<std::mutex> lock(state->lock);
      if (state->generation == generation) {
        // A full cache holds 1200 * 20736 bytes, about 25 MB, and is dropped whole rather than
        // entry by entry.
        if (state->results.size() >= kMaxResults) state->results.clear();
        state->results[request.key] = std::move(result);
        // Done under the same lock as the store, so the key is never absent from both maps, which
        // would let it be queued twice.
        state->pending.erase(request.key);
        stored = true;
      }
    }
    if (stored) notifyWindow(*state);
    lastServed = request.key.time;
  }
  deleteFrameReader(reader);
  mediaworker::markExited(*state);
}

std::thread startFilmstripWorker(const std::shared_ptr<State>& state) {
  // Has to precede the thread's creation: the worker tests `stop` first, and a flag left from an
  // earlier run would end it at once.
  mediaworker::prepareStart(*state);
  return std::thread(runWorker, state);
}

void signalFilmstripStop(State& state, std::thread& thread) { mediaworker::signalStop(state, thread); }

void stopFilmstripWorker(std::shared_ptr<State>& state, std::thread& thread) {
  if (state) signalFilmstripStop(*state, thread);
  state.reset();
}

}  // namespace filmstrip
