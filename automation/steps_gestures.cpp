/*
 * Replays scripted gestures: each switch that is set is parsed into numbers or a word and turned
 * into presses, moves, releases, wheel turns or keys for the main window. The pointer handlers
 * repaint before they aim, because the rectangles they read are stored by painting, and many
 * repaint again afterwards. runGestureSteps fixes the order, so a later gesture meets the
 * selection and layout an earlier one left. setMask differs in that it writes the clip's fields
 * itself. A gesture without a target does nothing, and some handlers also count a miss for the
 * dumps.
 */
#include "automation/steps_gestures.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "automation/script_conventions.h"
#include "automation/step_fields.h"
#include "editor/mask_commands.h"
#include "editor/preview_canvas.h"
#include "platform/ticks.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "state/object_selection.h"
#include "ui/timer_ids.h"

namespace {

// The sum is made in 64 bits and held to half the int range, so a huge scripted distance cannot
// wrap round and a small later addition still fits.
Point offset(Point p, int64_t dx, int64_t dy) {
  return Point{clampedInt(p.x + dx, INT32_MIN / 2, INT32_MAX / 2), clampedInt(p.y + dy, INT32_MIN / 2, INT32_MAX / 2)};
}

// Looks at the front entry alone: if that one is empty the result is null, even when later entries
// are usable. The pointer leads into the state's list, so take the point from it before the next
// paint rebuilds the list.
const Rect* firstUsable(const std::vector<Rect>& list) {
  return !list.empty() && rectUsable(list.front()) ? &list.front() : nullptr;
}

int middleOf(int top, int bottom) { return (top + bottom) / 2; }

// The client x `dx` pixels right of time 0 (far off the window when zoomed in on a far time).
int xPastTimeZero(const EditorState& st, int dx) { return clampedInt(st.timelineX0 + dx, INT32_MIN, INT32_MAX); }

// The numbers are shape, size, rotation, feather and invert, each held to its range before it is
// stored.
void setMask(EditorState& st, const std::u16string& value) {
  Clip* clip = scriptMaskTarget(st);
  if (!clip) return;
  const std::vector<int64_t> v = numberList(value, {0, 600, 0, 0, 0}, true);
  clip->maskShape = clampedInt(v[0], 0, 6);
  const int32_t size = clampedInt(v[1], 0, 2000);
  // Shape 4 gets its width from the size through maskWidthFromSize, while the other shapes start
  // as wide as they are high. clampMaskSize runs only after width, height and rounding are all
  // set.
  clip->maskWidth = clip->maskShape == 4 ? maskWidthFromSize(size) : size;
  clip->maskHeight = size;
  clip->maskRound = 0;
  clampMaskSize(*clip);
  clip->maskRotation = clampedInt(v[2], -180, 180);
  clip->maskFeather = clampedInt(v[3], 0, 100);
  clip->maskInvert = clampedInt(v[4], 0, 1);
  // The centre is given in thousandths: "250,750" stores 0.25 and 0.75. Without this switch the
  // clip keeps the centre it had.
  if (const std::u16string pos = readSwitch("KD_CUT_MASKPOS", 39); !pos.empty()) {
    const std::vector<int64_t> c = numberList(pos, {500, 500}, true);
    clip->maskCenterX = static_cast<double>(c[0]) / 1000.0;
    clip->maskCenterY = static_cast<double>(c[1]) / 1000.0;
  }
  // The fields were written without any window message, so the change mark and the preview refresh
  // have to be made here.
  st.dirty = 1;
  refreshAtPlayhead(st);
}

// Numbers 2 to 11 name a handle; any other number, 0 and 1 included, drags the mask by its centre.
Point maskHandlePoint(const MaskOverlay& o, int64_t handle) {
  switch (handle) {
    case 2: return o.rotation;
    case 3: return o.feather;
    case 4: return o.top;
    case 5: return o.bottom;
    case 6: return o.left;
    case 7: return o.right;
    case 8: return o.topLeft;
    case 9: return o.topRight;
    case 10: return o.bottomLeft;
    case 11: return o.bottomRight;
    default: return o.centre;
  }
}

// A drag from `from` by (dx, dy) in `steps` moves: one sent move, or several posted and pumped.
void stepDrag(EditorState& st, Point from, int64_t dx, int64_t dy, int64_t steps, WParam downFlags) {
  pressAt(st, from, downFlags);
  if (steps <= 1) {
    dragMoveTo(st, offset(from, dx, dy));
  } else {
    // Multiplying before dividing keeps the rounding from adding up, and the last move lands
    // exactly on the full distance: dx 10 in 4 steps gives 2, 5, 7 and 10.
    for (int64_t i = 1; i <= steps; ++i) postDragMove(st, offset(from, dx * i / steps, dy * i / steps));
    // The posted moves are still queued; they must be handled before the release ends the drag.
    pumpMessages(0);
  }
  releaseAt(st, offset(from, dx, dy));
}

// The numbers are handle, dx, dy and step count. The mask page is opened and painted first,
// because the outline is worked out from the video and preview rectangles as they stand with that
// page showing.
void dragMask(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 0, 0, 1}, true);
  openMaskPage(st);
  repaintNow(st);
  const Clip* clip = maskEditClip(st);
  if (!clip) return;
  const MaskOverlay o = maskOutline(*clip, st.rcVideo, st.previewRect);
  stepDrag(st, maskHandlePoint(o, v[0]), v[1], v[2], std::clamp<int64_t>(v[3], 1, 200), 0);
}

