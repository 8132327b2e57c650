/*
 * Holds one process-wide table of callbacks, built on first use, and forwards requests to the
 * entries that are set, since calling an empty std::function throws.
 */
#include "state/editor_hooks.h"

#include "state/editor_state.h"

ProjectHooks& projectHooks() {
  static ProjectHooks hooks;
  return hooks;
}

void hookStopPlayback(EditorState& st) {
  if (projectHooks().stopPlayback) projectHooks().stopPlayback(st);
  // Cleared after the callback, and even when none is set.
  st.playing = 0;
}

void hookRefreshPreview(EditorState& st, int64_t time) {
  if (projectHooks().refreshPreview) projectHooks().refreshPreview(st, time);
}

void hookInvalidate(EditorState& st) {
  if (projectHooks().invalidateMainWindow) projectHooks().invalidateMainWindow(st);
}

void hookUpdateWindowTitle(EditorState& st) {
  if (projectHooks().updateWindowTitle) projectHooks().updateWindowTitle(st);
}
