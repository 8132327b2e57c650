/*
 * Keeps the interface responsive while a worker thread runs, by alternating overlay updates with
 * message passes until the worker sets its done flag. A cancel is only passed on: the loop still
 * waits for the worker to finish.
 */
#include "captions/caption_job_pump.h"

#include <chrono>
#include <thread>

#include "platform/window_host.h"
#include "state/editor_state.h"

bool pumpUntilWorkerDone(EditorState& state, const std::atomic<bool>& done, std::atomic<bool>& cancel,
                         unsigned pauseMs, unsigned quitPauseMs, const std::function<void()>& overlay,
                         int* quitCode) {
  BusyJobPump pump(&state);
  while (!done.load()) {
    if (overlay) overlay();
    const BusyPumpPass pass = pump.pass(pauseMs, -1, false);
    if (pass.cancel) cancel.store(true);
    if (pass.quit) {
      if (quitCode) *quitCode = pass.quitCode;
      while (!done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(quitPauseMs));
      return true;
    }
  }
  return false;
}
