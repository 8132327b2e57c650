/*
 * Adds stickers and texts at the playhead, finishes overlay drags, brings the playhead to a
 * selected item and reorders layers. The editing commands share one sequence: settle whether and
 * where to act, push an undo snapshot, change the state, select the result and mark the project
 * dirty. Because sorting a track shifts item indices, items are found again by identity
 * afterwards. Layer commands work on the preview's object selection (kind and uid), while timeline
 * commands use track and item indices.
 */
#include "editor/overlay_items.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editor/playback.h"
#include "editor/text_items.h"
#include "editor/timeline_commands.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/switches.h"
#include "project/clip_animation.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/layer_order.h"
#include "render/preview_composer.h"
#include "state/clip_params.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"
#include "ui/ui_text.h"

const TextStylePreset kTextStylePresets[kTextPresetCount] = {
    {84, 0, 180},  // 제목
    {48, 0, 860},  // 자막
    {72, 3, 500},  // 강조
    {44, 0, 100},  // 상단
    {50, 1, 860},  // 노랑 자막
    {60, 4, 320},  // 청록 포인트
};

namespace {

constexpr int64_t kThreeSeconds = 3 * kTicksPerSecond;
constexpr size_t kMostLayers = 100'000;

bool envPresent(const char* name) { return std::getenv(name) != nullptr; }

// Read once and kept for the life of the process, so a later change of the environment has no
// effect. It counts only in test mode.
bool oldItemLength() {
  static const bool on = isTestMode() && envPresent("KD_CUT_OLDDECOLEN");
  return on;
}

// The item length of the automation switch KD_CUT_DECOLENMS in ticks, 0 when it gives none.
int64_t switchedItemLength() {
  static const int64_t length = [] {
    const char* value = std::getenv("KD_CUT_DECOLENMS");
    // At most 15 characters are accepted, which keeps the sum below 10^15 and so well inside
    // int64_t.
    if (!isTestMode() || value == nullptr || std::strlen(value) > 15) return int64_t{0};
    int64_t ms = 0;
    // Characters other than digits are skipped, so "1,500" reads as 1500.
    for (const char* c = value; *c; ++c)
      if (*c >= '0' && *c <= '9') ms = ms * 10 + (*c - '0');
    // Anything under 500 ms counts as no override and leaves the normal length in force.
    return ms >= 500 ? switchMsToTicks(ms) : int64_t{0};
  }();
  return length;
}

// The variable's presence alone decides, even with an empty value, and unlike the length switches
// it works outside test mode.
bool clickDoesNotFollow() {
  static const bool on = envPresent("KD_CUT_OLDOVFOLLOW");
  return on;
}

bool validItem(const EditorState& st, int32_t track, int32_t item) {
  return track >= 0 && static_cast<size_t>(track) < st.tracks.size() && item >= 0 &&
         static_cast<size_t>(item) < st.tracks[static_cast<size_t>(track)].items.size();
}

void renderAtPlayhead(EditorState& st) {
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
}

// ---- layers ----

int32_t& layerZ(EditorState& st, const ZOrderEntry& e) {
  // The reference points into the texts or a track's items, so it holds only until those vectors
  // change. The entry must be a text or a sticker, since any overlay item that is not a text
  // yields its sticker's z.
  if (e.kind == 0) return st.texts[static_cast<size_t>(e.index)].z;
  OverlayItem& item = st.tracks[static_cast<size_t>(e.track)].items[static_cast<size_t>(e.index)];
  return item.kind == kItemText ? item.text.z : item.sticker.z;
}

// Main texts and overlay texts share kObjectText, so a text selection is compared by uid in both
// places.
bool entryIsSelection(const EditorState& st, const ZOrderEntry& e) {
  if (e.kind == 0) return st.objectKind == kObjectText && st.texts[static_cast<size_t>(e.index)].uid == st.objectUid;
  const OverlayItem& item = st.tracks[static_cast<size_t>(e.track)].items[static_cast<size_t>(e.index)];
  if (st.objectKind == kObjectText) return item.kind == kItemText && item.text.uid == st.objectUid;
  return st.objectKind == kObjectSticker && item.kind == kItemSticker && item.sticker.uid == st.objectUid;
}

// The layers in their present drawing order and the rank of the selected object among them; -1
// when the selection is no movable layer.
int32_t selectedLayerRank(const EditorState& st, std::vector<ZOrderEntry>& layers) {
  layers.clear();
  if (st.objectKind < 0 || st.objectUid == 0) return -1;
  std::vector<ZOrderEntry> order;
  buildZOrderList(st.texts, st.tracks, order);
  int32_t rank = -1;
  bool found = false;
  for (const ZOrderEntry& e : order) {
    const bool layer = isLayerRef(st.texts, st.tracks, e);
    if (!found && entryIsSelection(st, e)) {
      found = true;
      // Returning here leaves the list partly filled, so callers must test the rank before they
      // use the layers.
      if (!layer || (e.kind == 1 && st.tracks[static_cast<size_t>(e.track)].locked)) return -1;
      // The rank counts only the layers already collected, so it is directly an index into them.
      // If the order is a non-layer, text A, sticker B, then selecting B gives rank 1.
      rank = static_cast<int32_t>(layers.size());
    }
    if (layer) layers.push_back(e);
  }
  return rank;
}

// Rank 0 is the back and count - 1 the front. Of three layers, rank 2 can only go backward and
// rank 0 only forward; a single layer cannot move at all.
bool layerMovePossible(int32_t move, int32_t rank, size_t count) {
  if (rank < 0 || count <= 1) return false;
  if (move == kLayerToFront || move == kLayerForward) return static_cast<size_t>(rank) + 1 < count;
  if (move == kLayerBackward || move == kLayerToBack) return rank > 0;
  return false;
}

}  // namespace

