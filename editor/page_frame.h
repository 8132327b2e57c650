// The editor page's painter: one pass lays the page out, paints it in order (frame, top bar, tab
// strip, the import bin or the library panel of the other tabs, the preview, the inspector, the
// timeline, the tip bar and the tooltips) and stores every clickable rectangle in the EditorState
// for the window's next mouse message. Nothing is cached between paints but the scroll positions
// and hover states the window procedure keeps.
#pragma once

#include <string>

#include "platform/geometry.h"

class QPainter;
struct EditorState;

struct EditorLayout;

void paintEditor(EditorState& st, QPainter& dc, const Rect& client);
// The left column as the page paints it: its background, the import bin (tab 0) or the library
// panel of the other tabs, clipped to the column, and its edge line.
void paintLibraryColumn(EditorState& st, QPainter& dc, const EditorLayout& layout);

// The title pill's text: the project file's name without its extension (a name whose only dot is
// its first character is shown whole), or the translated untitled name.
std::u16string projectTitleText(const EditorState& st);
// The tooltip text of left-panel tab i (0..6), translated once; empty for other indices.
const std::u16string& tabTooltipText(int tab);
// Whether a media record's file could be opened (a picture, a video, or a file with sound only).
bool mediaOpened(const EditorState& st, int32_t media);
