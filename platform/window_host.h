// The window layer: one top-level widget per window, turned into a window procedure that receives
// the messages of window_messages.h, and the services a procedure calls (repaint, timers by id,
// posting and sending, capture, cursors, placement, the message loop and nested pumps).
// Every function runs on the user-interface thread, except postWindowMessage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window_messages.h"

namespace window {

// How a window is framed: the resizable main frame, the small fixed consent frame, or a tool
// window kept out of sight (the installer's probe).
enum class FrameStyle { Overlapped, FixedDialog, Tool };

inline constexpr int kUseDefault = INT32_MIN;

struct CreateRequest {
  WindowProcedure procedure = nullptr;
  std::u16string title;
  FrameStyle style = FrameStyle::Overlapped;
  int x = kUseDefault, y = kUseDefault;  // outer position, or kUseDefault
  int width = 0, height = 0;              // outer size
  void* createParam = nullptr;            // handed to WM_CREATE in lParam
  // The window this one belongs to (a dialog's main window): the window manager keeps an owned
  // window above its owner, and a click on the owner while it is disabled brings it to the front.
  WindowHandle owner = nullptr;
};

// Creates the window (hidden); WM_CREATE has run when this returns. Null when WM_CREATE returned -1.
WindowHandle createWindow(const CreateRequest& request);
// Sends WM_DESTROY and frees the window once no handler of it runs any more: a procedure may destroy
// its own window, also from a message pumped inside one of its handlers.
void destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);
// Default processing: WM_CLOSE destroys the window; WM_CANCELMODE closes an open popup menu of the
// program and releases the mouse capture when this window holds it; everything else answers 0.
LResult defaultWindowProcedure(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

void* windowUserData(WindowHandle window);
void setWindowUserData(WindowHandle window, void* data);
void setWindowTitle(WindowHandle window, const std::u16string& title);
std::u16string windowTitle(WindowHandle window);

enum class Show { Normal, NoActivate, Restore };
void showWindow(WindowHandle window, Show how);
bool isWindowVisible(WindowHandle window);
// Raises and activates the window; a dialog of the program that holds it (a box, a chooser, or a
// window it owns while it is disabled) is raised above it.
void bringToFront(WindowHandle window);
// A disabled window gets no pointer or key input (a modal window of the program disables its owner).
void enableWindow(WindowHandle window, bool enabled);
bool isWindowEnabled(WindowHandle window);
// Keeps the window above all others (or, with `on` false, no longer) from the next turn of the
// event loop on (safe to ask while the window paints).
void requestTopmost(WindowHandle window, bool on = true);
bool isTopmost(WindowHandle window);
// Whether the window is the active (foreground) window, and whether it has the keyboard focus.
bool isForeground(WindowHandle window);
bool hasKeyboardFocus(WindowHandle window);
// Whether any window of this program is active.
bool anyWindowActive();
// Paints at once what was invalidated and not drawn yet (nothing when nothing is).
void updateWindow(WindowHandle window);
// Marks a client rectangle (null: the whole client area) for repainting; nothing is erased.
void invalidate(WindowHandle window, const Rect* rect = nullptr);

// Timers by id: setting an id that runs restarts it; the window receives WM_TIMER with the id.
std::uintptr_t setTimer(WindowHandle window, std::uintptr_t id, unsigned milliseconds);
void killTimer(WindowHandle window, std::uintptr_t id);
bool timerRunning(WindowHandle window, std::uintptr_t id);

// Thread-safe: queues the message for the window's procedure; false when the window is gone.
bool postWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
// Thread-safe: whether the window exists and is not being destroyed, without touching it.
bool isLiveWindow(WindowHandle window);
// Thread-safe: has the window's procedure answer the message and waits up to `timeoutMs` for the
// answer (at once on the user-interface thread). False when the window is gone or the answer did
// not come in time (a hung or busy user-interface thread).
bool sendWindowMessageTimeout(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                              unsigned timeoutMs, LResult* result);
// Thread-safe: one message number per name for the life of the process (0xC000 and up), so that
// two parts of the program agree on a message without sharing a header.
std::uint32_t registerWindowMessage(const char* name);
// Calls the procedure at once (user-interface thread only).
LResult sendWindowMessage(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);

// Mouse capture: while held, the window receives every mouse message; losing it sends
// WM_CAPTURECHANGED to the window that held it.
void setCapture(WindowHandle window);
void releaseCapture();
WindowHandle capture();
// Whether another mouse move for the window is already waiting (for drag coalescing).
bool mouseMoveQueued(WindowHandle window);
// Whether a key is held now (vk::kShift, vk::kControl, vk::kMenu).
bool keyDown(WParam virtualKey);

// The text an input method is composing for the window (its pre-edit): the field that has the
// keyboard shows it at its caret, underlined, until it is committed (as WM_CHAR messages, one per
// UTF-16 unit) or cancelled. Empty when nothing is being composed.
std::u16string composingText(WindowHandle window);

enum class Cursor { Arrow, Hand, SizeWE, SizeNS, SizeNWSE, SizeNESW, SizeAll, Cross, IBeam, Wait };
void setCursor(WindowHandle window, Cursor cursor);

// Geometry, in device pixels. Window rectangles are outer (frame included), client rectangles
// start at 0, 0.
Rect windowRect(WindowHandle window);
Rect clientRect(WindowHandle window);
Point clientToScreen(WindowHandle window, Point p);
// The program's top-level window under a screen point; null when the point lies on no window of
// this program.
WindowHandle topLevelWindowAt(Point screenPoint);
Point cursorPosition();
// Outer size and position; keepPosition / keepSize leave that half alone.
void placeWindow(WindowHandle window, int x, int y, int width, int height, bool keepPosition, bool keepSize);
void setFrameStyle(WindowHandle window, FrameStyle style);
FrameStyle frameStyle(WindowHandle window);
// Work area of the screen under a point / nearest a window; empty when none is known.
Rect workAreaAt(Point screenPoint);
Rect workAreaOf(WindowHandle window);
Rect virtualScreen();
// DPI of the window's screen, and of the primary screen (the "system" DPI); at least 1.
int windowDpi(WindowHandle window);
int systemDpi();

// The message loop. runMessageLoop returns the code given to postQuit. Nested pumps run
// pumpPendingMessages; a quit that arrives while one runs is kept for the pump to see
// (quitRequested) and must be posted again by it so the main loop still ends.
int runMessageLoop();
void postQuit(int code);
// Handles the queued messages; false when a quit arrived. `handled`, when given, receives how many
// messages reached a window procedure from this pump.
bool pumpPendingMessages(int* handled = nullptr);
// Serves the thread's messages, waiting for more, for up to `milliseconds`; returns earlier once
// `wakeFd` (when not -1) is readable, `enough` (when given) answers true after a message, or a quit
// arrived. False when a quit is pending.
bool pumpMessagesFor(unsigned milliseconds, int wakeFd, const std::function<bool()>& enough);
bool quitRequested(int* code = nullptr);  // fills the code only when a quit is pending
void clearQuitRequest();

// Closes a popup menu of this program that is open now; fills its item count and screen origin.
// False when none is open.
bool closeActivePopupMenu(int* itemCount, Point* origin);
// Cancels what holds the program modal now, as Esc or a window's close button would: the open
// popup menu, the top modal dialog, and every other shown window of the program but `keep` (a
// close is posted to it). A dialog opened under another one is cancelled by a second call.
void cancelModalWindows(WindowHandle keep);

// The program's windows that exist now, in no particular order, and the procedure of each (the
// kind of window it is).
std::vector<WindowHandle> programWindows();
WindowProcedure windowProcedure(WindowHandle window);
// The window's picture as it paints itself: width × height B, G, R, A pixels, rows top-down.
// False for no window or an empty one.
bool grabWindowPixels(WindowHandle window, int* width, int* height, std::vector<std::uint8_t>* pixels);

// Counts paints that reached the screen, for the probe and for tests.
std::int64_t completedPaintCount();

}  // namespace window
