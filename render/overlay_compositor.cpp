/*
 * Draws overlay items and main texts in place onto a finished main-track picture.
 * compositeOverlays picks the passes and the order, then hands the work to the track-order or
 * layer-order walk; both end in drawOverlayItemOnFrame, which branches by item kind. Text and
 * stickers go straight to their rasterisers, while a media item is first built as a full-size
 * layer, run through its effects and blended on. Scratch buffers belong to the calling thread and
 * are reused between frames, so old contents must be overwritten or cleared before use.
 */
#include "render/overlay_compositor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "media/still_pictures.h"
#include "project/clip_animation.h"
#include "project/clip_state.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "render/blend_modes.h"
#include "render/effect_kernels.h"
#include "render/frame_fit.h"
#include "render/render_switches.h"
#include "render/sticker_raster.h"
#include "render/text_raster.h"
#include "render/written_rows.h"

// Items are matched by address, so the exclusion works only for a scene that points at the very
// same item, not at a copy of it.
std::atomic<const OverlayItem*> excludedOverlayItem{nullptr};

namespace {

// An end at or above this is open: the text runs to the end of the timeline and never fades out.
constexpr int64_t kOpenEndThreshold = 8070450532247928832LL;  // 7 * 2^60

// The media and decoration passes split the kinds with no overlap, so running one after the other
// offers each item exactly once.
bool passAdmits(int32_t pass, int32_t kind) {
  if (pass == kPassMedia) return kind == kItemVideo;
  if (pass == kPassDecorations) return kind != kItemVideo;
  return true;
}

// Scratch of one calling thread for media items: the layer picture, the decoded source frame and
// the matte, all kept between frames.
struct MediaScratch {
  std::vector<uint8_t> layer;
  std::vector<int32_t> columns;
  FrameBuffer frame;
  KeyMatte matte;
};
MediaScratch& mediaScratch() {
  thread_local MediaScratch s;
  return s;
}

// Returns 0 without touching `pixels` when the asset, its probe or its picture is unusable. tItem
// counts from the item's start.
int32_t drawMediaItem(const OverlayScene& scene, int64_t tItem, uint8_t* pixels, int32_t W, int32_t H,
                      IFrameSource* frameSource, int32_t trackIndex, const OverlayItem& item) {
  const Clip& clip = item.clip;
  if (scene.media == nullptr || clip.asset < 0 || clip.asset >= static_cast<int32_t>(scene.media->size())) return 0;
  const MediaRecord& record = (*scene.media)[static_cast<size_t>(clip.asset)];
  if (!record.probe.ok) return 0;
  MediaScratch& s = mediaScratch();
  const FrameBuffer* picture = nullptr;
  std::shared_ptr<const FrameBuffer> still;
  if (record.isImage) {
    still = stillPictures().picture(record.path, W, H);  // fitted into the frame below
    picture = still.get();
  } else {
    if (frameSource == nullptr) return 0;
    // The buffer still holds the last frame this thread decoded; clearing `ok` keeps that from
    // passing the check below as the new one.
    s.frame.ok = false;
    // Each overlay track has its own slot, starting at 2, so tracks showing the same media don't
    // share one.
    if (!frameSource->getFrame(trackIndex + 2, clip.asset, clipShownTime(clip, tItem), &s.frame)) return 0;
    picture = &s.frame;
  }
  const int64_t sw = picture->width, sh = picture->height;
  // The copy below reads rows packed at sw * 4 bytes, so the buffer must hold all of them.
  if (!picture->ok || sw < 1 || sh < 1 || picture->pixels.size() < static_cast<size_t>(sw * sh * 4)) return 0;

  // Fit the picture into a transparent layer of the output size, keeping its aspect. Only the
  // border the picture leaves is cleared, and the source column of each layer column is worked out
  // once, not per pixel.
  s.layer.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 4);
  const FittedSize fitted = fittedSizeInBox(sw, sh, W, H);
  int64_t fw = fitted.width, fh = fitted.height;
  // An empty fit leaves a fully transparent layer: no rows are copied, and the two clears below
  // then meet at H / 2 and cover everything.
  if (fw <= 0 || fh <= 0) fw = fh = 0;
  // The picture is centred: a fitted size of 1080x1080 in a 1920x1080 frame gives x0 = 420 and y0
  // = 0, so only side borders need clearing.
  const int64_t x0 = (W - fw) / 2, y0 = (H - fh) / 2;
  const size_t rowBytes = static_cast<size_t>(W) * 4;
  std::memset(s.layer.data(), 0, static_cast<size_t>(y0) * rowBytes);
  std::memset(s.layer.data() + static_cast<size_t>(y0 + fh) * rowBytes, 0, static_cast<size_t>(H - y0 - fh) * rowBytes);
  s.columns.resize(static_cast<size_t>(fw));
  // Nearest-pixel sampling, rounded down: 4 source columns over 8 layer columns give 0 0 1 1 2 2 3
  // 3.
  for (int64_t c = 0; c < fw; ++c) s.columns[static_cast<size_t>(c)] = static_cast<int32_t>(std::min(sw * c / fw, sw - 1));
  const int32_t* columns = s.columns.data();
  for (int64_t r = 0; r < fh; ++r) {
    const int64_t sy = std::min(sh * r / fh, sh - 1);
    const uint32_t* srow = reinterpret_cast<const uint32_t*>(picture->pixels.data() + sy * sw * 4);
    uint8_t* line = s.layer.data() + static_cast<size_t>(y0 + r) * rowBytes;
    std::memset(line, 0, static_cast<size_t>(x0) * 4);
    std::memset(line + (x0 + fw) * 4, 0, static_cast<size_t>(W - x0 - fw) * 4);
    uint32_t* drow = reinterpret_cast<uint32_t*>(line) + x0;
    for (int64_t c = 0; c < fw; ++c) drow[c] = srow[columns[c]] | 0xFF000000u;  // B, G, R kept, A 255
  }

