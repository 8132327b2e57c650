/*
 * Turns the text of automation switches into numbers, lists and paths, and drives the main window
 * with synthetic input. The number parsers build their values through addDigit, so overlong input
 * saturates instead of overflowing. The mouse and key helpers deliver through sendToMain, apart
 * from postDragMove, which queues its message. The inspector functions work in a loop of
 * scrolling, repainting and reading rectangles again, because painting is what brings the stored
 * rectangles up to date. The step label and the picture folder at the end are shared by the whole
 * process.
 */
#include "automation/script_conventions.h"
#include "automation/step_fields.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "automation/state_dump.h"
#include "platform/input_hold.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "ui/timer_ids.h"
#include "ui/ui_text.h"

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Saturates at INT64_MAX and stays there for further digits. The result is never below zero for a
// non-negative n, so callers can negate it without overflow.
int64_t addDigit(int64_t n, char16_t c) {
  const int d = c - u'0';
  if (n > (INT64_MAX - d) / 10) return INT64_MAX;
  return n * 10 + d;
}

}  // namespace

// ---- switches ----

std::u16string readSwitch(const char* name, int maxChars) {
  // Unset, empty and overlong values all come back empty; an overlong one is dropped whole, not
  // cut. The length is counted in UTF-16 units after conversion.
  const char* raw = std::getenv(name);
  if (!raw || !raw[0]) return {};
  std::u16string value = utf8ToWide(raw);
  if (static_cast<int>(value.size()) > maxChars) return {};
  return value;
}

std::u16string readTimeSwitch(const char* name, int maxChars) {
  const char* raw = std::getenv(name);
  if (!raw || !raw[0]) return {};
  std::u16string value = utf8ToWide(raw);
  if (static_cast<int>(value.size()) <= maxChars) return value;
  // An overlong value still passes if it holds nothing but digits and these separators: with
  // maxChars 4, "00:10" is returned but "abcde" gives an empty string.
  for (char16_t c : value)
    if (!isDigit(c) && std::u16string_view(u":;,@-+ ").find(c) == std::u16string_view::npos) return {};
  return value;
}

// True for a variable that is set but empty as well, which readSwitch cannot tell from an unset
// one.
bool switchPresent(const char* name) { return std::getenv(name) != nullptr; }

std::filesystem::path scriptPath(std::u16string_view value) {
  const std::filesystem::path given(wideToUtf8(value));
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(given, error);
  // An empty path stays empty instead of being resolved against the current folder, and a path
  // that cannot be resolved is returned as given.
  return error || given.empty() ? given : absolute;
}

bool beginsWith1(std::u16string_view value) { return !value.empty() && value[0] == u'1'; }

// Only the first seven characters count: "0000001" is true, "00000001" is false.
bool holdsA1(std::u16string_view value) { return value.substr(0, 7).find(u'1') != std::u16string_view::npos; }

// Judges the first character alone, so "no" is true, while "05" and an empty value are false.
bool notZero(std::u16string_view value) { return !value.empty() && value[0] != u'0'; }

// Joins all digits and skips everything between them: "1a2" gives 12, where leadingDigits gives 1.
int64_t digitsOf(std::u16string_view value) {
  int64_t n = 0;
  for (char16_t c : value)
    if (isDigit(c)) n = addDigit(n, c);
  return n;
}

int64_t leadingDigits(std::u16string_view value) {
  int64_t n = 0;
  for (size_t i = 0; i < value.size() && isDigit(value[i]); ++i) n = addDigit(n, value[i]);
  return n;
}

// A minus anywhere negates the whole number, so "1-2" gives -12.
int64_t signedDigits(std::u16string_view value) {
  const int64_t n = digitsOf(value);
  return value.find(u'-') != std::u16string_view::npos ? -n : n;
}

// Skips blanks, takes one optional sign and stops at the first other character: " -12x" gives -12,
// and a value without digits gives 0.
int64_t leadingNumber(std::u16string_view value) {
  size_t i = 0;
  while (i < value.size() && (value[i] == u' ' || value[i] == u'\t')) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == u'-' || value[i] == u'+')) negative = value[i++] == u'-';
  int64_t n = 0;
  while (i < value.size() && isDigit(value[i])) n = addDigit(n, value[i++]);
  return negative ? -n : n;
}

