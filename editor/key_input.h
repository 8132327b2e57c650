// The editor page's keyboard: the shortcuts of the page (open, save as, undo and redo, split,
// zoom, snapping, fit, delete, play) and the typing into the text being edited, in the order the
// conditions are tested; the first matching row wins. The home page's keys and the inline number
// field's keys are their owners' and are asked before these.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

struct EditorState;

// WM_KEYDOWN on the editor page with the Ctrl and Shift states of the message; true when a row
// handled (or swallowed) the key, false for default processing.
bool editorKeyDown(EditorState& st, WindowHandle window, WParam key, bool ctrl, bool shift);

// WM_CHAR on the editor page: typing into the text being edited (Enter and Esc end the editing);
// false when no text is being edited.
bool editorCharacter(EditorState& st, WindowHandle window, char16_t c);
