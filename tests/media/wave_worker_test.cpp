// Waveform peaks: the peak rule on real files, partial results, the cache, and the worker.
#include <gtest/gtest.h>
#include "tests/support/wait_for.h"

#include <chrono>
#include <thread>

#include "media/wave_worker.h"
#include "tests/media/media_fixtures.h"

using namespace wave;

namespace {

// Callers must check the returned path with empty() before decoding it.
std::filesystem::path soundFile(const std::string& name, const std::string& source) {
  // Both channels carry the source at full level (ffmpeg's own upmix would lower it by 3 dB).
  return fixtures::make(name, {"-f", "lavfi", "-i", source, "-af", "pan=stereo|c0=c0|c1=c0", "-c:a", "pcm_s16le"});
}

struct PartialLog {
  int calls = 0;
  std::vector<size_t> sizes;
};

// The context's state pointer really holds a PartialLog here, so this callback works only with a
// context built around one, as in the partial results test.
void logPartial(WavePartialContext* context, const std::vector<uint8_t>& peaks) {
  auto* log = reinterpret_cast<PartialLog*>(context->state);
  ++log->calls;
  log->sizes.push_back(peaks.size());
}

}  // namespace

TEST(WavePeaks, PeakRuleOnRealFiles) {
  struct Case {
    const char* name;
    std::string source;
    // Ten peaks cover one second, and a started bin counts: 2 s gives 20, while 10.05 s gives 100
    // full bins and a half-filled one, 101.
    size_t bins;
    int middlePeak;
  };
  // ffmpeg's sine source has an amplitude of 1/8, so volume=8 lifts it to full scale and 255.
  // Without that filter the peak is 255 / 8 = 31.9, hence the 32 in the last case.
  const Case cases[] = {
      {"full-scale sine", "sine=frequency=1000:sample_rate=48000:duration=2,volume=8", 20, 255},
      {"silence", "anullsrc=sample_rate=48000:duration=2", 20, 0},
      {"most negative sample caps at 255", "aevalsrc=-1:s=48000:d=2", 20, 255},
      {"10.05 s gives 101 peaks", "sine=frequency=200:sample_rate=48000:duration=10.05", 101, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's index, taken from its address in the array, gives each case a file name of its
    // own; c must stay a reference for this.
    const std::filesystem::path file = soundFile(std::string("wave-") + std::to_string(&c - cases) + ".wav", c.source);
    ASSERT_FALSE(file.empty());
    std::vector<uint8_t> peaks;
    WaveStats stats;
    decodeWavePeaks(file, peaks, stats, nullptr, nullptr, nullptr);
    EXPECT_EQ(stats.ok, 1);
    EXPECT_EQ(stats.rate, 8000);
    EXPECT_EQ(stats.partial, 0);
    EXPECT_EQ(peaks.size(), c.bins);
    EXPECT_EQ(stats.bins, static_cast<int32_t>(c.bins));
    ASSERT_GT(peaks.size(), 10u);
    // Only the quiet sine may be off by one; silence and full scale must match exactly.
    EXPECT_NEAR(peaks[peaks.size() / 2], c.middlePeak, c.middlePeak == 32 ? 1 : 0);
  }
}

TEST(WavePeaks, PartialResultsEveryFiveSecondsAndCancel) {
  const std::filesystem::path file = soundFile("wave-long.wav", "sine=frequency=300:sample_rate=48000:duration=22");
  ASSERT_FALSE(file.empty());
  PartialLog log;
  // The cast only smuggles the log through to logPartial, so this relies on decodeWavePeaks never
  // using the pointer as a State.
  WavePartialContext context{reinterpret_cast<State*>(&log), 3, 0};
  std::vector<uint8_t> peaks;
  WaveStats stats;
  decodeWavePeaks(file, peaks, stats, nullptr, &context, logPartial);
  EXPECT_EQ(peaks.size(), 220u);
  EXPECT_EQ(log.calls, 4);  // after more than 5, 10, 15 and 20 s
  for (size_t i = 1; i < log.sizes.size(); ++i) EXPECT_GT(log.sizes[i], log.sizes[i - 1]);
  ASSERT_FALSE(log.sizes.empty());
  // Just past 5 s there are 50 closed bins plus the open one; the margin of 2 allows for where a
  // decoded block happens to end.
  EXPECT_NEAR(static_cast<double>(log.sizes[0]), 51.0, 2.0);  // all peaks so far, the open bin included

  // The flag is set before decoding starts: the file still opens, so ok is 1, but no peaks come
  // out.
  std::atomic<bool> cancel{true};
  std::vector<uint8_t> none;
  WaveStats cancelled;
  decodeWavePeaks(file, none, cancelled, &cancel, nullptr, nullptr);
  EXPECT_EQ(cancelled.ok, 1);
  EXPECT_TRUE(none.empty());

  std::vector<uint8_t> missing;
  WaveStats failed;
  decodeWavePeaks(fixtures::videoOnly(), missing, failed, nullptr, nullptr, nullptr);
  EXPECT_EQ(failed.ok, 0);  // no sound: nothing opened
}

TEST(WaveCache, QueueLimitClearAndFailureMarks) {
  auto state = makeWaveCacheState();
  std::vector<uint8_t> peaks;
  // No worker runs in this test, so nothing drains the queue. Entries are told apart by id, since
  // all share one path.
  for (int id = 0; id < 64; ++id) EXPECT_FALSE(getOrQueueWavePeaks(*state, id, "/a", peaks));
  EXPECT_FALSE(getOrQueueWavePeaks(*state, 64, "/a", peaks));
  EXPECT_EQ(state->queue.size(), 64u);
  EXPECT_EQ(state->inFlight.count(64), 0u);  // the 65th is dropped, asked again later
  EXPECT_FALSE(getOrQueueWavePeaks(*state, 0, "/a", peaks));
  EXPECT_EQ(state->queue.size(), 64u);  // in flight: not queued twice
  clearWaveCache(*state);
  EXPECT_TRUE(state->queue.empty());
  EXPECT_TRUE(state->inFlight.empty());
  EXPECT_EQ(state->generation, 1);
}

TEST(WaveCache, WorkerStoresPeaksMarksFailuresAndDropsStaleResults) {
  const std::filesystem::path good = soundFile("wave-good.wav", "sine=frequency=1000:sample_rate=48000:duration=1,volume=8");
  ASSERT_FALSE(good.empty());
  auto state = makeWaveCacheState();
  std::atomic<int> notices{0};
  state->notifyMessage = 0x8001;
  state->notify = [&](uint32_t) {
    ++notices;
    return true;
  };
  std::thread worker = startWaveWorker(state);
  std::vector<uint8_t> peaks;
  getOrQueueWavePeaks(*state, 0, good, peaks);
  getOrQueueWavePeaks(*state, 1, fixtures::videoOnly(), peaks);
  // Polling with the same call is harmless, because an id in flight is not queued again.
  EXPECT_TRUE(waitFor([&] { return getOrQueueWavePeaks(*state, 0, good, peaks); }));
  EXPECT_EQ(peaks.size(), 10u);
  EXPECT_EQ(peaks[5], 255);
  // A failure also leaves an entry in the cache, so the id is present although asking for its
  // peaks still returns false.
  EXPECT_TRUE(waitFor([&] { return waveCacheHas(*state, 1); }));
  EXPECT_FALSE(getOrQueueWavePeaks(*state, 1, fixtures::videoOnly(), peaks));
  {
    std::lock_guard<std::mutex> lock(state->lock);
    EXPECT_TRUE(state->queue.empty());  // a failed file is not asked for again
    // Failed decodes count as done too, but only the stored result sends a notice.
    EXPECT_EQ(state->done, 2);
  }
  EXPECT_EQ(notices, 1);

  // A decode whose cache was cleared meanwhile stores nothing.
  const std::filesystem::path longer = soundFile("wave-longer.wav", "sine=frequency=300:sample_rate=48000:duration=60");
  getOrQueueWavePeaks(*state, 2, longer, peaks);
  // The clear must come after the third decode has begun. Earlier, it would just empty the queue
  // and done would never reach 3; the 60 s source keeps the decode busy long enough.
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(state->lock);
    return state->scans == 3;
  }));
  clearWaveCache(*state);
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(state->lock);
    return state->done == 3;
  }));
  {
    std::lock_guard<std::mutex> lock(state->lock);
    EXPECT_TRUE(state->peaks.empty());
  }
  EXPECT_FALSE(getOrQueueWavePeaks(*state, 2, longer, peaks));  // and it can be queued again at once
  {
    std::lock_guard<std::mutex> lock(state->lock);
    EXPECT_EQ(state->inFlight.count(2), 1u);
  }

  std::shared_ptr<State> handle = state;
  // The worker has to be joined before the test returns: notify refers to the local notices, and
  // destroying a joinable std::thread terminates the program.
  stopWaveWorker(handle, worker);
  EXPECT_FALSE(worker.joinable());
}
