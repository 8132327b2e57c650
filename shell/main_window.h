// The main window's procedure: creation and destruction, double-buffered painting, close, size
// limits, DPI change, the hand-over from a second start, dropped files, the workers' notification,
// the timers, and the consent page's buttons. Page input goes to the page handlers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/window_messages.h"
#include "ui/timer_ids.h"

struct EditorState;

// Posted to itself after a paint that leaves the window in the wrong shape for its page (the
// window is not reshaped from inside a paint).
inline constexpr std::uint32_t kPlaceWindowMessage = wm::kApp + 2;


LResult mainWndProc(WindowHandle window, std::uint32_t message, WParam wParam, LParam lParam);
EditorState* stateOfWindow(WindowHandle window);

// Paints whose copy to the screen succeeded.
extern std::atomic<std::int64_t> completedPaints;
// Runs `work` once on the window's thread after the first paint has been handed to the screen, so
// start-up work the first picture does not need waits behind it. An empty `work` drops the one
// still waiting for that paint.
void runAfterFirstPaint(std::function<void()> work);

// The window title: the project's (else the last import's) file name and " — Kordane Cut".
void updateWindowTitle(EditorState& state);
// The answer to the updater's busy query: an export (the size optimiser's too), a caption job or a
// speech-tool installation runs, so the updater holds back its download and its hand-off (which
// closes this window) until it has ended.
bool editorBusyForUpdater(const EditorState& state);
// Whether a file handed over or dropped now must be refused (an export, a size optimisation, a
// home-page job, an import of many files or an open dialog).
bool handOverRefused(const EditorState& state);
