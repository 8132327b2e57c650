#include "tests/shell/x_test_input.h"

#include <QPoint>
#include <QWidget>

#include <iterator>

#include "tests/media/media_fixtures.h"

// Xlib's macros (None, Bool, KeyPress…) clash with Qt's names: its headers come last.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace driver {
namespace {

// The modifier keys, pressed around a key in this order and released in the reverse order.
constexpr struct {
  unsigned bit;
  KeySym key;
} kModifierKeys[] = {{XTestInput::kShift, XK_Shift_L},
                     {XTestInput::kControl, XK_Control_L},
                     {XTestInput::kAlt, XK_Alt_L},
                     {XTestInput::kAltGr, XK_ISO_Level3_Shift}};

Display* openDisplay() {
  Display* display = XOpenDisplay(nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return display;
}

}  // namespace

XTestInput::XTestInput() : display_(openDisplay()) {}

XTestInput::~XTestInput() {
  if (display_) XCloseDisplay(display_);
}

bool XTestInput::press(unsigned keycode, bool down) {
  return keycode != 0 && XTestFakeKeyEvent(display_, keycode, down ? True : False, CurrentTime);
}

bool XTestInput::key(const char* keysymName, unsigned modifiers) {
  if (!display_) return false;
  const KeySym symbol = XStringToKeysym(keysymName);
  const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display_, symbol);
  if (code == 0) return false;
  // The shift level that gives the symbol: 1 Shift, 2 AltGr, 3 both.
  for (int level = 0; level < 4; ++level) {
    if (XkbKeycodeToKeysym(display_, code, 0, level) != symbol) continue;
    if (level & 1) modifiers |= kShift;
    if (level & 2) modifiers |= kAltGr;
    break;
  }
  bool pressed = true;
  for (const auto& m : kModifierKeys)
    if (modifiers & m.bit) pressed = press(XKeysymToKeycode(display_, m.key), true) && pressed;
  pressed = press(code, true) && press(code, false) && pressed;
  for (int i = static_cast<int>(std::size(kModifierKeys)) - 1; i >= 0; --i)
    if (modifiers & kModifierKeys[i].bit) press(XKeysymToKeycode(display_, kModifierKeys[i].key), false);
  XSync(display_, False);
  return pressed;
}

bool XTestInput::type(std::string_view ascii) {
  bool all = true;
  for (char c : ascii) {
    // The keysyms of printable ASCII are the characters' own codes.
    const char name[2] = {c, 0};
    const char* symbolName = XKeysymToString(static_cast<KeySym>(static_cast<unsigned char>(c)));
    all = key(symbolName ? symbolName : name) && all;
  }
  return all;
}

void XTestInput::click(QWidget* window, Point client, int clicks) {
  if (!display_ || !window) return;
  const QPoint at = window->mapToGlobal(QPoint(client.x, client.y));
  XTestFakeMotionEvent(display_, -1, at.x(), at.y(), CurrentTime);
  for (int i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  }
  XSync(display_, False);
}

bool XTestInput::setLayout(const std::string& layout) {
  if (!display_ || !fixtures::run({"setxkbmap", layout})) return false;
  // Xlib keeps the keymap it read; a new connection reads the new one.
  XCloseDisplay(display_);
  display_ = openDisplay();
  return display_ != nullptr;
}

}  // namespace driver
