// The common rules by which the interface thread waits for a long job behind the busy overlay (the
// caption jobs, an import of many files): the window keeps painting and the overlay shows the
// job's title, note and progress, while keyboard and mouse input is held back except the two ways
// to cancel, ESC and a click on the overlay's cancel button.
#pragma once

#include <string>

#include "platform/input_gate.h"

struct EditorState;

// What one pass of the pump found.
struct BusyPumpPass {
  bool quit = false;  // a quit request arrived (the pump took it off the queue)
  int quitCode = 0;
  bool cancel = false;  // ESC, or a click on the overlay's cancel button
};

class BusyJobPump {
 public:
  // Holds back input from now until the pump is destroyed. Without a state, clicks are not looked at.
  explicit BusyJobPump(EditorState* state);
  BusyJobPump(const BusyJobPump&) = delete;
  BusyJobPump& operator=(const BusyJobPump&) = delete;

  // Serves messages for up to `waitMs`, returning early when `wakeFd` (when not -1) becomes
  // readable, when a quit request comes and, with wakeOnInput, when key or mouse input arrives. A
  // quit is taken off the queue and reported; the caller posts it again when it is done.
  BusyPumpPass pass(unsigned waitMs, int wakeFd, bool wakeOnInput);
  // Serves only the messages already queued, without waiting; otherwise as pass.
  BusyPumpPass passQueued();

 private:
  void onClick(WindowHandle target, LParam lParam);
  BusyPumpPass taken();

  EditorState* state_;
  bool cancel_ = false;
  window::InputGate gate_;
};

// Shows the overlay with the title and the note (both translated) and the percentage (-1 no bar),
// and repaints the main window at once.
void showBusyProgress(EditorState& state, const std::u16string& title, const std::u16string& note, int percent);