// The numbers are box index, dx, dy and how often to repeat, from 1 to 8 times.
void dragObject(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 0, 0, 1}, true);
  const int64_t times = std::clamp<int64_t>(v[3], 1, 8);
  repaintNow(st);
  // The boxes belong to the render state, so the picture is refreshed between two paints before
  // they are read.
  refreshAtPlayhead(st);
  repaintNow(st);
  const auto& boxes = st.render.previewBoxes;
  if (v[0] < 0 || v[0] >= static_cast<int64_t>(boxes.size())) return;
  const PreviewBox& b = boxes[static_cast<size_t>(v[0])];
  Rect mapped;
  // The box is in video coordinates and the pointer needs preview coordinates; when it cannot be
  // mapped, nothing is pressed.
  if (!videoRectToPreview(st, Rect{b.left, b.top, b.right, b.bottom}, mapped)) return;
  const Point c = rectCentre(mapped);
  // Each round starts from the same point, worked out once, and does not follow an object that has
  // moved. With dx and dy 0 no move is sent, so a repeat of 2 makes two plain clicks on one spot.
  for (int64_t i = 0; i < times; ++i) {
    pressAt(st, c, 0);
    if (v[1] != 0 || v[2] != 0) dragMoveTo(st, offset(c, v[1], v[2]));
    releaseAt(st, offset(c, v[1], v[2]));
  }
}

// The numbers are handle, dx, dy and step count. Handles 1 to 4 are the corners, 5 is the rotation
// handle and 6 to 9 are the edges; any other number ends the step before a press.
void dragObjectHandle(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 0, 0, 1}, true);
  const int64_t steps = std::clamp<int64_t>(v[3], 1, 64);
  repaintNow(st);
  const SelectionHandles h = selectionBoxHandles(st);
  if (!h.valid) return;
  // Edge handles are used only for a sticker whose box has them; for other selections 6 to 9 do
  // nothing.
  const bool sticker = st.objectKind == kObjectSticker && h.hasEdges;
  Point p;
  switch (v[0]) {
    case 1: p = h.topLeft; break;
    case 2: p = h.topRight; break;
    case 3: p = h.bottomLeft; break;
    case 4: p = h.bottomRight; break;
    case 5: p = h.rotation; break;
    case 6: if (!sticker) return; p = h.top; break;
    case 7: if (!sticker) return; p = h.bottom; break;
    case 8: if (!sticker) return; p = h.left; break;
    case 9: if (!sticker) return; p = h.right; break;
    default: return;
  }
  pressAt(st, p, 0);
  // The press point was copied before the press, so the moves are measured from it even when the
  // box changes under the drag. The last one reaches the full distance.
  for (int64_t i = 1; i <= steps; ++i) dragMoveTo(st, offset(p, v[1] * i / steps, v[2] * i / steps));
  releaseAt(st, offset(p, v[1], v[2]));
}