// Finds an item again after sorting has moved it. Stickers and texts match by uid, and a text with
// uid 0 never matches. Other kinds must have the same start, plus the same clip uid unless the
// wanted one is 0. The result is -1 when nothing matches.
int32_t indexOfOverlayItem(const OverlayTrack& track, const OverlayItem& wanted) {
  for (size_t i = 0; i < track.items.size(); ++i) {
    const OverlayItem& a = track.items[i];
    if (a.kind != wanted.kind) continue;
    const bool same = a.kind == kItemSticker ? a.sticker.uid == wanted.sticker.uid
                      : a.kind == kItemText  ? a.text.uid != 0 && a.text.uid == wanted.text.uid
                                             : a.start == wanted.start &&
                                                   (wanted.clip.uid == 0 || a.clip.uid == wanted.clip.uid);
    if (same) return static_cast<int32_t>(i);
  }
  return -1;
}

int64_t defaultTextItemLength(const EditorState& st) {
  if (st.timelinePxPerSec <= 0 || oldItemLength()) return kThreeSeconds;
  // The override is returned before the minimum is applied, so it can give items shorter than
  // three seconds.
  if (const int64_t switched = switchedItemLength(); switched > 0) return switched;
  const double w = dpiScale(24);
  // Adding 0.999 before truncating rounds up to whole seconds, so the item stays wide enough to
  // grab when zoomed out. With w at 24 and 5 pixels per second, 4.8 becomes 5 s; at 10 pixels per
  // second, 2.4 becomes 3 s, which is also the minimum.
  const int64_t seconds = static_cast<int64_t>(w / st.timelinePxPerSec + 0.999);
  return std::max(kThreeSeconds, seconds * kTicksPerSecond);
}

void addStickerAtPlayhead(EditorState& st, int32_t shape) {
  if (shape < 0 || shape > 7) return;
  stopPlayback(st);
  pushUndoSnapshot(st);
  if (st.tracks.empty()) {
    OverlayTrack track;
    track.name = trFormat(u"오버레이 %d", 1);
    st.tracks.push_back(std::move(track));
  }
  // The first unlocked track takes the sticker, whether or not other items already lie at that
  // time.
  int32_t target = -1;
  for (size_t k = 0; k < st.tracks.size() && target < 0; ++k)
    if (!st.tracks[k].locked) target = static_cast<int32_t>(k);
  if (target < 0) return;
  OverlayTrack& track = st.tracks[static_cast<size_t>(target)];

  OverlayItem item;
  item.kind = kItemSticker;
  item.start = std::max<int64_t>(0, st.playhead);
  item.sticker.shape = shape;
  item.sticker.uid = takeStickerUid();
  bool anySticker = false;
  int32_t highest = 0;
  for (const OverlayItem& other : track.items)
    if (other.kind == kItemSticker) {
      // The first sticker sets the value outright instead of being compared with 0, so negative
      // orders count too: a highest order of -3 gives the new sticker -2.
      highest = anySticker ? std::max(highest, other.sticker.stackOrder) : other.sticker.stackOrder;
      anySticker = true;
    }
  item.sticker.stackOrder = anySticker ? highest + 1 : 1;
  item.length = defaultTextItemLength(st);
  // Only a length above three seconds is cut to the end of the main track. With the end at 10 s,
  // an 8 s sticker placed at 4 s becomes 6 s long, but one placed at 9 s keeps 3 s and runs past
  // the end.
  const int64_t mainEnd = mainTrackDuration(st.clips);
  if (mainEnd > 0 && item.length > kThreeSeconds && item.start + item.length > mainEnd)
    item.length = std::max(kThreeSeconds, mainEnd - item.start);
  track.items.push_back(item);
  sortTrackItems(track);

  // The new sticker alone is selected: on the timeline, in the inspector and as the preview's object.
  selectOverlayItem(st, target, indexOfOverlayItem(track, item));
  st.dirty = 1;
  renderAtPlayhead(st);
}

