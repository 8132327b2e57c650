/*
 * Runs the timeline's editing commands from the tool row, its overflow menu and the context menus.
 * A click becomes a command id or menu number, availability is tested against the selection and
 * the playhead, and the edit then acts on the clips, tracks and texts in the shared editor state.
 * Edits made here push an undo snapshot before they touch that state; those that remove or reorder
 * things then set a selection that fits the new indices. An overlay item takes precedence over the
 * main clip as the target.
 */
#include "editor/timeline_commands.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "editor/clip_trim.h"
#include "editor/overlay_items.h"
#include "editor/page_services.h"
#include "editor/playback.h"
#include "editor/split_freeze.h"
#include "editor/text_items.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/pointer_log.h"
#include "platform/window_messages.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "state/clip_params.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"

namespace {

// Keeps command ids apart from 0, which a menu returns when nothing is chosen: split is command 0
// and goes out as 1000, so dismissing the menu cannot split.
constexpr int32_t kOverflowMenuBase = 1000;
constexpr double kZoomMost = 600.0;
constexpr double kZoomInFloor = 0.2;
constexpr double kMutedVolume = 0.001;
constexpr int64_t kThreeSeconds = 3 * kTicksPerSecond;

bool oldDetach() {
  static const bool on = std::getenv("KD_CUT_OLDDETACH") != nullptr;
  return on;
}

bool isMainClip(const EditorState& st, int32_t i) { return i >= 0 && static_cast<size_t>(i) < st.clips.size(); }

void rerender(EditorState& st) {
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
}

// The trims are available when: the selected overlay item decides when there is one, else the selected main
// clip must lie strictly around the playhead.
bool trimAvailable(const EditorState& st) {
  if (selectedOverlayItem(st)) return selectedOverlayCutAtPlayhead(st) != nullptr;
  if (!isMainClip(st, st.selectedClip)) return false;
  const int64_t s = clipTimelineStart(st.clips, st.selectedClip);
  return s < st.playhead && st.playhead < s + clipDuration(st.clips[static_cast<size_t>(st.selectedClip)]);
}

// Delete, mirror and rotate are available for: a selected main clip, or a video, picture or sound item on
// an unlocked track.
bool clipTargetAvailable(const EditorState& st) {
  return isMainClip(st, st.selectedClip) || selectedTimelineItem(st, -2) != nullptr;
}

// Asks for the overlay item first with -2, then falls back to the selected main clip. The result
// can be null when neither exists; turnTarget uses it without a test and relies on
// clipTargetAvailable having been checked by runTimelineCommand.
Clip* commandTarget(EditorState& st) {
  if (Clip* item = selectedTimelineItem(st, -2)) return item;
  return selectedTimelineItem(st, st.selectedClip);
}

void turnTarget(EditorState& st, bool mirror) {
  pushUndoSnapshot(st);
  Clip* clip = commandTarget(st);
  if (mirror) {
    clip->flip = clip->flip == 0 ? 1 : 0;
  } else {
    // The second modulo keeps the angle in 0..359 for negative values too: 270 becomes 0, and -180
    // becomes -90 and then 270.
    clip->rotation = ((clip->rotation + 90) % 360 + 360) % 360;
  }
  st.dirty = 1;
  rerender(st);
}

void zoomBy(EditorState& st, bool in) {
  if (in) {
    st.timelineZoom = std::min(kZoomMost, std::max(kZoomInFloor, st.timelineZoom * 1.25));
  } else {
    // The wheel's floor; zooming out never zooms in, even below that floor.
    const double floor = std::max(0.02, 0.5 * timelineFitZoom(st));
    // With a fit zoom of 10 the floor is 5: a zoom of 6 goes to 5 instead of 4.8, and a zoom of 4
    // stays at 4 because the outer minimum keeps the present value.
    st.timelineZoom = std::min(st.timelineZoom, std::max(floor, st.timelineZoom * 0.8));
  }
  hookInvalidate(st);
}

void trimAtPlayhead(EditorState& st, bool atStart) {
  if (!trimOverlayAtPlayhead(st, atStart)) trimClipAtPlayhead(st, atStart);
}

// Selects the overlay item (the bar seen there) or main clip under a client point for the clip
// menu; false when there is none (or its track is locked). Sets `overlay` when an overlay item was
// chosen.
bool selectClipAt(EditorState& st, Point p, bool& overlay) {
  overlay = false;
  if (const OverlayItemRect* bar = overlayBarAt(st, p)) {
    const OverlayItemRect hit = *bar;
    if (hit.track < 0 || static_cast<size_t>(hit.track) >= st.tracks.size()) return false;
    const OverlayTrack& track = st.tracks[static_cast<size_t>(hit.track)];
    if (hit.item < 0 || static_cast<size_t>(hit.item) >= track.items.size()) return false;
    if (track.locked) {
      logFocusState({st.mainWindow, st.page}, "track-locked");
      return false;
    }
    selectOverlayItem(st, hit.track, hit.item);
    overlay = true;
    return true;
  }
  // A point left of the start counts as time 0. The row, a valid scale and the main track's length
  // are checked before the lookup, so a click past the last clip selects nothing.
  const int64_t t = std::max<int64_t>(0, timelineTimeAt(st, p.x));
  const int32_t clip = p.y >= st.clipRowBand.top && p.y < st.clipRowBand.bottom && st.timelinePxPerSec > 0 &&
                               mainTrackDuration(st.clips) >= t
                           ? clipIndexAtTime(st, t)
                           : -1;
  if (clip < 0) {
    logFocusState({st.mainWindow, st.page}, "empty-space");
    return false;
  }
  selectMainClip(st, clip);
  return true;
}

// The numbers match the entries built in showClipContextMenu; a dismissed menu arrives as 0 and
// falls to the default. For an overlay item the services get -2 in place of a clip index, and the
// two sound entries are skipped, since `clip` need not be a valid index then.
void runClipMenuChoice(EditorState& st, int chosen, bool overlay, int32_t clip) {
  const EditorPageServices& services = editorPageServices();
  const int32_t target = overlay ? -2 : clip;
  switch (chosen) {
    case 11: if (isSelectedItemAtPlayhead(st)) splitAtPlayhead(st); break;
    case 21:
    case 22:
    case 23:
      if (services.setClipSpeed) services.setClipSpeed(st, target, chosen == 21 ? 0.5 : chosen == 22 ? 1.0 : 2.0);
      break;
    case 31:
      if (!overlay && services.setClipVolume)
        services.setClipVolume(st, clip, st.clips[static_cast<size_t>(clip)].volume < kMutedVolume ? 1.0 : 0.0);
      break;
    case 32: if (!overlay) detachClipAudio(st, clip); break;
    case 41: deleteSelectedItem(st); break;
    case 51: undo(st); break;
    case 52: redo(st); break;
    default: break;
  }
}

}  // namespace

