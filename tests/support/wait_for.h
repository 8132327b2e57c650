// Polls a condition every 10 ms until it holds or the time is up, for tests that wait on a
// background thread; the last answer is returned. The default bound is generous (a busy machine
// may take many seconds for a decode); a condition that holds returns at once.
#pragma once

#include <chrono>
#include <thread>

template <typename Pred>
bool waitFor(Pred pred, int ms = 120000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pred();
}
