#pragma once
// The MP4 export: renderExport turns the whole timeline into one file, decoding the main clips in
// order, composing every frame with the preview's chain and overlay compositor, and interleaving
// the mixed sound. It runs on the export worker thread; the user-interface thread shares only the
// ExportProgress record with it and reads the error text after the join.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "project/frame_grid.h"

struct EditorState;

struct ExportProgress {
  std::atomic<uint8_t> cancel{0};
  // Polled by the mixer between its lists; set together with `cancel`.
  std::atomic<bool> cancelMix{false};
  std::atomic<int32_t> phase{0};  // 0 not started, 1 frames, 2 mixing, 3 writing sound, 4 finishing
  std::atomic<int64_t> framesWritten{0};
  std::atomic<int64_t> framesTotal{0};
  std::atomic<uint8_t> finished{0};
  std::atomic<int32_t> outcome{0};  // 0 not set, 1 done, 2 cancelled, 3 failed
  std::atomic<uint8_t> cbrApplied{0};
  // The writer created the temporary file itself: only then may the runner delete it.
  std::atomic<uint8_t> outputCreated{0};
  std::atomic<uint8_t> qualityApplied{0};

  void requestCancel() {
    cancelMix.store(true);
    cancel.store(1);
  }
  void reset();
};

// The job running now (set and cleared by the runner), so closing the main window can cancel it.
extern std::atomic<ExportProgress*> activeExport;
// Asks the running job, if any, to stop, as the busy overlay's cancel button does.
void cancelActiveExport();

// Handed to the worker thread; the worker frees it.
struct ExportJobStart {
  EditorState* editor = nullptr;
  std::filesystem::path output;
  std::u16string* error = nullptr;
  ExportProgress* progress = nullptr;
};

// Sets the error text unless a message is already there: the first cause found is the one told.
void setExportError(std::u16string* error, std::u16string_view text);

// Called inside a catch block: the message of an export, mix or sound export that the exception
// being handled ended (memory running out, or any other failure).
const char16_t* caughtExportFailureText();

bool renderExport(EditorState& editor, const std::filesystem::path& output, std::u16string* error,
                  ExportProgress* progress);
void exportWorkerThread(ExportJobStart* start);

// The frames an export of the timeline writes: its length times the rate, rounded up; 0 for an
// invalid rate.
int64_t exportFramesTotal(int64_t timelineLength, const FrameGrid& grid);

// Private and peak memory of this process in MB, -1 when unknown; either output may be null.
void processMemoryMb(int32_t* privateMb, int32_t* peakMb);