bool canRunTimelineCommand(const EditorState& st, int32_t id) {
  switch (id) {
    case kCommandSplit: return isSelectedItemAtPlayhead(st);
    case kCommandTrimStart:
    case kCommandTrimEnd: return trimAvailable(st);
    case kCommandDelete:
    case kCommandMirror:
    case kCommandRotate: return clipTargetAvailable(st);
    case kCommandFreeze: return freezeFrameAvailable(st);
    case kCommandSnap:
    case kCommandZoomOut:
    case kCommandZoomIn: return true;
    case kCommandFit: return !st.clips.empty();
    case kCommandUndo: return !st.undoStack.empty();
    case kCommandRedo: return !st.redoStack.empty();
    default: return false;
  }
}

void runTimelineCommand(EditorState& st, int32_t id) {
  // Ids 11 and up stop here, although canRunTimelineCommand answers for undo and redo; a negative
  // id is refused by its default branch.
  if (id > kCommandZoomIn || !canRunTimelineCommand(st, id)) return;
  switch (id) {
    case kCommandSplit: splitAtPlayhead(st); break;
    case kCommandTrimStart: trimAtPlayhead(st, true); break;
    case kCommandTrimEnd: trimAtPlayhead(st, false); break;
    case kCommandDelete: deleteSelectedItem(st); break;
    case kCommandFreeze: insertFreezeFrame(st); break;
    case kCommandMirror: turnTarget(st, true); break;
    case kCommandRotate: turnTarget(st, false); break;
    case kCommandSnap:
      st.snapEnabled = st.snapEnabled == 0 ? 1 : 0;
      hookInvalidate(st);
      break;
    case kCommandFit:
      st.timelineZoom = timelineFitZoom(st);
      st.timelineScroll = 0;
      hookInvalidate(st);
      break;
    case kCommandZoomOut: zoomBy(st, false); break;
    case kCommandZoomIn: zoomBy(st, true); break;
    default: break;
  }
}

