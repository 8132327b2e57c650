/*
 * Runs the late switches in a fixed order: styling first, then history and saving, then scrolling,
 * seeking, clicks and selection, and at the end trims, the snapping test, a second save and
 * playback. The order matters because each step works on the state the ones before it left, such
 * as the clip a seek selected or the layout a narrower window produced. Steps that click repaint
 * first where the rectangles they aim at may be out of date. The snapping test leaves its
 * measurements in the automation fields.
 */
#include "automation/steps_styling_view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

#include "automation/dump_file.h"
#include "automation/script_conventions.h"
#include "automation/state_dump.h"
#include "automation/step_fields.h"
#include "automation/steps_input.h"
#include "editor/clip_trim.h"
#include "editor/playback.h"
#include "editor/split_freeze.h"
#include "editor/view_state.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "state/autosave.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/project_save.h"
#include "state/selection.h"

namespace {

// Undo and redo counts beyond this are the same as "all": the stacks never hold that many steps.
constexpr int64_t kMostHistorySteps = 10'000;

// Every main text and the text of every overlay text item.
template <typename F>
void forEveryText(EditorState& st, F change) {
  // The callback edits each text in place. It must not add or remove texts, tracks or items,
  // because the loops are walking those same lists.
  for (TextItem& t : st.texts) change(t);
  for (OverlayTrack& track : st.tracks)
    for (OverlayItem& item : track.items)
      if (item.kind == kItemText) change(item.text);
}

// The refresh comes before the repaint, so that the repaint shows the picture with the change in
// it.
void changedAndShown(EditorState& st) {
  st.dirty = 1;
  refreshAtPlayhead(st);
  repaintNow(st);
}

void setCrop(EditorState& st, const std::u16string& value) {
  // The crop goes to the selected clip or else the first one, so there has to be at least one clip
  // to index.
  if (st.clips.empty()) return;
  const std::vector<int64_t> v = numberList(value, {0, 0, 1000, 1000}, false);
  Clip& clip = st.clips[static_cast<size_t>(selectedOrFirstClip(st))];
  clip.cropLeft = clampedInt(v[0], 0, INT32_MAX);
  clip.cropTop = clampedInt(v[1], 0, INT32_MAX);
  clip.cropRight = clampedInt(v[2], 0, INT32_MAX);
  clip.cropBottom = clampedInt(v[3], 0, INT32_MAX);
  changedAndShown(st);
}

// Only the lower bound is set here; clampFirstVisible then fits the offset to the panel, which is
// why the caller paints beforehand.
void scrollPanelTo(ListScroll& panel, int64_t offset) {
  panel.scroll = clampedInt(offset, 0, INT32_MAX);
  clampFirstVisible(panel);
}

void seekToMs(EditorState& st, int64_t ms) {
  // The seek stops at the end of the main track, even where overlays run longer: 12000 ms on a 10
  // s main track lands on 10 s.
  st.playhead = std::min(switchMsToTicks(ms), mainTrackDuration(st.clips));
  refreshAtPlayhead(st);
  // Where no clip lies under the playhead the index is negative and the selection stays as it was.
  if (const int32_t clip = clipIndexAtTime(st, st.playhead); clip >= 0) selectMainClip(st, clip);
  paintOffscreen(st);
}

void clickLate(EditorState& st, const std::u16string& value) {
  if (!st.mainWindow) return;
  const std::vector<int64_t> v = numberList(value, {0, 0}, false);
  repaintNow(st);
  clickAt(st, Point{clampedInt(v[0], 0, INT16_MAX), clampedInt(v[1], 0, INT16_MAX)}, 0);
  repaintNow(st);
}

void selectNamedOverlayItem(EditorState& st, const std::u16string& value) {
  // Only the upper bounds are tested below, so this relies on trackAndItem giving no negative
  // numbers.
  const IndexValue at = trackAndItem(value);
  if (at.index >= static_cast<int64_t>(st.tracks.size())) return;
  if (at.value >= static_cast<int64_t>(st.tracks[static_cast<size_t>(at.index)].items.size())) return;
  selectOverlayItem(st, static_cast<int32_t>(at.index), static_cast<int32_t>(at.value));
}

// Widths up to 199 are ignored. The height is kept, and messages are pumped before painting so
// that the window can take in its new size.
void narrowWindow(EditorState& st, int64_t width) {
  if (width <= 199 || !st.mainWindow) return;
  const Rect outer = window::windowRect(st.mainWindow);
  window::placeWindow(st.mainWindow, 0, 0, clampedInt(width, 0, INT16_MAX), outer.bottom - outer.top, true, false);
  pumpMessages(500);
  paintOffscreen(st);
}

void clickNamedControl(EditorState& st, const std::u16string& value) {
  const std::string name = dumpField(value, 23);
  for (const NamedRect& entry : dumpControlRects()) {
    if (entry.name != name) continue;
    const Rect r = entry.get(st);
    // An entry of the right name without a usable rectangle is passed over and the search goes on,
    // so a later entry of the same name can still be clicked. A miss is counted only when none is
    // left.
    if (!rectUsable(r)) continue;
    clickAt(st, rectCentre(r), kMkLButton);
    pumpMessages(500);
    return;
  }
  countMiss(st);
}

void pressToolRow(EditorState& st, const std::u16string& value) {
  std::vector<int64_t> ids;
  int64_t n = 0;
  bool inNumber = false;
  // The added semicolon closes a number that ends the value: "3;12" gives 3 and 12.
  for (char16_t c : value + u";") {
    if (c >= u'0' && c <= u'9') {
      n = std::min<int64_t>(n * 10 + (c - u'0'), INT32_MAX);
      inNumber = true;
    } else if (inNumber) {
      ids.push_back(n);
      n = 0;
      inNumber = false;
    }
  }
  for (int64_t id : ids) {
    // Repainted before every click, since the click before it may have changed the row. Positions
    // that do not exist or are not shown are skipped.
    repaintNow(st);
    if (id < static_cast<int64_t>(st.toolRowRects.size()) && rectUsable(st.toolRowRects[static_cast<size_t>(id)]))
      clickAt(st, rectCentre(st.toolRowRects[static_cast<size_t>(id)]), 0);
  }
  repaintNow(st);
}

// An end of 0 drags the clip's start edge, and any other value drags its end edge.
void trimByMouse(EditorState& st, int64_t clip, int64_t end, int64_t x) {
  const int32_t i = static_cast<int32_t>(clip), at = clampedInt(x, 0, INT32_MAX);
  if (end != 0) dragTrimClipEnd(st, i, at);
  else dragTrimClipStart(st, i, at);
}

void trimSteps(EditorState& st) {
  if (const std::u16string v = readSwitch("KD_CUT_TRIMX", 39); !v.empty()) {
    const std::vector<int64_t> f = numberList(v, {0, 0, 0}, false);
    if (isMainClipIndex(st, f[0])) {
      pushUndoSnapshot(st);
      trimByMouse(st, f[0], f[1], f[2]);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_TRIMDRAG", 63); !v.empty()) {
    const std::vector<int64_t> f = numberList(v, {0, 0, 0, 0}, false);
    if (isMainClipIndex(st, f[0])) {
      pushUndoSnapshot(st);
      // Two mouse positions share one snapshot, so a single undo covers both trims. Here an x of 0
      // means no move, while the switch above takes 0 as a real position.
      if (f[2] > 0) trimByMouse(st, f[0], f[1], f[2]);
      if (f[3] > 0) trimByMouse(st, f[0], f[1], f[3]);
    }
  }
}

// Splits at the playhead and drags the second clip's start 4 pixels off the cut: with snapping on,
// the start stays on the cut.
void snapTest(EditorState& st, bool snapOn) {
  st.snapEnabled = snapOn ? 1 : 0;
  splitMainClipAtPlayhead(st);
  if (st.clips.size() <= 1) return;
  // The cut is read as the start of clip 1, so the playhead must have been inside clip 0 for this
  // to be the new cut.
  const int64_t s = clipTimelineStart(st.clips, 1);
  const double pps = st.timelinePxPerSec;
  // The upper limit leaves room for the 4 pixels added below without overflowing.
  const int32_t x = clampedInt(timelineXOf(st, s), INT32_MIN, INT32_MAX - 4);
  pushUndoSnapshot(st);
  dragTrimClipStart(st, 1, x + 4);
  // Read after the drag. At 100 pixels per second, 4 pixels are 40 ms, so without snapping a clip
  // at normal speed would show a source start about 40 ms further on.
  const Clip& c = st.clips[1];
  AutomationStepFields& f = automationFields(st);
  f.snapDone = 1;
  f.snapOffsetPx = 4;
  f.snapBoundaryMs = clampedInt(s / kTicksPerMs, INT32_MIN, INT32_MAX);
  f.snapSrcInMs = clampedInt(c.srcIn / kTicksPerMs, INT32_MIN, INT32_MAX);
  f.snapDur1Ms = clampedInt(clipDuration(c) / kTicksPerMs, INT32_MIN, INT32_MAX);
  f.snapPpsX100 = static_cast<int32_t>(std::lround(pps * 100));
  f.snapBoundaryX = x;
  f.snapSeen = 1;
}

void startScriptPlayback(EditorState& st) {
  // Reset before the start, so the figures cover this playback alone.
  resetPlaybackStatistics(st);
  startPlayback(st);
}

}  // namespace

void runStylingViewSteps(EditorState& st) {
  if (const std::u16string v = readSwitch("KD_CUT_CROP", 39); !v.empty()) setCrop(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_TXTBUB", 23); !v.empty()) {
    const std::vector<int64_t> f = numberList(v, {0, 1}, false);
    // A shape of 4 or more falls back to 0, but such a tail falls back to 1.
    const int32_t shape = f[0] < 4 ? static_cast<int32_t>(f[0]) : 0, tail = f[1] < 4 ? static_cast<int32_t>(f[1]) : 1;
    forEveryText(st, [&](TextItem& t) { t.bubbleShape = shape, t.bubbleTail = tail; });
    changedAndShown(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_TXTANIM", 39); !v.empty()) {
    const std::vector<int64_t> f = numberList(v, {0, 500, 0, 500}, false);
    forEveryText(st, [&](TextItem& t) {
      t.animIn = clampedInt(f[0], 0, INT32_MAX), t.animInMs = clampedInt(f[1], 0, INT32_MAX);
      t.animOut = clampedInt(f[2], 0, INT32_MAX), t.animOutMs = clampedInt(f[3], 0, INT32_MAX);
    });
    changedAndShown(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_TXTROT", 7); !v.empty()) {
    // Clamped, not wrapped: 270 becomes 180 and not -90.
    const int32_t r = clampedInt(signedDigits(v), -180, 180);
    forEveryText(st, [r](TextItem& t) { t.rotation = r; });
    changedAndShown(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_TXTOUT", 7); !v.empty()) {
    const int32_t width = clampedInt(digitsOf(v), 0, 6);
    forEveryText(st, [width](TextItem& t) { t.outlineWidth = width; });
    st.dirty = 1;
  }
  // Undo runs before redo, so with enough history an undo of 3 and a redo of 1 end two steps back.
  if (const std::u16string v = readSwitch("KD_CUT_UNDO", 7); !v.empty())
    for (int64_t i = std::min(digitsOf(v), kMostHistorySteps); i > 0; --i) undo(st);
  if (const std::u16string v = readSwitch("KD_CUT_REDO", 7); !v.empty())
    for (int64_t i = std::min(digitsOf(v), kMostHistorySteps); i > 0; --i) redo(st);
  if (const std::u16string v = readSwitch("KD_CUT_SAVE", 259); !v.empty()) saveProjectFile(st, scriptPath(v));
  if (holdsA1(readSwitch("KD_CUT_AUTOSAVE", 7))) {
    // Two calls in a row, so the second one meets the state that the first left behind.
    autosaveIfDirty(st);
    autosaveIfDirty(st);
  }
  // The first paint lays the panels out, so the offsets are fitted to current sizes; the second
  // shows the scrolled result. Without a window of usable size both offsets are skipped.
  if (const Rect client = st.mainWindow ? window::clientRect(st.mainWindow) : Rect{}; rectUsable(client)) {
    paintOffscreen(st);
    if (const std::u16string v = readSwitch("KD_CUT_LEFTSCROLL", 11); !v.empty()) scrollPanelTo(st.libraryScroll, digitsOf(v));
    if (const std::u16string v = readSwitch("KD_CUT_RIGHTSCROLL", 11); !v.empty())
      scrollPanelTo(st.inspectorScroll, digitsOf(v));
    paintOffscreen(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_SHOWRECT", 31); !v.empty())
    if (!showInspectorControl(&st, dumpField(v, 31))) countMiss(st);
  if (const std::u16string v = readTimeSwitch("KD_CUT_SEEKMS", 15); !v.empty()) seekToMs(st, digitsOf(v));
  if (const std::u16string v = readSwitch("KD_CUT_LATECLICK", 63); !v.empty()) clickLate(st, v);
  if (notZero(readSwitch("KD_CUT_EULAOK", 7)) && st.mainWindow && st.page == 0) {
    repaintNow(st);
    clickAt(st, rectCentre(st.consentAgreeRect), 0);
    repaintNow(st);
  }
  if (notZero(readSwitch("KD_CUT_OVHIDE", 7))) {
    for (OverlayTrack& track : st.tracks) track.visible = false;
    refreshAtPlayhead(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_OVSELECT", 31); !v.empty()) selectNamedOverlayItem(st, v);
  // Sent before Ctrl+Z, so with both switches set the undo comes after whatever Ctrl+B did.
  if (switchPresent("KD_CUT_CTRLB")) sendControlKey(st, 'B');
  if (switchPresent("KD_CUT_CTRLZAFTER")) sendControlKey(st, 'Z');
  if (switchPresent("KD_CUT_DESELECT")) {
    // The timeline's choices go; an object picked on the preview stays picked (with its item).
    if (st.objectKind >= 0) selectPreviewObject(st, st.objectKind, st.objectUid);
    else selectNothing(st);
    paintOffscreen(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_TBNARROW", 15); !v.empty()) narrowWindow(st, digitsOf(v));
  // Kept in a variable because the snapping test further down takes its two names from the same
  // switch.
  const std::u16string named = readSwitch("KD_CUT_TBCLICK", 23);
  if (!named.empty()) clickNamedControl(st, named);
  if (const std::u16string v = readSwitch("KD_CUT_CUTBTN", 127); !v.empty()) pressToolRow(st, v);
  trimSteps(st);
  if (named == u"snaptest1" || named == u"snaptest0") snapTest(st, named == u"snaptest1");
  // Written after the clicks and trims, so it holds their results, which the first save cannot.
  if (const std::u16string v = readSwitch("KD_CUT_SAVE2", 259); !v.empty()) saveProjectFile(st, scriptPath(v));
  if (holdsA1(readSwitch("KD_CUT_PLAY", 7))) startScriptPlayback(st);
}
