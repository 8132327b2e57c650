// What the project operations need from the editor page, the preview and the workers, which are
// built elsewhere: playback stop, preview refresh, repaint, window title and cache clearing. The
// shell fills the table at start-up; an empty entry does nothing.
#pragma once

#include <cstdint>
#include <functional>

struct EditorState;

struct ProjectHooks {
  std::function<void(EditorState&)> stopPlayback;
  std::function<void(EditorState&, int64_t time)> refreshPreview;
  std::function<void(EditorState&)> invalidateMainWindow;
  std::function<void(EditorState&)> updateWindowTitle;
  std::function<void(EditorState&)> clearFilmstripCache;
  std::function<void(EditorState&)> clearWaveCache;
  std::function<void(EditorState&, int32_t media)> setScrubDecoderAsset;
};
ProjectHooks& projectHooks();

void hookStopPlayback(EditorState& st);
void hookRefreshPreview(EditorState& st, int64_t time);
void hookInvalidate(EditorState& st);
void hookUpdateWindowTitle(EditorState& st);
