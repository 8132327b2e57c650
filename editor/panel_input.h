// The pointer and key input of the preview, the inspector, the clip tool row and the library panel,
// asked by the editor page before its own handling. The tool row, the play button, the library
// panel, the preview canvas and the inspector's sliders and number-field buttons act on the press
// (a slider then follows the pointer until the release); the inspector's other buttons act on the
// release over them. While the eyedropper is armed it takes every press, move and release; while a
// clip number field is being typed into, it takes the keys.
#pragma once

#include <cstdint>

#include "platform/window_host.h"
#include "platform/window_messages.h"

struct EditorState;

// True when the message was taken (the page then does nothing more with it).
bool editorPanelInput(EditorState& st, WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
// The cursor of the eyedropper and of the preview's selection handles; false elsewhere.
bool editorPanelCursor(EditorState& st, Point client, window::Cursor& cursor);
