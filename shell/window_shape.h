// The two shapes of the main window (the small consent window and the large editor window), the
// paint entry of all pages, and the consent page.
#pragma once

#include <string_view>

#include "platform/geometry.h"
#include "platform/window_messages.h"

class QPainter;
struct EditorState;

// The main size in a work area: 86 % of its width and 90 % of its height, at least 1360 x 820,
// never more than the work area, centred (halves truncated). An empty work area gives 1360 x 820
// at the work area's origin.
Rect mainWindowRectIn(const Rect& workArea);
// Two decimal numbers separated by any non-digit ("1024x768"); false when the text has no second
// number.
bool parseTwoNumbers(std::string_view text, int* first, int* second);
// KD_CUT_WINSIZE when set and both numbers exceed 200.
bool windowSizeSwitch(int* width, int* height);
// KD_CUT_OFFSCREEN while KD_CUT_SELFTEST or KD_CUT_DUMP is present.
bool offscreenMode();

void paintMainWindow(EditorState& state, QPainter& dc, const Rect& client);
void paintEula(EditorState& state, QPainter& dc, const Rect& client);
// The home and editor pages as far as the shell draws them: the page background, then the page's
// own painter, then the busy overlay.
void paintHomeFrame(EditorState& state, QPainter& dc, const Rect& client);
void paintEditorFrame(EditorState& state, QPainter& dc, const Rect& client);

// Whether the next applyWindowPlacement would change the window.
bool placementPending(const EditorState& state);
// Gives the window the shape of its page (after a paint).
void applyWindowPlacement(WindowHandle window, EditorState* state);
