// Small timing helpers the editor benches share.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace bench {

inline double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The middle value; -1 when there is none.
inline double median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace bench
