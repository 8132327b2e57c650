// The last pieces of the editor page: the clip tool row at the top of the timeline panel (the quick
// timeline commands as icon buttons, with an overflow button when the window is narrow) and its
// tooltips, and the bottom tip bar (hint, toast line, missing-file warning) with the autosave badge.
// The commands, their availability and their effects belong to the timeline commands.
#pragma once

#include <cstdint>
#include <string>

#include "editor/timeline_commands.h"

class QPainter;
struct EditorLayout;
struct EditorState;

// The tool row's buttons: commands 0..12 by id, then the overflow button (kOverflowSlot).
inline constexpr int kToolRowSlots = kOverflowSlot + 1;

void paintClipToolRow(EditorState& st, QPainter& dc, const EditorLayout& layout);
// The tip bar, the tool row's tooltip and the autosave badge.
void paintStatusBar(EditorState& st, QPainter& dc, const EditorLayout& layout);
// The tip bar's warning for a project opened with `count` media files not found.
std::u16string missingMediaNote(int32_t count);
// The tooltip text of tool-row slot i; empty for the overflow slot and other values.
const std::u16string& toolRowTooltip(int slot);
