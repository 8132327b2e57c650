// Real-time bounds of the tests that play and record through the sound server: only what the
// sound device reports of itself, and what a busy machine reports of its own share. How much sound
// arrived in the time; the frames the device's own pointer says it played against the time stamps
// of its readings; an underrun the device reported while our writer was on time (its frames had not
// run out by the device's own delay, the time its thread waited for a processor aside) and the ring
// full; the server's answer to our drop and close, up to a few hundred ms; sound played after the
// drop by a server that had stood still before it. A busy machine can starve the server for a
// moment and cost such a test one of these bounds, so only they may be retried, and a run that
// missed them every time is skipped with the bounds it missed, not failed: the machine, not the
// code, could not keep time. What our own code does is never such a bound, however it is timed: the
// stop but the drop and close, a drop and close longer than a stalled server's answer, sound heard
// after the drop of a responsive device, the ring running dry, an underrun after a late write of
// ours, the silence before the first sound and the start's delay, every tenth of a tone heard at its
// level in both channels but where the device underran with our writer on time, our clock against
// the device's own count, the playhead's pace against what the device played, the pictures shown,
// the samples, lengths and states. Those are ordinary assertions and fail at once, in the first run.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

class RealTimeBounds {
 public:
  // Records one bound on what the device delivered, described with its measured value; true when
  // it held.
  bool device(bool held, const std::string& what) {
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
