#include "render/effect_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "render/parallel.h"
#include "render/pixel_math.h"
#include "render/shape_masks.h"

namespace {

using render::clampDouble;
using render::clampInt;
using render::forEachRowBand;
using render::storeChannel;

bool emptyPicture(const uint8_t* pixels, int32_t W, int32_t H) { return pixels == nullptr || W <= 0 || H <= 0; }

size_t byteCount(int32_t W, int32_t H) { return static_cast<size_t>(W) * static_cast<size_t>(H) * 4; }

// One copy of the picture per calling thread, reused from frame to frame.
uint8_t* pictureCopy(const uint8_t* pixels, int32_t W, int32_t H) {
  thread_local std::vector<uint8_t> copy;
  copy.resize(byteCount(W, H));
  std::memcpy(copy.data(), pixels, copy.size());
  return copy.data();
}

std::vector<uint8_t>& maskScratch() {
  thread_local std::vector<uint8_t> mask;
  return mask;
}

void normaliseCropAxis(int32_t& lo, int32_t& hi) {
  lo = std::max(lo, 0);
  hi = std::min(hi, 1000);
  if (hi - lo < 20) hi = lo + 20;
  if (hi > 1000) {
    hi = 1000;
    lo = std::min(lo, 980);
  }
}

}  // namespace

void applyCrop(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip) {
  if (emptyPicture(pixels, W, H)) return;
  int32_t left = clip.cropLeft, top = clip.cropTop, right = clip.cropRight, bottom = clip.cropBottom;
  if (left <= 0 && top <= 0 && right >= 1000 && bottom >= 1000) return;
  normaliseCropAxis(left, right);
  normaliseCropAxis(top, bottom);
  const int64_t leftPx = static_cast<int64_t>(W) * left / 1000;
  const int64_t cropW = static_cast<int64_t>(W) * (right - left) / 1000;
  const int64_t topPx = static_cast<int64_t>(H) * top / 1000;
  const int64_t cropH = static_cast<int64_t>(H) * (bottom - top) / 1000;
  if (cropW < 1 || cropH < 1) return;

  thread_local std::vector<int32_t> columns;
  columns.resize(static_cast<size_t>(W));
  for (int32_t x = 0; x < W; ++x)
    columns[static_cast<size_t>(x)] = static_cast<int32_t>(std::clamp<int64_t>(leftPx + x * cropW / W, 0, W - 1));
  const int32_t* cols = columns.data();
  const uint8_t* src = pictureCopy(pixels, W, H);
  forEachRowBand(H, W, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const int64_t sy = std::clamp<int64_t>(topPx + y * cropH / H, 0, H - 1);
      const uint32_t* srow = reinterpret_cast<const uint32_t*>(src + static_cast<size_t>(sy) * W * 4);
      uint32_t* drow = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * W * 4);
      for (int32_t x = 0; x < W; ++x) drow[x] = srow[cols[x]];
    }
  });
}

