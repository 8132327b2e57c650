#pragma once
// The export settings window: a small modal window without child controls that shows the name,
// folder, resolution, rate mode (with the custom bit rate and its constant/variable choice), frame
// rate and sound switch, the fixed codec lines, and a live summary of the plan with the size
// estimate. Its painter stores every clickable rectangle; the procedure hit-tests them. The
// export command (runExport) proposes the name and folder, runs the window modally, asks before
// overwriting, runs the export job and reports the result.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/geometry.h"
#include "platform/window_messages.h"
#include "state/list_scroll.h"

class QPainter;
struct EditorState;

struct ExportDialogState {
  EditorState* editor = nullptr;
  std::u16string targetPath;
  std::u16string folder;
  std::u16string name;
  bool accepted = false;
  bool done = false;
  Rect soundRect, folderRect, nameRect, exportRect, cancelRect;
  Rect dropRects[3];  // resolution, rate mode, frame rate
  int32_t openList = -1;
  Rect listRects[8];
  int32_t listCount = 0;
  Rect folderButtonRect, kbpsRect, cbrRect, vbrRect;
  Rect caretRect;  // the caret of the field being typed into, as last drawn
  bool picking = false;
  WindowHandle window = nullptr;
  int32_t dpi = 96;
  // A window taller than the screen's available area allows is made as tall as it allows, and its
  // content scrolls (the wheel, a click on the scrollbar's track).
  ListScroll scroll;
};

// What the window needs from the shell; empty entries do nothing (the folder picker then keeps
// the folder, the question answers no).
struct ExportSettingsServices {
  // The folder dialog, run so the window keeps painting; true with `folder` replaced on a choice.
  std::function<bool(WindowHandle owner, const std::u16string& title, std::u16string& folder)> pickFolder;
  // Yes/no question with the second button as default; true for yes.
  std::function<bool(WindowHandle owner, const std::u16string& text, const std::u16string& caption)> askYesNo;
  std::function<void(EditorState&)> stopPlayback;
  std::function<void(WindowHandle window, bool enabled)> enableWindow;
};
ExportSettingsServices& exportSettingsServices();

LResult exportDialogProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
void paintExportSettings(ExportDialogState& state, QPainter& painter, const Rect& client);
void commitExportNameField(EditorState& editor, ExportDialogState& state);
void commitNumberField(EditorState& editor);
bool pickExportFolder(WindowHandle owner, std::u16string& folder);

// Client size in design pixels: 520 x 470, 62 taller in the custom rate mode.
int32_t exportDialogHeight(int32_t rateMode);
// The live summary and the hint lines of the window.
std::u16string exportSummaryLine(const EditorState& editor);
std::u16string exportHintLine(const EditorState& editor);
// "%d KB" below 1 MiB, "%d MB" below 1 GiB, else "%d.%d GB".
std::u16string exportSizeText(int64_t bytes);
// The frame-rate list shows its rows in this order of values.
inline constexpr int32_t kFpsRowOrder[6] = {0, 1, 4, 2, 5, 3};

// The export command.
void runExport(EditorState& editor);

// Automation: while non-zero, runExport arms timer 77 (400 ms) on the settings window, whose handler
// takes the action: 1 press ESC, 2 close the window, 3 click the folder button, 4 click the
// drop-down button named by the first character of KD_CUT_EXPDROP ("0" to "2", else the first).
// The scenario runner sets it around its own call of runExport and resets it to 0 afterwards.
extern std::atomic<int32_t> exportDialogTestAction;
inline constexpr std::uintptr_t kExportDialogTestTimer = 77;
inline constexpr unsigned kExportDialogTestDelayMs = 400;

// Connects the export runner to the window layer: repaint of the main window, the quit request
// seen by its pump and posted again afterwards.
void bindExportWindowServices();
