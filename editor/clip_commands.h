// The commands behind the inspector's and the library panel's buttons, sliders and cycling buttons
// that change one property of a clip (a main clip, or with target -2 the clip of the selected
// overlay video, picture or sound item), and the style commands of the text inspector.
//
// Most commands copy the clip, change and clamp the copy and compare it with the clip (doubles
// within 1e-9, mask centres in whole per mille); only a real change takes one undo snapshot, is
// stored, marks the project dirty, refreshes the preview at the playhead and repaints. The cycling
// buttons and a few toggles take their snapshot first and change unconditionally. Commands that
// change only sound repaint without a new preview picture. A target that names no clip makes a
// command do nothing. User-interface thread only.
#pragma once

#include <cstdint>

#include "project/records.h"

struct EditorState;

// The clip the inspector shows and its commands act on: -2 when the selected overlay item is a
// video, picture or sound item on an unlocked track, else the selected main clip, else -1.
int32_t inspectedClipTarget(const EditorState& st);

// Fade lengths of the quick fade buttons and the two transitions lengths of the transition cycle.
inline constexpr int64_t kFadeSteps[4] = {0, 5'000'000, 10'000'000, 20'000'000};
// The 13 points of the speed slider.
inline constexpr double kSpeedSteps[13] = {0.1, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 2.5, 3, 4, 6, 8};
// Brightness, contrast and saturation of the library panel's five quick looks.
inline constexpr int32_t kQuickLookValues[5][3] = {{0, 0, 0}, {30, 0, 0}, {0, 30, 0}, {0, 0, 40}, {-10, 10, -20}};

// ---- adjustments ----
// Adjustment 0..9 by delta within its row's range; 10 sets all ten to 0 (one step, only when one
// of them is not 0).
void stepAdjustment(EditorState& st, int32_t target, int32_t adjustment, int32_t delta);
// Starts the drag of adjustment slider j (press inside adjustSliderRects[j]) at pointer x.
void beginAdjustmentDrag(EditorState& st, int32_t target, int32_t j, int32_t x);
// One drag step to pointer x: the value is stored (one undo snapshot per drag, at its first
// change); `final` renders it, otherwise the render waits for a later step.
void dragAdjustmentSlider(EditorState& st, int32_t x, bool final);
// Ends the drag, rendering a step that was left waiting.
void endAdjustmentDrag(EditorState& st);

// ---- transform ----
// Transform step 0..16 (0 zoom, 1 pan X, 2 pan Y, 3 rotation, 4 opacity, 5 reset, 6 zoom Y,
// 7 uniform zoom on/off, 10..15 align left/centre/right/top/middle/bottom, 16 negate the rotation;
// 8, 9 and above 16 reset) in direction -1, 0 or +1. With keyframes the step starts from the values
// shown at the playhead and is stored in the key at the playhead.
void stepTransformProperty(EditorState& st, int32_t target, int32_t step, int32_t direction);
// The zoom slider at pointer x: 0.10 at its left end, 4.00 at its right end, in hundredths. Takes no
// undo snapshot (the drag takes one at its press). `force` stores even an unchanged value.
void setClipZoomFromSlider(EditorState& st, int32_t target, int32_t x, bool force);
// The zoom of the slider at pointer x, or a negative value when the slider has no width.
double zoomAtSliderX(const EditorState& st, int32_t x);
// Zooms the clip so that its picture fills the frame of the first main clip.
void fillFrameWithClip(EditorState& st, int32_t target);
// The factor fillFrameWithClip would use (larger to smaller ratio of the two frames), 1 when the
// sizes are not known.
double fillFrameFactor(const EditorState& st, const Clip& clip);

// ---- cycling buttons and setters ----
// The inspector's command codes: 1 keyframe at the playhead on/off, 10..17 crop steps, 18 crop
// reset, 20 reverse on/off (on the inspected clip); 30..37 and 100..109 text styles (on the text the
// inspector shows).
void clipOrTextCommand(EditorState& st, int32_t id);
void cycleBlendMode(EditorState& st, int32_t target);
void setClipFadeCycle(EditorState& st, int32_t target, bool fadeInSide);
void cycleClipFilter(EditorState& st, int32_t target);
void nextTransitionChoice(EditorState& st, int32_t mainIndex);
// Chroma key: 1 on/off, 2 next colour preset, 3/4 similarity -/+ 5, 5/6 smoothness -/+ 5.
void chromaKeyCommand(EditorState& st, int32_t target, int32_t id);
// The first preset row whose colour is the clip's key colour, else 0.
int32_t chromaPresetIndex(const Clip& clip);
// Animations: 1/2 entrance previous/next, 3/4 exit, 5/6 combination, 7/8 entrance length -/+ 100 ms,
// 9/10 exit length, 11 reset.
void stepAnimationProperty(EditorState& st, int32_t target, int32_t id);
void setClipColorAdjust(EditorState& st, int32_t mainIndex, int32_t brightness, int32_t contrast, int32_t saturation);
void setClipFilter(EditorState& st, int32_t mainIndex, int32_t filter);
void setClipSpeed(EditorState& st, int32_t target, double speed);
void setClipVolume(EditorState& st, int32_t target, double volume);

bool isClipCropIdentity(const Clip& clip);
// Knob position 0..1 of a speed on the 13-step speed slider.
double speedToSlider(double speed);