bool chromaKeyMatte(const Clip& clip, const uint8_t* pixels, int32_t W, int32_t H, KeyMatte& matteOut) {
  if (clip.chromaKey == 0 || emptyPicture(pixels, W, H)) {
    matteOut.valid = false;
    return false;
  }
  const double s = clampInt(clip.keySimilarity, 0, 100) / 100.0;
  const double u = s + clampInt(clip.keyShadow, 0, 100) / 100.0;
  matteOut.alpha.assign(static_cast<size_t>(W) * static_cast<size_t>(H), 255);

  // The matte byte depends only on the squared distance to the key (0..3 * 255^2), so it is
  // tabulated per key setting; each entry is the per-pixel formula's result.
  constexpr int32_t kMaxDist2 = 3 * 255 * 255;
  thread_local std::vector<uint8_t> table;
  thread_local double tableS = -1.0, tableU = -1.0;
  if (table.size() != kMaxDist2 + 1 || tableS != s || tableU != u) {
    table.resize(kMaxDist2 + 1);
    for (int32_t d2 = 0; d2 <= kMaxDist2; ++d2) {
      const double d = std::sqrt(static_cast<double>(d2)) / 441.6729559300637;
      uint8_t m;
      if (d <= s) m = 0;
      else if (d >= u) m = 255;
      else m = static_cast<uint8_t>(clampInt(static_cast<int>((d - s) / (u - s) * 255.0 + 0.5), 0, 255));
      table[static_cast<size_t>(d2)] = m;
    }
    tableS = s;
    tableU = u;
  }
  const uint8_t* lut = table.data();
  const int kr = clip.keyRed, kg = clip.keyGreen, kb = clip.keyBlue;
  uint8_t* out = matteOut.alpha.data();
  forEachRowBand(H, W, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const uint8_t* p = pixels + static_cast<size_t>(y) * W * 4;
      uint8_t* m = out + static_cast<size_t>(y) * W;
      for (int32_t x = 0; x < W; ++x, p += 4) {
        const int db = p[0] - kb, dg = p[1] - kg, dr = p[2] - kr;
        const int64_t d2 = static_cast<int64_t>(dr) * dr + static_cast<int64_t>(dg) * dg + static_cast<int64_t>(db) * db;
        // A key colour outside 0..255 (never written by the editor) may exceed the table.
        m[x] = d2 <= kMaxDist2 ? lut[d2] : 255;
      }
    }
  });
  matteOut.valid = true;
  return true;
}

// Colour channels times a 0..255 weight per pixel (truncating division), alpha untouched: the
// matte of the chroma key and the shape mask share it.
static void scaleColorByAlpha(const uint8_t* m, uint8_t* pixels, int32_t W, int32_t H) {
  forEachRowBand(H, W, [&](int32_t first, int32_t end) {
    for (int64_t i = static_cast<int64_t>(first) * W; i < static_cast<int64_t>(end) * W; ++i) {
      uint8_t* p = pixels + i * 4;
      const int k = m[i];
      p[0] = static_cast<uint8_t>(p[0] * k / 255);
      p[1] = static_cast<uint8_t>(p[1] * k / 255);
      p[2] = static_cast<uint8_t>(p[2] * k / 255);
    }
  });
}

void premultiplyByMask(const KeyMatte& matte, uint8_t* pixels, int32_t W, int32_t H) {
  if (!matte.valid || emptyPicture(pixels, W, H)) return;
  if (matte.alpha.size() < static_cast<size_t>(W) * static_cast<size_t>(H)) return;
  scaleColorByAlpha(matte.alpha.data(), pixels, W, H);
}

void multiplyAlphaByMatte(const KeyMatte& matte, uint8_t* pixels, int32_t W, int32_t H) {
  if (!matte.valid || emptyPicture(pixels, W, H)) return;
  if (matte.alpha.size() < static_cast<size_t>(W) * static_cast<size_t>(H)) return;
  const uint8_t* m = matte.alpha.data();
  const int64_t n = static_cast<int64_t>(W) * H;
  for (int64_t i = 0; i < n; ++i) pixels[i * 4 + 3] = static_cast<uint8_t>(pixels[i * 4 + 3] * m[i] / 255);
}

