#pragma once
// Sizes stored in pixels (a text's size and outline, its bubble, a sticker's size and outline) are
// pixels of the picture the editor shows: the first main clip's picture, at which the preview
// composes. A picture of another height (an export at a resolution preset) draws them scaled by its
// height over that one, so every size of export shows what the preview shows. Positions are
// fractions of the picture and need no scaling; the records keep their stored values.

#include <cstdint>
#include <vector>

#include "project/records.h"

// Picture pixels per stored pixel in a picture `pictureHeight` high: that height over the first
// main clip's shown height, or 1 when there is no first clip of known height.
double overlayPixelScale(const std::vector<Clip>& clips, const std::vector<MediaRecord>& media, int32_t pictureHeight);

// The scale itself when it is a positive finite number, else 1.
double usablePixelScale(double scale);

// A stored length in pixels drawn at `scale`, rounded to whole pixels: a positive length stays at
// least one pixel (a thin outline stays visible on a small picture); zero and below are unchanged.
// A scale that is not a positive finite number counts as 1.
int32_t scaledPixels(int32_t stored, double scale);
