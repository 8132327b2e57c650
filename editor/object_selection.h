// Which object of the editor a command or the preview acts on, beyond the plain selection indices:
// the clip whose mask is being edited on the preview.
#pragma once

struct Clip;
struct EditorState;

// The clip whose mask the preview shows for editing: only on the editor page, with no library
// item previewed and the inspector on its mask page; the selected overlay item's clip, else the
// selected main clip; null unless that clip has a mask shape.
const Clip* maskEditClip(const EditorState& st);