void addTextAtPlayhead(EditorState& st) {
  stopPlayback(st);
  // Ends any library preview, so that the preview is free to show the timeline with the new text.
  st.assetPreview = -1;
  st.assetPreviewTime = 0;
  st.assetPreviewPath.clear();
  pushUndoSnapshot(st);

  TextItem text;
  text.uid = takeTextUid();
  const int64_t L = defaultTextItemLength(st);
  const int64_t D = timelineDuration(st.clips, st.tracks);
  // For a 3 s text on a 10 s timeline, a playhead at 8 s gives 8 to 10 s, while 9.5 s gives 7 to
  // 10 s. A playhead beyond the end is pulled back the same way. On an empty timeline the text
  // keeps its full length.
  int64_t s = std::max<int64_t>(0, st.playhead);
  int64_t e = s + L;
  if (D > 0 && e > D) {
    e = D;
    // With less than a second left the text moves back so that it ends at the timeline's end.
    if (D - s < kTicksPerSecond) s = std::max<int64_t>(0, D - L);
  }
  text.start = s;
  text.end = e > s ? e : s + L;
  // The text is not in the list yet, hence -1; applyTextPreset passes the index of its text
  // instead.
  avoidTextOverlap(st, text, -1);
  st.texts.push_back(text);
  // Must follow the push, so that the armed state already contains the new text and typing undoes
  // back to it.
  beginTextEditUndo(st);

  // The new text is what is selected, so the inspector, the preview's box and the typing agree.
  selectMainText(st, static_cast<int32_t>(st.texts.size()) - 1);
  st.textEditing = 1;
  st.textCaret = static_cast<int32_t>(text.text.size());
  st.dirty = 1;
  renderAtPlayhead(st);
}

// Adding the text takes the only snapshot, so one undo removes text and style together. An unknown
// preset number still leaves a plain text behind.
void applyTextPreset(EditorState& st, int32_t preset) {
  addTextAtPlayhead(st);
  if (preset < 0 || preset >= kTextPresetCount) return;
  if (st.selectedText >= 0 && static_cast<size_t>(st.selectedText) < st.texts.size()) {
    TextItem& text = st.texts[static_cast<size_t>(st.selectedText)];
    const TextStylePreset& row = kTextStylePresets[preset];
    text.size = row.size;
    text.colour = row.colour;
    // The table holds thousandths, so 860 becomes 0.86.
    text.y = row.yPerMille / 1000.0;
    // The new size and height can make the text collide where the plain one did not, so the
    // overlap check runs again.
    avoidTextOverlap(st, text, st.selectedText);
    beginTextEditUndo(st);
  }
  st.dirty = 1;
  renderAtPlayhead(st);
}

