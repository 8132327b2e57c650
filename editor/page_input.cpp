/*
 * Turns the editor page's mouse, wheel and key messages into changes of the EditorState. The panel
 * handler from editorPageServices is asked first, and the functions here see only what it
 * declines. A left press is tested against the rectangles stored by the last paint and starts at
 * most one drag, remembered as flags or indices in the state; later moves feed that drag until a
 * release or a loss of capture ends it. Top-bar buttons and bin cards act on the release, and only
 * when that release ended no drag. Edits made directly here open their undo step before changing
 * anything, and a repaint afterwards renews the rectangles.
 */
#include "editor/page_input.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "editor/asset_preview.h"
#include "editor/clip_trim.h"
#include "editor/key_input.h"
#include "editor/media_import.h"
#include "editor/overlay_items.h"
#include "editor/page_layout.h"
#include "editor/page_services.h"
#include "editor/playback.h"
#include "editor/text_items.h"
#include "editor/timeline_commands.h"
#include "editor/timeline_drags.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "media/filmstrip_worker.h"
#include "platform/dialogs.h"
#include "platform/message_boxes.h"
#include "platform/pointer_log.h"
#include "platform/ticks.h"
#include "platform/window_host.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/export_settings_window.h"
#include "render/preview_composer.h"
#include "state/autosave.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"
#include "ui/timer_ids.h"
#include "ui/ui_text.h"

