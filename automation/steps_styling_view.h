// The last script steps before the closing phases: crop and text styling set directly, undo, redo
// and saves, the side panels' scroll offsets, a seek, late clicks (a window point, the consent
// page's agree button, a named control, the clip tool row), selection changes, Ctrl+B and Ctrl+Z,
// a narrower window, clip-edge trims by mouse x, the snapping test and the start of playback.
#pragma once

struct EditorState;

void runStylingViewSteps(EditorState& st);  // CROP .. PLAY