// The numbers are the button choice (1 takes command 81, anything else 80) and the client point to
// pick. Without a point the step stops after recording whether the eyedropper started.
void useEyedropper(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, -1, -1}, false);
  repaintNow(st);
  if (const CommandRect* button = commandRectOf(st.stickerCommandRects, v[0] == 1 ? 81 : 80)) clickAt(st, rectCentre(button->rect), kMkLButton);
  AutomationStepFields& fields = automationFields(st);
  fields.eyeStart = st.eyedropperActive ? 1 : 0;
  if (st.eyedropperActive && v[1] >= 0 && v[2] >= 0 && st.mainWindow) {
    repaintNow(st);
    const bool top = switchPresent("KD_CUT_EYETOP");
    if (top) {
      window::requestTopmost(st.mainWindow, true);
      pumpMessages(0);
    }
    // The pause follows the raise and comes before the window under the point is looked up, so
    // that the lookup meets the settled window order. A window just raised gets 150 ms instead of
    // 80.
    std::this_thread::sleep_for(std::chrono::milliseconds(top ? 150 : 80));
    const Point p{clampedInt(v[1], 0, INT32_MAX / 2), clampedInt(v[2], 0, INT32_MAX / 2)};
    // Looked up before the press, while the eyedropper has not yet acted: 0 means that another
    // window covers the point.
    fields.eyeOwn = window::topLevelWindowAt(window::clientToScreen(st.mainWindow, p)) == st.mainWindow ? 1 : 0;
    pressAt(st, p, kMkLButton);
    dragMoveTo(st, p);
    releaseAt(st, p);
    // The topmost state is taken back, or the window would stay above all ordinary ones after the
    // step.
    if (top) {
      window::requestTopmost(st.mainWindow, false);
      pumpMessages(0);
    }
  }
  repaintNow(st);
}

// `y` is a client row to drag to, not a distance; the column stays that of the splitter's centre.
void dragSplitter(EditorState& st, int64_t y) {
  repaintNow(st);
  const Point c = rectCentre(st.splitterRect);
  const Point to{c.x, clampedInt(y, 0, INT32_MAX / 2)};
  pressAt(st, c, 0);
  dragMoveTo(st, to);
  releaseAt(st, to);
  repaintNow(st);
}

// The first number is the count of notches, its sign giving the direction, and the second holds
// the key flags. A count of 0 sends nothing.
void turnWheel(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 0}, true);
  repaintNow(st);
  const Rect& tl = st.timelineRect;
  const Point client{tl.left + (tl.right - tl.left) / 3, middleOf(tl.top, tl.bottom)};
  // Wheel messages carry screen coordinates, unlike the button messages, which carry client ones.
  const Point screen = st.mainWindow ? window::clientToScreen(st.mainWindow, client) : client;
  const int64_t notches = std::min<int64_t>(v[0] < 0 ? -v[0] : v[0], 10'000);
  // One notch is 120, signed, in the high word of the parameter. Going through 16 bits makes -120
  // into 0xFF88 and keeps the sign bits from spilling beyond that word.
  const WParam delta = static_cast<WParam>(static_cast<uint16_t>(static_cast<int16_t>(v[0] < 0 ? -120 : 120)));
  const WParam keys = static_cast<WParam>(static_cast<uint16_t>(v[1]));
  for (int64_t i = 0; i < notches; ++i)
    sendToMain(st, wm::kMouseWheel, keys | (delta << 16), makePointParam(screen.x, screen.y));
  repaintNow(st);
}