std::u16string timelineCommandLabel(int32_t id) {
  switch (id) {
    case kCommandSplit: return tr(u"분할(재생헤드)");
    case kCommandTrimStart: return tr(u"시작 자르기");
    case kCommandTrimEnd: return tr(u"끝 자르기");
    case kCommandDelete: return tr(u"삭제(Del)");
    case kCommandFreeze: return tr(u"프리즈(정지 화면 3초)");
    case kCommandMirror: return tr(u"미러링(좌우 반전)");
    case kCommandRotate: return tr(u"회전(90°)");
    default: return u"";
  }
}

void showTimelineCommandMenu(EditorState& st, const Rect& anchor) {
  if (st.overflowCommands.empty()) return;
  std::vector<platform::MenuItem> items;
  for (int32_t id : st.overflowCommands)
    items.push_back({kOverflowMenuBase + id, timelineCommandLabel(id), !canRunTimelineCommand(st, id)});
  const int chosen = popupMenuAt(st, items, Point{anchor.left, anchor.bottom});
  if (chosen >= kOverflowMenuBase) runTimelineCommand(st, chosen - kOverflowMenuBase);
}

bool clickOnToolRow(EditorState& st, Point p) {
  // A hit on a button returns true even when its command is unavailable, so false means strictly
  // that no button was under the point. Below, the index of the first matching rectangle is itself
  // the command id, with 13 as the overflow button.
  if (rectContains(st.undoButtonRect, p)) {
    if (!st.undoStack.empty()) undo(st);
    return true;
  }
  if (rectContains(st.redoButtonRect, p)) {
    if (!st.redoStack.empty()) redo(st);
    return true;
  }
  int32_t slot = -1;
  for (size_t i = 0; i < st.toolRowRects.size() && slot < 0; ++i)
    if (rectContains(st.toolRowRects[i], p)) slot = static_cast<int32_t>(i);
  if (slot < 0) return false;
  if (slot == kOverflowSlot) showTimelineCommandMenu(st, st.toolRowRects[static_cast<size_t>(slot)]);
  else runTimelineCommand(st, slot);
  return true;
}

bool showClipContextMenu(EditorState& st, Point p) {
  if (!rectContains(st.timelineRect, p) || p.x < st.timelineX0) return false;
  if (p.y >= st.textRowBand.top && p.y < st.textRowBand.bottom) return false;
  bool overlay = false;
  // Selecting comes before the entries are built: their enabled state, such as whether the split
  // is possible, depends on the new selection.
  if (!selectClipAt(st, p, overlay)) return false;
  hookInvalidate(st);

  const int32_t clip = st.selectedClip;
  std::vector<platform::MenuItem> items = {
      {11, tr(u"재생헤드에서 분할\tCtrl+B"), !isSelectedItemAtPlayhead(st)},
      {0, u""},
      {21, tr(u"속도 0.5× (느리게)")},
      {22, tr(u"속도 1× (원래대로)")},
      {23, tr(u"속도 2× (빠르게)")},
      {0, u""},
  };
  if (!overlay) {
    const Clip& c = st.clips[static_cast<size_t>(clip)];
    const bool muted = c.volume < kMutedVolume;
    const bool hasSound = c.asset >= 0 && static_cast<size_t>(c.asset) < st.media.size() &&
                          st.media[static_cast<size_t>(c.asset)].probe.ok &&
                          st.media[static_cast<size_t>(c.asset)].probe.hasAudio;
    items.push_back({31, muted ? tr(u"소리 켜기") : tr(u"소리 끄기(음소거)")});
    items.push_back({32, tr(u"소리 분리(따로 트랙으로)"), !hasSound || muted});
    items.push_back({0, u""});
  }
  items.push_back({41, tr(u"삭제\tDelete")});
  items.push_back({0, u""});
  items.push_back({51, tr(u"되돌리기\tCtrl+Z"), st.undoStack.empty()});
  items.push_back({52, tr(u"다시하기\tCtrl+Y"), st.redoStack.empty()});
  runClipMenuChoice(st, popupMenuAt(st, items, p, overlay ? "menu-overlay" : "menu-main"), overlay, clip);
  hookInvalidate(st);
  return true;
}

