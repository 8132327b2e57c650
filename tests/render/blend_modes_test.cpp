#include "render/blend_modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/render/pictures.h"

namespace {

// One pixel through blendLayerWithMode: base pixel, layer pixel, mode -> result.
Bgra blendOne(Bgra base, Bgra layer, int mode) {
  Picture b(1, 1, base), l(1, 1, layer);
  blendLayerWithMode(b.data(), l.data(), 1, mode);
  return b.at(0, 0);
}

TEST(BlendModes, ChannelCasesFromTheModeTable) {
  struct Case {
    int mode, a, b, want;
  } cases[] = {
      {1, 200, 255, 200},  // multiply by white keeps the base
      {1, 100, 100, 39},   // 100 * 100 / 255 truncated
      {2, 77, 77, 77},     {6, 77, 77, 77},
      {4, 100, 100, 0},    {4, 200, 100, 45},
      {5, 0, 255, 0},      // a black base stays black under white
      {5, 10, 255, 255},   {5, 100, 100, 164},
      {7, 127, 200, 199},  // overlay: a = 127 takes the multiply branch
      {7, 128, 200, 201},  // a = 128 the screen branch
      {9, 200, 127, 199},  // hard light tests the layer value instead
      {9, 200, 128, 201},
      {8, 128, 0, 64},     // soft light with b = 0 darkens by d(1 - d)
      {8, 100, 128, 100},  // b = 128 moves the base only slightly
      {3, 10, 20, 20},     // whole-pixel modes return b for a single channel
      {0, 10, 20, 20},
  };
  for (const Case& c : cases) EXPECT_EQ(blendChannel(c.mode, c.a, c.b), c.want) << "mode " << c.mode << " a " << c.a << " b " << c.b;
}

TEST(BlendModes, AlphaDecidesHowMuchOfTheBlendReachesTheBase) {
  const Bgra base{40, 120, 200, 17};
  for (int mode = -1; mode <= 11; ++mode) {
    EXPECT_EQ(blendOne(base, Bgra{250, 10, 90, 0}, mode), base) << "alpha 0 never changes the base, mode " << mode;
  }
  // Full alpha stores the blended colour; partial alpha mixes it with the base (truncated).
  EXPECT_EQ(blendOne(Bgra{100, 100, 100, 9}, Bgra{200, 50, 255, 255}, 2), (Bgra{100, 50, 100, 255}));
  const Bgra half = blendOne(Bgra{100, 100, 100, 255}, Bgra{200, 50, 255, 128}, 2);
  EXPECT_EQ(half, (Bgra{100, (128 * 50 + 100 * 127) / 255, 100, 255}));
}

TEST(BlendModes, NormalAndOutOfRangeModesAreAlphaOver) {
  const Picture base = noisePicture(17, 9, 1);
  const Picture layer = noisePicture(17, 9, 2, true);
  Picture expect = base;
  alphaOver(expect.data(), layer.px.data(), 17 * 9);
  for (int mode : {0, -1, 11, 1000}) {
    Picture got = base;
    blendLayerWithMode(got.data(), layer.px.data(), 17 * 9, mode);
    EXPECT_EQ(got.px, expect.px) << "mode " << mode;
  }
  // alphaOver itself: (layer * a + base * (255 - a)) / 255.
  Picture b(1, 1, Bgra{10, 20, 30, 0});
  Picture l(1, 1, Bgra{250, 200, 100, 100});
  alphaOver(b.data(), l.data(), 1);
  EXPECT_EQ(b.at(0, 0), (Bgra{(250 * 100 + 10 * 155) / 255, (200 * 100 + 20 * 155) / 255, (100 * 100 + 30 * 155) / 255, 255}));
}

TEST(BlendModes, WholePixelModes) {
  // Darker colour compares the sums; a tie takes the layer.
  EXPECT_EQ(blendOne(Bgra{10, 10, 10}, Bgra{50, 0, 0}, 3), (Bgra{10, 10, 10, 255}));
  EXPECT_EQ(blendOne(Bgra{10, 10, 10}, Bgra{30, 0, 0}, 3), (Bgra{30, 0, 0, 255}));
  // Colour with a grey layer gives grey at the base's luminosity.
  const Bgra base{30, 200, 90};
  const double lum = 0.3 * 90 / 255.0 + 0.59 * 200 / 255.0 + 0.11 * 30 / 255.0;
  const int grey = static_cast<int>(lum * 255.0 + 0.5);
  EXPECT_EQ(blendOne(base, Bgra{128, 128, 128}, 10), (Bgra{grey, grey, grey, 255}));
}

// Independent reference of the W3C Compositing and Blending formulas in normalised doubles.
double w3cSeparable(int mode, double cb, double cs) {
  auto screen = [](double b, double s) { return b + s - b * s; };
  auto hardLight = [&](double b, double s) { return s <= 0.5 ? b * 2 * s : screen(b, 2 * s - 1); };
  switch (mode) {
    case 1: return cb * cs;
    case 2: return std::min(cb, cs);
    case 4: return std::max(0.0, cb + cs - 1.0);  // linear burn (not in the W3C list; its usual definition)
    case 5:
      if (cb == 0) return 0;
      if (cs == 1) return 1;
      return std::min(1.0, cb / (1 - cs));
    case 6: return std::max(cb, cs);
    case 7: return hardLight(cs, cb);
    case 8: {
      if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
      const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
      return cb + (2 * cs - 1) * (d - cb);
    }
    case 9: return hardLight(cb, cs);
    default: return cs;
  }
}

TEST(BlendModes, SeparableModesAgreeWithTheW3cFormulasWithinOne) {
  for (int mode : {1, 2, 4, 5, 6, 7, 8, 9}) {
    int worst = 0;
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        const double ref = w3cSeparable(mode, a / 255.0, b / 255.0) * 255.0;
        worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(blendChannel(mode, a, b) - ref) - 1e-9)));
      }
    EXPECT_LE(worst, 1) << "mode " << mode;
  }
}

