// The small state operations behind the home page's pointer rules: hit-testing the cards of the
// last paint, the press and rubber-band state, the multi-selection, and the home event log of
// scripted runs (KD_CUT_HOMELOG).
#pragma once

#include <string>
#include <string_view>

#include "platform/geometry.h"

struct EditorState;

// How far the pointer may move from a press before it counts as a drag, in device pixels.
inline constexpr int kHomeDragDistance = 4;

// Index of the first card (paint order) whose rectangle holds the point; -1 when none.
int homeHitTest(const EditorState* state, Point p);
// Ends the press; the selection stays.
void resetHomeSelectionState(EditorState* state);
// Ends the press and the rubber band, releasing the mouse capture the band held.
void resetHomeHover(EditorState* state);
// Whether the pointer went further than the drag distance from the press point.
bool isDragStarted(const EditorState* state, Point p);
void clearHomeSelection(EditorState* state);
// The selection belongs to the current view and is not empty.
bool isSelectionValid(const EditorState& state);
bool isInHomeSelection(const EditorState& state, std::u16string_view path);
// The rectangle spanned by two corners, at least one pixel wide and high.
Rect normalisedBand(Point a, Point b);

// Appends "tick\tevent\tx=.. y=..\tview=..\ttext\r\n" to the file KD_CUT_HOMELOG names (read at
// every call); nothing when it is unset. Failures are silent.
void logHomeEvent(const EditorState* state, const char* event, int x, int y, std::u16string_view text);
