// The home page: a sidebar (program name, new-project button, the size optimiser's drop zone,
// three view entries, a footer note) and a content area with one of three views: the project
// cards with a name search, the rows of the media the projects use, or the trashed projects.
// Lengths are design pixels at 96 DPI scaled to the window's DPI; every clickable rectangle the
// paint lays out is stored in the editor state for the input rules.
#pragma once

#include "platform/geometry.h"

class QPainter;
struct EditorState;

// The content, then the selection frames, then the rubber band. The window fills the page's
// background before and paints the busy overlay after.
void paintHome(EditorState& state, QPainter& dc, const Rect& client);
// The sidebar and the current view: builds stale lists and stores every rectangle.
void paintHomeContent(EditorState& state, QPainter& dc, const Rect& client);
