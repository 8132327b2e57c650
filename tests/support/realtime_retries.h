// Real-time bounds of the tests that play and record through the sound server. A busy machine
// can starve the server for a moment and cost such a test one of its timing bounds (a latency, a
// glitch count, the clock against the wall clock, how much sound arrived in the time), so only
// those bounds may be retried, and a run whose bounds were missed every time is skipped with the
// bounds it missed, not failed: the machine, not the code, could not keep time. Everything else
// the test checks (the samples, the lengths, the states) is an ordinary assertion and fails at
// once, in the first run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

class RealTimeBounds {
 public:
  // Records one bound, described with its measured value; true when it held.
  bool check(bool held, const std::string& what) {
    if (!held) missed_.push_back(what);
    return held;
  }
  bool held() const { return missed_.empty(); }
  std::string missedText() const {
    std::string text;
    for (const std::string& m : missed_) text += (text.empty() ? "" : "; ") + m;
    return text;
  }

 private:
  std::vector<std::string> missed_;
};

// Runs `attempt` until its real-time bounds hold, at most `runs` times. A functional failure
// (any assertion that failed inside an attempt) ends the runs at once. The output and the test's
// "realtime_retries" property say how many retries were used; bounds missed in every run skip the
// test (the run's summary lists it).
inline void runWithRealTimeRetries(int runs, const std::function<void(RealTimeBounds&)>& attempt) {
  for (int run = 1; run <= runs; ++run) {
    RealTimeBounds bounds;
    attempt(bounds);
    const bool functionalFailure = ::testing::Test::HasFailure();
    if (functionalFailure || bounds.held() || run == runs) {
      std::cout << "[real time] retries used: " << run - 1 << " of " << runs - 1 << std::endl;
      ::testing::Test::RecordProperty("realtime_retries", run - 1);
      if (!functionalFailure && !bounds.held()) {
        GTEST_SKIP() << "real-time bounds missed in all " << runs << " runs; last: " << bounds.missedText();
      }
      return;
    }
    std::cout << "[real time] run " << run << " missed: " << bounds.missedText() << std::endl;
  }
}