  uint8_t* layer = s.layer.data();
  applyCrop(layer, W, H, clip);
  // The matte is taken before the filter and adjustments change the colours, and applied after
  // them, so colour grading doesn't shift what is keyed out.
  chromaKeyMatte(clip, layer, W, H, s.matte);
  applyColorFilter(layer, W, H, clip.filter);
  applyColorAdjustments(layer, W, H, clip);
  multiplyAlphaByMatte(s.matte, layer, W, H);
  if (clipHasMotion(clip)) {
    // Only the placement, opacity and flip come from the animated state; crop, colours, mask and
    // blend mode are read from the stored clip.
    const Clip state = clipStateAt(clip, tItem, overlayItemDuration(item));
    transformFrameWithAlpha(layer, W, H, state.scale, state.scaleY, state.panX, state.panY, state.rotation,
                            state.opacity, state.flip);
  } else {
    transformFrameWithAlpha(layer, W, H, clip.scale, clip.scaleY, clip.panX, clip.panY, clip.rotation, clip.opacity,
                            clip.flip);
  }
  // The mask comes after the transform, so it acts on the layer as already placed in the frame.
  multiplyAlphaByMask(layer, W, H, clip);
  blendLayerWithMode(pixels, layer, static_cast<int64_t>(W) * H, clip.blendMode);
  // The blend runs over the whole frame, so all rows are reported even where the layer is
  // transparent.
  render::noteRowsWritten(0, H);
  return 1;
}

}  // namespace

