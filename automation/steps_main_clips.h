// Script steps that change main-track clips: trims, speed, volume, fades, colour adjustments, and
// (run later, after the overlay steps) transform, colour filter and transition. The transform and
// adjustment rules are shared with the overlay items' steps.
#pragma once

#include <cstdint>
#include <vector>

struct EditorState;
struct Clip;

void runMainClipSteps(EditorState& st);            // TRIM .. MAINADJ
void runMainClipLookSteps(EditorState& st);        // XFORM, FILTER, TRANS

// scale, panX, panY, rotation, opacity as the steps give them (per mille, degrees).
void applyScriptTransform(Clip& clip, int64_t scale, int64_t panX, int64_t panY, int64_t rotation, int64_t opacity);
// Row k (0..9) of the adjustment table := v clamped to the row's range; false for another k.
bool applyScriptAdjustment(Clip& clip, int64_t k, int64_t v);
