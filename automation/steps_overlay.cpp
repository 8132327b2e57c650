/*
 * Applies the overlay switches in a fixed order, so a later switch can address tracks and items
 * that an earlier one created. Targets are named by position, first in st.tracks and then in that
 * track's items, and the lookup helpers give null for a position that does not exist. The property
 * steps check the target, push an undo snapshot and only then write. The header-button and drag
 * steps go through the editor's own click and drag handling instead.
 */
#include "automation/steps_overlay.h"

#include <algorithm>
#include <string>

#include "automation/script_conventions.h"
#include "automation/steps_main_clips.h"
#include "editor/overlay_items.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/media_assets.h"
#include "state/selection.h"

namespace {

// The index is compared in 64 bits before the cast, so a huge number cannot wrap into a valid
// position. The pointer goes stale once st.tracks grows.
OverlayTrack* trackAt(EditorState& st, int64_t t) {
  return t >= 0 && t < static_cast<int64_t>(st.tracks.size()) ? &st.tracks[static_cast<size_t>(t)] : nullptr;
}

OverlayItem* itemAt(EditorState& st, int64_t t, int64_t i) {
  OverlayTrack* track = trackAt(st, t);
  return track && i >= 0 && i < static_cast<int64_t>(track->items.size()) ? &track->items[static_cast<size_t>(i)]
                                                                          : nullptr;
}

// Steps that write item->clip come through here, since text and sticker items keep their content
// in other members.
OverlayItem* mediaItemAt(EditorState& st, int64_t t, int64_t i) {
  OverlayItem* item = itemAt(st, t, i);
  return item && item->kind == kItemVideo ? item : nullptr;
}

// The film's end leaving out one item (null: none), where an item moved to the end goes.
int64_t filmEndWithout(const EditorState& st, const OverlayItem* moved) {
  // The item is left out by address, so the caller must pass the element inside st.tracks and not
  // a copy of it.
  int64_t end = mainTrackDuration(st.clips);
  for (const OverlayTrack& t : st.tracks)
    for (const OverlayItem& item : t.items)
      if (&item != moved) end = std::max(end, overlayItemEnd(item));
  return end;
}

// An overlay start from a switch's milliseconds. A number held at the largest time (one too large
// for it) means the end of the film, as the main track's switches read it, rather than a film
// stretched to the largest time.
int64_t overlayStartTicks(int64_t ms, int64_t filmEnd) {
  const int64_t t = switchMsToTicks(ms);
  return t >= kLargestSwitchTime ? filmEnd : t;
}

// An overlay length that would run past the largest time ends the item at the film's end (or, with
// nothing left before that end, is the usual length).
int64_t overlayLengthTicks(int64_t start, int64_t length, int64_t filmEnd, int64_t usual) {
  // With the film ending at 10 s and a length held at the largest time, a start at 4 s gives 6 s,
  // while a start at 10 s has nothing left and gives the usual length.
  if (start + length < kLargestSwitchTime) return length;
  return filmEnd > start ? filmEnd - start : usual;
}

// At most four tracks are added per switch, all under one snapshot. Names count from the current
// size, so two existing tracks are followed by number 3.
void addTracks(EditorState& st, int64_t n) {
  pushUndoSnapshot(st);
  for (int64_t k = 0; k < std::min<int64_t>(n, 4); ++k) {
    OverlayTrack track;
    track.name = trFormat(u"오버레이 %d", static_cast<int>(st.tracks.size()) + 1);
    st.tracks.push_back(track);
  }
}

void addMediaItems(EditorState& st, const std::u16string& value) {
  pushUndoSnapshot(st);
  for (const std::u16string& group : splitAt(value, u";")) {
    const std::vector<int64_t> f = appendingFields(group, {0, 0, 0, 0, 0}, false);
    OverlayTrack* track = trackAt(st, f[0]);
    if (!track || f[1] < 0 || f[1] >= static_cast<int64_t>(st.media.size())) continue;
    const MediaRecord& media = st.media[static_cast<size_t>(f[1])];
    if (!media.probe.ok) continue;
    OverlayItem item;
    item.kind = kItemVideo;
    item.clip.uid = takeClipUid();
    item.clip.asset = static_cast<int32_t>(f[1]);
    // The film's end is worked out again for each group, so an item placed by an earlier group
    // moves the end that a later one may be sent to.
    item.start = overlayStartTicks(f[2], filmEndWithout(st, nullptr));
    item.clip.srcIn = switchMsToTicks(f[3]);
    item.clip.srcOut = switchMsToTicks(f[4]);
    // A source start at or past the medium's end leaves nothing to place.
    if (item.clip.srcIn >= media.probe.duration) continue;
    // An end that is missing, not after the start or too late becomes the medium's end: from 2 s
    // to 0 in a 10 s medium plays 2 s to 10 s.
    if (item.clip.srcIn >= item.clip.srcOut || item.clip.srcOut > media.probe.duration)
      item.clip.srcOut = media.probe.duration;
    track->items.push_back(item);
    sortTrackItems(*track);
    resolveOverlayOverlaps(*track, 0);
  }
}

// Takes three numbers, each closed by a colon, and keeps the rest as the text, further colons
// included: "0:1500:2000:a:b" puts "a:b" on track 0 at 1.5 s for 2 s. Other characters among the
// numbers are skipped, and with fewer than three colons the default text is used.
void addTextItem(EditorState& st, const std::u16string& value) {
  pushUndoSnapshot(st);
  int64_t numbers[3] = {0, 0, 0};
  int field = 0;
  size_t i = 0;
  for (; i < value.size() && field < 3; ++i) {
    const char16_t c = value[i];
    if (c == u':') ++field;
    else if (c >= u'0' && c <= u'9') numbers[field] = std::min<int64_t>(numbers[field] * 10 + (c - u'0'), INT32_MAX);
  }
  const std::u16string text = field == 3 ? value.substr(i) : std::u16string();
  OverlayTrack* track = trackAt(st, numbers[0]);
  if (!track) return;
  OverlayItem item;
  item.kind = kItemText;
  const int64_t filmEnd = filmEndWithout(st, nullptr);
  item.start = overlayStartTicks(numbers[1], filmEnd);
  item.length = numbers[2] > 0 ? overlayLengthTicks(item.start, switchMsToTicks(numbers[2]), filmEnd, 3 * kTicksPerSecond)
                               : 3 * kTicksPerSecond;
  item.text.text = text.empty() ? std::u16string(tr(u"텍스트")) : text;
  track->items.push_back(item);
  sortTrackItems(*track);
}

void clickHeaderButton(EditorState& st, const std::u16string& value) {
  repaintNow(st);
  const size_t colon = value.find(u':');
  const int64_t n = colon == std::u16string::npos ? 0 : digitsOf(std::u16string_view(value).substr(colon + 1));
  const std::vector<TrackRect>* list = nullptr;
  if (value.rfind(u"lock", 0) == 0) list = &st.trackLockRects;
  else if (value.rfind(u"eye", 0) == 0) list = &st.trackVisibleRects;
  else if (value.rfind(u"mute", 0) == 0) list = &st.trackMuteRects;
  const TrackRect* found = nullptr;
  // Matched by the track number stored in the rectangle, not by place in the list, so the list
  // need not hold every track.
  if (list)
    for (const TrackRect& r : *list)
      if (r.track == n) {
        found = &r;
        break;
      }
  if (found) clickAt(st, rectCentre(found->rect), 0);
  else countMiss(st);
  repaintNow(st);
}

}  // namespace

