// What every phase and step of the start-up script runner shares: reading a switch into its
// fixed-size buffer, the value forms, repainting (on screen or off screen), synthetic clicks and
// keys at stored rectangles, pumping, the miss counter, scrolling the inspector to a control, and
// the step label and shot folder of the screenshot tour.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/window_messages.h"

struct CommandRect;
struct EditorState;

// ---- switches ----

// The value of a KD_CUT_ switch when it holds at most maxChars UTF-16 units; a longer value, an
// unset variable and an empty one all read as empty.
std::u16string readSwitch(const char* name, int maxChars);
// readSwitch for a switch of times: a value longer than maxChars that holds only numbers and their
// separators is kept whole (its numbers saturate, so an over-long time means the largest time,
// the end) rather than dropped.
std::u16string readTimeSwitch(const char* name, int maxChars);
bool switchPresent(const char* name);
// A path given by a switch, made absolute against the working folder as the command-line file is.
std::filesystem::path scriptPath(std::u16string_view value);
bool beginsWith1(std::u16string_view value);
bool holdsA1(std::u16string_view value);  // any of the first 7 characters is '1'
bool notZero(std::u16string_view value);  // not empty and the first character is not '0'

// All decimal digits of the value as one number (a1b2 gives 12), saturating at INT64_MAX.
int64_t digitsOf(std::u16string_view value);
// The decimal digits at the start of the value (reading stops at the first other character).
int64_t leadingDigits(std::u16string_view value);
// All decimal digits, negative when the value holds a '-' anywhere.
int64_t signedDigits(std::u16string_view value);
// An optional sign and digits at the start (blanks skipped first), as the run time reads them.
int64_t leadingNumber(std::u16string_view value);
// Digits before the first ':' and all digits after it.
struct IndexValue {
  int64_t index = 0;
  int64_t value = 0;
  bool hasDigit = false;
};
IndexValue indexAndValue(std::u16string_view value);
// The same for a "track:item" value read up to the first character that is neither a digit nor ':'.
IndexValue trackAndItem(std::u16string_view value);
// Numbers separated by ':' (see the runner's value forms). `defaults` gives the number of fields.
// Appending: a ':' after the last field is ignored. Restarting: every ':' starts the next field at
// 0, a ':' after the last one restarts the last field at 0. With `signs`, a '-' anywhere in a
// field makes it negative.
std::vector<int64_t> appendingFields(std::u16string_view value, std::vector<int64_t> defaults, bool signs);
std::vector<int64_t> restartingFields(std::u16string_view value, std::vector<int64_t> defaults, bool signs);
// As appending fields, but a ':' after the last field ends the value: further fields are dropped.
std::vector<int64_t> leadingFields(std::u16string_view value, std::vector<int64_t> defaults, bool signs);
// Up to `count` numbers; every non-digit ends the current one (a '-' makes it negative when
// `signs`); items without digits keep their defaults.
std::vector<int64_t> numberList(std::u16string_view value, std::vector<int64_t> defaults, bool signs);
// The value cut at every one of `separators`.
std::vector<std::u16string> splitAt(std::u16string_view value, std::u16string_view separators);

// ---- window ----

// Invalidates the whole client area and paints it at once, so the stored rectangles are current
// (into a memory picture when the window could not paint on the screen).
void repaintNow(EditorState& st);
// Paints the whole window into a memory picture: refreshes the stored rectangles of panels that do
// not reach the screen.
void paintOffscreen(EditorState& st);
// Recomposes the preview at the playhead (the editor's own refresh).
void refreshAtPlayhead(EditorState& st);
// InvalidateRect without UpdateWindow.
void requestFullRepaint(EditorState& st);
// Handles queued messages; `limit` bounds them (0: until the queue is empty). Returns how many
// reached the window procedures. A quit that arrives meanwhile is posted again for the main loop.
int pumpMessages(int limit = 500);

bool rectUsable(const Rect& r);
Point rectCentre(const Rect& r);
LResult sendToMain(EditorState& st, std::uint32_t message, WParam wParam, LParam lParam);
// Button-down (with MK_LBUTTON when `downWithButton`) and button-up at the client point, then a repaint.
void sendSyntheticClick(EditorState& st, Point p, bool buttonDown, bool buttonUp, bool downWithButton = true);
// A click (down with `downFlags`, up with 0) without a repaint.
void clickAt(EditorState& st, Point p, WParam downFlags);
// The pieces of a left-button drag: the press (with `downFlags`), a move with the button held
// (sent, or posted for a later pump), the release (with 0).
void pressAt(EditorState& st, Point p, WParam downFlags);
void dragMoveTo(EditorState& st, Point p);
void postDragMove(EditorState& st, Point p);
void releaseAt(EditorState& st, Point p);
// A click that may open a popup menu: the menu record is cleared and the menu closer armed around it.
void clickAtWithMenuCloser(EditorState& st, Point p, WParam downFlags);
// A key press with Control held for the editor (the Ctrl+letter steps).
void sendControlKey(EditorState& st, WParam key);

// The first stored command rectangle with the code; null when there is none.
const CommandRect* commandRectOf(const std::vector<CommandRect>& list, int64_t code);
// The selected main clip, or main clip 0 when none is validly selected (there may be no clips).
int32_t selectedOrFirstClip(const EditorState& st);
bool isMainClipIndex(const EditorState& st, int64_t i);
// A parsed number held to lo..hi (within 32 bits).
int32_t clampedInt(int64_t v, int64_t lo, int64_t hi);

// The runner's miss rule: a step's target does not exist or its rectangle is empty.
void countMiss(EditorState& st);

// ---- inspector ----

// Scrolls the inspector until the control is laid out (right > left); the rectangle is read again
// after every repaint. The pointer form is for a rectangle member of the state.
bool scrollInspectorToControl(EditorState* st, const std::function<Rect(const EditorState&)>& control);
bool scrollInspectorToRect(EditorState* st, const Rect* r);
bool scrollInspectorToAdjust(EditorState* st, int32_t row, int32_t kind);
bool showInspectorControl(EditorState* st, std::string_view name);

// ---- shared automation state ----

// The one process-wide mutex of the probes: it guards the step label and the shown-text capture.
std::mutex& probeMutex();
const std::u16string& automationStepLabel();
void setAutomationStep(const std::u16string& label);
std::u16string& automationShotFolder();
