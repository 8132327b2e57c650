#pragma once
// Putting one picture on another: plain alpha-over, the eleven blend modes of an overlay clip and
// the cross-dissolve of two main-track frames. Base and layer are B, G, R, A pixel arrays of the
// same size; the base is treated as opaque (every pixel the layer touches becomes alpha 255).

#include <cstdint>

// Blend mode values (the rows of the blend-mode label table).
enum BlendMode : int32_t {
  kBlendNormal = 0,
  kBlendMultiply = 1,
  kBlendDarken = 2,
  kBlendDarkerColour = 3,
  kBlendLinearBurn = 4,
  kBlendColourDodge = 5,
  kBlendLighten = 6,
  kBlendOverlay = 7,
  kBlendSoftLight = 8,
  kBlendHardLight = 9,
  kBlendColour = 10,
};

struct BlendedColour {
  int b = 0;
  int g = 0;
  int r = 0;
};

struct RgbDouble {
  double r = 0.0;
  double g = 0.0;
  double b = 0.0;
};

void alphaOver(uint8_t* base, const uint8_t* layer, int64_t count);
// A mode below 1 or above 10 composites as alphaOver.
void blendLayerWithMode(uint8_t* base, const uint8_t* layer, int64_t count, int32_t mode);
BlendedColour blendPixelOp(int32_t mode, const uint8_t* basePixel, const uint8_t* layerPixel);
// One channel of the separable modes 1, 2, 4, 5, 6, 7, 8, 9; any other mode returns b.
int blendChannel(int32_t mode, int a, int b);
// Set luminosity with colour clipping (weights 0.3, 0.59, 0.11).
RgbDouble blendClipColor(RgbDouble colour, double luminosity);
// weight 0..256 of the other picture; nothing happens at 0 or below.
void crossfadeFrames(uint8_t* base, const uint8_t* other, int64_t count, int32_t weight);

