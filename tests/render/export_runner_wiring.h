#pragma once
// The export runner's services filled as the program fills them (the busy overlay's end and its
// note's expiry) and the export's sound mixer bound, for tests that run whole exports.

#include <cstdint>

#include "editor/busy_notes.h"
#include "render/export_audio_feed.h"
#include "render/export_runner.h"
#include "state/editor_state.h"

inline void wireExportRunner() {
  exportRunnerServices() = ExportRunnerServices();
  exportRunnerServices().endBusyOverlay = [](EditorState& e) { endBusyOverlay(&e); };
  exportRunnerServices().expireBusyNote = [](EditorState& e, std::uint32_t now) { expireBusyNote(e, now); };
  bindExportMixer();
}
