// What the project operations need from the editor page, the preview and the workers, which are
// built elsewhere: playback stop, preview refresh, repaint, window title and cache clearing. The
// shell fills the table at start-up; an empty entry does nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

struct EditorState;

// The progress of a project load of many files as the window shows it, for as long as it lives:
// the busy overlay with the count of files, the window painting meanwhile and only ESC and the
// overlay's cancel button taken as input.
class LoadProgress {
 public:
  virtual ~LoadProgress() = default;
  // Shows that file `done` + 1 of `total` is being read and serves the window's queued messages;
  // false once the user cancelled (or the program was asked to quit).
  virtual bool step(int done, int total) = 0;
};

struct ProjectHooks {
  std::function<void(EditorState&)> stopPlayback;
  std::function<void(EditorState&, int64_t time)> refreshPreview;
  std::function<void(EditorState&)> invalidateMainWindow;
  std::function<void(EditorState&)> updateWindowTitle;
  std::function<void(EditorState&)> clearFilmstripCache;
  std::function<void(EditorState&)> clearWaveCache;
  std::function<void(EditorState&, int32_t media)> setScrubDecoderAsset;
  std::function<std::unique_ptr<LoadProgress>(EditorState&)> loadProgress;
};
ProjectHooks& projectHooks();

void hookStopPlayback(EditorState& st);
void hookRefreshPreview(EditorState& st, int64_t time);
void hookInvalidate(EditorState& st);
void hookUpdateWindowTitle(EditorState& st);
