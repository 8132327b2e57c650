/*
 * Turns timeline time (10,000,000 ticks per second) into device x and back with the offset and
 * scale stored by the last paint, and builds the hit tests, snapping and playhead placement on
 * that mapping. Bars are looked up in the rectangles the paint recorded, while clip edges are
 * worked out afresh from the clip list. The small helpers at the end serve the page's toast line,
 * time texts and popup menus.
 */
#include "editor/view_state.h"

#include "platform/pointer_log.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "i18n/i18n.h"
#include "platform/ticks.h"
#include "platform/window_host.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "state/editor_state.h"
#include "ui/ui_text.h"

// With timelineX0 150 and 100 pixels per second, t = 15,000,000 (1.5 s) gives 150 + 150 = 300.
int64_t timelineXOf(const EditorState& st, int64_t t) {
  // Bounded far beyond any time's pixels (2^63 ticks at 600 pixels per second at 8 times 96 DPI
  // are about 4e15), only so that a nonsense scale cannot overflow the cast.
  const double x = std::floor(static_cast<double>(t) / 1e7 * st.timelinePxPerSec);
  return st.timelineX0 + static_cast<int64_t>(std::clamp(x, -1e17, 1e17));
}

int64_t timelineTimeAt(const EditorState& st, int32_t x) {
  if (st.timelinePxPerSec <= 0) return 0;
  const double t = static_cast<double>(x - st.timelineX0) / st.timelinePxPerSec * 1e7;
  // The bounds lie just inside the 64-bit range (about 9.22e18), because casting a double beyond
  // it is undefined.
  return static_cast<int64_t>(std::clamp(t, -9.0e18, 9.0e18));
}

// The first clip decides for the whole film. An empty timeline, a media index out of range or a
// rate that is not positive falls back to 30.
double filmFrameRate(const EditorState& st) {
  if (st.clips.empty()) return 30.0;
  const int32_t media = st.clips[0].asset;
  if (media < 0 || static_cast<size_t>(media) >= st.media.size()) return 30.0;
  const double rate = st.media[static_cast<size_t>(media)].probe.fps;
  return rate > 0 ? rate : 30.0;
}

int64_t playheadTimeAt(const EditorState& st, int32_t x) {
  const int64_t t = timelineTimeAt(st, x);
  // At 30 frames per second half a frame is about 166,667 ticks: a press at 100,000 becomes 0, one
  // at 200,000 stays. Times left of the start become 0 as well.
  return static_cast<double>(t) < 0.5e7 / filmFrameRate(st) ? 0 : t;
}

int32_t clipIndexAtTime(const EditorState& st, int64_t t, int64_t* sourcePosition) {
  return clipIndexAtTime(st.clips, t, sourcePosition);
}

namespace {

// Lists of painted rectangles run in the order of drawing: the topmost holder is the last one.
template <typename List, typename RectOf>
int32_t topmostHit(const List& list, Point p, RectOf rectOf) {
  // The test comes before the decrement, so the unsigned index ends after 0 and an empty list is
  // never read.
  for (size_t i = list.size(); i-- > 0;)
    if (rectContains(rectOf(list[i]), p)) return static_cast<int32_t>(i);
  return -1;
}

bool edgeHits(int64_t edgeX, int32_t x) {
  // Both ends of the tolerance count as hits. The sum stays in 64 bits because a zoomed-in edge
  // may lie far outside the 32-bit range.
  const int64_t tol = dpiScale(6);
  return edgeX - tol <= x && x <= edgeX + tol;
}

}  // namespace

// The pointer leads into overlayItemRects and must not be kept past a change to that list, such as
// the next paint.
const OverlayItemRect* overlayBarAt(const EditorState& st, Point p) {
  const int32_t i = topmostHit(st.overlayItemRects, p, [](const OverlayItemRect& r) -> const Rect& { return r.rect; });
  return i >= 0 ? &st.overlayItemRects[static_cast<size_t>(i)] : nullptr;
}

int32_t captionBarAt(const EditorState& st, Point p) {
  return topmostHit(st.textBarRects, p, [](const Rect& r) -> const Rect& { return r; });
}

int32_t hitTestClipEdge(const EditorState& st, int32_t x) {
  if (st.timelinePxPerSec <= 0) return -1;
  if (st.selectedClip < 0 || static_cast<size_t>(st.selectedClip) >= st.clips.size()) return -1;
  return edgeHits(timelineXOf(st, clipTimelineStart(st.clips, st.selectedClip)), x) ? st.selectedClip : -1;
}

int32_t hitTestClipEnd(const EditorState& st, int32_t x) {
  if (st.timelinePxPerSec <= 0) return -1;
  int64_t start = 0;
  const int32_t count = static_cast<int32_t>(st.clips.size());
  for (int32_t i = 0; i < count; ++i) {
    const int64_t length = clipDuration(st.clips[static_cast<size_t>(i)]);
    if (edgeHits(timelineXOf(st, start + length), x)) return i;
    // A transition pulls the next clip back over this one. For a 5 s clip with 1 s of overlap the
    // end is tested at 5 s, but the next clip starts at 4 s.
    start += length - transitionOverlap(st.clips, i);
  }
  return -1;
}

