// The home page's input: presses, moves, releases, double clicks, the right button, the wheel,
// the loss of the mouse capture, the selection keys and the characters typed into the search box
// and the rename field. Rectangles are those of the last paint.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

struct EditorState;

// One message of page 1: true when the page took it (`result` is then the answer); false leaves it
// to the window (the keys the page does not use, for example).
bool homePageInput(EditorState& state, WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                   LResult* result);

// The selection keys (Ctrl+A, Delete, Escape) while neither text field has the keyboard.
bool homeKeyDown(EditorState& state, WParam key, bool control);
// A character for the rename field or, when that is closed, the focused search box.
bool homeCharacter(EditorState& state, char16_t character);