namespace {

// One filter over pixels [first, end); the filter is a template argument so the per-pixel loop
// carries no choice, and the captured values are locals the stores cannot alias.
template <int kFilter>
void filterRange(uint8_t* const pixels, const int64_t first, const int64_t end) {
  for (int64_t i = first; i < end; ++i) {
    uint8_t* p = pixels + i * 4;
    const double B = p[0], G = p[1], R = p[2];
    const double Y = 0.114 * B + 0.587 * G + 0.299 * R;
    double b = B, g = G, r = R;
    if constexpr (kFilter == 1) {
      b = g = r = Y;
    } else if constexpr (kFilter == 2) {
      b = B * 0.88;
      r = R * 1.12;
    } else if constexpr (kFilter == 3) {
      b = B * 1.12;
      r = R * 0.88;
    } else if constexpr (kFilter == 4) {
      const double b1 = (B - 128.0) * 1.3 + 128.0;
      const double g1 = (G - 128.0) * 1.3 + 128.0;
      const double r1 = (R - 128.0) * 1.3 + 128.0;
      const double Y1 = 0.587 * g1 + 0.114 * b1 + 0.299 * r1;
      b = (b1 - Y1) * 1.4 + Y1;
      g = (g1 - Y1) * 1.4 + Y1;
      r = (r1 - Y1) * 1.4 + Y1;
    } else {
      b = Y * 0.72;
      g = Y * 0.94 + 12.0;
      r = Y * 1.07 + 20.0;
    }
    p[0] = storeChannel(b);
    p[1] = storeChannel(g);
    p[2] = storeChannel(r);
  }
}

}  // namespace

void applyColorFilter(uint8_t* pixels, int32_t W, int32_t H, int32_t filter) {
  if (emptyPicture(pixels, W, H) || filter < 1 || filter > 5) return;
  void (*range)(uint8_t*, int64_t, int64_t) = filter == 1   ? &filterRange<1>
                                              : filter == 2 ? &filterRange<2>
                                              : filter == 3 ? &filterRange<3>
                                              : filter == 4 ? &filterRange<4>
                                                            : &filterRange<5>;
  forEachRowBand(H, W * 3, [&](int32_t first, int32_t end) {
    range(pixels, static_cast<int64_t>(first) * W, static_cast<int64_t>(end) * W);
  });
}

namespace {

// Sharpen: 3 x 3 mean of each channel with the neighbourhood clipped to the picture.
void sharpenPass(uint8_t* pixels, int32_t W, int32_t H, double k) {
  thread_local std::vector<uint16_t> rowSums;
  thread_local std::vector<uint8_t> columnCounts;
  rowSums.resize(static_cast<size_t>(W) * static_cast<size_t>(H) * 3);
  columnCounts.resize(static_cast<size_t>(W));
  for (int32_t x = 0; x < W; ++x)
    columnCounts[static_cast<size_t>(x)] = static_cast<uint8_t>(std::min(x + 1, W - 1) - std::max(x - 1, 0) + 1);
  uint16_t* sums = rowSums.data();
  const uint8_t* counts = columnCounts.data();

  forEachRowBand(H, W * 3, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const uint8_t* row = pixels + static_cast<size_t>(y) * W * 4;
      uint16_t* out = sums + static_cast<size_t>(y) * W * 3;
      for (int32_t x = 0; x < W; ++x) {
        const int32_t x0 = std::max(x - 1, 0), x1 = std::min(x + 1, W - 1);
        for (int c = 0; c < 3; ++c) {
          uint16_t s = 0;
          for (int32_t xx = x0; xx <= x1; ++xx) s = static_cast<uint16_t>(s + row[xx * 4 + c]);
          out[x * 3 + c] = s;
        }
      }
    }
  });
  // Every row sum is complete before any byte changes, so the picture itself serves as the source
  // of the unsharpened values.
  forEachRowBand(H, W * 6, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
      const int32_t rowsIn = y1 - y0 + 1;
      const uint16_t* above = sums + static_cast<size_t>(y0) * W * 3;
      const uint16_t* here = sums + static_cast<size_t>(y) * W * 3;
      const uint16_t* below = sums + static_cast<size_t>(y1) * W * 3;
      // A row at the top or bottom edge has one neighbour row: the same row must not count twice.
      const bool middle = rowsIn == 3;
      const bool twoRows = rowsIn == 2;
      uint8_t* row = pixels + static_cast<size_t>(y) * W * 4;
      for (int32_t x = 0; x < W; ++x) {
        const double count = static_cast<double>(counts[x] * rowsIn);
        for (int c = 0; c < 3; ++c) {
          const size_t i = static_cast<size_t>(x) * 3 + c;
          int32_t total = above[i];
          if (middle) total += here[i] + below[i];
          else if (twoRows) total += (y0 == y ? below[i] : here[i]);
          const double mean = total / count;
          const double v = row[x * 4 + c];
          row[x * 4 + c] = storeChannel(v + (v - mean) * k);
        }
      }
    }
  });
}

}  // namespace

