// The editor page's pointer input: the window procedure hands it every mouse message of page 2,
// which it tests against the rectangles of the last paint. Presses on the row headers and the
// timeline act at once (selecting, seeking, starting the scrub, a clip-edge trim or a splitter or
// scrollbar drag); the top bar, the import bin and the tabs act on the release over their
// rectangle; double clicks place bin items and jump to clips; a right click on a bin item opens its
// menu; the wheel zooms and scrolls the timeline and scrolls the library panel.
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

struct EditorState;

// True when the message was the page's (then *result is the answer); false for default processing.
bool editorPageInput(EditorState& st, WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam,
                     LResult* result);
