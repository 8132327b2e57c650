// Holds back the program's keyboard and mouse input while a long job runs behind the busy overlay:
// nothing reaches a window, while painting, timers and posted messages go on. The owner sees key
// presses and left-button presses first, to turn ESC or a click on the overlay's cancel button into
// a cancel request.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window_messages.h"

namespace window {

class InputGate {
 public:
  // target: the window of this layer the input was meant for, null for any other window (a dialog).
  // message: wm::kKeyDown (wParam the virtual key) or wm::kLButtonDown (lParam the client point).
  using Observer = std::function<void(WindowHandle target, std::uint32_t message, WParam wParam, LParam lParam)>;

  explicit InputGate(Observer observer);
  ~InputGate();
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;

  // True once any key or mouse input arrived since the last clearArrived.
  bool arrived() const;
  void clearArrived();

 private:
  class Filter;
  std::unique_ptr<Filter> filter_;
};

}  // namespace window
