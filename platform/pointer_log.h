// The right-button and focus log of scripted runs (KD_CUT_RBLOG names the file; one line an event,
// the file opened for appending and closed after each line).
#pragma once

#include <cstdint>

#include "platform/window_messages.h"

// The editor's main window (null when there is none) and the page it shows (-1 when unknown).
struct PointerLogWindow {
  WindowHandle main = nullptr;
  int page = -1;
};

// "rb <event> x=.. y=.. page=.. capture=.. fg=.."; lParam packs the client point.
void logPointerEvent(PointerLogWindow where, const char* event, std::intptr_t lParam);
// "rb why=<reason> active=.. focus=.. capture=.. fgIsMine=..".
void logFocusState(PointerLogWindow where, const char* reason);
