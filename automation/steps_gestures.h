// Script steps that edit a clip's mask directly and drive the preview and the timeline with
// synthetic pointer and key input: mask drags, preview-object drags and handles, the sticker
// eyedropper, the timeline splitter, wheel, item edges, caption bars, clicks and right clicks, the
// caret, trim handles, Ctrl+Z, Delete and the tooltip hover.
#pragma once

struct Clip;
struct EditorState;

void runGestureSteps(EditorState& st);  // MASK .. TIPHOVER

// The clip the mask and key steps change: the clip of the selected overlay video, picture or sound
// item, else the selected main clip, else the first main clip; null when there is none.
Clip* scriptMaskTarget(EditorState& st);
// The inspector's mask page with a main clip to show: main clip 0 becomes selected when none is.
void openMaskPage(EditorState& st);