// Commits the drag described by the st.move fields. The moving flag is cleared first, so a second
// call does nothing, and indices that no longer name an item drop the drag without a change.
void finishOverlayDrag(EditorState& st) {
  if (!st.itemMoving) return;
  st.itemMoving = 0;
  st.moveTargetLocked = 0;
  if (!validItem(st, st.moveTrack, st.moveItem)) return;
  const int32_t own = st.moveTrack;
  int32_t target = st.moveTargetTrack;
  // A missing or locked target sends the item back to its own track, though still at the new start
  // time.
  if (target < 0 || static_cast<size_t>(target) >= st.tracks.size() || st.tracks[static_cast<size_t>(target)].locked)
    target = own;

  OverlayTrack& from = st.tracks[static_cast<size_t>(own)];
  // A copy, because erasing from the track below would invalidate a reference, and the item is
  // needed afterwards for the lookup.
  OverlayItem moved = from.items[static_cast<size_t>(st.moveItem)];
  moved.start = std::max<int64_t>(0, st.moveStart);

  // Tested before the snapshot, so a plain click adds no undo step and does not mark the project
  // dirty.
  if (target == own && moved.start == from.items[static_cast<size_t>(st.moveItem)].start) {
    // Not moved: a click, which shows the item at the playhead.
    if (!clickDoesNotFollow()) playheadToSelectedOverlay(st, own, st.moveItem);
    refreshPreview(st, st.playhead);
    return;
  }

  pushUndoSnapshot(st);
  if (target == own) {
    from.items[static_cast<size_t>(st.moveItem)] = moved;
    sortTrackItems(from);
    overlapMoveCount = resolveOverlayOverlaps(from, st.moveItem);
  } else {
    from.items.erase(from.items.begin() + st.moveItem);
    OverlayTrack& to = st.tracks[static_cast<size_t>(target)];
    to.items.push_back(moved);
    sortTrackItems(to);
    overlapMoveCount = resolveOverlayOverlaps(to, 0);
    sortTrackItems(from);
  }

  const OverlayTrack& placed = st.tracks[static_cast<size_t>(target)];
  // Sorting and overlap resolving may have changed the order, so the old index can no longer be
  // used.
  const int32_t index = indexOfOverlayItem(placed, moved);
  selectOverlayItem(st, target, index);
  st.dirty = 1;
  if (index >= 0) {
    const OverlayItem& item = placed.items[static_cast<size_t>(index)];
    // The end is exclusive: for an item from 2 to 5 s, a playhead at exactly 5 s is outside.
    const bool outside = st.playhead < item.start || st.playhead >= overlayItemEnd(item);
    showCaptionMovedNotice(st, item.start, outside);
  }
  refreshPreview(st, st.playhead);
}

// Moves the playhead to where the item is most visible, so that a fade does not hide what was just
// selected. Sounds, empty items and items on hidden or locked tracks leave the playhead alone.
void playheadToSelectedOverlay(EditorState& st, int32_t trackIndex, int32_t itemIndex) {
  if (!validItem(st, trackIndex, itemIndex)) return;
  const OverlayTrack& track = st.tracks[static_cast<size_t>(trackIndex)];
  if (!track.visible || track.locked) return;
  const OverlayItem& item = track.items[static_cast<size_t>(itemIndex)];
  const int64_t start = item.start;
  const int64_t L = overlayItemEnd(item) - start;
  if (item.kind == kItemSound || L <= 0) return;
  int64_t fadeIn = 0, fadeOut = 0;
  if (item.kind == kItemSticker) {
    fadeIn = item.sticker.fadeIn;
    fadeOut = item.sticker.fadeOut;
  } else if (item.kind == kItemText) {
    fadeIn = item.text.fadeIn;
    fadeOut = item.text.fadeOut;
  }
  // Seventeen samples across the item; the first at the highest visibility wins.
  const int64_t span = L - 1;
  int64_t bestOffset = 0;
  double best = -1;
  for (int64_t k = 0; k <= 16; ++k) {
    // Computes span * k / 16 in two parts, so that a long span is never multiplied by k whole. For
    // span 100 and k 5 that is 6 * 5 + 4 * 5 / 16 = 31, and k 16 lands exactly on 100, the item's
    // last tick.
    const int64_t offset = std::clamp<int64_t>(span / 16 * k + span % 16 * k / 16, 0, span);
    const double gain = fadeGainAt(offset, fadeIn, fadeOut, L);
    if (gain > best) {
      best = gain;
      bestOffset = offset;
    }
  }
  // A playhead already inside the item at a point as visible as the best sample stays put. The
  // small tolerance absorbs floating-point rounding.
  if (st.playhead >= start && st.playhead < start + L &&
      fadeGainAt(st.playhead - start, fadeIn, fadeOut, L) >= best - 1e-9)
    return;
  st.playhead = start + bestOffset;
  refreshPreview(st, st.playhead);
  showToast(st, minutesSecondsSentence(st.playhead, tr(u"고른 것이 있는 %d:%02d 로 재생헤드를 옮겼습니다."),
                                       tr(u"고른 것이 있는 %d:%02d:%02d 로 재생헤드를 옮겼습니다."))
                    .c_str());
}