void showCaptionMenu(EditorState& st, int32_t caption, Point p) {
  if (caption < 0 || static_cast<size_t>(caption) >= st.texts.size()) return;
  selectMainText(st, caption);
  hookInvalidate(st);
  const std::vector<platform::MenuItem> items = {
      {1, tr(u"글자 고치기")},        {0, u""},
      {2, tr(u"여기서 시작")},        {3, tr(u"여기서 끝")},
      {4, tr(u"영상 전체")},          {0, u""},
      {5, tr(u"삭제\tDelete")},      {0, u""},
      {6, tr(u"되돌리기\tCtrl+Z"), st.undoStack.empty()},
  };
  const int chosen = popupMenuAt(st, items, p, "menu-txtbar");
  // Dismissing the menu leaves the armed text copy alone. After a choice the copy is taken again
  // at the end, so that the next typed edit does not record the texts as they stood before this
  // menu.
  if (chosen == 0) return;
  auto text = [&]() -> TextItem& { return st.texts[static_cast<size_t>(caption)]; };
  switch (chosen) {
    case 1:
      beginTextEditUndo(st);
      st.textEditing = 1;
      st.textCaret = static_cast<int32_t>(text().text.size());
      beginTextEditUndo(st);
      break;
    case 2:
      pushUndoSnapshot(st);
      text().start = st.playhead;
      // A start at or past the end gives the text three seconds: with the playhead at 20 s and an
      // end at 15 s it becomes 20 to 23 s.
      if (text().start >= text().end) text().end = text().start + kThreeSeconds;
      st.dirty = 1;
      break;
    case 3:
      pushUndoSnapshot(st);
      text().end = st.playhead;
      // The mirrored case, held at 0: an end at 10 s with a start at 12 s moves the start to 7 s,
      // and an end at 2 s moves it to 0.
      if (text().start >= text().end) text().start = text().end <= kThreeSeconds ? 0 : text().end - kThreeSeconds;
      st.dirty = 1;
      break;
    case 4:
      pushUndoSnapshot(st);
      text().start = 0;
      text().end = kOpenEnd;
      st.dirty = 1;
      break;
    case 5:
      pushUndoSnapshot(st);
      st.texts.erase(st.texts.begin() + caption);
      selectNothing(st);
      st.dirty = 1;
      break;
    case 6:
      if (!st.undoStack.empty()) undo(st);
      break;
    default: break;
  }
  // After every entry, the delete of the last text included: the preview must lose what went.
  beginTextEditUndo(st);
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
}

// The selected text may be a main text or an item on a track, so main texts are searched by uid
// first and the tracks after; a sticker goes straight to the tracks. The lookup follows the
// snapshot, so the iterator is fresh when it is erased.
bool deleteSelectedObject(EditorState& st) {
  if (!hasObjectSelection(st) || isTrackOfItemLocked(st, st.objectKind, st.objectUid)) return false;
  const bool text = st.objectKind == kObjectText;
  const int64_t uid = st.objectUid;
  stopPlayback(st);
  pushUndoSnapshot(st);
  const auto mainText = std::find_if(st.texts.begin(), st.texts.end(), [&](const TextItem& t) { return t.uid == uid; });
  if (text && mainText != st.texts.end()) {
    st.texts.erase(mainText);
    // The armed copy holds main texts, so it is renewed when one of them goes; otherwise the next
    // text commit would record the deleted text as still present.
    beginTextEditUndo(st);
  } else {
    for (OverlayTrack& track : st.tracks) {
      const auto item = std::find_if(track.items.begin(), track.items.end(), [&](const OverlayItem& i) {
        return text ? i.kind == kItemText && i.text.uid == uid : i.kind == kItemSticker && i.sticker.uid == uid;
      });
      if (item == track.items.end()) continue;
      track.items.erase(item);
      break;
    }
  }
  selectNothing(st);
  st.dirty = 1;
  rerender(st);
  return true;
}

