#pragma once
// The user-interface side of every MP4 export: a temporary file beside the target, the worker
// thread, a nested pump that keeps the window painted and shows progress in the busy overlay while
// it swallows input (ESC, the overlay's cancel button, closing the window and a quit cancel), the
// join, and finally the commit of the temporary file onto the target, or its removal.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "render/export_files.h"

struct EditorState;

// Results of runExportJob.
inline constexpr int kExportDone = 1;
inline constexpr int kExportCancelled = 2;
inline constexpr int kExportFailed = 3;

// What the runner needs from the window side; every entry may be empty (tests, or no window).
struct ExportRunnerServices {
  // Repaint the main window now (the busy overlay changed).
  std::function<void(EditorState&)> repaint;
  // Hands the window's pending messages over, as a nested loop of the window layer does: a quit
  // that arrives meanwhile is kept for quitSeen (not taken by the outermost loop, which would only
  // see it once the job has ended). Empty: the toolkit's queue is served directly.
  std::function<void()> pumpMessages;
  // True when a quit request arrived while pumping; its code goes to *code. The runner then stops
  // pumping and asks again after the join through repostQuit.
  std::function<bool(int* code)> quitSeen;
  std::function<void(int code)> repostQuit;
  // Take the busy overlay down, and let its note go once it is old (the editor's busy notes; the
  // runner raises the overlay itself and asks for these at the end and on every poll).
  std::function<void(EditorState&)> endBusyOverlay;
  std::function<void(EditorState&, std::uint32_t now)> expireBusyNote;
};
ExportRunnerServices& exportRunnerServices();

int runExportJob(EditorState& editor, const std::filesystem::path& target, bool targetExisted,
                 const FileIdentity& agreed, std::u16string* error, std::filesystem::path* leftOver);

// The busy overlay's texts for the job's state (title, status, percent -1 unknown).
void exportOverlayTexts(int32_t phase, bool cancel, int64_t written, int64_t total, std::u16string& title,
                        std::u16string& status, int32_t& percent);
