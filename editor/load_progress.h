// The progress of a project load of many files on the editor's window, as an import of many files
// shows its own: the busy overlay with the count of files, repainted between files, and ESC or the
// overlay's cancel button to stop the load before its next file.
#pragma once

#include <memory>

#include "state/editor_hooks.h"

struct EditorState;

// Shown from its first step until it is destroyed; meanwhile dropped and handed-over files are
// refused as during an import.
std::unique_ptr<LoadProgress> windowLoadProgress(EditorState& st);