// A selected track decides alone: if it is locked or its item index is out of range, nothing
// happens, and the main clip is not deleted in its stead.
void deleteSelectedItem(EditorState& st) {
  if (st.selectedTrack < 0) {
    deleteMainClip(st);
    return;
  }
  if (static_cast<size_t>(st.selectedTrack) >= st.tracks.size()) return;
  OverlayTrack& track = st.tracks[static_cast<size_t>(st.selectedTrack)];
  if (track.locked || st.selectedItem < 0 || static_cast<size_t>(st.selectedItem) >= track.items.size()) return;
  stopPlayback(st);
  pushUndoSnapshot(st);
  track.items.erase(track.items.begin() + st.selectedItem);
  selectNothing(st);
  st.dirty = 1;
  rerender(st);
}

void deleteMainClip(EditorState& st) {
  if (!isMainClip(st, st.selectedClip)) return;
  const bool overlayItems =
      std::any_of(st.tracks.begin(), st.tracks.end(), [](const OverlayTrack& t) { return !t.items.empty(); });
  if (st.clips.size() == 1 && overlayItems) {
    // Overlay items need a main track to lie on: the last clip stays.
    overlapMoveCount = 1;
    hookInvalidate(st);
    return;
  }
  stopPlayback(st);
  pushUndoSnapshot(st);
  // Taken before the erase, while the index still names the deleted clip.
  const int64_t start = clipTimelineStart(st.clips, st.selectedClip);
  st.clips.erase(st.clips.begin() + st.selectedClip);
  // With no clip left there is no index to clamp and no picture to compose, so the selection is
  // cleared and the preview frame emptied directly.
  if (st.clips.empty()) {
    selectNothing(st);
    st.playhead = 0;
    st.previewFrame = FrameBuffer{};
    hookInvalidate(st);
    return;
  }
  selectMainClip(st, std::min(st.selectedClip, static_cast<int32_t>(st.clips.size()) - 1));
  // The playhead does not stay past the place of the deleted clip: without transitions, deleting
  // the second of clips lasting 4, 3 and 5 s with the playhead at 6 s puts it at 4 s. A playhead
  // before the deleted clip stays where it is.
  st.playhead = std::min({st.playhead, mainTrackDuration(st.clips), start});
  rerender(st);
}

void deleteTextItem(EditorState& st) {
  if (st.selectedText < 0 || static_cast<size_t>(st.selectedText) >= st.texts.size()) return;
  pushUndoSnapshot(st);
  st.texts.erase(st.texts.begin() + st.selectedText);
  beginTextEditUndo(st);
  selectNothing(st);
  st.dirty = 1;
  rerender(st);
}

