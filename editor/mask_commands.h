// The shape mask of a clip (a main clip, or with target -2 the clip of the selected overlay item):
// the commands of the inspector's mask page (step buttons, shape cells, feather and roundness
// sliders). Each commits like every inspector edit: one undo snapshot only when a mask value really
// changed (the centres compared in whole per mille), and the size rule applied at the end (width and
// height within 10..2000, the size the smaller of the two).
#pragma once

#include <cstdint>

struct EditorState;

// Mask commands: 1/2 width -/+, 3/4 rotation -/+ 15 degrees (kept in -179..180), 5/6 feather -/+ 10,
// 7/8 centre x -/+ 0.025, 9/10 centre y, 11/12 height -/+, 13/14 roundness -/+ 10, 15 inversion on/off,
// 16 reset, 17 negate the rotation, 18 aspect lock on/off. Width and height steps are 50 per mille;
// shapes 5 and 6, and any shape with the aspect lock, step both in proportion; the straight edge
// (shape 1) has no size and the mirrored band (shape 2) only a height.
void nudgeMaskCommand(EditorState& st, int32_t target, int32_t code);
// Shape 0..6; choosing the shape the mask has removes it. Always one undo step when it acts. The
// rectangle made from a square mask gets the width maskWidthFromSize gives.
void setClipMaskShape(EditorState& st, int32_t target, int32_t shape);
// The rectangle's default width for a size: 1.6 times it, within 10..2000.
int32_t maskWidthFromSize(int32_t size);
// Slider 0 (feather) or 1 (roundness) of the mask page at pointer x: 0..100 along the slider's
// width. No undo snapshot (the drag takes one at its press); `force` stores an unchanged value too.
void setMaskSliderPercent(EditorState& st, int32_t target, int32_t slider, int32_t x, bool force);
// The slider's value at pointer x, -1 when the slider has no width.
int32_t maskSliderPercentAt(const EditorState& st, int32_t slider, int32_t x);
