/*
 * Installs small lookups in the shared object services table, so code that asks it for a text,
 * sticker or outline width gets answers straight from the EditorState passed in. The lookups rest
 * on two helpers, one resolving the selected track and item, the other searching by uid. They
 * return pointers into the state's own vectors, so a result must not be kept across a change to
 * those.
 */
#include "tests/editor/object_services_fixture.h"

#include "editor/object_services.h"
#include "editor/sticker_commands.h"
#include "shell/editor_state.h"

namespace editorfx {

namespace {

OverlayItem* selectedItem(EditorState& st) {
  // The sign is tested before the cast, since -1 as size_t would be a huge index.
  if (st.selectedTrack < 0 || static_cast<size_t>(st.selectedTrack) >= st.tracks.size()) return nullptr;
  auto& items = st.tracks[static_cast<size_t>(st.selectedTrack)].items;
  if (st.selectedItem < 0 || static_cast<size_t>(st.selectedItem) >= items.size()) return nullptr;
  return &items[static_cast<size_t>(st.selectedItem)];
}

TextItem* textById(EditorState& st, int64_t uid) {
  if (uid == 0) return nullptr;
  for (TextItem& t : st.texts)
    if (t.uid == uid) return &t;
  for (OverlayTrack& track : st.tracks)
    for (OverlayItem& item : track.items)
      if (item.kind == kItemText && item.text.uid == uid) return &item.text;
  return nullptr;
}

}  // namespace

void fillObjectServices() {
  ObjectServices& o = objectServices();
  if (!o.findTextById) o.findTextById = &textById;
  if (!o.currentTextRecord)
    o.currentTextRecord = [](EditorState& st) -> TextItem* {
      // The object selection's uid wins, then the selected overlay item, then the main text index.
      if (st.objectKind == 0)
        if (TextItem* t = textById(st, st.objectUid)) return t;
      if (OverlayItem* item = selectedItem(st); item && item->kind == kItemText) return &item->text;
      if (st.selectedText >= 0 && static_cast<size_t>(st.selectedText) < st.texts.size())
        return &st.texts[static_cast<size_t>(st.selectedText)];
      return nullptr;
    };
  if (!o.selectedSticker)
    o.selectedSticker = [](EditorState& st) -> StickerSpec* {
      OverlayItem* item = selectedItem(st);
      return item && item->kind == kItemSticker ? &item->sticker : nullptr;
    };
  if (!o.selectedOverlayObject)
    o.selectedOverlayObject = [](EditorState& st) -> OverlayItem* {
      OverlayItem* item = selectedItem(st);
      return item && (item->kind == kItemText || item->kind == kItemSticker) ? item : nullptr;
    };
  // A negative width means automatic: size 39 gives 1, size 40 gives 2. An explicit 0 stays 0.
  if (!o.effectiveOutlineWidth)
    o.effectiveOutlineWidth = [](const TextItem& t) { return t.outlineWidth >= 0 ? t.outlineWidth : t.size < 40 ? 1 : 2; };
}

}  // namespace editorfx
