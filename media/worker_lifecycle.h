// Start and stop shared by the long-lived thumbnail and waveform workers. Each state holds an
// atomic `stop`, a `lock`, and an `exited` flag with its `exitedSignal`, so a stop can wait for
// the worker with a time limit and leave a stuck one running on its own (it holds the state
// through a shared pointer).
#pragma once

#include <chrono>
#include <mutex>
#include <thread>

namespace mediaworker {

template <typename State>
void prepareStart(State& state) {
  state.stop = false;
  std::lock_guard<std::mutex> lock(state.lock);
  state.exited = false;
}

// Called by the worker as its very last step.
template <typename State>
void markExited(State& state) {
  {
    std::lock_guard<std::mutex> lock(state.lock);
    state.exited = true;
  }
  state.exitedSignal.notify_all();
}

// Asks the worker to stop, waits up to 3 s, then joins it, or detaches it when it has not ended
// (or when a worker stops itself).
template <typename State>
void signalStop(State& state, std::thread& thread) {
  state.stop.exchange(true);
  if (!thread.joinable()) return;
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(state.lock);
    ended = state.exitedSignal.wait_for(lock, std::chrono::milliseconds(3000), [&] { return state.exited; });
  }
  if (ended && thread.get_id() != std::this_thread::get_id()) {
    thread.join();
  } else {
    thread.detach();
  }
}

}  // namespace mediaworker