namespace {

constexpr uint32_t kTooltipDelayMs = 300;
// A little longer than kTooltipDelayMs, so a paint made when the timer fires finds the hover old
// enough. A shorter timer would fire too early and the tooltip would wait for some other paint.
constexpr unsigned kTooltipTimerMs = 320;

int s(int v) { return dpiScale(v); }

Point pointOf(LParam lParam) { return Point{pointParamX(lParam), pointParamY(lParam)}; }

// Gives the lowest index whose rectangle holds the point, or -1, so earlier entries win where
// rectangles overlap. `rectOf` lets lists of records that merely contain a rectangle use the same
// search.
template <typename List, typename RectOf>
int firstHit(const List& list, Point p, RectOf rectOf) {
  for (size_t i = 0; i < list.size(); ++i)
    if (rectContains(rectOf(list[i]), p)) return static_cast<int>(i);
  return -1;
}

int firstRectHit(const std::vector<Rect>& list, Point p) {
  return firstHit(list, p, [](const Rect& r) -> const Rect& { return r; });
}

void repaint(WindowHandle w, const Rect* area = nullptr) { window::invalidate(w, area); }

bool validTrack(const EditorState& st, int32_t track) {
  return track >= 0 && static_cast<size_t>(track) < st.tracks.size();
}

// An overlay item that can no longer be chosen (its track locked or gone) leaves nothing selected.
void dropOverlaySelection(EditorState& st) {
  // selectedTrack is set only for overlay items, so a selected clip or main text survives.
  if (st.selectedTrack >= 0) selectNothing(st);
}

// Flags count when set, index members when not negative. A new kind of drag has to be added here
// as well as to the move, release and capture-loss handlers, or it would stay active after the
// capture is gone.
bool anyDragActive(const EditorState& st) {
  return st.scrubbingPlayhead || st.trimmingClip || st.splitterDragging || st.scrollDrag || st.itemMoving ||
         st.itemTrimTrack >= 0 || st.captionTrim >= 0 || st.captionMove >= 0;
}

// ---- presses ----

bool pressOnLibraryScrollbar(EditorState& st, WindowHandle w, Point p) {
  ListScroll& scroll = st.libraryScroll;
  if (!contentScrolls(scroll)) return false;
  if (rectContains(scroll.thumbRect, p)) {
    // The pointer and scroll positions at the press are kept, and each move computes from them
    // instead of from the previous move, so rounding does not add up during a long drag.
    st.scrollDrag = 1;
    st.scrollDragY = p.y;
    st.scrollDragOffset = scroll.scroll;
    window::setCapture(w);
    return true;
  }
  if (pageScrollTrack(scroll, p)) {
    repaint(w);
    return true;
  }
  return false;
}

bool pressOnTrackHeaders(EditorState& st, WindowHandle w, Point p) {
  if (rectContains(st.addTrackRect, p)) {
    // With four tracks the press is still used up, but nothing changes and no undo step is made.
    if (st.tracks.size() < 4) {
      pushUndoSnapshot(st);
      OverlayTrack track;
      track.name = trFormat(u"오버레이 %d", static_cast<int>(st.tracks.size()) + 1);
      st.tracks.push_back(track);
      st.dirty = 1;
    }
    repaint(w);
    return true;
  }
  // The rectangles date from the last paint, so the track number stored with one is checked
  // against the present list before it is used.
  auto hitTrack = [&](const std::vector<TrackRect>& list) {
    const int i = firstHit(list, p, [](const TrackRect& t) -> const Rect& { return t.rect; });
    return i >= 0 && validTrack(st, list[static_cast<size_t>(i)].track) ? list[static_cast<size_t>(i)].track : -1;
  };
  if (const int k = hitTrack(st.trackLockRects); k >= 0) {
    pushUndoSnapshot(st);
    st.tracks[static_cast<size_t>(k)].locked = !st.tracks[static_cast<size_t>(k)].locked;
  } else if (const int v = hitTrack(st.trackVisibleRects); v >= 0) {
    pushUndoSnapshot(st);
    st.tracks[static_cast<size_t>(v)].visible = !st.tracks[static_cast<size_t>(v)].visible;
    refreshPreview(st, st.playhead);
  } else if (const int m = hitTrack(st.trackMuteRects); m >= 0) {
    // Muting stops playback first, whereas showing or hiding a track only refreshes the frame.
    if (st.playing) stopPlayback(st);
    pushUndoSnapshot(st);
    st.tracks[static_cast<size_t>(m)].muted = !st.tracks[static_cast<size_t>(m)].muted;
  } else if (const int d = hitTrack(st.trackDeleteRects); d >= 0) {
    pushUndoSnapshot(st);
    // Erasing shifts the numbers of the later tracks, and the overlay selection is kept as
    // numbers. It is dropped whichever track it named, or it could point at another track's item.
    st.tracks.erase(st.tracks.begin() + d);
    dropOverlaySelection(st);
    refreshPreview(st, st.playhead);
  } else {
    return false;
  }
  st.dirty = 1;
  repaint(w);
  return true;
}

// The press on an overlay item of an unlocked track starts moving it; the item stays on its
// track until the pointer reaches another row.
void beginOverlayMove(EditorState& st, WindowHandle w, Point p) {
  // Reads the selection, so selectOverlayItem must have run before. moveGrab is the time between
  // the item's start and the pointer, which keeps the item from jumping: a press at 5.2 s on an
  // item starting at 4 s gives 1.2 s, and a pointer at 9 s then proposes a start of 7.8 s. The
  // item itself is not changed here or during the moves.
  const OverlayItem& item = st.tracks[static_cast<size_t>(st.selectedTrack)].items[static_cast<size_t>(st.selectedItem)];
  st.itemMoving = 1;
  st.moveTrack = st.selectedTrack;
  st.moveItem = st.selectedItem;
  st.moveGrab = std::max<int64_t>(0, std::max<int64_t>(0, timelineTimeAt(st, p.x)) - item.start);
  st.moveStart = item.start;
  st.moveTargetTrack = st.selectedTrack;
  st.moveTargetLocked = 0;
  window::setCapture(w);
}

// The overlay row under y: the row of a painted item there, else counted from the top row (the
// last track on top); -1 outside every row shown (a row scrolled under the ruler takes no drop).
int32_t overlayRowAt(const EditorState& st, int y) {
  const Rect& shown = st.timelineRowsRect;
  // An empty rectangle means no limit is known, and the check is then skipped.
  if (!rectIsEmpty(shown) && (y < shown.top || y >= shown.bottom)) return -1;
  for (const OverlayItemRect& r : st.overlayItemRects)
    if (y >= r.rect.top && y < r.rect.bottom) return r.track;
  const int32_t count = static_cast<int32_t>(st.tracks.size());
  // Points above the first row are refused before the division, which would otherwise round a
  // small negative distance to row 0.
  if (count == 0 || st.overlayRowHeight <= 0 || y < st.overlayRowsTop) return -1;
  // Rows run from the last track down to track 0. With three tracks, a row height of 34 and the
  // first row at 500, y 540 is row 1 and gives track 1, while y 610 is row 3 and gives -1.
  const int32_t row = (y - st.overlayRowsTop) / st.overlayRowHeight;
  return row < count ? count - 1 - row : -1;
}

void moveOverlayItem(EditorState& st, WindowHandle w, Point p) {
  // Past the film's end the view reaches beyond the largest time; no item starts there.
  st.moveStart = std::clamp<int64_t>(timelineTimeAt(st, p.x) - st.moveGrab, 0, kLargestSwitchTime);
  st.moveTargetTrack = overlayRowAt(st, p.y);
  st.moveTargetLocked = validTrack(st, st.moveTargetTrack) && st.tracks[static_cast<size_t>(st.moveTargetTrack)].locked;
  repaint(w);
}

bool overlayItemValid(const EditorState& st, int32_t track, int32_t item) {
  return validTrack(st, track) && item >= 0 &&
         static_cast<size_t>(item) < st.tracks[static_cast<size_t>(track)].items.size();
}

// `grab` is the pointer's time less the edge's time. Presses on a trim handle pass the real
// distance, and presses near the edge of a bar pass 0.
void startItemTrim(EditorState& st, WindowHandle w, int32_t track, int32_t item, bool startEdge, int64_t grab) {
  selectOverlayItem(st, track, item);
  beginItemTrim(st, track, item, startEdge, grab);
  window::setCapture(w);
  repaint(w);
}

void startCaptionTrim(EditorState& st, WindowHandle w, int32_t caption, bool startEdge, int64_t grab) {
  selectMainText(st, caption);
  beginCaptionTrim(st, caption, startEdge, grab);
  window::setCapture(w);
  repaint(w);
}

// The trim handles of the selected caption and of the selected overlay item (a bar painted over
// the handle keeps the press).
bool pressOnTrimHandle(EditorState& st, WindowHandle w, Point p) {
  // The handle indices were stored by the last paint and the lists may have changed since, so both
  // are checked before use.
  const int64_t t = timelineTimeAt(st, p.x);
  if (st.handleCaption >= 0 && static_cast<size_t>(st.handleCaption) < st.texts.size()) {
    const int32_t seen = captionBarAt(st, p);
    // The start handle is tested first, so it takes the press where the two handles overlap on a
    // short bar.
    const bool startEdge = rectContains(st.captionStartHandleRect, p);
    if ((seen < 0 || seen == st.handleCaption) && (startEdge || rectContains(st.captionEndHandleRect, p))) {
      startCaptionTrim(st, w, st.handleCaption, startEdge, t - captionEdgeTime(st, st.handleCaption, startEdge));
      return true;
    }
  }
  if (!overlayItemValid(st, st.handleTrack, st.handleItem) || st.timelinePxPerSec <= 0) return false;
  const bool startEdge = rectContains(st.itemStartHandleRect, p);
  if (!startEdge && !rectContains(st.itemEndHandleRect, p)) return false;
  for (const OverlayItemRect& r : st.overlayItemRects)
    if ((r.track != st.handleTrack || r.item != st.handleItem) && rectContains(r.rect, p)) return false;
  const OverlayTrack& track = st.tracks[static_cast<size_t>(st.handleTrack)];
  // Declining leaves the press to the later tests, where an item bar on a locked track clears the
  // overlay selection.
  if (track.locked) return false;
  const OverlayItem& item = track.items[static_cast<size_t>(st.handleItem)];
  const int64_t edge = startEdge ? item.start : overlayItemEnd(item);
  startItemTrim(st, w, st.handleTrack, st.handleItem, startEdge, t - edge);
  return true;
}

// A press on an overlay item (the bar seen there): selects it, then trims it when it lies within
// 6 px of an edge of an item at least 24 px wide, else moves it. False when the entry names no item.
bool pressOnOverlayItem(EditorState& st, WindowHandle w, Point p) {
  const OverlayItemRect* bar = overlayBarAt(st, p);
  if (bar == nullptr) return false;
  // A copy, so the values stay good whatever the calls below do to the list the pointer leads
  // into.
  const OverlayItemRect hit = *bar;
  if (!overlayItemValid(st, hit.track, hit.item)) return false;
  // A bar on a locked track uses up the press: nothing is moved or trimmed, and the playhead stays
  // where it was.
  if (st.tracks[static_cast<size_t>(hit.track)].locked) {
    dropOverlaySelection(st);
    repaint(w);
    return true;
  }
  // For a bar from 100 to 160 at 100 % scale, a press at 104 trims the start, one at 157 trims the
  // end and one at 130 moves the item. A bar under 24 wide is always moved from here, since its
  // two edge zones would take up most of it.
  const int toLeft = std::abs(p.x - hit.rect.left), toRight = std::abs(p.x - hit.rect.right);
  if (hit.rect.right - hit.rect.left >= s(24) && std::min(toLeft, toRight) <= s(6)) {
    startItemTrim(st, w, hit.track, hit.item, toLeft < toRight, 0);
    return true;
  }
  selectOverlayItem(st, hit.track, hit.item);
  beginOverlayMove(st, w, p);
  repaint(w);
  return true;
}

// A press in the caption row acts on the bar drawn at the point, the topmost of the captions that
// share a lane: within 6 px of an edge of that bar, when it is at least 24 px wide, it trims that
// edge (the start edge on a tie); elsewhere on it, it selects the caption and starts moving it.
void pressInCaptionRow(EditorState& st, WindowHandle w, Point p) {
  // A press on an empty part of the row ends here without starting a drag; the caller has already
  // moved the playhead there.
  const int caption = captionBarAt(st, p);
  if (caption < 0 || static_cast<size_t>(caption) >= st.texts.size()) return;
  const Rect& bar = st.textBarRects[static_cast<size_t>(caption)];
  const int toStart = std::abs(p.x - bar.left), toEnd = std::abs(p.x - bar.right);
  if (bar.right - bar.left >= s(24) && std::min(toStart, toEnd) <= s(6)) {
    startCaptionTrim(st, w, caption, toStart <= toEnd, 0);
    return;
  }
  beginTextEditUndo(st);
  selectMainText(st, caption);
  if (st.texts.size() > 1)
    showToast(st, trFormat(u"자막 %d개 가운데 %d번째를 골랐습니다(쪼갠 것이 아니라 원래 따로입니다).",
                           static_cast<int>(st.texts.size()), caption + 1)
                      .c_str(),
              6000);
  // A text whose end lies at or beyond kOpenEndFrom can be selected but not dragged along the
  // timeline. The scale must be positive as well, since the drag works from pixels.
  if (st.texts[static_cast<size_t>(caption)].end < kOpenEndFrom && st.timelinePxPerSec > 0) {
    beginCaptionMove(st, caption, p.x);
    window::setCapture(w);
  }
  repaint(w);
}

// A press in the timeline, after playback stopped: the trim handles, overlay items, captions, clip
// edges, clips, and the playhead scrub everywhere else.
void pressInTimeline(EditorState& st, WindowHandle w, Point p) {
  // Handles come before the bars, so pressing one neither changes the selection to a neighbouring
  // bar nor moves the playhead.
  if (pressOnTrimHandle(st, w, p)) return;
  const bool onOverlayItem = overlayBarAt(st, p) != nullptr;
  const bool onCaption = captionBarAt(st, p) >= 0;
  const bool onClip = firstRectHit(st.clipRects, p) >= 0;
  // Only a press on empty space moves the playhead; picking a bar or a clip leaves it in place.
  if (!onOverlayItem && !onCaption && !onClip) seekTo(st, playheadTimeAt(st, p.x));

  if (pressOnOverlayItem(st, w, p)) return;
  if (p.y >= st.textRowBand.top && p.y < st.textRowBand.bottom) {
    pressInCaptionRow(st, w, p);
    return;
  }

  if (p.y >= st.clipRowBand.top && p.y < st.clipRowBand.bottom && st.timelinePxPerSec > 0) {
    // Start edges are asked first, so the start wins at a point where both tests would answer.
    int edge = hitTestClipEdge(st, p.x);
    const bool startEdge = edge >= 0;
    if (!startEdge) edge = hitTestClipEnd(st, p.x);
    if (edge >= 0) {
      // The snapshot is taken at the press, while the clip is still whole, because the trim
      // handlers change it during the moves.
      pushUndoSnapshot(st);
      selectMainClip(st, edge);
      st.trimmingClip = 1;
      st.trimStartEdge = startEdge ? 1 : 0;
      st.trimClip = edge;
      if (startEdge) beginClipStartTrim(st, edge);
      window::setCapture(w);
      repaint(w);
      return;
    }
    // The clip is chosen by time and not by rectangle, with points left of time zero counted as
    // zero. A press in the row that hits no clip rectangle also sets the selection this way and
    // then goes on to scrub.
    selectMainClip(st, clipIndexAtTime(st, std::max<int64_t>(0, timelineTimeAt(st, p.x))));
    if (onClip) {
      repaint(w);
      return;
    }
  }
  st.scrubbingPlayhead = 1;
  window::setCapture(w);
  repaint(w);
}

void onLeftPress(EditorState& st, WindowHandle w, Point p) {
  // Tested before everything else, because the splitter's band overlaps the lower end of the
  // columns and the top of the timeline.
  if (rectContains(st.splitterRect, p)) {
    st.splitterDragging = 1;
    window::setCapture(w);
    return;
  }
  if (pressOnLibraryScrollbar(st, w, p)) return;
  // With no main clips the track headers and the timeline take no press, while the splitter and
  // the library scrollbar still work.
  if (st.clips.empty()) return;
  if (pressOnTrackHeaders(st, w, p)) return;
  if (rectContains(st.timelineRect, p)) {
    stopPlayback(st);
    pressInTimeline(st, w, p);
  }
}

// ---- moves ----

// The hovered index of one kind of tooltip: a change stamps its time, arms the tooltip timer for
// a new target and repaints when a tooltip that was shown goes away.
void updateHover(WindowHandle w, int& hovered, uint32_t& since, int now, bool killTimer) {
  if (now == hovered) return;
  const uint32_t tick = tickCount();
  // Worked out before `since` is renewed; afterwards the age would be 0 and a tooltip on the
  // screen would never be erased.
  const bool wasShown = hovered >= 0 && tick - since >= kTooltipDelayMs;
  hovered = now;
  since = tick;
  if (now >= 0) {
    window::setTimer(w, kTimerTooltip, kTooltipTimerMs);
  } else {
    if (killTimer) window::killTimer(w, kTimerTooltip);
    if (wasShown) repaint(w);
  }
}

void hoverTooltips(EditorState& st, WindowHandle w, Point p) {
  // Hovers wait while the pointer is busy with a drag that follows it closely.
  const bool timelineDrag = st.scrubbingPlayhead || st.trimmingClip || st.itemMoving;
  int media = -1;
  if (!timelineDrag && !st.maskSliderDrag && !st.paramDrag && !st.maskDrag && !st.zoomDragging) {
    const int i = firstRectHit(st.binTipRects, p);
    if (i >= 0 && static_cast<size_t>(i) < st.media.size()) media = i;
  }
  // Media names go first, and only they may kill the timer that all three kinds share. Moving from
  // a bin name to a tab first kills the timer here and then arms it again for the tab; in the
  // other order the tab's tooltip would lose its timer.
  updateHover(w, st.hoverMediaItem, st.hoverMediaSince, media, true);
  const int tip = !timelineDrag && !st.objectDragging && !st.maskDrag ? firstRectHit(st.tipRects, p) : -1;
  updateHover(w, st.hoverTip, st.hoverTipSince, tip, false);
  const int tool = !timelineDrag ? firstRectHit(st.toolRowRects, p) : -1;
  updateHover(w, st.hoverToolButton, st.hoverToolSince, tool, false);
}

// The splitter has priority, then the panel handler, which writes its choice into `cursor` and
// returns true when it has one. The sideways cursor stays on for the whole of a clip trim, even
// when the pointer leaves the row.
void setPointerCursor(EditorState& st, WindowHandle w, Point p) {
  window::Cursor cursor = window::Cursor::Arrow;
  const auto& panelCursor = editorPageServices().panelCursor;
  if (st.splitterDragging || rectContains(st.splitterRect, p)) {
    cursor = window::Cursor::SizeNS;
  } else if (!(panelCursor && panelCursor(st, p, cursor)) && !st.clips.empty() &&
             (st.trimmingClip || (p.y >= st.clipRowBand.top && p.y < st.clipRowBand.bottom &&
                                  rectContains(st.timelineRect, p) &&
                                  (hitTestClipEnd(st, p.x) >= 0 || hitTestClipEdge(st, p.x) >= 0)))) {
    cursor = window::Cursor::SizeWE;
  }
  window::setCursor(w, cursor);
}

// Hover and cursor are updated on every move, and then at most one drag is served.
void onMouseMove(EditorState& st, WindowHandle w, Point p, WParam flags) {
  hoverTooltips(st, w, p);
  setPointerCursor(st, w, p);
  if (st.scrollDrag) {
    ListScroll& scroll = st.libraryScroll;
    // The pointer's travel is scaled from the thumb's free run to the hidden content. With 1000 of
    // content in a view of 400, a track of 400 and a thumb of 160, moving 24 px scrolls 24 * 600 /
    // 240 = 60. The 64-bit product avoids overflow, and max(1, ...) avoids dividing by zero when
    // the thumb fills the track.
    const int range = std::max(0, scroll.contentHeight - scroll.viewHeight);
    const int track = (scroll.trackRect.bottom - scroll.trackRect.top) - (scroll.thumbRect.bottom - scroll.thumbRect.top);
    scroll.scroll = st.scrollDragOffset + static_cast<int>(static_cast<int64_t>(p.y - st.scrollDragY) * range /
                                                           std::max(1, track));
    if (scroll.contentHeight > 0) scroll.scroll = std::clamp(scroll.scroll, 0, range);
    repaint(w);
  } else if (st.splitterDragging) {
    const int H = window::clientRect(w).bottom;
    // The height is counted up from the tip bar: in a client 800 tall, a pointer at 500 gives 800
    // - 500 - 26 = 274. timelinePanelHeightFor applies its own limits to the stored value at every
    // layout.
    int height = std::max(H - p.y - s(26), s(150));
    height = std::min(height, H - s(26) - s(160));
    if (height != st.timelinePanelHeight) {
      st.timelinePanelHeight = height;
      repaint(w);
    }
  } else if (st.captionMove >= 0) {
    if ((flags & kMkLButton) && dragCaptionMove(st, p.x)) repaint(w);
  } else if (st.itemTrimTrack >= 0) {
    if (dragItemTrim(st, p.x)) repaint(w);
  } else if (st.captionTrim >= 0) {
    if (dragCaptionTrim(st, p.x)) repaint(w);
  } else if (st.itemMoving) {
    moveOverlayItem(st, w, p);
  } else if (st.trimmingClip) {
    const EditorPageServices& services = editorPageServices();
    const auto& trim = st.trimStartEdge ? services.dragTrimClipStart : services.dragTrimClipEnd;
    if (trim) trim(st, st.trimClip, p.x);
  } else if (st.scrubbingPlayhead && (flags & kMkLButton)) {
    if (window::mouseMoveQueued(w) && st.timelinePxPerSec > 0) {
      // Another move is on its way: only the playhead line follows, the frame waits for it.
      const int64_t end = timelineDuration(st.clips, st.tracks);
      st.playhead = std::min(end, std::max<int64_t>(0, playheadTimeAt(st, p.x)));
      repaint(w, &st.timelineRect);
    } else {
      // The last move of a burst finds the queue empty and comes here, so the picture catches up
      // when the pointer rests.
      seekToX(st, p.x);
    }
  }
}

// ---- releases and clicks ----

void goHome(EditorState& st, WindowHandle w) {
  // Playback stops even when the page is not left. Unsaved work is autosaved only if the project
  // has media, and a failed save keeps the user in the editor with everything intact; a changed
  // project without media is left with no save attempt.
  stopPlayback(st);
  if (st.dirty && !st.media.empty() && !autosaveIfDirty(st)) {
    showMessage(w, tr(u"지금 것을 저장하지 못해 첫 화면으로 가지 않았습니다.\n저장할 자리를 확인해 주세요."), tr(u"홈"),
                kMbIconWarning);
    return;
  }
  st.page = 1;
  st.homeView = 0;
  st.homeProjectsValid = 0;
  st.homeMediaValid = 0;
  st.trashValid = 0;
  st.homeScroll = 0;
  st.homeSearchText.clear();
  st.homeSearchFocused = 0;
  repaint(w);
}

// Ends the drag the release belongs to; false when none was active.
bool endDrag(EditorState& st, WindowHandle w) {
  // In each branch the drag is finished or its marks cleared before the capture is released.
  // Releasing sends the window a capture-changed message, and onCaptureLost would treat a drag
  // still marked active as interrupted and cancel it.
  if (st.scrollDrag) {
    st.scrollDrag = 0;
    window::releaseCapture();
  } else if (st.splitterDragging) {
    st.splitterDragging = 0;
    window::releaseCapture();
    repaint(w);
  } else if (st.captionMove >= 0) {
    endCaptionMove(st);
    window::releaseCapture();
    repaint(w);
  } else if (st.itemTrimTrack >= 0) {
    endItemTrim(st);
    window::releaseCapture();
    repaint(w);
  } else if (st.captionTrim >= 0) {
    endCaptionTrim(st);
    window::releaseCapture();
    repaint(w);
  } else if (st.trimmingClip) {
    // The trim was already applied move by move, so only its marks are left to clear.
    st.trimmingClip = 0;
    st.trimStartEdge = 0;
    st.trimAnchored = 0;
    st.trimClip = -1;
    window::releaseCapture();
  } else if (st.scrubbingPlayhead) {
    st.scrubbingPlayhead = 0;
    window::releaseCapture();
    // Some moves may have shifted only the playhead line, so the frame is brought up to the final
    // position here.
    refreshPreview(st, st.playhead);
    armRefineTimer(st);
    repaint(w);
  } else if (st.itemMoving) {
    finishOverlayDrag(st);
    window::releaseCapture();
    repaint(w);
  } else {
    return false;
  }
  return true;
}

void onLeftRelease(EditorState& st, WindowHandle w, Point p) {
  // A release that ended a drag does nothing more, so a drag let go over a button does not press
  // it.
  if (endDrag(st, w)) return;
  const EditorPageServices& services = editorPageServices();
  if (rectContains(st.menuButtonRect, p)) {
    if (services.showMainMenu) services.showMainMenu(st);
  } else if (rectContains(st.homeButtonRect, p)) {
    goHome(st, w);
  } else if (rectContains(st.helpButtonRect, p)) {
    if (services.showShortcutHelp) services.showShortcutHelp(st);
  } else if (rectContains(st.addTextButtonRect, p)) {
    addTextAtPlayhead(st);
  } else if (rectContains(st.importButtonRect, p)) {
    importMediaDialog(st);
  } else if (const int add = st.libraryTab == 0 ? firstRectHit(st.binAddRects, p) : -1; add >= 0) {
    // Tested ahead of the card, because the add button lies inside the card's rectangle; in the
    // other order a click on it would start a preview instead.
    clearAssetPreview(st);
    addMediaToTimeline(st, add);
  } else if (const int item = st.libraryTab == 0 ? firstRectHit(st.binItemRects, p) : -1; item >= 0) {
    st.currentMedia = item;
    // The first click on a card previews and plays it; another click on the same card while it is
    // previewed pauses or resumes.
    if (item == st.assetPreview) {
      togglePlayback(st);
    } else {
      previewAsset(st, item);
      startPlayback(st);
    }
    repaint(w);
  } else if (rectContains(st.exportButtonRect, p)) {
    if (!st.clips.empty()) runExport(st);
  } else if (rectContains(st.playButtonRect, p)) {
    togglePlayback(st);
    repaint(w);
  } else if (clickOnToolRow(st, p)) {
    repaint(w);
  } else if (const int tab = firstRectHit(st.libraryTabRects, p); tab >= 0) {
    st.libraryTab = tab;
    repaint(w);
  }
}

bool onDoubleClick(EditorState& st, WindowHandle w, Point p) {
  // The add button places on each release, and a double click brings two of them: placing here as
  // well would add a third clip for two clicks.
  if (st.libraryTab == 0 && firstRectHit(st.binAddRects, p) >= 0) return true;
  if (const int item = st.libraryTab == 0 ? firstRectHit(st.binItemRects, p) : -1; item >= 0) {
    // The first click of the pair has already started a preview of this card, which must end
    // before the file is placed.
    clearAssetPreview(st);
    addMediaToTimeline(st, item);
    return true;
  }
  if (rectContains(st.previewRect, p) && st.objectKind == kObjectText && st.objectUid != 0) {
    // A double click on the selected text types into it.
    beginTextEditUndo(st);
    // The preview selection holds a uid while selectMainText takes an index, hence the search. If
    // no main text has that uid, the double click is still used up but typing does not begin.
    const auto text = std::find_if(st.texts.begin(), st.texts.end(), [&](const TextItem& t) { return t.uid == st.objectUid; });
    if (text != st.texts.end()) {
      selectMainText(st, static_cast<int32_t>(text - st.texts.begin()));
      st.textEditing = 1;
      st.textCaret = static_cast<int32_t>(text->text.size());
    }
    repaint(w);
    return true;
  }
  if (!rectContains(st.timelineRect, p)) return false;
  if (p.y >= st.textRowBand.top && p.y < st.textRowBand.bottom) {
    const int caption = captionBarAt(st, p);
    // An empty part of the caption row uses up the double click, so it never reaches the clip test
    // below.
    if (caption < 0 || static_cast<size_t>(caption) >= st.texts.size()) return true;
    beginTextEditUndo(st);
    selectMainText(st, caption);
    st.textEditing = 1;
    st.textCaret = static_cast<int32_t>(st.texts[static_cast<size_t>(caption)].text.size());
    repaint(w);
    return true;
  }
  if (p.y < st.clipRowBand.top || p.y >= st.clipRowBand.bottom || st.timelinePxPerSec <= 0) return false;
  const int64_t t = std::max<int64_t>(0, timelineTimeAt(st, p.x));
  // A time beyond the last clip's end gives -1 here without asking clipIndexAtTime; a time exactly
  // at the end is still looked up.
  const int32_t clip = mainTrackDuration(st.clips) >= t ? clipIndexAtTime(st, t) : -1;
  if (clip < 0) return false;
  selectMainClip(st, clip);
  seekTo(st, clipTimelineStart(st.clips, clip));
  repaint(w);
  return true;
}

// The context menu of what lies under the pointer: a bin item, a caption bar, or a clip or overlay
// item of the timeline (the preview's objects have theirs from the panel input, asked first).
bool onRightRelease(EditorState& st, WindowHandle w, Point p) {
  if (const int item = st.libraryTab == 0 ? firstRectHit(st.binItemRects, p) : -1; item >= 0) {
    if (static_cast<size_t>(item) >= st.media.size()) return true;
    // Stored before the menu opens, so the item stays the current one even when the menu is
    // dismissed.
    st.currentMedia = item;
    repaint(w);
    const int chosen = popupMenuAt(st, {{1, tr(u"트랙에 추가")}, {2, tr(u"미리 보기")}}, p, "menu-asset");
    if (chosen == 1) {
      clearAssetPreview(st);
      addMediaToTimeline(st, item);
    } else if (chosen == 2) {
      previewAsset(st, item);
    }
    return true;
  }
  // Points outside the timeline, or left of timelineX0, get no menu. The message is only logged
  // and counts as handled.
  if (!rectContains(st.timelineRect, p) || p.x < st.timelineX0) {
    logFocusState({st.mainWindow, st.page}, "outside-timeline");
    return true;
  }
  if (p.y >= st.textRowBand.top && p.y < st.textRowBand.bottom) {
    const int caption = captionBarAt(st, p);
    if (caption < 0) logFocusState({st.mainWindow, st.page}, "txtbar-empty");
    else showCaptionMenu(st, caption, p);
    return true;
  }
  showClipContextMenu(st, p);
  repaint(w);
  return true;
}

// ---- wheel ----

double visibleSeconds(const EditorState& st) {
  // With a timeline 1000 wide at 50 px per second this gives 20 s, and one wheel notch moves the
  // view by 15 % of that, 3 s. Before a scale is known the answer of 1 keeps the wheel arithmetic
  // from dividing by zero.
  return st.timelinePxPerSec > 0 ? (st.timelineRect.right - st.timelineRect.left) / st.timelinePxPerSec : 1.0;
}

void zoomAbout(EditorState& st, int x, int delta) {
  // The time under the pointer, taken at the old scale; the scroll is later chosen to put it back
  // under the pointer.
  const double anchor = st.timelinePxPerSec > 0 ? (x - st.timelineX0) / st.timelinePxPerSec : 0.0;
  const double before = st.timelineZoom;
  // 0.8 is the inverse of 1.25, so one notch in and one out return to the same zoom unless a limit
  // was met. Only the sign of `delta` counts, not its size.
  st.timelineZoom *= delta > 0 ? 1.25 : 0.8;
  st.timelineZoom = std::min(std::max(st.timelineZoom, std::max(0.02, 0.5 * timelineFitZoom(st))), 600.0);
  // At a limit nothing has changed, so the scroll and the tile requests are left alone.
  if (st.timelineZoom == before) return;
  // timelineScroll is the time shown at s(150). At 100 % scale, zooming from 40 to 50 with the
  // pointer at 550 over 10 s gives 10 - 400 / 50 = 2, and 10 s stays at 550. Near the start the
  // scroll stops at 0 and the point may drift. Scaling 1000 and dividing again keeps fractions of
  // the DPI factor that s(1) would round away.
  st.timelineScroll = std::max(0.0, anchor - (x - s(150)) / (dpiScale(1000) * st.timelineZoom / 1000.0));
  // The tiles asked for at the old zoom are no longer where the timeline will look.
  if (st.filmstrip) {
    // Both lists are emptied under one hold of the lock, so another thread taking it never finds
    // one cleared without the other.
    std::lock_guard<std::mutex> lock(st.filmstrip->lock);
    st.filmstrip->queue.clear();
    st.filmstrip->pending.clear();
  }
}

bool onWheel(EditorState& st, WindowHandle w, Point p, WParam wParam, bool horizontal) {
  // The distance is the signed high word: 0xFF88 has to become -120, not 65416, or turning the
  // wheel the other way would look like a huge positive step.
  const int delta = static_cast<int16_t>(static_cast<uint16_t>((wParam >> 16) & 0xFFFF));
  if (horizontal) {
    if (!rectContains(st.timelineRect, p)) return false;
    // The sign is opposite to the vertical wheel's below: a positive horizontal distance goes to
    // later times, a positive vertical one to earlier times.
    st.timelineScroll = std::max(0.0, st.timelineScroll + delta / 120.0 * visibleSeconds(st) * 0.15);
    repaint(w);
    return true;
  }
  if (rectContains(st.timelineRect, p)) {
    clearAssetPreview(st);
    const bool ctrl = (wParam & kMkControl) || window::keyDown(vk::kControl);
    const bool shift = (wParam & kMkShift) || window::keyDown(vk::kShift);
    // Ctrl zooms, and Shift scrolls through time. The plain wheel scrolls the overlay rows by 40 a
    // notch, or through time when overlayScrollMax says there are no hidden rows to scroll.
    if (ctrl) {
      zoomAbout(st, p.x, delta);
    } else if (shift || st.overlayScrollMax < 1) {
      st.timelineScroll = std::max(0.0, st.timelineScroll - delta / 120.0 * visibleSeconds(st) * 0.15);
    } else {
      st.overlayScroll = std::clamp(st.overlayScroll - delta * s(40) / 120, 0, st.overlayScrollMax);
    }
    repaint(w);
    return true;
  }
  for (ListScroll* scroll : {&st.libraryScroll, &st.inspectorScroll}) {
    if (!rectContains(scroll->wheelRect, p)) continue;
    // The wheel is used up even when the list is already at its end; only the repaint is saved.
    if (wheelScroll(*scroll, delta, s(40))) repaint(w);
    return true;
  }
  return false;
}

void onCaptureLost(EditorState& st, WindowHandle w) {
  // This is also reached after an ordinary release, when the capture is given up with no drag
  // left; returning here keeps that from cancelling anything.
  if (!anyDragActive(st)) return;
  // Remembered before the flags are cleared, because the frame still has to be drawn at the place
  // the scrub reached.
  const bool scrubbing = st.scrubbingPlayhead;
  st.scrubbingPlayhead = 0;
  st.trimmingClip = 0;
  st.trimStartEdge = 0;
  st.trimAnchored = 0;
  st.trimClip = -1;
  st.splitterDragging = 0;
  st.scrollDrag = 0;
  st.itemMoving = 0;  // the item stays where it was
  st.moveTargetLocked = 0;
  endItemTrim(st);
  endCaptionTrim(st);
  // An interrupted caption move is forgotten without calling endCaptionMove, whereas the trims
  // above are closed by the same functions as on a release.
  st.captionMove = -1;
  st.captionMoved = 0;
  st.captionMoveGrab = 0;
  if (scrubbing) {
    refreshPreview(st, st.playhead);
    armRefineTimer(st);
  }
  repaint(w);
}

}  // namespace

