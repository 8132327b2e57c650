// The common rules by which the interface thread waits for a caption job (the audio phase of the
// auto-caption command, the speech-tool installation and the speech-tool run): the window keeps
// painting and the busy overlay shows the job's title, note and progress, while keyboard and mouse
// input is held back except the two ways to cancel, ESC and a click on the overlay's cancel button.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/input_gate.h"

struct EditorState;

// What one pass of the pump found.
struct CaptionPumpPass {
  bool quit = false;  // a quit request arrived (the pump took it off the queue)
  int quitCode = 0;
  bool cancel = false;  // ESC, or a click on the overlay's cancel button
};

class CaptionJobPump {
 public:
  // Holds back input from now until the pump is destroyed. Without a state, clicks are not looked at.
  explicit CaptionJobPump(EditorState* state);
  CaptionJobPump(const CaptionJobPump&) = delete;
  CaptionJobPump& operator=(const CaptionJobPump&) = delete;

  // Serves messages for up to `waitMs`, returning early when `wakeFd` (when not -1) becomes
  // readable, when a quit request comes and, with wakeOnInput, when key or mouse input arrives. A
  // quit is taken off the queue and reported; the caller posts it again when it is done.
  CaptionPumpPass pass(unsigned waitMs, int wakeFd, bool wakeOnInput);

 private:
  void onClick(WindowHandle target, LParam lParam);

  EditorState* state_;
  bool cancel_ = false;
  window::InputGate gate_;
};

// Shows the overlay with the title and the note (both translated) and the percentage (-1 no bar),
// and repaints the main window at once.
void updateCaptionOverlay(EditorState& state, const std::u16string& title, const std::u16string& note, int percent);

// The pump of a job that runs on a worker thread: until `done` holds, each pass refreshes the
// overlay through `overlay` and then serves messages for `pauseMs`; ESC or the cancel button sets
// `cancel`. After a quit request no more messages are taken: the thread sleeps `quitPauseMs` at a
// time until the worker is done. Returns whether a quit came, with its code; the caller posts it
// again after it joined the worker.
bool pumpUntilWorkerDone(EditorState& state, const std::atomic<bool>& done, std::atomic<bool>& cancel,
                         unsigned pauseMs, unsigned quitPauseMs, const std::function<void()>& overlay,
                         int* quitCode);
