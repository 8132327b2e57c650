// The screenshot tour: the body of a translation self-test run. It walks the editor through a
// fixed list of pages and dialogs with the editor's own commands, repaints each, saves a picture
// of the main window, runs the overlap check and records the window's title; a timer beside it
// catches the export settings window, whose modal loop is its own. At the end it runs the guard
// probe and the closing checks and writes the UI inventory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/geometry.h"
#include "platform/window_messages.h"

struct EditorState;

// Editor commands the tour runs that the editor page provides.
struct TourCommands {
  std::function<void(EditorState&)> addTextAtPlayhead;
  std::function<void(EditorState&, int shape)> addStickerAtPlayhead;
  std::function<void(EditorState&, const Rect& anchor)> showTimelineCommandMenu;
};
TourCommands& tourCommands();

// One page of the tour: skipped unless KD_I18N_ONLY is 0 or this page's number.
void visitScreenForProbe(EditorState& state, WindowHandle main, const char16_t* name, unsigned pumpMs,
                         const std::function<void()>& action);

// Captures and closes an open export settings window (dlg01, dlg02, …); false for other windows.
bool captureExportDialog(WindowHandle window, WindowHandle main);

void runScreenshotTour(EditorState& state, WindowHandle main);