void applyColorAdjustments(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip) {
  if (emptyPicture(pixels, W, H)) return;
  if (clip.brightness == 0 && clip.contrast == 0 && clip.saturation == 0 && clip.temperature == 0 && clip.tint == 0 &&
      clip.highlights == 0 && clip.shadows == 0 && clip.sharpen == 0 && clip.vignette == 0 && clip.grain == 0)
    return;
  if (clip.sharpen > 0) sharpenPass(pixels, W, H, clip.sharpen / 100.0 * 1.2);

  const double t = clip.temperature * 0.4;
  const double tk = clip.tint * 0.3;
  const double bright = clip.brightness * 1.28;
  const int32_t contrast = clip.contrast;
  const double h = clip.highlights * 0.6;
  const double sh = clip.shadows * 0.6;
  const int32_t saturation = clip.saturation;
  const double vig = clip.vignette / 100.0;
  const double vcx = (W - 1) / 2.0, vcy = (H - 1) / 2.0;
  const bool doVignette = vig > 0.0 && vcx > 0.0 && vcy > 0.0;
  const double grainAmount = clip.grain / 100.0 * 32.0;
  // Sharpen alone has finished its work above.
  if (t == 0.0 && tk == 0.0 && bright == 0.0 && contrast == 0 && h == 0.0 && sh == 0.0 && saturation == 0 &&
      !doVignette && !(grainAmount > 0.0))
    return;

  forEachRowBand(H, W * 8, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      uint8_t* row = pixels + static_cast<size_t>(y) * W * 4;
      const double ny = doVignette ? (y - vcy) / vcy : 0.0;
      for (int32_t x = 0; x < W; ++x) {
        uint8_t* p = row + x * 4;
        double B = p[0], G = p[1], R = p[2];
        if (t != 0.0) {
          R += t;
          B -= t;
        }
        if (tk != 0.0) {
          R += tk / 2.0;
          B += tk / 2.0;
          G -= tk;
        }
        if (bright != 0.0) {
          B += bright;
          G += bright;
          R += bright;
        }
        if (contrast != 0) {
          const double m = 1.0 + contrast / 100.0;
          B = (B - 128.0) * m + 128.0;
          G = (G - 128.0) * m + 128.0;
          R = (R - 128.0) * m + 128.0;
        }
        if (h != 0.0 || sh != 0.0) {
          const double Y = clampDouble(0.587 * G + 0.114 * B + 0.299 * R, 0.0, 255.0);
          if (h != 0.0 && Y > 128.0) {
            const double add = h * (Y - 128.0) / 127.0;
            B += add;
            G += add;
            R += add;
          }
          if (sh != 0.0 && Y < 128.0) {
            const double add = sh * (128.0 - Y) / 128.0;
            B += add;
            G += add;
            R += add;
          }
        }
        if (saturation != 0) {
          const double Y = 0.587 * G + 0.114 * B + 0.299 * R;
          const double m = 1.0 + saturation / 100.0;
          B = (B - Y) * m + Y;
          G = (G - Y) * m + Y;
          R = (R - Y) * m + Y;
        }
        if (doVignette) {
          const double nx = (x - vcx) / vcx;
          const double d = std::sqrt(nx * nx + ny * ny);
          const double g = clampDouble((d - 0.5) * 2.0, 0.0, 1.0);
          const double m = 1.0 - vig * g * g;
          B *= m;
          G *= m;
          R *= m;
        }
        if (grainAmount > 0.0) {
          uint32_t hash = (static_cast<uint32_t>(y) * 19349663u) ^ (static_cast<uint32_t>(x) * 73856093u);
          hash ^= hash >> 13;
          hash *= 1274126177u;
          const uint32_t n = (hash ^ (hash >> 16)) & 0xFFFFu;
          const double noise = (n / 65535.0 - 0.5) * 2.0 * grainAmount;
          B += noise;
          G += noise;
          R += noise;
        }
        p[0] = storeChannel(B);
        p[1] = storeChannel(G);
        p[2] = storeChannel(R);
      }
    }
  });
}

