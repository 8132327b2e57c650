// What the project operations need from the editor page, the preview and the workers, which are
// built elsewhere: playback stop, preview refresh, repaint, window title, media probing and cache
// clearing. The shell fills the table at start-up; an empty entry does nothing, except
// addMediaAsset, which falls back to addMediaAssetBasic.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

struct EditorState;

struct ProjectHooks {
  std::function<void(EditorState&)> stopPlayback;
  std::function<void(EditorState&, int64_t time)> refreshPreview;
  std::function<void(EditorState&)> invalidateMainWindow;
  std::function<void(EditorState&)> updateWindowTitle;
  std::function<int32_t(EditorState&, const std::filesystem::path&)> addMediaAsset;
  std::function<void(EditorState&)> clearFilmstripCache;
  std::function<void(EditorState&)> clearWaveCache;
  std::function<void(EditorState&, int32_t media)> setScrubDecoderAsset;
};
ProjectHooks& projectHooks();

void hookStopPlayback(EditorState& st);
void hookRefreshPreview(EditorState& st, int64_t time);
void hookInvalidate(EditorState& st);
void hookUpdateWindowTitle(EditorState& st);
int32_t hookAddMediaAsset(EditorState& st, const std::filesystem::path& path);

// The index of the record with exactly this path, else a new record probed through the media
// layer (sound files by extension as sound-only, a poster frame for a probed video). An empty path
// gives a record whose probe failed.
int32_t addMediaAssetBasic(EditorState& st, const std::filesystem::path& path);
