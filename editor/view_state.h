// The editor page's view of the timeline: going between timeline time and device x with the
// layout of the last timeline paint, the clip-edge and bar hit tests, the zoom that fits the whole
// timeline, snapping, the selected or current clip, the scroll clamp of the side panels and the
// toast line. Everything reads the EditorState of the user-interface thread; a timeline that was
// never painted (timelinePxPerSec 0) makes the hit tests miss and snapping a no-op.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialogs.h"
#include "platform/geometry.h"
#include "project/timeline_geometry.h"
#include "state/list_scroll.h"

struct EditorState;
struct OverlayItemRect;

// Width of the row-header column at the left of the timeline, in design pixels.
inline constexpr int kTimelineHeaderWidth = 150;

// Device x of a timeline time with the last paint's layout (floored, so times before the view
// land left of it). 64-bit: a far time zoomed in lies billions of pixels away, and every x on the
// screen is still exact.
int64_t timelineXOf(const EditorState& st, int64_t t);
// Timeline time under a device x, truncated toward zero; 0 before the first paint.
int64_t timelineTimeAt(const EditorState& st, int32_t x);
// The frame rate the film's time code counts in: the first main clip's medium's, else 30.
double filmFrameRate(const EditorState& st);
// Where a press or a scrub at device x puts the playhead: the time under it, but the start itself
// left of the middle of the film's first frame, so a click at the ruler's start is the start.
int64_t playheadTimeAt(const EditorState& st, int32_t x);

int32_t clipIndexAtTime(const EditorState& st, int64_t t, int64_t* sourcePosition = nullptr);

// The selected clip when x lies within 6 design pixels of its start edge, else -1.
int32_t hitTestClipEdge(const EditorState& st, int32_t x);
// The first main clip whose (full-length) end edge lies within 6 design pixels of x, else -1.
int32_t hitTestClipEnd(const EditorState& st, int32_t x);
// The bar of an overlay item that the last paint shows at a point, or null. Bars of one track may
// overlap, and the painter draws each list in order, a later bar over an earlier one: the bar that
// is seen, and so the one a press, a click or a right click means, is the last that holds the point.
const OverlayItemRect* overlayBarAt(const EditorState& st, Point p);
// Index of the caption bar the last paint shows at a point (the same rule), or -1.
int32_t captionBarAt(const EditorState& st, Point p);
// The zoom (design pixels per second) that shows the whole timeline in 92 % of the visible width.
double timelineFitZoom(const EditorState& st);
// t moved onto the nearest of time 0, the playhead, the main clips' edges (except excludedClip's)
// and the overlay items' edges when one lies within 8 device pixels; t otherwise.
int64_t snapTime(const EditorState& st, int64_t t, int32_t excludedClip);
// The selected clip when valid, else the clip under the playhead; -1 without clips.
int32_t currentClipIndex(const EditorState& st);

// A sentence holding a time, from two already translated patterns: the short form with minutes and
// seconds below an hour, else the hours form with hours, minutes and seconds (negative times count as 0).
std::u16string minutesSecondsSentence(int64_t t, const char16_t* shortForm, const char16_t* hoursForm);

// Shows a (translated) notice in the toast line for `milliseconds` and repaints.
void showToast(EditorState& st, const char16_t* text, uint32_t milliseconds = 8000);
// True while the toast line has something to show; an expired toast is emptied. The 32-bit tick
// count may wrap while a toast shows.
bool toastShowing(EditorState& st, uint32_t now);

// A popup menu at a client point of the main window, opened after the mouse capture is released and
// the window brought to the front; the chosen id, 0 when the menu was dismissed. A named menu is
// noted in the focus log of scripted runs before it opens.
int popupMenuAt(EditorState& st, const std::vector<platform::MenuItem>& items, Point client,
                const char* name = nullptr);
