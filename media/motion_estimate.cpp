/*
 * Measures how strongly a video's picture changes from frame to frame and shares the result
 * between threads. estimateMotion seeks through the source, gathers small grey pictures with
 * readLumaThumb, and reduces them through meanFrameDifference and then motionMedian.
 * estimateMotionAsync marks a path as pending and hands that work to a detached thread, which
 * stores the value under the cache mutex and wakes whoever sleeps in waitMotionEstimate.
 */
#include "media/motion_estimate.h"

#include "media/video_source.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace {

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 90;
constexpr size_t kThumbBytes = static_cast<size_t>(kThumbWidth) * kThumbHeight;

using Thumbs = std::vector<std::vector<uint8_t>>;

bool readLumaThumb(kdff::VideoSource& src, Thumbs& list) {
  for (int i = 0; i < 16; ++i) {
    const kdff::ReadStatus st = kdff::readVideoFrame(src);
    if (st == kdff::ReadStatus::Error || st == kdff::ReadStatus::End) return false;
    if (st == kdff::ReadStatus::NoFrame) continue;
    int w = kThumbWidth;
    int h = kThumbHeight;
    const FrameBuffer fb = kdff::convertVideoFrame(src, src.frame.get(), &w, &h);
    // The loop below indexes exactly 14400 pixels of four bytes, so a picture of another size must
    // not reach it.
    if (!fb.ok || fb.width != kThumbWidth || fb.height != kThumbHeight) return false;
    std::vector<uint8_t> luma(kThumbBytes);
    for (size_t p = 0; p < kThumbBytes; ++p) {
      const uint8_t* px = &fb.pixels[p * 4];
      // The weights add up to 256, so the shift brings the sum back into a byte: white gives 255 *
      // 256 >> 8 = 255.
      luma[p] = static_cast<uint8_t>((77 * px[2] + 150 * px[1] + 29 * px[0]) >> 8);
    }
    list.push_back(std::move(luma));
    return true;
  }
  return false;
}

void motionEstimateThread(std::filesystem::path path, int64_t duration) {
  // Measured before the mutex is taken, so other paths can be looked up meanwhile.
  const double value = estimateMotion(path, duration);
  MotionCache& cache = motionCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.results.emplace(path.native(), value);
    // Under the same lock as the result: in a gap between the two, estimateMotionAsync could start
    // a second measurement.
    cache.pending.erase(path.native());
  }
  cache.condition.notify_all();
}

}  // namespace

MotionCache& motionCache() {
  static MotionCache* cache = new MotionCache;
  return *cache;
}

void estimateMotionAsync(const std::filesystem::path& path, int64_t duration) {
  MotionCache& cache = motionCache();
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (cache.results.count(path.native()) || cache.pending.count(path.native())) return;
    cache.pending[path.native()] = true;
  }
  try {
    std::thread(motionEstimateThread, path, duration).detach();
  } catch (const std::system_error&) {
    std::lock_guard<std::mutex> lock(cache.mutex);
    cache.results.emplace(path.native(), -1.0);
    cache.pending.erase(path.native());
  }
}

bool waitMotionEstimate(std::unique_lock<std::mutex>& lock, int64_t deadlineNs, const std::filesystem::path& path) {
  MotionCache& cache = motionCache();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline{std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(deadlineNs))};
  // The condition is shared by all paths and may also wake spuriously, so each wake-up looks for
  // this path again.
  for (;;) {
    if (cache.results.count(path.native())) return true;
    if (Clock::now() >= deadline) return cache.results.count(path.native()) != 0;
    cache.condition.wait_until(lock, deadline);
  }
}

double meanFrameDifference(const Thumbs& thumbs) {
  if (thumbs.size() < 3) return -1.0;
  double sum = 0;
  int pairs = 0;
  // Eight thumbnails give the five pairs 2-3 to 6-7; six are the fewest that can give three.
  for (size_t i = 3; i < thumbs.size() && pairs < 5; ++i) {
    const std::vector<uint8_t>& prev = thumbs[i - 1];
    const std::vector<uint8_t>& cur = thumbs[i];
    if (prev.size() != cur.size() || cur.empty()) continue;
    uint64_t total = 0;
    for (size_t b = 0; b < cur.size(); ++b) total += static_cast<uint64_t>(std::abs(int{prev[b]} - int{cur[b]}));
    sum += static_cast<double>(total) / static_cast<double>(cur.size());
    ++pairs;
  }
  return pairs >= 3 ? sum / pairs : -1.0;
}

// Sorts its own copy; 9, 1, 4, 2 gives (2 + 4) / 2 = 3.
double motionMedian(std::vector<double> values) {
  if (values.size() < 4) return -1.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

double estimateMotion(const std::filesystem::path& path, int64_t duration) {
  if (duration <= 0) return -1.0;
  auto src = kdff::openVideoSource(path, false, nullptr);
  if (!src) return -1.0;
  // Every picture is scaled to 160 x 90 on conversion, so a comparison touches 14400 bytes.
  src->scaleWidth = kThumbWidth;
  src->scaleHeight = kThumbHeight;
  std::vector<double> values;
  // Positions whose seeks land on the same key picture read the same pictures: a short file with
  // few key pictures is read once per key picture, not once per position (beside many other
  // streams, every picture read costs a step through all of theirs).
  int lastKey = -1;
  double lastValue = -1.0;
  for (int i = 1; i <= 12; ++i) {
    // duration * i / 13 without overflowing for any duration a file can claim.
    const int64_t at = duration / 13 * i + duration % 13 * i / 13;
    const int key = kdff::seekLandingKey(*src, at);
    if (key < 0 || key != lastKey) {
      lastKey = key;
      // Cleared before the seek, so a failed one cannot pass on the previous key picture's value.
      lastValue = -1.0;
      if (!kdff::seekVideo(*src, at)) continue;
      Thumbs thumbs;
      for (int k = 0; k < 8; ++k) {
        if (!readLumaThumb(*src, thumbs)) break;
      }
      if (thumbs.size() >= 3) lastValue = meanFrameDifference(thumbs);
    }
    // A reused value counts once per position, so a file with a single key picture can still reach
    // the median's minimum of four.
    if (lastValue >= 0) values.push_back(lastValue);
  }
  return motionMedian(std::move(values));
}
