// Clip parameter setters of the inspector (speed, volume, audio fades) and the few keyframe and
// transition questions that need the editor state.
#pragma once

#include <cstdint>

#include "project/records.h"
#include "state/object_selection.h"

struct EditorState;

// Where a time falls inside a dissolve between main clips.
struct TransitionWindow {
  int32_t clip = -1;
  int32_t nextClip = -1;
  int64_t start = 0;
  int64_t length = 0;
  double progress = 0;
};

// How many overlay items the latest speed change of an overlay item moved (state dumps).
extern int32_t overlapMoveCount;

// Parameter numbers of the setters.
inline constexpr int32_t kParamSpeed = 0;
inline constexpr int32_t kParamVolume = 1;
inline constexpr int32_t kParamFadeIn = 2;
inline constexpr int32_t kParamFadeOut = 3;

// Playhead minus the start of main clip i (or of the selected overlay item for -2), at least 0.
int64_t playheadOffsetInItem(const EditorState& st, int32_t i);
// Copies the keyframed values in force at the playhead into the clip's own fields.
void seedKeyframedValues(EditorState& st, Clip& clip, int32_t index);

void setClipParam(EditorState& st, int32_t index, int32_t which, double x);
void nudgeClipParam(EditorState& st, int32_t index, int32_t which, int32_t steps);
void setClipParamFromSlider(EditorState& st, int32_t index, int32_t which, int32_t x);

bool transitionAt(const EditorState& st, int64_t t, TransitionWindow* window);
