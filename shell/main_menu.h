// The editor's main menu, the About box and the shortcut help, and small services of the window:
// waiting while messages are served, and the end of the colour pick.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dialogs.h"

struct EditorState;

// The menu's items for the state (greyed without clips, the waveform switch checked when on, the
// recording item's text by the recorder's state).
std::vector<platform::MenuItem> mainMenuItems(const EditorState& state);
void showMainMenu(EditorState& state);
// Runs the command of a main-menu id (0: nothing).
void runMainMenuCommand(EditorState& state, int id);
void showAboutBox(EditorState& state);
void showShortcutHelp(EditorState& state);
// Serves the thread's messages for the given time; a quit that arrives meanwhile is posted again
// at the end, so the main loop still ends.
void waitPumpingMessages(std::uint32_t milliseconds);
void endDrag(EditorState& state);
