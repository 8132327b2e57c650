// The messages the window layer delivers to a window procedure, with the numbers and parameter
// packing the editor's window code was written against, and the records that some messages point
// to through their lParam. The procedure is a plain function: it sees no Qt type.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/geometry.h"

using WindowHandle = void*;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using WindowProcedure = LResult (*)(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

namespace wm {
inline constexpr std::uint32_t kCreate = 0x0001;         // lParam: the creation parameter (void*)
inline constexpr std::uint32_t kDestroy = 0x0002;
inline constexpr std::uint32_t kSize = 0x0005;           // lParam: width | height << 16
inline constexpr std::uint32_t kKillFocus = 0x0008;
inline constexpr std::uint32_t kPaint = 0x000F;          // lParam: PaintRequest*
inline constexpr std::uint32_t kClose = 0x0010;
inline constexpr std::uint32_t kEraseBackground = 0x0014;
inline constexpr std::uint32_t kCancelMode = 0x001F;     // default processing ends capture and popup menus
inline constexpr std::uint32_t kGetMinMaxInfo = 0x0024;  // lParam: MinMaxInfo*
inline constexpr std::uint32_t kCopyData = 0x004A;       // lParam: CopyDataRecord*
inline constexpr std::uint32_t kKeyDown = 0x0100;        // wParam: virtual key
inline constexpr std::uint32_t kKeyUp = 0x0101;
inline constexpr std::uint32_t kChar = 0x0102;           // wParam: one UTF-16 unit
inline constexpr std::uint32_t kTimer = 0x0113;          // wParam: timer id
inline constexpr std::uint32_t kMouseMove = 0x0200;      // wParam: MK_ flags, lParam: x | y << 16
inline constexpr std::uint32_t kLButtonDown = 0x0201;
inline constexpr std::uint32_t kLButtonUp = 0x0202;
inline constexpr std::uint32_t kLButtonDblClk = 0x0203;
inline constexpr std::uint32_t kRButtonDown = 0x0204;
inline constexpr std::uint32_t kRButtonUp = 0x0205;
inline constexpr std::uint32_t kMouseWheel = 0x020A;     // wParam: MK_ flags | delta << 16, lParam: screen x | y << 16
inline constexpr std::uint32_t kMouseHWheel = 0x020E;
inline constexpr std::uint32_t kCaptureChanged = 0x0215;
inline constexpr std::uint32_t kDropFiles = 0x0233;      // lParam: DroppedFiles*
inline constexpr std::uint32_t kTextInputQuery = 0x0288; // lParam: TextInputField* to fill
inline constexpr std::uint32_t kDpiChanged = 0x02E0;     // wParam: dpi | dpi << 16, lParam: Rect* suggested
inline constexpr std::uint32_t kApp = 0x8000;
inline constexpr std::uint32_t kWorkersReady = kApp + 1;  // thumbnails or waveform peaks are ready
}  // namespace wm

// Mouse-key flags in wParam of the mouse messages.
inline constexpr WParam kMkLButton = 0x0001;
inline constexpr WParam kMkRButton = 0x0002;
inline constexpr WParam kMkShift = 0x0004;
inline constexpr WParam kMkControl = 0x0008;

// Virtual keys of the keyboard messages (the letters and digits are their upper-case ASCII codes).
namespace vk {
inline constexpr WParam kBack = 0x08, kTab = 0x09, kReturn = 0x0D, kShift = 0x10, kControl = 0x11, kMenu = 0x12,
                        kEscape = 0x1B, kSpace = 0x20, kPrior = 0x21, kNext = 0x22, kEnd = 0x23, kHome = 0x24,
                        kLeft = 0x25, kUp = 0x26, kRight = 0x27, kDown = 0x28, kInsert = 0x2D, kDelete = 0x2E,
                        kAdd = 0x6B, kSubtract = 0x6D, kF1 = 0x70, kOemPlus = 0xBB, kOemMinus = 0xBD;
}

inline LParam makePointParam(int x, int y) {
  return static_cast<LParam>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(x))) |
                             (static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16));
}
inline int pointParamX(LParam l) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(l & 0xFFFF)); }
inline int pointParamY(LParam l) { return static_cast<std::int16_t>(static_cast<std::uint16_t>((l >> 16) & 0xFFFF)); }

class QPainter;
class QRegion;

// WM_PAINT: the procedure draws into `screen` (the window's own painter); `update` is the part of
// the client area that needs drawing, `updateRegion` the exact region (null when unknown).
struct PaintRequest {
  QPainter* screen = nullptr;
  Rect update;
  const QRegion* updateRegion = nullptr;
  Rect client;
};

// WM_COPYDATA, as a second instance hands it over.
struct CopyDataRecord {
  std::uintptr_t id = 0;
  std::uint32_t byteCount = 0;
  const void* data = nullptr;
};

// WM_DROPFILES: the files in drop order and the drop point in client coordinates.
struct DroppedFiles {
  std::vector<std::filesystem::path> files;
  Point point;
};

// Asked after input and after each paint, so that an input method serves exactly the window's text
// fields: while one has the keyboard the input method is on and its candidate window opens at the
// caret; otherwise keys stay plain keys (shortcuts keep working). A procedure that does not answer
// leaves `typing` false.
struct TextInputField {
  bool typing = false;  // a text field of the window has the keyboard
  Rect caret;           // that field's caret as last drawn, in client coordinates
};

// WM_GETMINMAXINFO: the procedure fills the minimum tracking size.
struct MinMaxInfo {
  int minTrackWidth = 0;
  int minTrackHeight = 0;
};
