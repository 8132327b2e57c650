// The text inspector's commands. They act on the text the inspector shows (a main text or the text
// of an overlay text item, found by its uid), and every change is one undo step: the snapshot is
// taken before the change, and the text-edit undo is armed again afterwards so that typing that
// follows starts its own steps.
#pragma once

#include <cstdint>
#include <functional>

struct EditorState;
struct TextItem;

// The text the inspector shows, null when none.
TextItem* currentText(EditorState& st);
// The index of the text in the main text list, -1 for the text of an overlay item.
int32_t mainTextIndexOf(const EditorState& st, const TextItem* text);

enum class TextChange { Always, WhenChanged };
// Applies `change` to the shown text as one undo step and refreshes; with WhenChanged nothing happens
// (no step) when the change leaves the text as it was. False when nothing was stored.
bool changeCurrentText(EditorState& st, const std::function<void(TextItem&)>& change, TextChange mode);

// Position by a step of 0.04 of the frame (dx, dy in -1, 0, +1), within 0..1.
void nudgeTextPosition(EditorState& st, int32_t dx, int32_t dy);
// Size by a step of 6, within 12..200.
void stepTextSize(EditorState& st, int32_t direction);
// Outline by one, within 0..6; an automatic outline first becomes what it draws (1 or 2).
void stepTextOutline(EditorState& st, int32_t direction);
// The range of a main text: start at the playhead (an end not after it becomes open), end at the
// playhead (only after the start), or the whole video.
void setTextStartAtPlayhead(EditorState& st);
void setTextEndAtPlayhead(EditorState& st);
void setTextWholeVideo(EditorState& st);
// Both fades to the next of 0.3 s, 0.5 s and none.
void cycleTextFade(EditorState& st);
// Deletes the shown text (a main text, or the overlay text item that holds it).
void deleteShownText(EditorState& st);
// Whether a text's end means "to the end of the video".
bool textEndIsOpen(int64_t end);
// The outline width a text is drawn with.
int32_t shownOutlineWidth(const TextItem& text);
