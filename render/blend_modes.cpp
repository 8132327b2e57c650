/*
 * Composites one picture of 8-bit B, G, R, A pixels onto another in place, by alpha, by blend mode
 * or by a weighted mix. The array functions check their pointers and count, then split the pixels
 * into bands that are handed to the row pool; each pixel is computed from its own two inputs
 * alone, so bands need no order. A blend mode first yields a full-strength colour from base and
 * layer, and the layer's alpha then decides how much of it replaces the base. Pixels with zero
 * layer alpha are skipped there, so their base alpha also stays as it was.
 */
#include "render/blend_modes.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "render/parallel.h"
#include "render/pixel_math.h"

namespace {

using render::clampInt;
using render::forEachRowBand;
using render::storeChannel;


// Here `a` is the base and `b` the layer. A layer of 0 squares the base (d - d(1 - d)), and both
// branches give d at c = 0.5. The two curves for e also meet: at d = 0.25 the polynomial and the
// root are both 0.5, so there is no step in tone.
int softLight(int a, int b) {
  const double c = b / 255.0;
  const double d = a / 255.0;
  double result;
  if (c <= 0.5) {
    result = d - (1.0 - 2.0 * c) * d * (1.0 - d);
  } else {
    const double e = d <= 0.25 ? ((16.0 * d - 12.0) * d + 4.0) * d : std::sqrt(d);
    result = d + (2.0 * c - 1.0) * (e - d);
  }
  return storeChannel(result * 255.0);
}

// Soft light depends on the two bytes only, so it is tabulated once: the per-pixel cost of the mode
// becomes a lookup while every result stays the formula's.
const std::array<uint8_t, 65536>& softLightTable() {
  static const std::array<uint8_t, 65536> table = [] {
    std::array<uint8_t, 65536> t{};
    // The base byte is the high part of the index and the layer byte the low one; channelFast must
    // look up in the same order, because soft light is not symmetric.
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) t[static_cast<size_t>(a * 256 + b)] = static_cast<uint8_t>(softLight(a, b));
    return t;
  }();
  return table;
}

// Both branches stay within 0..255 only because the caller picks multiply when the tested value is
// below 128: 2 * 127 * 255 / 255 = 254.
inline int multiplyScreen(int a, int b, bool multiplyBranch) {
  if (multiplyBranch) return 2 * a * b / 255;
  return 255 - (2 * (255 - a) * (255 - b)) / 255;
}

// `soft` is read for soft light only, so it may be null for every other mode.
inline int channelFast(int32_t mode, int a, int b, const uint8_t* soft) {
  switch (mode) {
    case kBlendMultiply: return a * b / 255;
    case kBlendDarken: return std::min(a, b);
    case kBlendLinearBurn: return std::max(0, a + b - 255);
    case kBlendColourDodge:
      // Tested before the layer, so a black base stays black even under a full layer; the next
      // test keeps the divisor above 0. For a = 50, b = 155 the result is 12750 / 100 = 127.
      if (a <= 0) return 0;
      if (b >= 255) return 255;
      return std::min(255, a * 255 / (255 - b));
    case kBlendLighten: return std::max(a, b);
    // Overlay chooses its branch by the base, hard light by the layer.
    case kBlendOverlay: return multiplyScreen(a, b, a < 128);
    case kBlendSoftLight: return soft[a * 256 + b];
    case kBlendHardLight: return multiplyScreen(a, b, b < 128);
    default: return b;
  }
}

inline BlendedColour pixelOp(int32_t mode, const uint8_t* base, const uint8_t* layer, const uint8_t* soft) {
  BlendedColour out;
  if (mode == kBlendDarkerColour) {
    // The plain sum of the channels decides for the whole pixel, unweighted; on a tie the layer is
    // taken.
    const int baseSum = base[0] + base[1] + base[2];
    const int layerSum = layer[0] + layer[1] + layer[2];
    const uint8_t* pick = baseSum < layerSum ? base : layer;
    out.b = pick[0];
    out.g = pick[1];
    out.r = pick[2];
    return out;
  }
  if (mode == kBlendColour) {
    // The base gives the luminosity and the layer the colour. Bytes are stored B, G, R, hence the
    // reversed indices.
    const double lum = 0.3 * (base[2] / 255.0) + 0.59 * (base[1] / 255.0) + 0.11 * (base[0] / 255.0);
    const RgbDouble c = blendClipColor({layer[2] / 255.0, layer[1] / 255.0, layer[0] / 255.0}, lum);
    out.r = storeChannel(c.r * 255.0);
    out.g = storeChannel(c.g * 255.0);
    out.b = storeChannel(c.b * 255.0);
    return out;
  }
  out.b = clampInt(channelFast(mode, base[0], layer[0], soft), 0, 255);
  out.g = clampInt(channelFast(mode, base[1], layer[1], soft), 0, 255);
  out.r = clampInt(channelFast(mode, base[2], layer[2], soft), 0, 255);
  return out;
}

// Alpha-over of pixels [first, end).
void alphaOverRange(uint8_t* base, const uint8_t* layer, int64_t first, int64_t end) {
  for (int64_t i = first; i < end; ++i) {
    uint8_t* d = base + i * 4;
    const uint8_t* s = layer + i * 4;
    const int a = s[3];
    if (a == 0) continue;
    if (a == 255) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    } else {
      const int ia = 255 - a;
      d[0] = static_cast<uint8_t>((s[0] * a + d[0] * ia) / 255);
      d[1] = static_cast<uint8_t>((s[1] * a + d[1] * ia) / 255);
      d[2] = static_cast<uint8_t>((s[2] * a + d[2] * ia) / 255);
    }
    d[3] = 255;
  }
}

