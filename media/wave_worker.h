#pragma once
// Waveform peaks decoded in the background: one byte per 100 ms of a media file's sound (the
// largest |first-channel sample| >> 7 of that stretch, capped at 255). The painter asks the cache,
// a long-lived worker decodes what is missing at a low rate, hands partial results over every 5 s
// of sound and tells the window to repaint, like the filmstrip worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wave {

inline constexpr size_t kMaxQueue = 64;

struct WaveRequest {
  int32_t mediaId = 0;
  std::filesystem::path path;
};

// Statistics of one decode; zero on entry.
struct WaveStats {
  int32_t ok = 0;       // a reader opened
  int32_t fell = 0;     // the low rate failed and 48000 Hz was used
  int32_t rate = 0;
  int32_t frames = 0;   // frames binned, capped at 2,000,000,000
  int32_t bins = 0;
  int32_t partial = 0;  // a decode error ended the decode early
  int32_t openMs = 0;
  int32_t decodeMs = 0;
  int32_t binMs = 0;
  int32_t totalMs = 0;
};

struct State {
  std::atomic<bool> posted{false};
  std::mutex lock;  // guards the maps, the queue, generation, the statistics and `exited`
  std::map<int32_t, std::vector<uint8_t>> peaks;  // an empty vector marks a failed decode
  std::map<int32_t, bool> inFlight;
  std::map<int32_t, bool> failed;
  std::deque<WaveRequest> queue;
  int32_t generation = 0;  // incremented by every clear
  WaveStats lastStats;
  int32_t scans = 0;
  int32_t done = 0;
  int32_t partialN = 0;
  std::atomic<bool> stop{false};
  // Posts `notifyMessage` to the window from the worker thread; true when posted. Set by the
  // window before the thread starts.
  std::function<bool(uint32_t)> notify;
  uint32_t notifyMessage = 0;

  std::condition_variable exitedSignal;
  bool exited = true;
};

// What the worker hands to the partial-result callback.
struct WavePartialContext {
  State* state = nullptr;
  int32_t mediaId = 0;
  int32_t generation = 0;
};
using WavePartialCallback = void (*)(WavePartialContext* context, const std::vector<uint8_t>& peaks);

std::shared_ptr<State> makeWaveCacheState();

// True with the peaks when they are there; false when absent (then queued, unless in flight or the
// queue is full) or when the decode failed.
bool getOrQueueWavePeaks(State& state, int32_t mediaId, const std::filesystem::path& path, std::vector<uint8_t>& peaks);
// True when the decode of that media failed (the painter stops asking).
bool waveCacheHas(State& state, int32_t mediaId);
void clearWaveCache(State& state);

// `peaks` is empty on entry and `stats` zero. The cancel flag (may be null) is read between chunks;
// the callback (may be null) receives the peaks so far, the open bin included.
void decodeWavePeaks(const std::filesystem::path& path, std::vector<uint8_t>& peaks, WaveStats& stats,
                     const std::atomic<bool>* cancel, WavePartialContext* context, WavePartialCallback callback);

void postWorkerResult(WavePartialContext* context, const std::vector<uint8_t>& peaks);

void runWorker(std::shared_ptr<State> state);

// Clears `stop` and starts the worker on its own thread.
std::thread startWaveWorker(const std::shared_ptr<State>& state);
// Sets `stop` (which also cancels a running decode), waits up to 3 s, then joins or detaches.
void signalWaveStop(State& state, std::thread& thread);
void stopWaveWorker(std::shared_ptr<State>& state, std::thread& thread);

}  // namespace wave