// Only the first colon separates; later ones are skipped, so "1:2:3" gives index 1 and value 23.
// hasDigit lets the caller tell "0" from a value without digits.
IndexValue indexAndValue(std::u16string_view value) {
  IndexValue r;
  bool afterColon = false;
  for (char16_t c : value) {
    if (c == u':' && !afterColon) {
      afterColon = true;
    } else if (isDigit(c)) {
      r.hasDigit = true;
      int64_t& target = afterColon ? r.value : r.index;
      target = addDigit(target, c);
    }
  }
  return r;
}

// Cuts the value at the first character that is neither digit nor colon, so the 9 in "1:3 x9" does
// not run into the item number.
IndexValue trackAndItem(std::u16string_view value) {
  size_t end = 0;
  while (end < value.size() && (isDigit(value[end]) || value[end] == u':')) ++end;
  return indexAndValue(value.substr(0, end));
}

namespace {

// Fills colon-separated fields over the defaults. A default stays until a digit or minus appears
// in its field; with restarting, reaching a later field already sets it to 0. For "5::7" over {0,
// 9, 0} the result is 5, 9, 7 without restarting and 5, 0, 7 with it.
std::vector<int64_t> fields(std::u16string_view value, std::vector<int64_t> out, bool signs, bool restarting) {
  // Without this return, last would wrap around and the loop would write to an empty vector.
  if (out.empty()) return out;
  const size_t last = out.size() - 1;
  size_t field = 0;
  bool started = false, negative = false;
  auto finish = [&] {
    // The sign is applied when the field ends, so digits are always added to a non-negative number
    // and a minus counts wherever it stands in the field.
    if (started && negative && signs) out[field] = -out[field];
  };
  for (char16_t c : value) {
    if (c == u':') {
      if (field < last) {
        finish();
        ++field;
        started = restarting;
        negative = false;
        if (restarting) out[field] = 0;
      } else if (restarting) {
        finish();
        out[field] = 0;
        started = true;
        negative = false;
      }
    } else if (isDigit(c)) {
      if (!started) {
        out[field] = 0;
        started = true;
      }
      out[field] = addDigit(out[field], c);
    } else if (c == u'-') {
      negative = true;
      if (!started) {
        out[field] = 0;
        started = true;
      }
    }
  }
  finish();
  return out;
}

}  // namespace

// Colons beyond the last field are ignored and its digits run on: "1:2:3" over two defaults gives
// 1 and 23.
std::vector<int64_t> appendingFields(std::u16string_view value, std::vector<int64_t> defaults, bool signs) {
  return fields(value, std::move(defaults), signs, false);
}

// A colon beyond the last field starts that field again, so "1:2:3" over two defaults gives 1 and
// 3.
std::vector<int64_t> restartingFields(std::u16string_view value, std::vector<int64_t> defaults, bool signs) {
  return fields(value, std::move(defaults), signs, true);
}

// Cuts the value at the colon that would open a field too many, so "1:2:3" over two defaults gives
// 1 and 2.
std::vector<int64_t> leadingFields(std::u16string_view value, std::vector<int64_t> defaults, bool signs) {
  size_t end = 0;
  for (size_t colons = 0; end < value.size(); ++end)
    if (value[end] == u':' && ++colons == defaults.size()) break;
  return fields(value.substr(0, end), std::move(defaults), signs, false);
}

// Every character that is not part of a number ends an item, and an item without digits keeps its
// default: "10,,30" over {1, 2, 3} gives 10, 2, 30. A blank after a comma therefore uses up a
// place of its own. Without signs a minus separates too.
std::vector<int64_t> numberList(std::u16string_view value, std::vector<int64_t> out, bool signs) {
  size_t item = 0;
  bool hasDigit = false, negative = false;
  int64_t n = 0;
  auto close = [&] {
    if (item < out.size() && hasDigit) out[item] = negative ? -n : n;
    ++item;
    hasDigit = negative = false;
    n = 0;
  };
  for (char16_t c : value) {
    if (item >= out.size()) break;
    if (isDigit(c)) {
      hasDigit = true;
      n = addDigit(n, c);
    } else if (signs && c == u'-') {
      negative = true;
    } else {
      close();
    }
  }
  // The last number usually has no separator after it, so it is stored here.
  if (item < out.size()) close();
  return out;
}

