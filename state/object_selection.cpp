/*
 * Resolves the editor's selection to records in its lists. The preview object is stored as a kind
 * and uid and searched for on each call, while clips, tracks and items are stored as indexes and
 * range-checked; a selection that is out of range or no longer found yields null. Returned
 * pointers point into the state's vectors and last only until those change.
 */
#include "state/object_selection.h"

#include <algorithm>

#include "state/editor_state.h"

namespace {

constexpr int32_t kEditorPage = 2;
constexpr int32_t kInspectorMaskPage = 2;

// One size range per field, as the project records hold them.
constexpr int32_t kTextSizeMin = 12, kTextSizeMax = 200;
constexpr int32_t kStickerSizeMin = 16, kStickerSizeMax = 4000;

bool objectIsText(const EditorState& st) { return st.objectKind == kObjectText; }

}  // namespace

const TextItem* findTextById(const EditorState& st, int64_t uid) {
  if (uid == 0) return nullptr;
  for (const TextItem& t : st.texts)
    if (t.uid == uid) return &t;
  for (const OverlayTrack& track : st.tracks)
    for (const OverlayItem& item : track.items)
      if (item.kind == kItemText && item.text.uid == uid) return &item.text;
  return nullptr;
}

TextItem* findTextById(EditorState& st, int64_t uid) {
  // The cast only restores write access the caller already has through its non-const state; the
  // same holds for the other such pairs below.
  return const_cast<TextItem*>(findTextById(static_cast<const EditorState&>(st), uid));
}

const StickerSpec* findStickerByUid(const EditorState& st, int64_t uid) {
  if (uid == 0) return nullptr;
  for (const OverlayTrack& track : st.tracks)
    for (const OverlayItem& item : track.items)
      if (item.kind == kItemSticker && item.sticker.uid == uid) return &item.sticker;
  return nullptr;
}

StickerSpec* findStickerByUid(EditorState& st, int64_t uid) {
  return const_cast<StickerSpec*>(findStickerByUid(static_cast<const EditorState&>(st), uid));
}

bool hasObjectSelection(const EditorState& st) {
  if (st.objectKind < 0) return false;
  // A non-negative kind other than text counts as a sticker. Uid 0 means no object: a sticker with
  // it is false here, and a text with it fails in findTextById.
  if (objectIsText(st) || st.objectUid == 0) return objectIsText(st) && findTextById(st, st.objectUid) != nullptr;
  return findStickerByUid(st, st.objectUid) != nullptr;
}

int32_t wrapObjectRotation(int32_t rotation) {
  // Widened because r - 180 + 359 would overflow 32 bits near the largest int32_t.
  const int64_t r = rotation;
  // The number of turns is rounded up: 540 takes one turn and gives 180, 541 takes two and gives
  // -179.
  if (r > 180) return static_cast<int32_t>(r - 360 * ((r - 180 + 359) / 360));
  // Mirrors the case above: -540 adds one turn and gives -180, -541 adds two and gives 179.
  if (r < -180) return static_cast<int32_t>(r + 360 * (1 + (-181 - r) / 360));
  return rotation;
}

// Writes the record alone; it takes no undo snapshot, sets no dirty flag and asks for no redraw.
void setObjectSizeRotation(EditorState& st, int32_t size, int32_t rotation) {
  if (st.objectKind < 0) return;
  const int32_t turned = wrapObjectRotation(rotation);
  if (objectIsText(st)) {
    if (TextItem* text = findTextById(st, st.objectUid)) {
      text->rotation = turned;
      text->size = std::clamp(size, kTextSizeMin, kTextSizeMax);
    }
  } else if (StickerSpec* sticker = findStickerByUid(st, st.objectUid)) {
    sticker->rotation = turned;
    sticker->size = std::clamp(size, kStickerSizeMin, kStickerSizeMax);
  }
}

bool getObjectSizeRotation(const EditorState& st, int32_t* size, int32_t* rotation) {
  if (st.objectKind < 0) return false;
  int32_t s = 0, r = 0;
  if (objectIsText(st)) {
    const TextItem* text = findTextById(st, st.objectUid);
    if (!text) return false;
    s = text->size;
    r = text->rotation;
  } else {
    const StickerSpec* sticker = findStickerByUid(st, st.objectUid);
    if (!sticker) return false;
    s = sticker->size;
    r = sticker->rotation;
  }
  // Reached only on success, so a false return leaves the outputs as they were; either pointer may
  // be null.
  if (size) *size = s;
  if (rotation) *rotation = r;
  return true;
}

const OverlayItem* selectedOverlayItem(const EditorState& st) {
  if (st.selectedTrack < 0 || static_cast<size_t>(st.selectedTrack) >= st.tracks.size()) return nullptr;
  const std::vector<OverlayItem>& items = st.tracks[static_cast<size_t>(st.selectedTrack)].items;
  if (st.selectedItem < 0 || static_cast<size_t>(st.selectedItem) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(st.selectedItem)];
}

OverlayItem* selectedOverlayItem(EditorState& st) {
  return const_cast<OverlayItem*>(selectedOverlayItem(static_cast<const EditorState&>(st)));
}

TextItem* currentTextRecord(EditorState& st) {
  // A uid that no longer names a text falls through to the overlay selection, then to the main
  // one.
  if (objectIsText(st) && st.objectUid != 0)
    if (TextItem* text = findTextById(st, st.objectUid)) return text;
  if (OverlayItem* item = selectedOverlayItem(st); item && item->kind == kItemText) return &item->text;
  if (st.selectedText >= 0 && static_cast<size_t>(st.selectedText) < st.texts.size())
    return &st.texts[static_cast<size_t>(st.selectedText)];
  return nullptr;
}

StickerSpec* selectedSticker(EditorState& st) {
  OverlayItem* item = selectedOverlayItem(st);
  return item && item->kind == kItemSticker ? &item->sticker : nullptr;
}

OverlayItem* selectedOverlayObject(EditorState& st) {
  OverlayItem* item = selectedOverlayItem(st);
  return item && (item->kind == kItemText || item->kind == kItemSticker) ? item : nullptr;
}

const Clip* selectedTimelineItem(const EditorState& st, int32_t i) {
  if (i >= 0) return static_cast<size_t>(i) < st.clips.size() ? &st.clips[static_cast<size_t>(i)] : nullptr;
  if (i != -2) return nullptr;
  const OverlayItem* item = selectedOverlayItem(st);
  // A non-null item proves selectedTrack is in range, so the track can be indexed directly. The
  // lock counts only here; selectedOverlayItem ignores it.
  if (!item || st.tracks[static_cast<size_t>(st.selectedTrack)].locked) return nullptr;
  return (item->kind == kItemVideo || item->kind == kItemSound) ? &item->clip : nullptr;
}

Clip* selectedTimelineItem(EditorState& st, int32_t i) {
  return const_cast<Clip*>(selectedTimelineItem(static_cast<const EditorState&>(st), i));
}

const Clip* maskEditClip(const EditorState& st) {
  if (st.page != kEditorPage || st.assetPreview >= 0 || st.inspectorTab != kInspectorMaskPage) return nullptr;
  const Clip* clip = selectedTimelineItem(st, -2);
  // Also reached when the overlay selection is a text, a sticker or on a locked track. An overlay
  // clip without a mask shape does not fall back to the main clip: the result is then null.
  if (clip == nullptr) clip = selectedTimelineItem(st, st.selectedClip);
  return clip != nullptr && clip->maskShape > 0 ? clip : nullptr;
}
