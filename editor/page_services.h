// What the editor page's painter and input reach of the parts of the page that other work builds:
// the painters of the library panel's other tabs, the preview pane, the inspector, the clip tool
// row and the tip bar, the shell's main menu and shortcut help, the clip property commands of the
// clip context menu, and the clip-edge trims. The program fills the table
// at start-up (shell/subsystem_wiring.cpp); an empty entry leaves its region blank or its gesture
// without effect.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/window_host.h"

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

  // Pointer input of the preview, the inspector, the clip tool row and the library panel, asked
  // before the page's own handling: true when it took the message.
  std::function<bool(EditorState&, WindowHandle, std::uint32_t message, WParam, LParam)> panelInput;
  // The cursor those regions want at a client point (a handle of the preview's selection box, the
  // eyedropper); false leaves the page's own choice.
  std::function<bool(EditorState&, Point, window::Cursor&)> panelCursor;

  // The captions tab: making captions from the speech, and the language they are made in (its code,
  // the name shown for it, and the menu that chooses it).
  std::function<void(EditorState&)> autoCaptionCommand;
  std::function<std::u16string(EditorState&)> captionLanguage;
  std::function<std::u16string(std::u16string_view code)> captionLanguageName;
  std::function<void(EditorState&)> showCaptionLanguageMenu;

  // Speed and volume of a main clip (index) or of the selected overlay item (-2), one undo step
  // each: the clip context menu's entries.
  std::function<void(EditorState&, int32_t target, double speed)> setClipSpeed;
  std::function<void(EditorState&, int32_t target, double volume)> setClipVolume;

  // Trims main clip `clip` at its start or end edge to the time under device x.
  std::function<void(EditorState&, int32_t clip, int32_t x)> dragTrimClipStart;
  std::function<void(EditorState&, int32_t clip, int32_t x)> dragTrimClipEnd;
};
EditorPageServices& editorPageServices();
