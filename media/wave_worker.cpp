/*
 * Turns the audio of media files into waveform peaks, one byte per 100 ms, on a background thread,
 * and caches them by media id. A lookup that misses queues a request; the worker takes it, decodes
 * without holding the lock, and publishes growing partial peaks before the final ones. The state's
 * lock guards the cache, the queue and the in-flight marks. A generation number, raised on each
 * clear, lets the worker discard results of a decode that began before it.
 */
#include "media/wave_worker.h"

#include "media/worker_lifecycle.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/pcm_reader.h"

namespace wave {

namespace {

using Clock = std::chrono::steady_clock;

int32_t msSince(Clock::time_point begin) {
  return static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
}

// Decided on the first decode of the process and kept.
int32_t decodeRate() {
  // Unset, empty or starting with '0' gives 8000; anything else, such as "1", gives 48000.
  static const int32_t rate = [] {
    const char* v = std::getenv("KD_CUT_OLDWAVE");
    return (v != nullptr && v[0] != '\0' && v[0] != '0') ? 48000 : 8000;
  }();
  return rate;
}

// Growing fills with zeros, so bins jumped over by a gap read as silence. A second store to the
// same bin replaces the first, which lets an open bin be published early and corrected later.
void storePeak(std::vector<uint8_t>& peaks, int64_t bin, int32_t value) {
  if (bin < 0) return;
  if (peaks.size() <= static_cast<size_t>(bin)) peaks.resize(static_cast<size_t>(bin) + 1, 0);
  peaks[static_cast<size_t>(bin)] = static_cast<uint8_t>(std::min(value, 255));
}

// Coalesces messages: while posted is set, further calls send nothing. A failed send clears it so
// that the next call tries again.
void notifyWindow(State& state) {
  if (!state.notify) return;
  if (!state.posted.exchange(true)) {
    if (!state.notify(state.notifyMessage)) state.posted = false;
  }
}

// Plain division rounds toward zero, which would put a time just before 0 at frame 0; here -1 / 10
// gives -1.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace

std::shared_ptr<State> makeWaveCacheState() { return std::make_shared<State>(); }

bool getOrQueueWavePeaks(State& state, int32_t mediaId, const std::filesystem::path& path, std::vector<uint8_t>& peaks) {
  std::lock_guard<std::mutex> lock(state.lock);
  auto it = state.peaks.find(mediaId);
  if (it != state.peaks.end()) {
    // An empty entry marks a decode that gave nothing; returning here keeps the file from being
    // queued again until the cache is cleared.
    if (it->second.empty()) return false;
    peaks = it->second;
    return true;
  }
  // An id stays in flight from queueing until its decode ends, so repeated calls add one request.
  // A full queue records nothing, so a later call can still queue it.
  if (state.inFlight.count(mediaId) != 0 || state.queue.size() >= kMaxQueue) return false;
  state.inFlight[mediaId] = true;
  state.queue.push_back(WaveRequest{mediaId, path});
  return false;
}

// True just for an id whose file could not be opened; cached peaks do not count.
bool waveCacheHas(State& state, int32_t mediaId) {
  std::lock_guard<std::mutex> lock(state.lock);
  return state.failed.count(mediaId) != 0;
}

void clearWaveCache(State& state) {
  std::lock_guard<std::mutex> lock(state.lock);
  state.peaks.clear();
  state.queue.clear();
  state.inFlight.clear();
  state.failed.clear();
  // A running decode still holds the old number, so its later results no longer match and are
  // dropped.
  ++state.generation;
}

void decodeWavePeaks(const std::filesystem::path& path, std::vector<uint8_t>& peaks, WaveStats& stats,
                     const std::atomic<bool>* cancel, WavePartialContext* context, WavePartialCallback callback) {
  const Clock::time_point begin = Clock::now();
  PcmReaderHandle reader = newPcmReader();
  const int32_t wanted = decodeRate();
  bool opened = openPcmReader(reader, path, wanted);
  if (!opened && wanted != 48000) {
    opened = openPcmReader(reader, path, 48000);
    if (opened) stats.fell = 1;
  }
  stats.openMs = msSince(begin);
  if (!opened) {
    deletePcmReader(reader);
    stats.totalMs = msSince(begin);
    return;
  }
  stats.ok = 1;
  const int64_t channels = std::max(1, pcmReaderChannels(reader));
  int64_t rate = pcmReaderRate(reader);
  if (rate <= 0) rate = 48000;
  stats.rate = static_cast<int32_t>(rate);
  const int64_t binFrames = rate * 1'000'000 / 10'000'000;  // frames per 100 ms

  bool binOpen = false;
  int64_t bin = 0;
  int64_t inBin = 0;
  int32_t maximum = 0;
  int64_t frames = 0;
  int64_t sincePartial = 0;
  int64_t decodeMs = 0;
  int64_t binMs = 0;
  std::vector<uint8_t> bytes;
  int64_t time = 0;
  int64_t duration = 0;
  for (;;) {
    if (cancel != nullptr && cancel->load()) break;
    const Clock::time_point readBegin = Clock::now();
    const bool got = readPcmChunk(reader, bytes, time, duration);
    decodeMs += msSince(readBegin);
    if (!got) break;
    const Clock::time_point binBegin = Clock::now();
    const int64_t count = static_cast<int64_t>(bytes.size()) / (channels * 2);
    // Times are in 100-ns units: 12,340,000 at 8000 Hz is frame 9872, which with 800 frames per
    // bin is bin 12, offset 272.
    int64_t first = floorDiv(time * rate, 10'000'000);
    int64_t skip = 0;
    if (first < 0) {
      skip = -first;
      if (skip >= count) continue;
      first = 0;
    }
    const int64_t chunkBin = first / binFrames;
    if (binOpen && chunkBin < bin) continue;  // out of order: overlapping chunks are dropped
    // A chunk further on closes the open bin; one starting in the same bin carries its running
    // maximum on.
    if (binOpen && chunkBin > bin) {
      storePeak(peaks, bin, maximum);
      maximum = 0;
    }
    if (!binOpen) {
      binOpen = true;
      maximum = 0;
    }
    bin = chunkBin;
    inBin = first % binFrames;
    for (int64_t k = skip; k < count; ++k) {
      if (inBin >= binFrames) {
        storePeak(peaks, bin, maximum);
        ++bin;
        inBin = 0;
        maximum = 0;
      }
      int16_t s = 0;
      std::memcpy(&s, bytes.data() + k * channels * 2, 2);
      // Measures the first channel alone. Widening comes first because 32768 does not fit 16 bits;
      // the shift maps 16384 to 128, and -32768 to 256, which storePeak caps at 255.
      maximum = std::max(maximum, std::abs(static_cast<int32_t>(s)) >> 7);
      ++inBin;
    }
    frames += count - skip;
    sincePartial += count - skip;
    binMs += msSince(binBegin);
    if (callback != nullptr && sincePartial > 5 * rate) {
      sincePartial = 0;
      // The maximum is not reset here, so the bin's final store still covers its earlier samples.
      storePeak(peaks, bin, maximum);
      callback(context, peaks);
    }
  }
  if (binOpen) storePeak(peaks, bin, maximum);
  stats.partial = pcmReaderFailed(reader) ? 1 : 0;
  stats.frames = static_cast<int32_t>(std::min<int64_t>(frames, 2'000'000'000));
  stats.bins = static_cast<int32_t>(peaks.size());
  stats.decodeMs = static_cast<int32_t>(decodeMs);
  stats.binMs = static_cast<int32_t>(binMs);
  deletePcmReader(reader);
  stats.totalMs = msSince(begin);
}

// Runs on the worker thread in the middle of a decode, so it copies the peaks. Notifying after the
// lock is released lets the receiver read the cache without blocking on it.
void postWorkerResult(WavePartialContext* context, const std::vector<uint8_t>& peaks) {
  if (context == nullptr || context->state == nullptr) return;
  State& state = *context->state;
  {
    std::lock_guard<std::mutex> lock(state.lock);
    if (context->generation == state.generation) state.peaks[context->mediaId] = peaks;
  }
  notifyWindow(state);
}

// Holds its own reference, so the state outlives the caller's. The stop flag is also the decode's
// cancel flag, which ends a long file between chunks.
void runWorker(std::shared_ptr<State> state) {
  while (!state->stop) {
    WaveRequest request;
    int32_t generation = 0;
    {
      std::unique_lock<std::mutex> lock(state->lock);
      if (state->queue.empty()) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        continue;
      }
      request = std::move(state->queue.front());
      state->queue.pop_front();
      ++state->scans;
      // Read under the same lock as the pop, so a clear cannot fall between the two.
      generation = state->generation;
    }
    WaveStats stats;
    std::vector<uint8_t> peaks;
    WavePartialContext context{state.get(), request.mediaId, generation};
    decodeWavePeaks(request.path, peaks, stats, &state->stop, &context, postWorkerResult);
    {
      std::lock_guard<std::mutex> lock(state->lock);
      state->lastStats = stats;
      ++state->done;
      if (stats.partial != 0) ++state->partialN;
      // After a clear the same id may be queued anew, so a stale decode must leave its in-flight
      // mark alone too.
      if (state->generation == generation) {
        if (stats.ok != 0) {
          state->peaks[request.mediaId] = std::move(peaks);
        } else {
          state->failed[request.mediaId] = true;
          state->peaks[request.mediaId] = {};
        }
        state->inFlight.erase(request.mediaId);
      }
    }
    notifyWindow(*state);
  }
  mediaworker::markExited(*state);
}

std::thread startWaveWorker(const std::shared_ptr<State>& state) {
  mediaworker::prepareStart(*state);
  return std::thread(runWorker, state);
}

void signalWaveStop(State& state, std::thread& thread) { mediaworker::signalStop(state, thread); }

void stopWaveWorker(std::shared_ptr<State>& state, std::thread& thread) {
  if (state) signalWaveStop(*state, thread);
  // Drops the caller's reference alone; a worker still finishing keeps the state alive through its
  // own.
  state.reset();
}

}  // namespace wave
