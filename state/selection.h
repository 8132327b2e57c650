// What is selected on the editor page: one thing at a time, a main clip, a main text (caption), an
// overlay item, or nothing. A text or sticker is also the preview's object, named by its uid, so
// the preview's box, the inspector, the timeline's frame and Delete all name the same thing.
//
// Every route that chooses something (a click on a bar, a clip, a caption or a preview object; a
// new clip, text, sticker, sound or caption; undo and redo) goes through these, each of which
// clears whatever was selected before: an earlier choice left behind would be what Delete or the
// inspector acts on while the page shows the new one.
#pragma once

#include <cstdint>

struct EditorState;

// Nothing selected; typing into a text ends.
void selectNothing(EditorState& st);
// Main clip i alone; nothing for an invalid index.
void selectMainClip(EditorState& st, int32_t clip);
// Main text i alone, also as the preview's object; nothing for an invalid index.
void selectMainText(EditorState& st, int32_t index);
// The overlay item alone; a text or sticker item is also the preview's object. Nothing for an
// item that does not exist.
void selectOverlayItem(EditorState& st, int32_t track, int32_t item);
// The preview's object (kObjectText or kObjectSticker, by uid) alone, with the main text or the
// overlay item that holds it; nothing when no text or sticker carries that uid.
void selectPreviewObject(EditorState& st, int32_t kind, int64_t uid);

// The selection named by what it is rather than where it lies, so that it can be found in another
// copy of the timeline: a text or sticker by its uid, a main clip or a video, picture or sound item
// by its clip's uid. A place (an index) would name whatever the other copy keeps there.
struct ChosenItem {
  enum class Kind { Nothing, Object, MainClip, TrackItem };
  Kind kind = Kind::Nothing;
  int32_t objectKind = -1;  // for an object: kObjectText or kObjectSticker
  int64_t uid = 0;
};
ChosenItem chosenItem(const EditorState& st);
// After undo or redo replaced the timeline: what was chosen before stays selected where the
// restored timeline holds the same item, wherever it now lies; else nothing is selected.
void reselectAfterRestore(EditorState& st, const ChosenItem& chosen);
