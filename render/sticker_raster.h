#pragma once
// Draws one sticker overlay item: a vector shape filled and outlined, or one of the shipped
// sticker pictures, optionally tinted; placed, sized, rotated and faded.

#include <cstdint>

#include "project/records.h"
#include "state/render_state.h"

// One decoded sticker picture: B, G, R, A bytes with straight alpha, rows top-down.
struct StickerImageView {
  int32_t width = 0;
  int32_t height = 0;
  const uint8_t* pixels = nullptr;
};

// Where the rasteriser finds sticker picture `index`: the program's sticker-picture loader
// (loadStickerImage) unless another source is installed; null puts the loader back. The source
// must be safe to call from the export worker for pictures already loaded.
using StickerImageSource = bool (*)(int32_t index, StickerImageView& out);
void setStickerImageSource(StickerImageSource source);

// True when something was drawn. state may be null. pixelScale: picture pixels per stored pixel of
// the sticker's size and outline (1 in the picture the editor shows; render/picture_scale.h).
bool renderSticker(RenderState* state, uint8_t* pixels, int32_t W, int32_t H, const StickerSpec& sticker, double gain,
                   double pixelScale);
// The picture-sticker part; true when at least one pixel was written.
bool renderStickerPicture(RenderState* state, uint8_t* pixels, int32_t W, int32_t H, const StickerSpec& sticker,
                          double gain, double pixelScale);
