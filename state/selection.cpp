/*
 * Keeps the editor page's selection, which is spread over several state fields that must agree:
 * the indices of a clip, text or overlay item, and the kind and uid of the preview's object. A
 * choice starts from selectNothing and then sets its own fields, so an invalid index ends with
 * nothing selected. Indices lose their meaning when the timeline is replaced, so chosenItem has to
 * run before the replacement and reselectAfterRestore after it, which looks the uid up again.
 */
#include "state/selection.h"

#include <algorithm>

#include "state/editor_state.h"
#include "state/object_selection.h"

namespace {

// The pointer leads into st.tracks and holds only until the tracks or their items change; -1, the
// mark for no selection, gives null.
const OverlayItem* overlayItemAt(const EditorState& st, int32_t track, int32_t item) {
  if (track < 0 || static_cast<size_t>(track) >= st.tracks.size()) return nullptr;
  const std::vector<OverlayItem>& items = st.tracks[static_cast<size_t>(track)].items;
  if (item < 0 || static_cast<size_t>(item) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(item)];
}

int32_t mainTextIndex(const EditorState& st, int64_t uid) {
  if (uid == 0) return -1;
  for (size_t i = 0; i < st.texts.size(); ++i)
    if (st.texts[i].uid == uid) return static_cast<int32_t>(i);
  return -1;
}

bool holdsObject(const OverlayItem& item, int32_t kind, int64_t uid) {
  if (uid == 0) return false;
  // Text and sticker uids are separate numbers, so text 5 and sticker 5 are different objects. A
  // kind other than kObjectText is taken as a sticker; callers check the kind first.
  return kind == kObjectText ? item.kind == kItemText && item.text.uid == uid
                             : item.kind == kItemSticker && item.sticker.uid == uid;
}

}  // namespace

void selectNothing(EditorState& st) {
  st.selectedClip = -1;
  st.selectedText = -1;
  st.textEditing = 0;
  st.selectedTrack = -1;
  st.selectedItem = -1;
  st.objectKind = kObjectNone;
  st.objectUid = 0;
}

void selectMainClip(EditorState& st, int32_t clip) {
  selectNothing(st);
  if (clip >= 0 && static_cast<size_t>(clip) < st.clips.size()) st.selectedClip = clip;
}

void selectMainText(EditorState& st, int32_t index) {
  selectNothing(st);
  if (index < 0 || static_cast<size_t>(index) >= st.texts.size()) return;
  st.selectedText = index;
  st.objectKind = kObjectText;
  st.objectUid = st.texts[static_cast<size_t>(index)].uid;
}

void selectOverlayItem(EditorState& st, int32_t track, int32_t item) {
  selectNothing(st);
  const OverlayItem* chosen = overlayItemAt(st, track, item);
  if (chosen == nullptr) return;
  st.selectedTrack = track;
  st.selectedItem = item;
  // An item with uid 0 stays selected by its place alone, since holdsObject matches no object to
  // 0.
  if (chosen->kind == kItemText && chosen->text.uid != 0) {
    st.objectKind = kObjectText;
    st.objectUid = chosen->text.uid;
  } else if (chosen->kind == kItemSticker && chosen->sticker.uid != 0) {
    st.objectKind = kObjectSticker;
    st.objectUid = chosen->sticker.uid;
  }
}

void selectPreviewObject(EditorState& st, int32_t kind, int64_t uid) {
  if (kind == kObjectText) {
    // Main texts are searched before the tracks, so a uid present in both selects the main text.
    if (const int32_t index = mainTextIndex(st, uid); index >= 0) {
      selectMainText(st, index);
      return;
    }
  }
  if (kind == kObjectText || kind == kObjectSticker)
    for (size_t t = 0; t < st.tracks.size(); ++t)
      for (size_t i = 0; i < st.tracks[t].items.size(); ++i)
        if (holdsObject(st.tracks[t].items[i], kind, uid)) {
          selectOverlayItem(st, static_cast<int32_t>(t), static_cast<int32_t>(i));
          return;
        }
  selectNothing(st);
}

ChosenItem chosenItem(const EditorState& st) {
  ChosenItem chosen;
  // The object comes first because a sticker on a track also sets selectedTrack and selectedItem,
  // and the next branch names only video and sound items.
  if (st.objectKind >= 0) {
    chosen.kind = ChosenItem::Kind::Object;
    chosen.objectKind = st.objectKind;
    chosen.uid = st.objectUid;
  } else if (const OverlayItem* item = overlayItemAt(st, st.selectedTrack, st.selectedItem)) {
    if (item->kind == kItemVideo || item->kind == kItemSound) {
      chosen.kind = ChosenItem::Kind::TrackItem;
      chosen.uid = item->clip.uid;
    }
  } else if (st.selectedClip >= 0 && static_cast<size_t>(st.selectedClip) < st.clips.size()) {
    chosen.kind = ChosenItem::Kind::MainClip;
    chosen.uid = st.clips[static_cast<size_t>(st.selectedClip)].uid;
  }
  // A main text with uid 0 can be selected by index, yet it counts as nothing here because no
  // later search could find it.
  if (chosen.uid == 0) return ChosenItem{};
  return chosen;
}

void reselectAfterRestore(EditorState& st, const ChosenItem& chosen) {
  switch (chosen.kind) {
    case ChosenItem::Kind::Object:
      selectPreviewObject(st, chosen.objectKind, chosen.uid);
      return;
    case ChosenItem::Kind::MainClip:
      for (size_t i = 0; i < st.clips.size(); ++i)
        if (st.clips[i].uid == chosen.uid) {
          selectMainClip(st, static_cast<int32_t>(i));
          return;
        }
      break;
    case ChosenItem::Kind::TrackItem:
      for (size_t t = 0; t < st.tracks.size(); ++t)
        for (size_t i = 0; i < st.tracks[t].items.size(); ++i) {
          const OverlayItem& item = st.tracks[t].items[i];
          if ((item.kind == kItemVideo || item.kind == kItemSound) && item.clip.uid == chosen.uid) {
            selectOverlayItem(st, static_cast<int32_t>(t), static_cast<int32_t>(i));
            return;
          }
        }
      break;
    case ChosenItem::Kind::Nothing: break;
  }
  // Reached when the restored timeline lacks the uid, as after undoing the step that added the
  // clip; the old indices could now point at another item.
  selectNothing(st);
}