// The per-pixel jobs are split into bands of pixels; a band of 4096 pixels is one "row" to the pool.
constexpr int64_t kBand = 4096;

template <typename F>
void forPixelBands(int64_t count, int64_t costPerPixel, F&& f) {
  // Rounded up so that a partial band is still visited: 10000 pixels make 3 bands, and the min
  // below ends the last at 10000 instead of 12288.
  const int32_t bands = static_cast<int32_t>((count + kBand - 1) / kBand);
  forEachRowBand(bands, kBand * costPerPixel, [&](int32_t first, int32_t end) {
    f(static_cast<int64_t>(first) * kBand, std::min(count, static_cast<int64_t>(end) * kBand));
  });
}

}  // namespace

int blendChannel(int32_t mode, int a, int b) {
  switch (mode) {
    case kBlendMultiply:
    case kBlendDarken:
    case kBlendLinearBurn:
    case kBlendColourDodge:
    case kBlendLighten:
    case kBlendOverlay:
    case kBlendHardLight:
      return channelFast(mode, a, b, nullptr);
    case kBlendSoftLight:
      return softLight(a, b);
    default:
      // The darker-colour and colour modes also land here, as they need all three channels at
      // once.
      return b;
  }
}

// Shifting all channels equally moves the luminosity to L, since the weights add up to 1. Channels
// out of range are then pulled towards l, which keeps the luminosity: pure red at L = 0.5 becomes
// (1.2, 0.2, 0.2), then about (1, 0.286, 0.286).
RgbDouble blendClipColor(RgbDouble c, double L) {
  const double d = L - (0.3 * c.r + 0.59 * c.g + 0.11 * c.b);
  c.r += d;
  c.g += d;
  c.b += d;
  const double l = 0.3 * c.r + 0.59 * c.g + 0.11 * c.b;
  const double n = std::min({c.r, c.g, c.b});
  const double x = std::max({c.r, c.g, c.b});
  if (n < 0.0) {
    // A spread this small would divide by almost zero, so the colour becomes a grey of l instead.
    if (l - n > 1e-12) {
      c.r = l + (c.r - l) * l / (l - n);
      c.g = l + (c.g - l) * l / (l - n);
      c.b = l + (c.b - l) * l / (l - n);
    } else {
      c.r = c.g = c.b = l;
    }
  }
  if (x > 1.0) {
    if (x - l > 1e-12) {
      c.r = l + (c.r - l) * (1.0 - l) / (x - l);
      c.g = l + (c.g - l) * (1.0 - l) / (x - l);
      c.b = l + (c.b - l) * (1.0 - l) / (x - l);
    } else {
      c.r = c.g = c.b = l;
    }
  }
  return c;
}

BlendedColour blendPixelOp(int32_t mode, const uint8_t* basePixel, const uint8_t* layerPixel) {
  return pixelOp(mode, basePixel, layerPixel, softLightTable().data());
}

void alphaOver(uint8_t* base, const uint8_t* layer, int64_t count) {
  if (base == nullptr || layer == nullptr || count <= 0) return;
  forPixelBands(count, 1, [&](int64_t first, int64_t end) { alphaOverRange(base, layer, first, end); });
}

void blendLayerWithMode(uint8_t* base, const uint8_t* layer, int64_t count, int32_t mode) {
  if (base == nullptr || layer == nullptr || count <= 0) return;
  if (mode < 1 || mode > 10) {
    alphaOver(base, layer, count);
    return;
  }
  // Fetched once before the bands start, so the pixel loop does no lookup of the table itself.
  const uint8_t* soft = softLightTable().data();
  const int64_t cost = mode == kBlendColour ? 8 : 2;
  forPixelBands(count, cost, [&](int64_t first, int64_t end) {
    for (int64_t i = first; i < end; ++i) {
      uint8_t* d = base + i * 4;
      const uint8_t* s = layer + i * 4;
      const int a = s[3];
      if (a == 0) continue;
      const BlendedColour c = pixelOp(mode, d, s, soft);
      if (a < 255) {
        const int ia = 255 - a;
        // Multiply of base 200 and layer 100 gives 78; at alpha 128 the stored value is (128 * 78
        // + 200 * 127) / 255 = 138, truncated.
        d[0] = static_cast<uint8_t>((a * c.b + d[0] * ia) / 255);
        d[1] = static_cast<uint8_t>((a * c.g + d[1] * ia) / 255);
        d[2] = static_cast<uint8_t>((a * c.r + d[2] * ia) / 255);
      } else {
        d[0] = static_cast<uint8_t>(c.b);
        d[1] = static_cast<uint8_t>(c.g);
        d[2] = static_cast<uint8_t>(c.r);
      }
      d[3] = 255;
    }
  });
}

void crossfadeFrames(uint8_t* base, const uint8_t* other, int64_t count, int32_t weight) {
  if (base == nullptr || other == nullptr || count <= 0 || weight <= 0) return;
  // Weights are out of 256 so the shift by 8 divides exactly: 256 reproduces the other picture,
  // and 128 turns 100 and 200 into 150. The other picture's alpha is not used.
  const int w = std::min(weight, 256);
  const int iw = 256 - w;
  forPixelBands(count, 1, [&](int64_t first, int64_t end) {
    for (int64_t i = first; i < end; ++i) {
      uint8_t* d = base + i * 4;
      const uint8_t* s = other + i * 4;
      d[0] = static_cast<uint8_t>((s[0] * w + d[0] * iw) >> 8);
      d[1] = static_cast<uint8_t>((s[1] * w + d[1] * iw) >> 8);
      d[2] = static_cast<uint8_t>((s[2] * w + d[2] * iw) >> 8);
      d[3] = 255;
    }
  });
}