namespace {

bool identityTransform(double scale, double scaleY, double panX, double panY, int32_t rotation) {
  return scale > 0.999 && scale < 1.001 && scaleY > 0.999 && scaleY < 1.001 && panX > -0.0005 && panX < 0.0005 &&
         panY > -0.0005 && panY < 0.0005 && rotation % 360 == 0;
}

void mirrorRows(uint8_t* pixels, int32_t W, int32_t H) {
  forEachRowBand(H, W, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * W * 4);
      std::reverse(row, row + W);
    }
  });
}

// The general path of both transforms: every output pixel samples the source through the inverse
// of the scale, rotation and pan (nearest neighbour).
template <bool kWithAlpha>
void transformGeneral(uint8_t* pixels, int32_t W, int32_t H, double scale, double scaleY, double panX, double panY,
                      int32_t rotation, double opacity, int32_t flip) {
  const double theta = (((rotation % 360) + 360) % 360) * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double kx = 1.0 / clampDouble(scale, 0.05, 8.0);
  const double ky = 1.0 / clampDouble(scaleY, 0.05, 8.0);
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const double px = W * panX, py = H * panY;
  const int o = static_cast<int>(clampDouble(opacity, 0.0, 1.0) * 256.0 + 0.5);
  const uint8_t* src = pictureCopy(pixels, W, H);
  forEachRowBand(H, W * 4, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      uint8_t* out = pixels + static_cast<size_t>(y) * W * 4;
      const double dy = y - cy - py;
      for (int32_t x = 0; x < W; ++x, out += 4) {
        const double dx = x - cx - px;
        const double fx = (dx * c + dy * s) * kx + cx + 0.5;
        const double fy = (dy * c - dx * s) * ky + cy + 0.5;
        // Far outside the picture the double would not fit an int; it is outside either way.
        if (!(fx > -1.0 && fx < W + 1.0 && fy > -1.0 && fy < H + 1.0)) {
          if (kWithAlpha) {
            out[0] = out[1] = out[2] = out[3] = 0;
          } else {
            out[0] = out[1] = out[2] = 0;
            out[3] = 255;
          }
          continue;
        }
        int sx = static_cast<int>(fx);
        const int sy = static_cast<int>(fy);
        if (sx < 0 || sy < 0 || sx >= W || sy >= H) {
          if (kWithAlpha) {
            out[0] = out[1] = out[2] = out[3] = 0;
          } else {
            out[0] = out[1] = out[2] = 0;
            out[3] = 255;
          }
          continue;
        }
        if (flip) sx = W - 1 - sx;
        const uint8_t* in = src + (static_cast<size_t>(sy) * W + sx) * 4;
        if (kWithAlpha) {
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
          out[3] = static_cast<uint8_t>((in[3] * o) >> 8);
        } else {
          out[0] = static_cast<uint8_t>((in[0] * o) >> 8);
          out[1] = static_cast<uint8_t>((in[1] * o) >> 8);
          out[2] = static_cast<uint8_t>((in[2] * o) >> 8);
          out[3] = 255;
        }
      }
    }
  });
}

}  // namespace

