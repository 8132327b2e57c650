#pragma once
// Everything above the main track at one time: the video and picture items of the overlay tracks,
// their text and sticker items and the texts of the main text list, in layer order. The preview
// composer and the export frame loop both draw through compositeOverlays, so a frame is the same
// in both.

#include <atomic>
#include <cstdint>
#include <vector>

#include "project/records.h"
#include "render/frame_source.h"
#include "render/layer_order.h"
#include "state/render_state.h"

// What the compositor reads of the editor state. The lists are only read; `render` receives the
// preview boxes and diagnostics and may be null (the export records nothing).
struct OverlayScene {
  const std::vector<TextItem>* texts = nullptr;
  const std::vector<OverlayTrack>* tracks = nullptr;
  const std::vector<MediaRecord>* media = nullptr;
  int64_t timelineDuration = 0;  // for texts that run to the end of the timeline
  RenderState* render = nullptr;
  // Picture pixels per stored pixel of texts and stickers: overlayPixelScale of the picture drawn
  // (render/picture_scale.h), 1 in the preview.
  double pixelScale = 1.0;
};

// Passes: 0 everything, 1 only media overlay items, 2 everything else.
inline constexpr int32_t kPassAll = 0;
inline constexpr int32_t kPassMedia = 1;
inline constexpr int32_t kPassDecorations = 2;

// One overlay item skipped by every pass while set (the item under mask editing in the preview).
extern std::atomic<const OverlayItem*> excludedOverlayItem;

void compositeOverlays(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                       IFrameSource* frameSource, int32_t pass);
// False when nothing above the main track can draw at t (no text, sticker or picture item active on
// a visible track, no main text at t): the frame is the main track's alone.
bool overlaysDrawAt(const OverlayScene& scene, int64_t t);

// The older order: track by track, items in drawing order; returns the number of items drawn.
int32_t drawOverlaysTrackOrder(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                               IFrameSource* frameSource, int32_t pass);
// The unified order of buildZOrderList; returns the number of overlay items drawn.
int32_t drawOverlaysZOrder(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                           IFrameSource* frameSource, int32_t pass);
// 1 when the item was drawn (or counts as drawn), 0 otherwise.
int32_t drawOverlayItemOnFrame(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                               IFrameSource* frameSource, int32_t trackIndex, const OverlayItem& item);
// One main-track text; the end is inclusive.
bool drawTextItemOnFrame(const OverlayScene& scene, uint8_t* pixels, int32_t W, int32_t H, const TextItem& text,
                         int64_t t);
// Every main-track text in list order.
void drawTextItemsOnFrame(const OverlayScene& scene, uint8_t* pixels, int32_t W, int32_t H, int64_t t);