// Keeps empty pieces: "a;;b" split at ";" gives three, and an empty value gives one empty piece,
// so the result is never empty.
std::vector<std::u16string> splitAt(std::u16string_view value, std::u16string_view separators) {
  std::vector<std::u16string> pieces(1);
  for (char16_t c : value) {
    if (separators.find(c) != std::u16string_view::npos) pieces.emplace_back();
    else pieces.back() += c;
  }
  return pieces;
}

// ---- window ----

void repaintNow(EditorState& st) {
  if (!st.mainWindow) return;
  // Read before the repaint, so that an unchanged count afterwards shows that no paint was
  // completed.
  const std::int64_t paintsBefore = window::completedPaintCount();
  window::invalidate(st.mainWindow);
  window::updateWindow(st.mainWindow);
  // A window the screen has not exposed yet (just shown or re-created) paints nothing; the stored
  // rectangles must be current all the same.
  if (window::completedPaintCount() == paintsBefore) paintOffscreen(st);
}

void paintOffscreen(EditorState& st) {
  if (!st.mainWindow) return;
  const Rect client = window::clientRect(st.mainWindow);
  const int width = client.right - client.left, height = client.bottom - client.top;
  if (width <= 0 || height <= 0) return;
  QImage picture(width, height, QImage::Format_RGB32);
  if (picture.isNull()) return;
  // The window's own paint, aimed at the memory picture instead of the screen.
  QPainter dc(&picture);
  // The request and its painter live on this stack and travel as a bare pointer, so the message
  // has to be sent; a posted one would be read after they are gone.
  PaintRequest request;
  request.screen = &dc;
  request.update = client;
  request.client = client;
  sendToMain(st, wm::kPaint, 0, reinterpret_cast<LParam>(&request));
}

void refreshAtPlayhead(EditorState& st) {
  if (const auto& refresh = shellSeams().refreshPreview) refresh(st, st.playhead);
}

void requestFullRepaint(EditorState& st) {
  if (st.mainWindow) window::invalidate(st.mainWindow);
}

int pumpMessages(int limit) {
  // The window layer hands every queued message over in one pass; the bound of a pump is the
  // queue's end either way.
  (void)limit;
  int handled = 0;
  // A quit that arrives here (the user closed the window while a command this pump ran was pumping
  // too) belongs to the main loop: it is posted again, or the program would never end.
  if (!window::pumpPendingMessages(&handled)) {
    // The exit code is fetched before the request is cleared, so the quit posted again carries the
    // same code.
    int code = 0;
    window::quitRequested(&code);
    window::clearQuitRequest();
    window::postQuit(code);
  }
  return handled;
}

bool rectUsable(const Rect& r) { return r.left < r.right && r.top < r.bottom; }

