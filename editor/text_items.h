// Main text items beyond their selection: the lift that keeps a new or restyled text from covering
// another text, and the text-edit undo that turns typing and the text inspector's nudges into undo
// steps. The outline width a text is drawn with is project/text_outline.h.
//
// The text-edit undo keeps a copy of the main texts (textEditUndoTexts, "textEditBefore") taken
// when it was armed; each commit pushes one undo step made of the present clips and tracks and
// that copy, and arms again at once, so every keystroke is one step.
#pragma once

#include <cstdint>

#include "project/records.h"
#include "project/text_outline.h"

struct EditorState;

// Moves text t upwards (at most 8 passes, never above y = 0.1) until it no longer covers a main
// text near it in time and place; main text `excludedIndex` and the text with t's own uid are
// ignored. Nothing while KD_CUT_NOAVOID is present.
void avoidTextOverlap(const EditorState& st, TextItem& t, int32_t excludedIndex);

// Arms the text-edit undo with the main texts as they are now.
void beginTextEditUndo(EditorState& st);
// Pushes the armed texts (with the present clips and tracks) as one undo step, empties the redo
// stack, arms again, marks the project dirty, refreshes the preview and repaints.
void commitTextEditUndo(EditorState& st);
