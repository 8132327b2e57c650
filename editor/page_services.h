// What the editor page's painter and input reach of the parts of the page that other work builds:
// the painters of the library panel's other tabs, the preview pane, the inspector, the clip tool
// row and the tip bar, the shell's main menu and shortcut help, the clip property commands of the
// clip context menu, and the clip-edge trims. The program fills the table
// at start-up (shell/subsystem_wiring.cpp); an empty entry leaves its region blank or its gesture
// without effect.
#pragma once

#include <cstdint>
#include <functional>

class QPainter;
struct EditorState;
struct EditorLayout;

struct EditorPageServices {
  using RegionPainter = std::function<void(EditorState&, QPainter&, const EditorLayout&)>;
  // The library panel for tabs 1..6 (Audio, Text, Icons, Captions, Filters, Adjust), clipped to
  // its area.
  RegionPainter paintLibraryPanel;
  RegionPainter paintPreviewPane;
  RegionPainter paintInspector;
  // The clip tool row at the top of the timeline panel.
  RegionPainter paintClipToolRow;
  // The tip bar with the toast line, the tool row's tooltip, the autosave badge and the paint timers.
  RegionPainter paintStatusBar;

  // The top bar's main menu and keyboard-shortcut help (the shell's).
  std::function<void(EditorState&)> showMainMenu;
  std::function<void(EditorState&)> showShortcutHelp;

  // Speed and volume of a main clip (index) or of the selected overlay item (-2), one undo step
  // each: the clip context menu's entries.
  std::function<void(EditorState&, int32_t target, double speed)> setClipSpeed;
  std::function<void(EditorState&, int32_t target, double volume)> setClipVolume;

  // Trims main clip `clip` at its start or end edge to the time under device x.
  std::function<void(EditorState&, int32_t clip, int32_t x)> dragTrimClipStart;
  std::function<void(EditorState&, int32_t clip, int32_t x)> dragTrimClipEnd;
};
EditorPageServices& editorPageServices();
