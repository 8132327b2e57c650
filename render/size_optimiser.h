#pragma once
// One click to a smaller copy of a video: the open project is moved aside, a one-clip timeline of
// the chosen video is exported beside it at the recommended rate (complexity at least 1.4), and
// the project is put back exactly as it was. A result that is not smaller is removed again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "project/records.h"
#include "state/editor_state.h"

// Result codes of optimizeVideoFile.
inline constexpr int kOptimiseDone = 1;
inline constexpr int kOptimiseCancelled = 2;
inline constexpr int kOptimiseFailed = 3;
inline constexpr int kOptimiseNotVideo = 4;
inline constexpr int kOptimiseAlreadySmall = 5;
inline constexpr int kOptimiseBusy = 6;
inline constexpr int kOptimiseNotRemoved = 7;

// The parts of the editor state that make up the open project and its view.
struct TimelineHolder {
  std::vector<Clip> clips;
  std::vector<OverlayTrack> tracks;
  std::vector<TextItem> texts;
  std::vector<MediaRecord> media;
  std::vector<UndoSnapshot> undoStack;
  std::vector<UndoSnapshot> redoStack;
  std::filesystem::path projectPath;
  std::filesystem::path lastImportPath;
  std::filesystem::path assetPreviewPath;
  uint8_t dirty = 0;
  uint8_t textEditing = 0;
  int32_t currentMedia = -1;
  int32_t selectedClip = -1;
  int32_t selectedText = -1;
  int32_t objectKind = -1;
  int64_t objectUid = 0;
  int32_t assetPreview = -1;
  int64_t assetPreviewTime = 0;
  int64_t playhead = 0;
  int32_t selectedTrack = -1;
  int32_t selectedItem = -1;
  double timelineZoom = 90.0;
  double timelineScroll = 0;
};

// What the optimiser needs from the editor page and the shell; empty entries do nothing.
struct SizeOptimiserServices {
  // Imports a file into the library (placing a main clip when `place`).
  std::function<void(EditorState&, const std::filesystem::path&, bool place)> addMediaFile;
  std::function<void(EditorState&)> stopPlayback;
  std::function<void(EditorState&)> updateWindowTitle;
  std::function<void(EditorState&)> invalidate;
  // Saves a dirty project with media; false when it could not be saved.
  std::function<bool(EditorState&)> autosaveIfDirty;
  std::function<void(EditorState&)> destroyMainWindow;
};
SizeOptimiserServices& sizeOptimiserServices();

void swapOutTimeline(EditorState& editor, TimelineHolder& holder);
void restoreTimeline(EditorState& editor, TimelineHolder& holder);

// "<folder>/<name>_용량최적화.mp4", then " (2)" … " (999)"; empty when every name is taken. The
// name is cut between two characters where the whole would pass the 255 bytes a name may hold.
std::filesystem::path optimizedOutputName(const std::filesystem::path& source);

int optimizeVideoFile(EditorState* editor, const std::filesystem::path& source, std::filesystem::path* output,
                      int64_t* sizeBefore, int64_t* sizeAfter, std::u16string* error);
void optimizeVideoCommand(EditorState& editor, const std::filesystem::path& source);
void chooseVideoToOptimize(EditorState& editor);

// The message shown for a result (caption: the translated "동영상 용량 최적화").
std::u16string optimiseResultText(int result, const std::filesystem::path& output, int64_t before, int64_t after,
                                  const std::u16string& error);