bool canSplitOverlayItemAt(const OverlayItem& item, int64_t t) {
  // Both comparisons are strict so that neither half is empty: an item from 2 to 5 s splits at 3 s
  // but not at 2 or 5 s.
  if (!(item.start < t && t < overlayItemEnd(item))) return false;
  // Reversed clips and clips with a fixed duration cannot be split; texts and stickers have no
  // such limit.
  if (item.kind == kItemVideo || item.kind == kItemSound) return !item.clip.reverse && item.clip.fixedDuration <= 0;
  return true;
}

const OverlayItem* selectedOverlayCutAtPlayhead(const EditorState& st) {
  const OverlayItem* item = selectedOverlayItem(st);
  // The null test has to come first, since selectedTrack is used as an index only once an item is
  // known to be selected.
  if (!item || st.tracks[static_cast<size_t>(st.selectedTrack)].locked || !canSplitOverlayItemAt(*item, st.playhead))
    return nullptr;
  return item;
}

// Main texts belong to no track and so are never locked, which is why they are searched first. Uid
// 0 and unknown uids also answer false.
bool isTrackOfItemLocked(const EditorState& st, int32_t kind, int64_t uid) {
  if (uid == 0) return false;
  if (kind == kObjectText)
    for (const TextItem& t : st.texts)
      if (t.uid == uid) return false;
  for (const OverlayTrack& track : st.tracks)
    for (const OverlayItem& item : track.items) {
      const bool match = kind == kObjectText ? item.kind == kItemText && item.text.uid == uid
                                             : item.kind == kItemSticker && item.sticker.uid == uid;
      if (match) return track.locked;
    }
  return false;
}

bool canMoveLayerZ(const EditorState& st, int32_t move) {
  std::vector<ZOrderEntry> layers;
  const int32_t rank = selectedLayerRank(st, layers);
  return layerMovePossible(move, rank, layers.size());
}

// Reorders the list and writes the result back as z values; repainting is left to the caller. An
// impossible move returns before the snapshot and so adds no undo step.
void moveLayerZ(EditorState& st, int32_t move) {
  std::vector<ZOrderEntry> layers;
  const int32_t rank = selectedLayerRank(st, layers);
  if (!layerMovePossible(move, rank, layers.size()) || layers.size() > kMostLayers) return;
  pushUndoSnapshot(st);
  const ZOrderEntry selected = layers[static_cast<size_t>(rank)];
  layers.erase(layers.begin() + rank);
  // Index 0 serves the move to the back. Positions refer to the list after the erase: moving B
  // forward in A, B, C, D leaves A, C, D and inserts at 2, giving A, C, B, D.
  size_t at = 0;
  if (move == kLayerToFront) at = layers.size();
  if (move == kLayerForward) at = static_cast<size_t>(rank) + 1;
  if (move == kLayerBackward) at = static_cast<size_t>(rank) - 1;
  layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(at), selected);
  // Every layer is renumbered from 1, not just the moved one, so equal or widely spaced z values
  // turn into a strict order.
  for (size_t p = 0; p < layers.size(); ++p) layerZ(st, layers[p]) = static_cast<int32_t>(p) + 1;
  st.dirty = 1;
}

void showLayerOrderMenu(EditorState& st, Point client) {
  const std::vector<platform::MenuItem> items = {
      {1, tr(u"맨 앞으로 가져오기"), !canMoveLayerZ(st, kLayerToFront)},
      {2, tr(u"앞으로 가져오기"), !canMoveLayerZ(st, kLayerForward)},
      {3, tr(u"뒤로 보내기"), !canMoveLayerZ(st, kLayerBackward)},
      {4, tr(u"맨 뒤로 보내기"), !canMoveLayerZ(st, kLayerToBack)},
      {0, u""},
      {9, tr(u"되돌리기\tCtrl+Z")},
  };
  const int chosen = popupMenuAt(st, items, client);
  if (chosen >= 1 && chosen <= 4) {
    // Menu ids 1 to 4 are the move constants plus one, so the entries must stay in the order of
    // those constants.
    moveLayerZ(st, chosen - 1);
    renderAtPlayhead(st);
  } else if (chosen == 9) {
    undo(st);
  }
}
