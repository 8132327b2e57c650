// What the preview pane, the inspector, the clip tool row and the library panel reach of the
// editor's object and timeline commands, which other work on the page builds: the text or sticker
// the inspector shows, the object selection of the preview, adding texts and stickers at the
// playhead, the layer order, the quick timeline commands and deleting. The program fills the table
// at start-up (shell/subsystem_wiring.cpp); an empty entry answers "nothing" (no record, not
// locked, not available) and a command behind it does nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/geometry.h"

struct EditorState;
struct OverlayItem;
struct StickerSpec;
struct TextItem;

struct ObjectServices {
  // The text the inspector edits: the selected object's text, else the selected overlay text item,
  // else the selected main text.
  std::function<TextItem*(EditorState&)> currentTextRecord;
  // The sticker block of the selected overlay item when it is a sticker.
  std::function<StickerSpec*(EditorState&)> selectedSticker;
  // The selected overlay item when it is a text or a sticker.
  std::function<OverlayItem*(EditorState&)> selectedOverlayObject;
  // The main text with the uid, else the text of the overlay text item with it; null for uid 0.
  std::function<TextItem*(EditorState&, int64_t uid)> findTextById;
  // The object of the preview's selection still exists.
  std::function<bool(const EditorState&)> hasObjectSelection;
  // Size and rotation of the selected text or sticker, within their limits.
  std::function<void(EditorState&, int32_t size, int32_t rotation)> setObjectSizeRotation;
  // Whether the track holding the text (kind 0) or sticker (other kinds) with the uid is locked.
  std::function<bool(const EditorState&, int32_t kind, int64_t uid)> isTrackOfItemLocked;
  // Arms the text-edit undo with the present texts, so that typing that follows starts its own steps.
  std::function<void(EditorState&)> beginTextEditUndo;
  // The outline width a text is drawn with (its own, or 1 or 2 by size when automatic).
  std::function<int32_t(const TextItem&)> effectiveOutlineWidth;

  std::function<void(EditorState&, int32_t shape)> addStickerAtPlayhead;
  std::function<void(EditorState&)> addTextAtPlayhead;
  std::function<void(EditorState&, int32_t preset)> applyTextPreset;

  // Whether quick timeline command 0..12 of the clip tool row can run now (its button is greyed).
  std::function<bool(EditorState&, int32_t command)> canRunTimelineCommand;
  std::function<void(EditorState&)> deleteTextItem;
  std::function<void(EditorState&)> deleteSelectedItem;
};
ObjectServices& objectServices();