void runOverlaySteps(EditorState& st) {
  if (const std::u16string v = readSwitch("KD_CUT_OVASSET", 259); !v.empty())
    addMediaAsset(st, scriptPath(v));
  if (const std::u16string v = readSwitch("KD_CUT_TRACKADD", 15); !v.empty()) addTracks(st, digitsOf(v));
  if (const std::u16string v = readTimeSwitch("KD_CUT_OVCLIP", 511); !v.empty()) addMediaItems(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_OVTEXT", 511); !v.empty()) addTextItem(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_OVSPEED", 63); !v.empty()) {
    const std::vector<int64_t> f = appendingFields(v, {0, 0, 1000}, false);
    // Per mille: 1500 is 1.5 times. A speed outside 0.1 to 8 is ignored, not clamped.
    const double speed = static_cast<double>(f[2]) / 1000.0;
    if (OverlayItem* item = mediaItemAt(st, f[0], f[1]); item && speed >= 0.1 && speed <= 8) {
      pushUndoSnapshot(st);
      item = mediaItemAt(st, f[0], f[1]);
      item->clip.speed = speed;
      // A new speed changes how long the item lasts on the timeline, so it may now run into its
      // neighbours.
      overlapMoveCount = resolveOverlayOverlaps(*trackAt(st, f[0]), static_cast<int32_t>(f[1]));
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_OVXFORM", 95); !v.empty()) {
    const std::vector<int64_t> f = restartingFields(v, {0, 0, 1000, 0, 0, 0, 1000}, true);
    if (mediaItemAt(st, f[0], f[1])) {
      pushUndoSnapshot(st);
      applyScriptTransform(mediaItemAt(st, f[0], f[1])->clip, f[2], f[3], f[4], f[5], f[6]);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_OVADJ", 63); !v.empty()) {
    const std::vector<int64_t> f = restartingFields(v, {0, 0, 0, 0}, true);
    // The row is tested before the snapshot, so a row outside the table does not leave an undo
    // step that changes nothing.
    if (mediaItemAt(st, f[0], f[1]) && f[2] >= 0 && f[2] <= 9) {
      pushUndoSnapshot(st);
      applyScriptAdjustment(mediaItemAt(st, f[0], f[1])->clip, f[2], f[3]);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_OVBLEND", 47); !v.empty()) {
    const std::vector<int64_t> f = restartingFields(v, {0, 0, 0}, false);
    if (mediaItemAt(st, f[0], f[1]) && f[2] >= 0 && f[2] <= 10) {
      pushUndoSnapshot(st);
      mediaItemAt(st, f[0], f[1])->clip.blendMode = static_cast<int32_t>(f[2]);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_TRACKFLAGS", 63); !v.empty()) {
    const std::vector<int64_t> f = appendingFields(v, {0, 0, 1, 0}, false);
    if (trackAt(st, f[0])) {
      pushUndoSnapshot(st);
      OverlayTrack& track = *trackAt(st, f[0]);
      // All three flags are written every time, so a switch meant to change one of them must
      // repeat the others.
      track.locked = f[1] != 0;
      track.visible = f[2] != 0;
      track.muted = f[3] != 0;
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_TRKBTN", 31); !v.empty()) clickHeaderButton(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_SELOV", 23); !v.empty()) {
    const IndexValue g = indexAndValue(v);
    if (itemAt(st, g.index, g.value)) selectOverlayItem(st, static_cast<int32_t>(g.index), static_cast<int32_t>(g.value));
  }
  if (const std::u16string v = readTimeSwitch("KD_CUT_OVDRAG", 63); !v.empty()) {
    const std::vector<int64_t> f = restartingFields(v, {0, 0, 0, -1}, true);
    if (itemAt(st, f[0], f[1])) {
      pushUndoSnapshot(st);
      st.itemMoving = 1;
      st.moveTrack = static_cast<int32_t>(f[0]);
      st.moveItem = static_cast<int32_t>(f[1]);
      // The dragged item is left out of the film's end. If it runs to 20 s itself and all else
      // ends at 12 s, an oversized start puts it at 12 s.
      st.moveStart = overlayStartTicks(f[2], filmEndWithout(st, itemAt(st, f[0], f[1])));
      st.moveTargetTrack = static_cast<int32_t>(std::clamp<int64_t>(f[3], -1, INT32_MAX));
      st.moveGrab = 0;
      finishOverlayDrag(st);
    }
  }
}

// Writes the start alone, with no snapshot, sorting or overlap handling here, so the item keeps
// its index for the steps that follow.
void runOverlayStartStep(EditorState& st) {
  const std::u16string v = readTimeSwitch("KD_CUT_OVSTART", 47);
  if (v.empty()) return;
  const std::vector<int64_t> f = restartingFields(v, {0, 0, 0}, false);
  if (OverlayItem* item = itemAt(st, f[0], f[1])) item->start = overlayStartTicks(f[2], filmEndWithout(st, item));
  else countMiss(st);
}
