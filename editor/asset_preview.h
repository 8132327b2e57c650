// The media-item preview: the preview shows one media-library item (and playback plays it) instead
// of the timeline, until it is cleared, another item is previewed or the project is reset.
#pragma once

#include <cstdint>

struct EditorState;

// Shows library item i (a picture or video whose probe succeeded) in the preview from its start.
void previewAsset(EditorState& st, int32_t media);
// Back to the timeline at the playhead; nothing while no item is previewed.
void clearAssetPreview(EditorState& st);
