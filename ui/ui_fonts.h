// The four interface fonts of the editor state.
#pragma once

struct EditorState;

inline constexpr int kFwNormal = 400;
inline constexpr int kFwSemibold = 600;

// Deletes the fonts the state holds and makes them anew at currentUiDpi (KD_CUT_OLDFONT: the older,
// one pixel smaller heights).
void createUiFonts(EditorState& state);
void destroyUiFonts(EditorState& state);