// A leading L or l picks the left edge, anything else the right one; the signed number is the
// distance in pixels.
void dragItemEdge(EditorState& st, const std::u16string& value) {
  if (!st.mainWindow) return;
  const bool left = !value.empty() && (value[0] == u'L' || value[0] == u'l');
  const int64_t dx = signedDigits(value);
  repaintNow(st);
  // Takes the first item with a usable rectangle, passing over items that were not painted.
  const auto item = std::find_if(st.overlayItemRects.begin(), st.overlayItemRects.end(),
                                 [](const OverlayItemRect& r) { return rectUsable(r.rect); });
  if (item == st.overlayItemRects.end()) {
    countMiss(st);
  } else {
    const Rect& r = item->rect;
    // Two pixels inside the bar, so the press falls on the item's edge and not beside it.
    const Point p{left ? r.left + 2 : r.right - 2, middleOf(r.top, r.bottom)};
    pressAt(st, p, kMkLButton);
    dragMoveTo(st, offset(p, dx, 0));
    releaseAt(st, offset(p, dx, 0));
    pumpMessages(500);
  }
  repaintNow(st);
}

// Drags the first caption bar by its centre in two moves: a distance of 25 goes to 12 and then to
// 25.
void moveCaptionBar(EditorState& st, const std::u16string& value) {
  const int64_t d = signedDigits(value);
  repaintNow(st);
  if (const Rect* bar = firstUsable(st.textBarRects)) {
    const Point c = rectCentre(*bar);
    pressAt(st, c, 0);
    dragMoveTo(st, offset(c, d / 2, 0));
    dragMoveTo(st, offset(c, d, 0));
    releaseAt(st, offset(c, d, 0));
  } else {
    countMiss(st);
  }
  repaintNow(st);
}

void clickTimeline(EditorState& st, const std::u16string& word) {
  repaintNow(st);
  // 12,000,000 ticks are 1200 ms. The playhead is put there even if the click then finds no
  // target, and the second paint makes the rectangles match.
  st.playhead = 12'000'000;
  repaintNow(st);
  const Rect* target = nullptr;
  Point p;
  if (word == u"mainclip") target = firstUsable(st.clipRects);
  else if (word == u"txtbar") target = firstUsable(st.textBarRects);
  if (target) p = rectCentre(*target);
  const bool empty = word == u"empty";
  // This point is 40 pixels right of time 0 in the audio row. It needs no rectangle, which is why
  // "empty" is kept apart from the target test below.
  if (empty) p = Point{xPastTimeZero(st, 40), middleOf(st.audioRowTop, st.audioRowBottom)};
  if (!target && !empty) {
    countMiss(st);
  } else {
    clickAt(st, p, 0);
  }
  repaintNow(st);
}

// Each word names a place: some need a painted rectangle and miss without one, others are worked
// out from the rows and the timeline's edges. An unknown word is a miss.
void rightClick(EditorState& st, const std::u16string& word) {
  repaintNow(st);
  const int video = middleOf(st.clipRowBand.top, st.clipRowBand.bottom);
  const int audio = middleOf(st.audioRowTop, st.audioRowBottom);
  bool found = true;
  Point p;
  if (word == u"asset") {
    const Rect* card = firstUsable(st.binItemRects);
    found = card != nullptr;
    if (card) p = rectCentre(*card);
  } else if (word == u"txtbar") {
    const Rect* bar = firstUsable(st.textBarRects);
    found = bar != nullptr;
    if (bar) p = rectCentre(*bar);
  } else if (word == u"main") {
    p = Point{xPastTimeZero(st, 20), video};
  } else if (word == u"mainend") {
    p = Point{st.timelineRect.right - 8, video};
  } else if (word == u"aud") {
    p = Point{xPastTimeZero(st, 20), audio};
  } else if (word == u"ruler") {
    p = Point{xPastTimeZero(st, 20), st.timelineRect.top + 6};
  } else if (word == u"prev") {
    found = rectUsable(st.rcSelectionBox);
    if (found) p = rectCentre(st.rcSelectionBox);
  } else {
    found = false;
  }
  if (!found || !st.mainWindow) {
    countMiss(st);
  } else {
    // A popup menu runs its own message loop, so the send does not return while one is open. The
    // timer has to be set beforehand for its message to arrive inside that loop after 400 ms.
    window::setTimer(st.mainWindow, kTimerMenuCloser, 400);
    sendToMain(st, wm::kRButtonUp, 0, makePointParam(p.x, p.y));
    // If no menu opened, the timer is still pending and would fire during a later step.
    window::killTimer(st.mainWindow, kTimerMenuCloser);
  }
  repaintNow(st);
}