int32_t drawOverlayItemOnFrame(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                               IFrameSource* frameSource, int32_t trackIndex, const OverlayItem& item) {
  const int64_t tItem = t - item.start;
  switch (item.kind) {
    case kItemText: {
      const TextItem& text = item.text;
      const double g = fadeGainAt(tItem, text.fadeIn, text.fadeOut, item.length);
      if (text.animIn > 0 || text.animOut > 0) {
        const ItemAnimation anim = itemAnimationAt(text, tItem, item.length);
        // Counts as drawn although the animation hides the text completely at this moment.
        if (anim.opacity <= 0.0) return 1;
        renderTextItem(scene.render, pixels, W, H, text, g, &anim, scene.pixelScale);
      } else {
        renderTextItem(scene.render, pixels, W, H, text, g, nullptr, scene.pixelScale);
      }
      return 1;
    }
    case kItemSticker: {
      const StickerSpec& sticker = item.sticker;
      const double g = fadeGainAt(tItem, sticker.fadeIn, sticker.fadeOut, overlayItemDuration(item));
      return renderSticker(scene.render, pixels, W, H, sticker, g, scene.pixelScale) ? 1 : 0;
    }
    case kItemVideo:
      return drawMediaItem(scene, tItem, pixels, W, H, frameSource, trackIndex, item);
    default:
      return 0;
  }
}

// Returns true only when the text was handed to the rasteriser. Where fades overlap the smaller
// gain wins: with end 200 and fadeOut 40, t = 190 allows at most 0.25. A text with a fade-in has
// gain 0 at its very start and is skipped there.
bool drawTextItemOnFrame(const OverlayScene& scene, uint8_t* pixels, int32_t W, int32_t H, const TextItem& text,
                         int64_t t) {
  if (t < text.start || t > text.end || text.text.empty()) return false;
  const bool openEnd = text.end >= kOpenEndThreshold;
  double g = 1.0;
  if (text.fadeIn > 0 && t - text.start < text.fadeIn)
    g = static_cast<double>(t - text.start) / static_cast<double>(text.fadeIn);
  if (text.fadeOut > 0 && !openEnd && text.end - t < text.fadeOut)
    g = std::min(g, static_cast<double>(text.end - t) / static_cast<double>(text.fadeOut));
  if (g <= 0.0) return false;
  if (text.animIn > 0 || text.animOut > 0) {
    // The animation length stops at the timeline's end, so a closing animation plays before the
    // timeline runs out. Start 2, end 20 and a timeline of 10 give L = 8.
    const int64_t L = openEnd ? scene.timelineDuration - text.start
                              : std::min(text.end, scene.timelineDuration) - text.start;
    const ItemAnimation anim = itemAnimationAt(text, t - text.start, L);
    if (anim.opacity <= 0.0) return false;
    renderTextItem(scene.render, pixels, W, H, text, g, &anim, scene.pixelScale);
    return true;
  }
  renderTextItem(scene.render, pixels, W, H, text, g, nullptr, scene.pixelScale);
  return true;
}

void drawTextItemsOnFrame(const OverlayScene& scene, uint8_t* pixels, int32_t W, int32_t H, int64_t t) {
  if (scene.texts == nullptr || scene.texts->empty() || pixels == nullptr || W <= 0 || H <= 0) return;
  // The rasteriser writes the picture only once a text's layer is complete, so drawing in place
  // leaves the picture as it was when no text is drawn.
  for (const TextItem& text : *scene.texts) drawTextItemOnFrame(scene, pixels, W, H, text, t);
}

int32_t drawOverlaysTrackOrder(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                               IFrameSource* frameSource, int32_t pass) {
  if (scene.tracks == nullptr) return 0;
  thread_local std::vector<int32_t> active;
  // Read once, so a change from another thread takes effect from the next call and not halfway
  // through this one.
  const OverlayItem* excluded = excludedOverlayItem.load();
  int32_t drawn = 0;
  for (size_t ti = 0; ti < scene.tracks->size(); ++ti) {
    const OverlayTrack& track = (*scene.tracks)[ti];
    activeOverlayItems(track, t, active);
    for (int32_t index : active) {
      const OverlayItem& item = track.items[static_cast<size_t>(index)];
      if (&item == excluded || !passAdmits(pass, item.kind)) continue;
      drawn += drawOverlayItemOnFrame(scene, t, pixels, W, H, frameSource, static_cast<int32_t>(ti), item);
    }
  }
  return drawn;
}

