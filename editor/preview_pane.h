// The preview pane in the middle of the editor page: the composed picture of the timeline (or of
// the library item being previewed) letterboxed in a 16:9 box, the hints when there is nothing to
// show, the badge of the item preview, the outline and handles of a mask being edited, the
// selection box of the selected text or sticker, and under the box the play button and the time
// code. It shows what the preview composer made and stores the rectangles the canvas gestures use.
#pragma once

#include "platform/geometry.h"

class QPainter;
struct EditorLayout;
struct EditorState;

void paintPreviewPane(EditorState& st, QPainter& dc, const EditorLayout& layout);

// Notes the size the preview's box takes on the editor page laid out in `client` (the window's
// client rectangle), which the preview composes at when its picture is larger: at every paint, and
// when the window changes size, so that a project opened from the home page is composed for it
// from its first picture on. A picture on show composed for another size is composed again by the
// refinement timer once the window has settled.
void notePreviewDrawnSize(EditorState& st, const Rect& client);