bool editorPageInput(EditorState& st, WindowHandle w, std::uint32_t message, WParam wParam, LParam lParam,
                     LResult* result) {
  // Page 2 is the editor; messages for the other pages are passed back untouched, with `result`
  // unset.
  if (st.page != 2) return false;
  *result = 0;
  if (const auto& panels = editorPageServices().panelInput; panels && panels(st, w, message, wParam, lParam))
    return true;
  // Decoded before the kind of message is known; the key and capture cases do not use it.
  const Point p = pointOf(lParam);
  switch (message) {
    case wm::kLButtonDown: onLeftPress(st, w, p); return true;
    case wm::kMouseMove: onMouseMove(st, w, p, wParam); return true;
    case wm::kLButtonUp: onLeftRelease(st, w, p); return true;
    case wm::kLButtonDblClk: return onDoubleClick(st, w, p);
    case wm::kRButtonUp: return onRightRelease(st, w, p);
    case wm::kMouseWheel:
    case wm::kMouseHWheel: {
      // The wheel's point comes in screen coordinates.
      const Point origin = window::clientToScreen(w, Point{0, 0});
      // With the client area's corner at (100, 80) on the screen, a wheel at (900, 500) becomes
      // (800, 420), which can be compared with the stored rectangles.
      return onWheel(st, w, Point{p.x - origin.x, p.y - origin.y}, wParam, message == wm::kMouseHWheel);
    }
    case wm::kCaptureChanged: onCaptureLost(st, w); return true;
    case wm::kKeyDown: return editorKeyDown(st, w, wParam, window::keyDown(vk::kControl), window::keyDown(vk::kShift));
    case wm::kChar: return editorCharacter(st, w, static_cast<char16_t>(wParam));
    default: return false;
  }
}