// Copies the clip's sound settings into a new sound item, puts it on the first unlocked, unmuted
// track with room, or on a new one, then silences the clip. The final volume of 0 also makes a
// second detach of the same clip fail the volume check here.
bool detachClipAudio(EditorState& st, int32_t i) {
  if (oldDetach() || !isMainClip(st, i)) return false;
  const Clip& clip = st.clips[static_cast<size_t>(i)];
  if (clip.asset < 0 || static_cast<size_t>(clip.asset) >= st.media.size()) return false;
  const MediaProbe& probe = st.media[static_cast<size_t>(clip.asset)].probe;
  if (!probe.ok || !probe.hasAudio || clip.volume < kMutedVolume || clip.fixedDuration > 0) return false;
  if (st.playing) stopPlayback(st);
  pushUndoSnapshot(st);

  const int64_t s = clipTimelineStart(st.clips, i);
  const int64_t length = clipDuration(clip);
  OverlayItem item;
  item.kind = kItemSound;
  item.start = s;
  item.clip.uid = takeClipUid();
  item.clip.asset = clip.asset;
  item.clip.srcIn = clip.srcIn;
  item.clip.srcOut = clip.srcOut;
  item.clip.speed = clip.speed > 0 ? clip.speed : 1.0;
  item.clip.volume = clip.volume;
  item.clip.reverse = clip.reverse;
  item.clip.fadeIn = clip.fadeIn;
  item.clip.fadeOut = clip.fadeOut;
  // Half of each overlap is cut off, and only at speed 1 and forward play, where a timeline tick
  // equals a source tick. With a source of 2 to 10 s and overlaps of 1 s before and 0.6 s after,
  // the item gets 2.5 to 9.7 s and starts 0.5 s later. If no source would remain, the full range
  // is kept.
  if (!clip.reverse && clip.speed == 1.0) {
    // A dissolve's sound crossfades in the mix: the detached sound starts and ends mid-dissolve.
    const int64_t before = i >= 1 ? transitionOverlap(st.clips, i - 1) : 0;
    const int64_t after = transitionOverlap(st.clips, i);
    if ((before > 0 || after > 0) && clip.srcIn + before / 2 < clip.srcOut - after / 2) {
      item.clip.srcIn = clip.srcIn + before / 2;
      item.clip.srcOut = clip.srcOut - after / 2;
      item.start = s + before / 2;
    }
  }

  int32_t target = -1;
  for (size_t k = 0; k < st.tracks.size() && target < 0; ++k) {
    const OverlayTrack& track = st.tracks[k];
    if (track.locked || track.muted) continue;
    // Half-open spans: an item that ends exactly where the clip starts leaves room. The clip's
    // full span is tested, even if a dissolve shortened the sound.
    const bool free = std::none_of(track.items.begin(), track.items.end(), [&](const OverlayItem& other) {
      return s < other.start + overlayItemDuration(other) && other.start < s + length;
    });
    if (free) target = static_cast<int32_t>(k);
  }
  if (target < 0) {
    if (st.tracks.size() >= static_cast<size_t>(kMaxOverlayTracks)) return false;
    OverlayTrack track;
    track.name = tr(u"소리");
    st.tracks.push_back(std::move(track));
    target = static_cast<int32_t>(st.tracks.size()) - 1;
  }
  OverlayTrack& track = st.tracks[static_cast<size_t>(target)];
  track.items.push_back(item);
  // Sorting can move the new item, so its index is looked up afterwards for the selection.
  sortTrackItems(track);

  Clip& muted = st.clips[static_cast<size_t>(i)];
  muted.volume = 0;
  muted.fadeIn = 0;
  muted.fadeOut = 0;

  // The new sound alone is selected (the muted clip no longer is).
  selectOverlayItem(st, target, indexOfOverlayItem(track, item));
  st.dirty = 1;
  rerender(st);
  return true;
}

void moveClipBy(EditorState& st, int32_t i, int32_t d) {
  if (!isMainClip(st, i) || !isMainClip(st, i + d)) return;
  stopPlayback(st);
  pushUndoSnapshot(st);
  // An exchange of two clips, not a shift: with d = 2, A B C becomes C B A. The playhead then
  // follows clip i to its new start.
  std::swap(st.clips[static_cast<size_t>(i)], st.clips[static_cast<size_t>(i + d)]);
  selectMainClip(st, i + d);
  st.playhead = clipTimelineStart(st.clips, i + d);
  rerender(st);
}

void showCaptionMovedNotice(EditorState& st, int64_t t, bool show) {
  if (!show) {
    st.toastText.clear();
    return;
  }
  showToast(st, minutesSecondsSentence(t, tr(u"자막을 %d:%02d 로 옮겼습니다(재생헤드는 그대로입니다)."),
                                       tr(u"자막을 %d:%02d:%02d 로 옮겼습니다(재생헤드는 그대로입니다)."))
                    .c_str());
}
