// Which object of the editor a command, an inspector or the preview acts on: the object selected on
// the preview (a text or a sticker, named by its uid, so it survives re-sorting of the lists), the
// selected text, sticker and overlay item, the clip a command targets, and the clip whose mask is
// being edited. Lookups on the EditorState only; they never change the project except
// setObjectSizeRotation.
//
// Other names for these members (the EditorState's names are used here):
//   objectSelection.kind / .uid -> objectKind / objectUid
#pragma once

#include <cstdint>

struct Clip;
struct EditorState;
struct OverlayItem;
struct StickerSpec;
struct TextItem;

// objectKind values: nothing, a text (main text or the text of an overlay text item), a sticker.
inline constexpr int32_t kObjectNone = -1;
inline constexpr int32_t kObjectText = 0;
inline constexpr int32_t kObjectSticker = 1;

// The object named by objectKind/objectUid still exists.
bool hasObjectSelection(const EditorState& st);
// The main text with that uid, else the text of the overlay text item with it; null for uid 0.
TextItem* findTextById(EditorState& st, int64_t uid);
const TextItem* findTextById(const EditorState& st, int64_t uid);
// The sticker block of the first sticker item with that uid; null for uid 0.
StickerSpec* findStickerByUid(EditorState& st, int64_t uid);
const StickerSpec* findStickerByUid(const EditorState& st, int64_t uid);

// Size and rotation of the selected text or sticker: the rotation wrapped into -180..180 by whole
// turns, the size clamped to the field's range (text 12..200, sticker 16..4000). Nothing when no
// object is selected or found.
void setObjectSizeRotation(EditorState& st, int32_t size, int32_t rotation);
// Reads them into the outputs given; false when nothing is selected or found.
bool getObjectSizeRotation(const EditorState& st, int32_t* size, int32_t* rotation);
// Rotation wrapped by whole turns: above 180 into -179..180, below -180 into -180..179.
int32_t wrapObjectRotation(int32_t rotation);

// The text the inspector edits: the selected object's text, else the selected overlay text item's
// text, else the selected main text; null when none.
TextItem* currentTextRecord(EditorState& st);
// The selected overlay item whatever its kind and lock; null when the selection names none.
OverlayItem* selectedOverlayItem(EditorState& st);
const OverlayItem* selectedOverlayItem(const EditorState& st);
// The sticker block of the selected overlay item when it is a sticker; null otherwise.
StickerSpec* selectedSticker(EditorState& st);
// The selected overlay item when it is a text or a sticker; null otherwise.
OverlayItem* selectedOverlayObject(EditorState& st);

// Main clip i (i >= 0), or with -2 the clip of the selected overlay item when its track is
// unlocked and it is a video, picture or sound item; null otherwise.
Clip* selectedTimelineItem(EditorState& st, int32_t i);
const Clip* selectedTimelineItem(const EditorState& st, int32_t i);

// The clip whose mask the preview shows for editing: only on the editor page, with no library
// item previewed and the inspector on its mask page; the selected overlay item's clip, else the
// selected main clip; null unless that clip has a mask shape.
const Clip* maskEditClip(const EditorState& st);
