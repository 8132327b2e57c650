// The one way an inspector edit of a clip ends: copy the clip, change the copy, and only when the
// copy differs from the clip (doubles within 1e-9, mask centres in whole per mille, everything else
// exactly) take one undo snapshot, store it, mark the project dirty, refresh the preview at the
// playhead and repaint. Shared by the clip, mask and sticker commands.
#pragma once

#include <cstdint>

#include "project/records.h"
#include "state/history.h"

struct EditorState;

// Whether b holds the same values as a under the comparison of the inspector's edits.
bool sameClipValues(const Clip& a, const Clip& b);

// Marks the project dirty, refreshes the preview at the playhead (unless the edit changed only
// sound) and repaints the main window.
void finishEdit(EditorState& st, bool refreshPicture = true);
// Repaints the whole main window (nothing before it exists).
void repaintMainWindow(EditorState& st);

// The clip a command names: main clip i, or with -2 the clip of the selected overlay video,
// picture or sound item on an unlocked track; null otherwise.
Clip* commandClip(EditorState& st, int32_t target);

// Applies `change` to a copy of the target's clip and commits it as above; false when the target
// names no clip or nothing changed.
template <typename Change>
bool commitClipEdit(EditorState& st, int32_t target, Change&& change, bool refreshPicture = true) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr) return false;
  Clip copy = *clip;
  change(copy);
  if (sameClipValues(*clip, copy)) return false;
  pushUndoSnapshot(st);  // copies the timeline; the clip stays where it is
  *clip = std::move(copy);
  finishEdit(st, refreshPicture);
  return true;
}
