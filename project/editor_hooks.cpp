/*
 * Passes requests of the project operations on to callbacks in one shared table, testing an entry
 * before calling it. Adding media also works without a callback: the built-in route reuses the
 * record with the same path or probes the file and appends a new record.
 */
#include "project/editor_hooks.h"

#include <algorithm>
#include <cctype>

#include "media/media_probe.h"
#include "platform/utf.h"
#include "shell/editor_state.h"

ProjectHooks& projectHooks() {
  static ProjectHooks hooks;
  return hooks;
}

void hookStopPlayback(EditorState& st) {
  if (projectHooks().stopPlayback) projectHooks().stopPlayback(st);
  // Cleared after the callback, which therefore still sees the old value, and cleared even when no
  // callback is set.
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

int32_t hookAddMediaAsset(EditorState& st, const std::filesystem::path& path) {
  if (projectHooks().addMediaAsset) return projectHooks().addMediaAsset(st, path);
  return addMediaAssetBasic(st, path);
}

namespace {

bool hasSoundExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The unsigned char parameter matters: std::tolower is undefined for negative char values, which
  // UTF-8 bytes can be.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* e : {".mp3", ".wav", ".m4a", ".aac", ".flac", ".ogg", ".wma", ".opus"})
    if (ext == e) return true;
  return false;
}

}  // namespace

int32_t addMediaAssetBasic(EditorState& st, const std::filesystem::path& path) {
  // Paths are compared as written, without resolving them, so two spellings of one file get two
  // records.
  for (size_t i = 0; i < st.media.size(); ++i)
    if (st.media[i].path.native() == path.native()) return static_cast<int32_t>(i);
  MediaRecord r;
  r.path = path;
  r.displayName = utf8ToWide(path.filename().native());
  if (path.empty()) {
    r.displayName.clear();
  } else if (hasSoundExtension(path)) {
    r.audioOnly = true;
    r.probe = probeMedia(path);
  } else {
    r.probe = probeMedia(path);
    // A failed probe skips the poster, but the record is still appended and its index returned.
    if (r.probe.ok) r.poster = grabFrameAt(path, 0);
  }
  st.media.push_back(std::move(r));
  return static_cast<int32_t>(st.media.size() - 1);
}
