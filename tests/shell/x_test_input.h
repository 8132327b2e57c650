// Real input for a program under test on an X display: key presses and mouse clicks made by the
// X server itself through its XTEST extension, so they reach the program as a keyboard or mouse
// would deliver them (keymap, modifier state, input method and all). Events are queued in order;
// the caller serves the program's messages to let them arrive.
#pragma once

#include <string>
#include <string_view>

#include "platform/geometry.h"

class QWidget;
struct _XDisplay;

namespace driver {

class XTestInput {
 public:
  XTestInput();
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  // Whether the display and its XTEST extension are there.
  bool ok() const { return display_ != nullptr; }

  enum Modifier : unsigned { kShift = 1, kControl = 2, kAlt = 4, kAltGr = 8 };
  // One key by its keysym name ("Delete", "a", "ISO_Level3_Shift", "at"), with the modifiers held;
  // the shift levels the keymap needs for the symbol are added. False when no key gives it.
  bool key(const char* keysymName, unsigned modifiers = 0);
  // Each character of plain ASCII text as its key.
  bool type(std::string_view ascii);
  // A left click (two for a double click) at a client point of the window.
  void click(QWidget* window, Point client, int clicks = 1);
  // Switches the keyboard layout ("us", "de") with setxkbmap and follows the new keymap.
  bool setLayout(const std::string& layout);

 private:
  bool press(unsigned keycode, bool down);
  _XDisplay* display_ = nullptr;
};

}  // namespace driver
