// The right-button and focus log of scripted runs (KD_CUT_RBLOG names the file; one line an event,
// the file opened for appending and closed after each line).
#pragma once

#include <cstdint>

struct EditorState;

// "rb <event> x=.. y=.. page=.. capture=.. fg=.."; lParam packs the client point.
void logPointerEvent(const EditorState* state, const char* event, std::intptr_t lParam);
// "rb why=<reason> active=.. focus=.. capture=.. fgIsMine=..".
void logFocusState(const EditorState* state, const char* reason);
