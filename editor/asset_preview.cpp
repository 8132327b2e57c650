/*
 * Switches the preview between one library item and the timeline. Both directions stop playback
 * first, change the assetPreview fields, drop the composed frames and only then refresh, so that
 * no frame of the previous source is reused.
 */
#include "editor/asset_preview.h"

#include "editor/playback.h"
#include "render/preview_composer.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"

namespace {

// The composer's last frame and its cached frames belong to what was shown before.
void forgetComposedFrames(EditorState& st) {
  st.lastPreviewSrc = -1;
  st.lastPreviewClip = -1;
  ++st.freezeGeneration;
  st.freezeSlots.clear();
}

}  // namespace

void previewAsset(EditorState& st, int32_t media) {
  if (media < 0 || static_cast<size_t>(media) >= st.media.size()) return;
  const MediaRecord& m = st.media[static_cast<size_t>(media)];
  // Failed probes and sound-only items have no picture, so the current preview stays untouched.
  if (!m.probe.ok || m.audioOnly) return;
  if (st.playing) stopPlayback(st);
  st.assetPreview = media;
  st.assetPreviewTime = 0;
  st.assetPreviewPath = m.path;
  forgetComposedFrames(st);
  refreshPreview(st, 0);
  hookInvalidate(st);
}

void clearAssetPreview(EditorState& st) {
  if (st.assetPreview < 0) return;
  if (st.playing) stopPlayback(st);
  st.assetPreview = -1;
  st.assetPreviewTime = 0;
  st.assetPreviewPath.clear();
  forgetComposedFrames(st);
  // The playhead was not moved by the item preview, so the timeline returns where it was left.
  refreshPreview(st, st.playhead);
}