// Main texts are drawn here too but left out of the count. The order list covers hidden tracks and
// all times, so visibility and activity are checked per entry.
int32_t drawOverlaysZOrder(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                           IFrameSource* frameSource, int32_t pass) {
  static const std::vector<TextItem> noTexts;
  static const std::vector<OverlayTrack> noTracks;
  const std::vector<TextItem>& texts = scene.texts != nullptr ? *scene.texts : noTexts;
  const std::vector<OverlayTrack>& tracks = scene.tracks != nullptr ? *scene.tracks : noTracks;
  thread_local std::vector<ZOrderEntry> order;
  buildZOrderList(texts, tracks, order);
  const OverlayItem* excluded = excludedOverlayItem.load();
  int32_t drawn = 0;
  for (const ZOrderEntry& e : order) {
    if (e.kind == 0) {
      if (pass == kPassMedia || e.index < 0 || e.index >= static_cast<int32_t>(texts.size())) continue;
      drawTextItemOnFrame(scene, pixels, W, H, texts[static_cast<size_t>(e.index)], t);
      continue;
    }
    if (e.track < 0 || e.track >= static_cast<int32_t>(tracks.size())) continue;
    const OverlayTrack& track = tracks[static_cast<size_t>(e.track)];
    if (!track.visible || e.index < 0 || e.index >= static_cast<int32_t>(track.items.size())) continue;
    const OverlayItem& item = track.items[static_cast<size_t>(e.index)];
    if (!overlayItemActiveAt(item, t) || !passAdmits(pass, item.kind) || &item == excluded) continue;
    drawn += drawOverlayItemOnFrame(scene, t, pixels, W, H, frameSource, e.track, item);
  }
  return drawn;
}

// True means only that something may draw: fades, animations and the excluded item are not
// considered. The end is inclusive for main texts and exclusive for overlay items, as in the
// drawing code.
bool overlaysDrawAt(const OverlayScene& scene, int64_t t) {
  if (scene.texts != nullptr) {
    for (const TextItem& text : *scene.texts) {
      if (t >= text.start && t <= text.end && !text.text.empty()) return true;
    }
  }
  if (scene.tracks != nullptr) {
    for (const OverlayTrack& track : *scene.tracks) {
      if (!track.visible) continue;
      for (const OverlayItem& item : track.items) {
        if (item.kind != kItemSound && overlayItemActiveAt(item, t)) return true;
      }
    }
  }
  return false;
}

void compositeOverlays(const OverlayScene& scene, int64_t t, uint8_t* pixels, int32_t W, int32_t H,
                       IFrameSource* frameSource, int32_t pass) {
  if (pixels == nullptr || W <= 0 || H <= 0) return;
  if (pass == kPassAll && textItemsBetweenLayers()) {
    // Media of all tracks go first, so every text and sticker ends up above them. The inner call
    // asks for a single pass and so can't split again.
    compositeOverlays(scene, t, pixels, W, H, frameSource, kPassMedia);
    pass = kPassDecorations;
  }
  static const std::vector<TextItem> noTexts;
  static const std::vector<OverlayTrack> noTracks;
  const std::vector<TextItem>& texts = scene.texts != nullptr ? *scene.texts : noTexts;
  const std::vector<OverlayTrack>& tracks = scene.tracks != nullptr ? *scene.tracks : noTracks;
  // Without layer values both walks give the same order, and the track walk needs no list of every
  // item. The switch forces track order even when values are set.
  if (!anyLayerOrderSet(texts, tracks) || oldZOrderSwitch()) {
    // The track walk doesn't draw main texts, so they are drawn first, beneath all decorations of
    // this pass; the layer-order walk draws them itself.
    if (pass != kPassMedia) drawTextItemsOnFrame(scene, pixels, W, H, t);
    drawOverlaysTrackOrder(scene, t, pixels, W, H, frameSource, pass);
  } else {
    drawOverlaysZOrder(scene, t, pixels, W, H, frameSource, pass);
  }
}