TEST(BlendModes, ColourModeAgreesWithW3cSetLumWithinOne) {
  auto lum = [](double r, double g, double b) { return 0.3 * r + 0.59 * g + 0.11 * b; };
  int worst = 0;
  for (int br = 0; br < 256; br += 15)
    for (int bg = 0; bg < 256; bg += 17)
      for (int bb = 0; bb < 256; bb += 51)
        for (int lr = 0; lr < 256; lr += 51)
          for (int lg = 0; lg < 256; lg += 15)
            for (int lb = 0; lb < 256; lb += 17) {
              // W3C: SetLum(Cs, Lum(Cb)) with ClipColor.
              double r = lr / 255.0, g = lg / 255.0, b = lb / 255.0;
              const double d = lum(br / 255.0, bg / 255.0, bb / 255.0) - lum(r, g, b);
              r += d, g += d, b += d;
              const double l = lum(r, g, b), n = std::min({r, g, b}), x = std::max({r, g, b});
              if (n < 0) r = l + (r - l) * l / (l - n), g = l + (g - l) * l / (l - n), b = l + (b - l) * l / (l - n);
              if (x > 1) r = l + (r - l) * (1 - l) / (x - l), g = l + (g - l) * (1 - l) / (x - l), b = l + (b - l) * (1 - l) / (x - l);
              const uint8_t basePx[4] = {static_cast<uint8_t>(bb), static_cast<uint8_t>(bg), static_cast<uint8_t>(br), 255};
              const uint8_t layerPx[4] = {static_cast<uint8_t>(lb), static_cast<uint8_t>(lg), static_cast<uint8_t>(lr), 255};
              const BlendedColour got = blendPixelOp(10, basePx, layerPx);
              worst = std::max({worst, static_cast<int>(std::ceil(std::fabs(got.r - r * 255) - 1e-9)),
                                static_cast<int>(std::ceil(std::fabs(got.g - g * 255) - 1e-9)),
                                static_cast<int>(std::ceil(std::fabs(got.b - b * 255) - 1e-9))});
            }
  EXPECT_LE(worst, 1);
}

TEST(BlendModes, CrossDissolveWeights) {
  const Picture base = noisePicture(8, 8, 3, true);
  const Picture other = noisePicture(8, 8, 4, true);
  Picture none = base;
  crossfadeFrames(none.data(), other.px.data(), 64, 0);
  EXPECT_EQ(none.px, base.px) << "weight 0 does nothing, alpha included";
  Picture full = base;
  crossfadeFrames(full.data(), other.px.data(), 64, 300);  // above 256 counts as 256
  for (int i = 0; i < 64; ++i) {
    const Bgra o = other.at(i % 8, i / 8);
    EXPECT_EQ(full.at(i % 8, i / 8), (Bgra{o.b, o.g, o.r, 255}));
  }
  Picture mid(1, 1, Bgra{0, 100, 255, 0});
  Picture with(1, 1, Bgra{255, 200, 0, 0});
  crossfadeFrames(mid.data(), with.data(), 1, 64);
  EXPECT_EQ(mid.at(0, 0), (Bgra{(255 * 64) >> 8, (200 * 64 + 100 * 192) >> 8, (255 * 192) >> 8, 255}));
}

}  // namespace
