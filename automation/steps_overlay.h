// Script steps that build and change overlay tracks and their items: media added to the library,
// new tracks, media and text items at given times, item speed, transform, adjustments and blend
// mode, track flags, clicks on the track-header buttons, the selection of an item, a simulated item
// drag, and (run later) a direct change of an item's start.
#pragma once

struct EditorState;

void runOverlaySteps(EditorState& st);       // OVASSET .. OVDRAG
void runOverlayStartStep(EditorState& st);   // OVSTART
