/*
 * Resets the busy overlay's fields and manages its note, where busyNoteTick holds the time the
 * note was set and 0 means that none is waiting to expire.
 */
#include "editor/busy_notes.h"

#include "platform/ticks.h"
#include "platform/window_host.h"
#include "state/editor_state.h"

void endBusyOverlay(EditorState* state) {
  if (!state) return;
  state->busyShown = 0;
  state->busyTitle.clear();
  state->busyStatus.clear();
  state->busyNote.clear();
  state->busyNoteTick = 0;
  state->busyPercent = -1;
  state->busyCancelRect = Rect{};
  if (state->mainWindow) window::invalidate(state->mainWindow);
}

void setBusyNote(EditorState* state, const char16_t* text) {
  if (!state || !state->busyShown || !text) return;
  state->busyNote = text;
  state->busyNoteTick = tickCount();
  if (state->mainWindow) window::invalidate(state->mainWindow);
}

void expireBusyNote(EditorState& state, std::uint32_t now) {
  // Elapsed time is compared, not end times. A note set at tick 10,000 is still there at 13,000
  // and goes at 13,001.
  if (state.busyNoteTick == 0 || now - state.busyNoteTick <= kBusyNoteMs) return;
  state.busyNote.clear();
  state.busyNoteTick = 0;
  if (state.mainWindow) window::invalidate(state.mainWindow);
}