void doubleClickSelection(EditorState& st) {
  repaintNow(st);
  if (rectUsable(st.rcSelectionBox)) {
    const Point c = rectCentre(st.rcSelectionBox);
    // Windows sends the double-click message in place of the second press, so a release has to
    // follow it.
    sendToMain(st, wm::kLButtonDblClk, 0, makePointParam(c.x, c.y));
    releaseAt(st, c);
  }
  repaintNow(st);
}

// The numbers are bar index, edge (0 left, otherwise right) and up to two client columns to drag
// to.
void dragCaptionPeriod(EditorState& st, const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 0, 0, 0}, false);
  repaintNow(st);
  if (v[0] < static_cast<int64_t>(st.textBarRects.size())) {
    const Rect& bar = st.textBarRects[static_cast<size_t>(v[0])];
    const int y = middleOf(bar.top, bar.bottom);
    const Point press{v[1] == 0 ? bar.left + 1 : bar.right - 1, y};
    const Point first{clampedInt(v[2], 0, INT32_MAX / 2), y}, second{clampedInt(v[3], 0, INT32_MAX / 2), y};
    pressAt(st, press, 0);
    // A column of 0 means no such move. "0,1,300,450" drags the right edge of bar 0 to 300, then
    // 450, and releases there; "0,1,300" releases at 300; with neither column the release is at
    // the press point.
    if (v[2] > 0) dragMoveTo(st, first);
    if (v[3] >= 1) {
      dragMoveTo(st, second);
      releaseAt(st, second);
    } else {
      releaseAt(st, v[2] >= 1 ? first : press);
    }
  }
  repaintNow(st);
}

// "5:abc" sends Home, five Rights and then the letters a, b and c. Without a colon the caret is
// only placed.
void typeAtCaret(EditorState& st, const std::u16string& value) {
  const size_t colon = value.find(u':');
  const int64_t n = std::min<int64_t>(digitsOf(std::u16string_view(value).substr(0, colon)), 10'000);
  // Editing is switched on before the paint and the keys, so that they reach a caption being
  // edited.
  st.textEditing = 1;
  repaintNow(st);
  sendToMain(st, wm::kKeyDown, vk::kHome, 0);
  for (int64_t i = 0; i < n; ++i) sendToMain(st, wm::kKeyDown, vk::kRight, 0);
  if (colon != std::u16string::npos)
    for (char16_t c : std::u16string_view(value).substr(colon + 1)) sendToMain(st, wm::kChar, c, 0);
  repaintNow(st);
}

// The numbers are the side (0 start, otherwise end) and the client column to drag to; column 0
// presses and releases without a move. `handle` returns a reference into the state, so it is
// called after the paint and its centre is copied before the press.
void dragTrimHandle(EditorState& st, const Rect& (*handle)(const EditorState&, bool right), const std::u16string& value) {
  const std::vector<int64_t> v = numberList(value, {0, 0}, false);
  repaintNow(st);
  const Rect& r = handle(st, v[0] != 0);
  if (rectUsable(r)) {
    const Point c = rectCentre(r);
    pressAt(st, c, 0);
    if (v[1] > 0) {
      const Point to{clampedInt(v[1], 0, INT32_MAX / 2), c.y};
      dragMoveTo(st, to);
      releaseAt(st, to);
    } else {
      releaseAt(st, c);
    }
  } else {
    countMiss(st);
  }
  repaintNow(st);
}

const Rect& captionHandle(const EditorState& st, bool right) {
  return right ? st.captionEndHandleRect : st.captionStartHandleRect;
}
const Rect& itemHandle(const EditorState& st, bool right) { return right ? st.itemEndHandleRect : st.itemStartHandleRect; }

void hoverTooltip(EditorState& st, const std::u16string& value) {
  const int64_t index = leadingDigits(value);
  repaintNow(st);
  if (index >= static_cast<int64_t>(st.tipRects.size())) return;
  const Point c = rectCentre(st.tipRects[static_cast<size_t>(index)]);
  sendToMain(st, wm::kMouseMove, 0, makePointParam(c.x, c.y));
  // Set after the move, whose handling might otherwise replace it. The hover then looks 400 ms
  // old, and the next paint can show the tip without a real wait.
  st.hoverTipSince = tickCount() - 400;
  repaintNow(st);
}

}  // namespace