void transformFrameOpaque(uint8_t* pixels, int32_t W, int32_t H, double scale, double scaleY, double panX, double panY,
                          int32_t rotation, double opacity, int32_t flip) {
  if (emptyPicture(pixels, W, H)) return;
  if (identityTransform(scale, scaleY, panX, panY, rotation)) {
    if (opacity > 0.999 && !flip) return;
    const int o = clampInt(static_cast<int>(opacity * 256.0 + 0.5), 0, 256);
    if (flip) mirrorRows(pixels, W, H);
    if (o == 256) return;  // v * 256 >> 8 is v
    forEachRowBand(H, W, [&](int32_t first, int32_t end) {
      for (int64_t i = static_cast<int64_t>(first) * W; i < static_cast<int64_t>(end) * W; ++i) {
        uint8_t* p = pixels + i * 4;
        p[0] = static_cast<uint8_t>((p[0] * o) >> 8);
        p[1] = static_cast<uint8_t>((p[1] * o) >> 8);
        p[2] = static_cast<uint8_t>((p[2] * o) >> 8);
      }
    });
    return;
  }
  transformGeneral<false>(pixels, W, H, scale, scaleY, panX, panY, rotation, opacity, flip);
}

void transformFrameWithAlpha(uint8_t* pixels, int32_t W, int32_t H, double scale, double scaleY, double panX,
                             double panY, int32_t rotation, double opacity, int32_t flip) {
  if (emptyPicture(pixels, W, H)) return;
  if (identityTransform(scale, scaleY, panX, panY, rotation)) {
    const int o = static_cast<int>(clampDouble(opacity, 0.0, 1.0) * 256.0 + 0.5);
    if (flip) mirrorRows(pixels, W, H);
    if (o < 256) {
      const int64_t n = static_cast<int64_t>(W) * H;
      for (int64_t i = 0; i < n; ++i) pixels[i * 4 + 3] = static_cast<uint8_t>((pixels[i * 4 + 3] * o) >> 8);
    }
    return;
  }
  transformGeneral<true>(pixels, W, H, scale, scaleY, panX, panY, rotation, opacity, flip);
}

void multiplyColorByMask(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip) {
  if (emptyPicture(pixels, W, H)) return;
  std::vector<uint8_t>& mask = maskScratch();
  if (!buildMaskRaster(clip, W, H, mask)) return;
  scaleColorByAlpha(mask.data(), pixels, W, H);
}

void multiplyAlphaByMask(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip) {
  if (emptyPicture(pixels, W, H)) return;
  std::vector<uint8_t>& mask = maskScratch();
  if (!buildMaskRaster(clip, W, H, mask)) return;
  const uint8_t* m = mask.data();
  const int64_t n = static_cast<int64_t>(W) * H;
  for (int64_t i = 0; i < n; ++i) pixels[i * 4 + 3] = static_cast<uint8_t>(pixels[i * 4 + 3] * m[i] / 255);
}

void fadeFrame(uint8_t* pixels, int32_t W, int32_t H, double factor, bool toWhite) {
  if (emptyPicture(pixels, W, H) || factor >= 1.0) return;
  if (factor < 0.0) factor = 0.0;
  const int k = static_cast<int>(factor * 256.0 + 0.5);
  const int base = toWhite ? static_cast<int>((1.0 - factor) * 255.0 + 0.5) : 0;
  forEachRowBand(H, W, [&](int32_t first, int32_t end) {
    for (int64_t i = static_cast<int64_t>(first) * W; i < static_cast<int64_t>(end) * W; ++i) {
      uint8_t* p = pixels + i * 4;
      p[0] = static_cast<uint8_t>(std::min(255, base + ((p[0] * k) >> 8)));
      p[1] = static_cast<uint8_t>(std::min(255, base + ((p[1] * k) >> 8)));
      p[2] = static_cast<uint8_t>(std::min(255, base + ((p[2] * k) >> 8)));
    }
  });
}
