#pragma once
// Motion estimate of a source video: the median, over twelve evenly spread positions, of the mean
// absolute brightness difference between consecutive frames decoded at 160 x 90. The export plan
// raises the bit rate of busy videos with it. Measuring takes seconds, so it runs on a detached
// thread per path at import; results land in a process-wide cache keyed by path and are final.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct MotionCache {
  std::mutex mutex;
  std::condition_variable condition;
  // >= 0 the estimate on the 0..255 scale; -1.0 unknown (not measurable, or no thread started).
  std::map<std::filesystem::path::string_type, double> results;
  std::map<std::filesystem::path::string_type, bool> pending;  // true while a thread measures
};

// The one cache of the process. Created on first use and never destroyed: detached measuring
// threads may still finish while the process exits.
MotionCache& motionCache();

// Starts measuring in the background unless the path has a result or is being measured.
void estimateMotionAsync(const std::filesystem::path& path, int64_t duration);

// With the cache mutex held by `lock`: waits until the path has a result or the steady-clock
// deadline (nanoseconds since the clock's epoch) passes; true when the result is there.
bool waitMotionEstimate(std::unique_lock<std::mutex>& lock, int64_t deadlineNs, const std::filesystem::path& path);

// The measuring itself, synchronous. -1.0 when the file cannot be measured or duration <= 0.
double estimateMotion(const std::filesystem::path& path, int64_t duration);

// Thumbnails are 160 * 90 luma bytes. Fewer than 3 thumbnails, or fewer than 3 pairs after the
// first two (decoder start-up) are skipped, give -1.0; at most 5 pairs are compared.
double meanFrameDifference(const std::vector<std::vector<uint8_t>>& thumbs);

// Median of the position values; -1.0 with fewer than 4.
double motionMedian(std::vector<double> values);