Clip* scriptMaskTarget(EditorState& st) {
  if (Clip* item = selectedTimelineItem(st, -2)) return item;
  // This pointer leads into the clip list, so it holds only until a main clip is added or removed.
  return st.clips.empty() ? nullptr : &st.clips[static_cast<size_t>(selectedOrFirstClip(st))];
}

void openMaskPage(EditorState& st) {
  st.inspectorTab = 2;
  if (!st.clips.empty()) st.selectedClip = selectedOrFirstClip(st);
}

void runGestureSteps(EditorState& st) {
  // The window takes the editor's shape (after the consent page's) when a paint finds it pending:
  // that is settled first, so the gestures aim at the final layout and a menu they open is not
  // closed by the window being re-created under it.
  repaintNow(st);
  pumpMessages(0);
  if (const std::u16string v = readSwitch("KD_CUT_MASK", 63); !v.empty()) setMask(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_MSKDRAG", 63); !v.empty()) dragMask(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_OBJDRAG", 63); !v.empty()) dragObject(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_OBJHANDLE", 63); !v.empty()) dragObjectHandle(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_EYEDROP", 63); !v.empty()) useEyedropper(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_TLDRAG", 15); !v.empty()) dragSplitter(st, digitsOf(v));
  if (const std::u16string v = readSwitch("KD_CUT_WHEEL", 31); !v.empty()) turnWheel(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_OVEDGE", 23); !v.empty()) dragItemEdge(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_TXTMOVE", 23); !v.empty()) moveCaptionBar(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_TLCLICK", 23); !v.empty()) clickTimeline(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_RCLICK", 23); !v.empty()) rightClick(st, v);
  if (switchPresent("KD_CUT_DBLPREV")) doubleClickSelection(st);
  if (const std::u16string v = readSwitch("KD_CUT_TXTPERIOD", 63); !v.empty()) dragCaptionPeriod(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_CARET", 63); !v.empty()) typeAtCaret(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_TXTHAND", 63); !v.empty()) dragTrimHandle(st, captionHandle, v);
  if (const std::u16string v = readSwitch("KD_CUT_OVHAND", 63); !v.empty()) dragTrimHandle(st, itemHandle, v);
  if (const std::u16string v = readSwitch("KD_CUT_CTRLZ", 7); !v.empty()) {
    // At most ten undos are sent, whatever the number says.
    const int64_t n = std::min<int64_t>(leadingDigits(v), 10);
    for (int64_t i = 0; i < n; ++i) sendControlKey(st, 'Z');
    automationFields(st).ctrlZ = 1;
  }
  if (switchPresent("KD_CUT_DELKEY")) {
    sendToMain(st, wm::kKeyDown, vk::kDelete, 0);
    pumpMessages(0);
  }
  // Comes last, so no other gesture here moves the pointer off the tip.
  if (const std::u16string v = readSwitch("KD_CUT_TIPHOVER", 7); !v.empty()) hoverTooltip(st, v);
}
