/*
 * Pumps window messages while a job runs and turns ESC, a click on the cancel button or a quit
 * into one result per pass. The input gate's callback sets cancel_ while messages are served, and
 * taken hands it over afterwards.
 */
#include "editor/busy_job_pump.h"

#include "platform/window_host.h"
#include "state/editor_state.h"

BusyJobPump::BusyJobPump(EditorState* state)
    : state_(state), gate_([this](WindowHandle target, std::uint32_t message, WParam, LParam lParam) {
        if (message == wm::kKeyDown) {
          cancel_ = true;  // the gate reports only ESC among the keys
        } else if (message == wm::kLButtonDown) {
          onClick(target, lParam);
        }
      }) {}

void BusyJobPump::onClick(WindowHandle target, LParam lParam) {
  // Before the overlay shows, a click is neither counted nor acted on.
  if (state_ == nullptr || !state_->busyShown) return;
  EditorState& s = *state_;
  ++s.busyClicks;
  s.busyLastClick = Point{pointParamX(lParam), pointParamY(lParam)};
  // Only the main window draws the button, so another window's coordinates must not be tested
  // against its rectangle.
  if (target == nullptr || target != s.mainWindow) {
    ++s.busyClicksOtherWindow;
    return;
  }
  if (rectIsEmpty(s.busyCancelRect) || !rectContains(s.busyCancelRect, s.busyLastClick)) {
    ++s.busyClicksOutside;
    return;
  }
  s.busyCancelClicked = 1;
  cancel_ = true;
}

BusyPumpPass BusyJobPump::pass(unsigned waitMs, int wakeFd, bool wakeOnInput) {
  // Forgets input from earlier passes; otherwise a pass with wakeOnInput would return at once.
  gate_.clearArrived();
  window::pumpMessagesFor(waitMs, wakeFd, [this, wakeOnInput] { return wakeOnInput && gate_.arrived(); });
  return taken();
}

BusyPumpPass BusyJobPump::passQueued() {
  window::pumpPendingMessages();
  return taken();
}

BusyPumpPass BusyJobPump::taken() {
  BusyPumpPass result;
  // A quit also counts as a cancel, so a caller that looks only at cancel still stops its job.
  if (window::quitRequested(&result.quitCode)) {
    window::clearQuitRequest();
    result.quit = true;
    cancel_ = true;
  }
  result.cancel = cancel_;
  // Each cancel is reported once; the next pass starts afresh.
  cancel_ = false;
  return result;
}

void showBusyProgress(EditorState& s, const std::u16string& title, const std::u16string& note, int percent) {
  raiseBusyOverlay(s, title, note, percent);
  if (s.mainWindow) {
    window::invalidate(s.mainWindow);
    window::updateWindow(s.mainWindow);
  }
}