// For 60 s in 1200 pixels at scale 1 the zoom is 1200 * 0.92 / 60 = 18.4; at twice the DPI it is
// 9.2, since the zoom counts design pixels. The cap of 90 keeps short timelines from being
// stretched to fill the width.
double timelineFitZoom(const EditorState& st) {
  const double seconds = static_cast<double>(timelineDuration(st.clips, st.tracks)) / 1e7;
  if (seconds <= 0.5) return 90.0;
  const double width = st.timelineVisibleWidth > 0 ? st.timelineVisibleWidth : 1200.0;
  double scale = dpiScale(1000) / 1000.0;
  if (scale <= 0.01) scale = 1.0;
  return std::clamp(width * 0.92 / seconds / scale, 0.02, 90.0);
}

int64_t snapTime(const EditorState& st, int64_t t, int32_t excludedClip) {
  if (st.snapEnabled == 0 || st.timelinePxPerSec <= 0) return t;
  // Eight pixels as time: at 100 pixels per second this is 0.08 s, or 800,000 ticks. The reach
  // shrinks as the user zooms in.
  const int64_t threshold = static_cast<int64_t>(8.0 / st.timelinePxPerSec * 1e7);
  if (threshold <= 0) return t;
  int64_t best = threshold + 1;
  int64_t result = t;
  auto offer = [&](int64_t c) {
    const int64_t d = c > t ? c - t : t - c;
    // Only a strictly nearer candidate replaces the best one, so on a tie the earlier offer wins:
    // 0, then the playhead, then clips, then overlay items.
    if (d <= threshold && d < best) {
      best = d;
      result = c;
    }
  };
  offer(0);
  // While trimAnchored is set the playhead is no candidate.
  if (!st.trimAnchored) offer(st.playhead);
  int64_t start = 0;
  const int32_t count = static_cast<int32_t>(st.clips.size());
  for (int32_t i = 0; i < count; ++i) {
    // The overlap is taken off here, so this end is also the next clip's start, unlike the
    // full-length end in hitTestClipEnd.
    const int64_t end = start + clipDuration(st.clips[static_cast<size_t>(i)]) - transitionOverlap(st.clips, i);
    if (i != excludedClip) {
      offer(start);
      offer(end);
    }
    start = end;
  }
  for (const OverlayTrack& track : st.tracks)
    for (const OverlayItem& item : track.items) {
      offer(item.start);
      offer(overlayItemEnd(item));
    }
  return result;
}

int32_t currentClipIndex(const EditorState& st) {
  if (st.selectedClip >= 0 && static_cast<size_t>(st.selectedClip) < st.clips.size()) return st.selectedClip;
  if (st.clips.empty()) return -1;
  return clipIndexAtTime(st.clips, st.playhead);
}

// The patterns must take their numbers in the order passed here. 3,725 s fills the hours form with
// 1, 2, 5; 125 s fills the short form with 2, 5.
std::u16string minutesSecondsSentence(int64_t t, const char16_t* shortForm, const char16_t* hoursForm) {
  const int64_t seconds = std::max<int64_t>(0, t) / 10'000'000;
  const int h = static_cast<int>(std::min<int64_t>(seconds / 3600, INT32_MAX));
  const int m = static_cast<int>(seconds / 60 % 60);
  const int s = static_cast<int>(seconds % 60);
  return h > 0 ? formatWide(hoursForm, h, m, s) : formatWide(shortForm, m, s);
}

// A null text empties the line. A new toast replaces the one showing, together with its deadline.
void showToast(EditorState& st, const char16_t* text, uint32_t milliseconds) {
  st.toastText = text ? text : u"";
  st.toastUntil = tickCount() + milliseconds;
  if (st.mainWindow) window::invalidate(st.mainWindow);
}

bool toastShowing(EditorState& st, uint32_t now) {
  if (st.toastText.empty()) return false;
  // The signed difference survives the wrap: with toastUntil 0x10 and now 0xFFFFFFF0 it is -32, so
  // the toast still shows. A plain comparison would end it at once.
  if (static_cast<int32_t>(now - st.toastUntil) >= 0) {
    st.toastText.clear();
    return false;
  }
  return true;
}

int popupMenuAt(EditorState& st, const std::vector<platform::MenuItem>& items, Point client, const char* name) {
  if (name) logFocusState({st.mainWindow, st.page}, name);
  Point screen = client;
  // Without a main window there is nothing to convert against, and the point is used as it is.
  window::releaseCapture();
  if (st.mainWindow) {
    screen = window::clientToScreen(st.mainWindow, client);
    window::bringToFront(st.mainWindow);
  }
  return platform::showPopupMenu(st.mainWindow, items, screen.x, screen.y);
}