Point rectCentre(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Returns 0 when there is no main window, so a 0 does not prove that the message was handled.
LResult sendToMain(EditorState& st, std::uint32_t message, WParam wParam, LParam lParam) {
  if (!st.mainWindow) return 0;
  return window::sendWindowMessage(st.mainWindow, message, wParam, lParam);
}

void pressAt(EditorState& st, Point p, WParam downFlags) {
  sendToMain(st, wm::kLButtonDown, downFlags, makePointParam(p.x, p.y));
}

void dragMoveTo(EditorState& st, Point p) { sendToMain(st, wm::kMouseMove, kMkLButton, makePointParam(p.x, p.y)); }

// Queued, unlike dragMoveTo, so the move takes effect only when messages are next pumped.
void postDragMove(EditorState& st, Point p) {
  if (st.mainWindow) window::postWindowMessage(st.mainWindow, wm::kMouseMove, kMkLButton, makePointParam(p.x, p.y));
}

void releaseAt(EditorState& st, Point p) { sendToMain(st, wm::kLButtonUp, 0, makePointParam(p.x, p.y)); }

void clickAt(EditorState& st, Point p, WParam downFlags) {
  pressAt(st, p, downFlags);
  releaseAt(st, p);
}

void sendSyntheticClick(EditorState& st, Point p, bool buttonDown, bool buttonUp, bool downWithButton) {
  if (buttonDown) sendToMain(st, wm::kLButtonDown, downWithButton ? kMkLButton : 0, makePointParam(p.x, p.y));
  if (buttonUp) sendToMain(st, wm::kLButtonUp, 0, makePointParam(p.x, p.y));
  repaintNow(st);
}

void clickAtWithMenuCloser(EditorState& st, Point p, WParam downFlags) {
  // Reset before the window check, so the caller never reads counts from an earlier click.
  st.menuCloserFound = st.menuCloserItemCount = st.menuCloserOrigin = 0;
  if (!st.mainWindow) return;
  // Started before the click, because clickAt returns only once the click is handled; a menu
  // opened by it would hold control until then. The timer is removed afterwards so that it cannot
  // fire later.
  window::setTimer(st.mainWindow, kTimerMenuCloser, 400);
  clickAt(st, p, downFlags);
  window::killTimer(st.mainWindow, kTimerMenuCloser);
}

void sendControlKey(EditorState& st, WParam key) {
  window::holdKeyForInput(vk::kControl, true);
  sendToMain(st, wm::kKeyDown, key, 0);
  // Released before the pump, so only the key message itself is handled with Control held, not the
  // messages waiting in the queue.
  window::holdKeyForInput(vk::kControl, false);
  pumpMessages(0);
}

// Returns the first match as a pointer into the caller's list, valid only while that list is
// unchanged, or null.
const CommandRect* commandRectOf(const std::vector<CommandRect>& list, int64_t code) {
  for (const CommandRect& c : list)
    if (c.command == code) return &c;
  return nullptr;
}

// Takes 64 bits so that a huge parsed number is rejected before anything narrows it.
bool isMainClipIndex(const EditorState& st, int64_t i) { return i >= 0 && i < static_cast<int64_t>(st.clips.size()); }

// Also gives 0 when there are no clips, so callers must check for an empty list before indexing.
int32_t selectedOrFirstClip(const EditorState& st) { return isMainClipIndex(st, st.selectedClip) ? st.selectedClip : 0; }

// Needs lo <= hi, and both bounds must fit in 32 bits for the cast to keep the value.
int32_t clampedInt(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(std::clamp(v, lo, hi)); }

void countMiss(EditorState& st) { ++automationFields(st).automationMisses; }

// ---- inspector ----

namespace {

// Scales from 96 dpi: 24 becomes 36 at 144 dpi.
int dip(const EditorState& st, int value) { return mulDiv(value, st.dpi, 96); }

// Clamps the inspector's offset as its own scrolling does; returns whether it changed.
bool setInspectorScroll(EditorState& st, int32_t offset) {
  ListScroll& s = st.inspectorScroll;
  // With content 900 and view 600 the largest offset is 300. Without a content height the offset
  // is stored unclamped and keeps changing, so the scroll loops below also need their pass limits.
  if (s.contentHeight > 0) offset = std::max(0, std::min(offset, std::max(0, s.contentHeight - s.viewHeight)));
  const bool changed = offset != s.scroll;
  s.scroll = offset;
  return changed;
}

}  // namespace

bool scrollInspectorToControl(EditorState* st, const std::function<Rect(const EditorState&)>& control) {
  if (!st || !control) return false;
  auto laidOut = [&] { return control(*st).right > control(*st).left; };
  if (laidOut()) return true;
  // The search starts at the top and goes down in steps of 24 until the control has a width, or
  // the offset no longer changes.
  setInspectorScroll(*st, 0);
  repaintNow(*st);
  for (int pass = 0; pass < 200 && !laidOut(); ++pass) {
    if (!setInspectorScroll(*st, st->inspectorScroll.scroll + dip(*st, 24))) break;
    repaintNow(*st);
  }
  for (int pass = 0; pass < 40; ++pass) {
    const int32_t remembered = st->inspectorScroll.scroll;
    const Rect before = control(*st);
    if (!setInspectorScroll(*st, remembered + dip(*st, 8))) break;
    repaintNow(*st);
    const Rect after = control(*st);
    // Small steps go on while more of the control's height comes into view. With heights 10, 18,
    // 20, 20 the last step gained nothing, so it is undone and the loop ends.
    if (after.bottom - after.top > before.bottom - before.top) continue;
    setInspectorScroll(*st, remembered);
    repaintNow(*st);
    break;
  }
  return laidOut();
}

bool scrollInspectorToRect(EditorState* st, const Rect* r) {
  if (!r) return false;
  // The rectangle is read again through the pointer after each repaint, so r must point at the
  // live field and not at a copy.
  return scrollInspectorToControl(st, [r](const EditorState&) { return *r; });
}

namespace {

const std::vector<Rect>* adjustList(const EditorState& st, int32_t kind) {
  switch (kind) {
    case 0: return &st.adjustMinusRects;
    case 1: return &st.adjustPlusRects;
    case 2: return &st.adjustSliderRects;
    default: return nullptr;
  }
}

}  // namespace

bool scrollInspectorToAdjust(EditorState* st, int32_t row, int32_t kind) {
  if (!st || row < 0) return false;
  const std::vector<Rect>* list = adjustList(*st, kind);
  if (!list) return false;
  auto shown = [&] {
    if (row >= static_cast<int32_t>(list->size())) return false;
    const Rect& r = (*list)[row];
    // A sliver at the edge is not enough: at least 16 units of height must show, which is 32
    // pixels at 192 dpi.
    return rectUsable(r) && r.bottom - r.top >= dip(*st, 16);
  };
  if (shown()) return true;
  setInspectorScroll(*st, 0);
  repaintNow(*st);
  for (int pass = 0; pass < 400 && !shown(); ++pass) {
    if (!setInspectorScroll(*st, st->inspectorScroll.scroll + dip(*st, 12))) break;
    repaintNow(*st);
  }
  // Weaker than shown(): a row that has a width counts as found even if less than the wanted
  // height is visible.
  return row < static_cast<int32_t>(list->size()) && (*list)[row].right > (*list)[row].left;
}

bool showInspectorControl(EditorState* st, std::string_view name) {
  if (!st || name.empty()) return false;
  // Must come before the "adj" prefix test, which would reject the letter r.
  if (name == "adjreset") return scrollInspectorToRect(st, &st->adjustResetRect);
  if (name.substr(0, 3) == "adj" && name.size() >= 4) {
    const char letter = name[3];
    const int kind = letter == 'm' ? 0 : letter == 'p' ? 1 : letter == 's' ? 2 : -1;
    if (kind < 0 || name.size() < 5 || name[4] < '0' || name[4] > '9') return false;
    int32_t row = 0;
    // "adjm3" means the minus control of row 3; characters after the digits are ignored.
    for (size_t i = 4; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) row = row * 10 + (name[i] - '0');
    return scrollInspectorToAdjust(st, row, kind);
  }
  for (const NamedRect& entry : dumpControlRects())
    if (entry.name == name) return scrollInspectorToControl(st, entry.get);
  return false;
}

// ---- shared automation state ----

std::mutex& probeMutex() {
  static std::mutex mutex;
  return mutex;
}

namespace {

std::u16string& stepLabel() {
  static std::u16string label = u"start";
  return label;
}

}  // namespace

// The reference is handed out without the lock, so a reader on another thread has to hold
// probeMutex() while using it.
const std::u16string& automationStepLabel() { return stepLabel(); }

void setAutomationStep(const std::u16string& label) {
  std::lock_guard<std::mutex> hold(probeMutex());
  stepLabel() = label;
}

std::u16string& automationShotFolder() {
  static std::u16string folder;
  return folder;
}
