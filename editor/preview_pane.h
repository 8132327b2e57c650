// The preview pane in the middle of the editor page: the composed picture of the timeline (or of
// the library item being previewed) letterboxed in a 16:9 box, the hints when there is nothing to
// show, the badge of the item preview, the outline and handles of a mask being edited, the
// selection box of the selected text or sticker, and under the box the play button and the time
// code. It shows what the preview composer made and stores the rectangles the canvas gestures use.
#pragma once

class QPainter;
struct EditorLayout;
struct EditorState;

void paintPreviewPane(EditorState& st, QPainter& dc, const EditorLayout& layout);
