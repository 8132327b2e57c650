// The editor's history: whole-timeline snapshots, undo and redo, and the overlap rule that keeps
// video items of one overlay track end to end.
#pragma once

#include <cstdint>

#include "project/records.h"
#include "state/selection.h"

struct EditorState;

inline constexpr size_t kUndoLimit = 100;

// Snapshot of the present clips, tracks and texts onto the undo stack (at most 100 kept); empties
// the redo stack and marks the project dirty. Callers push before they change anything.
void pushUndoSnapshot(EditorState& st);
void undo(EditorState& st);
void redo(EditorState& st);
// Repairs selection and playhead after the timeline was replaced, and redraws: `chosen` is what
// was selected in the timeline before it.
void afterHistoryRestore(EditorState& st, const ChosenItem& chosen);

// Stable sort of a track's items by start.
void sortTrackItems(OverlayTrack& track);
// Moves every video item that starts inside the previous video item to that item's end; texts,
// stickers and sounds neither move nor push. Returns how many moved (0 for an invalid index).
int32_t resolveOverlayOverlaps(OverlayTrack& track, int32_t itemIndex);
