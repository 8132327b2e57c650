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
  // Every byte of the matte is written below.
  matteOut.alpha.resize(static_cast<size_t>(W) * static_cast<size_t>(H));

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
// x * k / 255 truncated for x, k in 0..255, without a division: exact over that whole range.
inline uint32_t div255(uint32_t t) { return (t + 1 + (t >> 8)) >> 8; }

KD_VECTOR_CLONES(scaleColorRange,
                 (const uint8_t* __restrict m, uint8_t* __restrict pixels, int64_t first, int64_t end),
                 (m, pixels, first, end)) {
  for (int64_t i = first; i < end; ++i) {
    uint8_t* p = pixels + i * 4;
    const uint32_t k = m[i];
    p[0] = static_cast<uint8_t>(div255(p[0] * k));
    p[1] = static_cast<uint8_t>(div255(p[1] * k));
    p[2] = static_cast<uint8_t>(div255(p[2] * k));
  }
}

static void scaleColorByAlpha(const uint8_t* m, uint8_t* pixels, int32_t W, int32_t H) {
  forEachRowBand(H, W, [&](int32_t first, int32_t end) {
    scaleColorRange(m, pixels, static_cast<int64_t>(first) * W, static_cast<int64_t>(end) * W);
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

// Per-row scratch of one calling thread: three channels as doubles, grown to the widest row once.
struct RowDoubles {
  std::vector<double> store;
  double *b = nullptr, *g = nullptr, *r = nullptr;
  void size(int32_t W) {
    if (store.size() < static_cast<size_t>(W) * 3) store.resize(static_cast<size_t>(W) * 3);
    b = store.data();
    g = b + W;
    r = g + W;
  }
};
RowDoubles& rowDoubles(int32_t W) {
  thread_local RowDoubles rows;
  rows.size(W);
  return rows;
}

void storeRow(uint8_t* row, const double* b, const double* g, const double* r, int32_t W) {
  for (int32_t x = 0; x < W; ++x) {
    row[x * 4 + 0] = storeChannel(b[x]);
    row[x * 4 + 1] = storeChannel(g[x]);
    row[x * 4 + 2] = storeChannel(r[x]);
  }
}

// Products of a constant with every byte value: the same doubles the per-pixel formula makes, so
// sums of table entries taken in the formula's order give the formula's result bit for bit.
struct ByteProducts {
  double v[256];
  explicit ByteProducts(double k) {
    for (int i = 0; i < 256; ++i) v[i] = k * static_cast<double>(i);
  }
};
const ByteProducts kLuma114(0.114), kLuma587(0.587), kLuma299(0.299);

// A byte map stored by the store rule, for filters that treat each channel alone.
void byteMap(uint8_t (&map)[256], double k) {
  for (int i = 0; i < 256; ++i) map[i] = storeChannel(static_cast<double>(i) * k);
}

KD_VECTOR_CLONES(filterRows,
                 (uint8_t* pixels, int32_t W, int32_t first, int32_t end, int32_t filter),
                 (pixels, W, first, end, filter)) {
  if (filter == 2 || filter == 3) {
    uint8_t blue[256], red[256];
    byteMap(blue, filter == 2 ? 0.88 : 1.12);
    byteMap(red, filter == 2 ? 1.12 : 0.88);
    for (int64_t i = static_cast<int64_t>(first) * W; i < static_cast<int64_t>(end) * W; ++i) {
      uint8_t* p = pixels + i * 4;
      p[0] = blue[p[0]];
      p[2] = red[p[2]];
    }
    return;
  }
  // Filter 4 first stretches each channel by 1.3 around 128: a table per byte value.
  struct Vivid {
    double c1[256], y587[256], y114[256], y299[256];
    Vivid() {
      for (int i = 0; i < 256; ++i) {
        c1[i] = (static_cast<double>(i) - 128.0) * 1.3 + 128.0;
        y587[i] = 0.587 * c1[i];
        y114[i] = 0.114 * c1[i];
        y299[i] = 0.299 * c1[i];
      }
    }
  };
  static const Vivid vivid;
  RowDoubles& d = rowDoubles(W);
  double* const B = d.b;
  double* const G = d.g;
  double* const R = d.r;
  for (int32_t y = first; y < end; ++y) {
    uint8_t* row = pixels + static_cast<size_t>(y) * W * 4;
    if (filter == 4) {
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* p = row + x * 4;
        const double Y1 = vivid.y587[p[1]] + vivid.y114[p[0]] + vivid.y299[p[2]];
        B[x] = (vivid.c1[p[0]] - Y1) * 1.4 + Y1;
        G[x] = (vivid.c1[p[1]] - Y1) * 1.4 + Y1;
        R[x] = (vivid.c1[p[2]] - Y1) * 1.4 + Y1;
      }
    } else {
      for (int32_t x = 0; x < W; ++x) {
        const uint8_t* p = row + x * 4;
        const double Y = kLuma114.v[p[0]] + kLuma587.v[p[1]] + kLuma299.v[p[2]];
        if (filter == 1) {
          B[x] = G[x] = R[x] = Y;
        } else {
          B[x] = Y * 0.72;
          G[x] = Y * 0.94 + 12.0;
          R[x] = Y * 1.07 + 20.0;
        }
      }
    }
    storeRow(row, B, G, R, W);
  }
}

}  // namespace

void applyColorFilter(uint8_t* pixels, int32_t W, int32_t H, int32_t filter) {
  if (emptyPicture(pixels, W, H) || filter < 1 || filter > 5) return;
  forEachRowBand(H, W * 3, [&](int32_t first, int32_t end) { filterRows(pixels, W, first, end, filter); });
}

namespace {

// total / count for every sum a 3 x 3 neighbourhood of bytes can have (count 1..9): the sharpen's
// mean without a division per channel, equal to the division bit for bit.
struct MeanTables {
  static constexpr int32_t kTotals = 9 * 255 + 1;
  std::vector<double> table;
  MeanTables() : table(static_cast<size_t>(10) * kTotals) {
    for (int32_t c = 1; c <= 9; ++c)
      for (int32_t t = 0; t < kTotals; ++t) table[static_cast<size_t>(c) * kTotals + t] = t / static_cast<double>(c);
  }
  const double* forCount(int32_t count) const { return table.data() + static_cast<size_t>(count) * kTotals; }
};

// Sharpen: 3 x 3 mean of each channel with the neighbourhood clipped to the picture. Horizontal
// sums of three bytes are made for all four bytes of every pixel first (one uniform loop), then
// each output byte adds three rows of them. `afterRow(row, y)` runs on each row as soon as it is
// sharpened (the next steps of the chain, which read that row alone), so the picture is walked once
// for both; `afterCost` is their rough cost per row.
template <typename AfterRow>
void sharpenPass(uint8_t* pixels, int32_t W, int32_t H, double k, int64_t afterCost, AfterRow&& afterRow) {
  static const MeanTables means;
  thread_local std::vector<uint16_t> rowSums;
  const size_t rowLen = static_cast<size_t>(W) * 4;
  rowSums.resize(rowLen * static_cast<size_t>(H));
  uint16_t* sums = rowSums.data();

  forEachRowBand(H, W * 3, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
      const uint8_t* __restrict row = pixels + static_cast<size_t>(y) * rowLen;
      uint16_t* __restrict out = sums + static_cast<size_t>(y) * rowLen;
      if (W == 1) {
        for (int c = 0; c < 4; ++c) out[c] = row[c];
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        out[c] = static_cast<uint16_t>(row[c] + row[4 + c]);
        out[rowLen - 4 + c] = static_cast<uint16_t>(row[rowLen - 8 + c] + row[rowLen - 4 + c]);
      }
      for (size_t i = 4; i + 4 < rowLen; ++i) out[i] = static_cast<uint16_t>(row[i - 4] + row[i] + row[i + 4]);
    }
  });
  // Every row sum is complete before any byte changes, so the picture itself serves as the source
  // of the unsharpened values.
  forEachRowBand(H, W * 6 + afterCost, [&](int32_t first, int32_t end) {
    thread_local std::vector<uint16_t> totals;
    if (totals.size() < rowLen) totals.resize(rowLen);
    uint16_t* __restrict total = totals.data();
    for (int32_t y = first; y < end; ++y) {
      const int32_t y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
      const int32_t rowsIn = y1 - y0 + 1;
      const uint16_t* above = sums + static_cast<size_t>(y0) * rowLen;
      const uint16_t* here = sums + static_cast<size_t>(y) * rowLen;
      const uint16_t* below = sums + static_cast<size_t>(y1) * rowLen;
      // A row at the top or bottom edge has one neighbour row: the same row must not count twice.
      if (rowsIn == 3) {
        for (size_t i = 0; i < rowLen; ++i) total[i] = static_cast<uint16_t>(above[i] + here[i] + below[i]);
      } else if (rowsIn == 2) {
        const uint16_t* other = y0 == y ? below : above;
        for (size_t i = 0; i < rowLen; ++i) total[i] = static_cast<uint16_t>(here[i] + other[i]);
      } else {
        for (size_t i = 0; i < rowLen; ++i) total[i] = here[i];
      }
      uint8_t* row = pixels + static_cast<size_t>(y) * rowLen;
      const double amount = k;
      auto sharpenPixel = [row, total, amount](int32_t x, const double* mean) {
        for (int c = 0; c < 3; ++c) {
          const size_t i = static_cast<size_t>(x) * 4 + c;
          const double v = row[i];
          row[i] = storeChannel(v + (v - mean[total[i]]) * amount);
        }
      };
      const double* inner = means.forCount(std::min(W, 3) * rowsIn);
      const double* edge = means.forCount(std::min(W, 2) * rowsIn);
      sharpenPixel(0, edge);
      for (int32_t x = 1; x < W - 1; ++x) sharpenPixel(x, inner);
      if (W > 1) sharpenPixel(W - 1, edge);
      afterRow(row, y);
    }
  });
}

// Temperature, tint, brightness and contrast change each channel on its own: their result for a
// byte value is tabulated once per call, computed exactly as the per-pixel steps would.
struct ChannelSteps {
  double b[256], g[256], r[256];
  ChannelSteps(double t, double tk, double bright, int32_t contrast) {
    for (int i = 0; i < 256; ++i) {
      double B = i, G = i, R = i;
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
      b[i] = B, g[i] = G, r[i] = R;
    }
  }
};

struct AdjustRowSettings {
  const ChannelSteps* steps = nullptr;
  double h = 0, sh = 0;
  bool saturation = false;
  double satM = 1;
  bool vignette = false;
  double vig = 0, vcy = 0;
  const double* nx2 = nullptr;
  double grainAmount = 0;
};

// One row through the per-pixel steps, one step at a time over arrays of doubles: every loop is
// straight (so it runs on vector units) and the order of operations per pixel is the formula's.
KD_VECTOR_CLONES(adjustRow, (uint8_t* row, int32_t W, int32_t y, const AdjustRowSettings& a), (row, W, y, a)) {
  RowDoubles& d = rowDoubles(W);
  double* const __restrict B = d.b;
  double* const __restrict G = d.g;
  double* const __restrict R = d.r;
  const ChannelSteps& steps = *a.steps;
  for (int32_t x = 0; x < W; ++x) {
    B[x] = steps.b[row[x * 4 + 0]];
    G[x] = steps.g[row[x * 4 + 1]];
    R[x] = steps.r[row[x * 4 + 2]];
  }
  const double h = a.h, sh = a.sh;
  if (h != 0.0 || sh != 0.0) {
    for (int32_t x = 0; x < W; ++x) {
      const double sum = 0.587 * G[x] + 0.114 * B[x] + 0.299 * R[x];
      const double top = sum > 255.0 ? 255.0 : sum;
      const double Y = sum < 0.0 ? 0.0 : top;
      // Both candidates are computed and one chosen, so the loop has no branch. A setting at 0
      // gives a candidate of 0, and adding 0 leaves a channel exactly as it was.
      const double up = h * (Y - 128.0) / 127.0;
      const double down = sh * (128.0 - Y) / 128.0;
      const double upOrNone = Y > 128.0 ? up : 0.0;
      const double add = Y < 128.0 ? down : upOrNone;
      B[x] += add;
      G[x] += add;
      R[x] += add;
    }
  }
  if (a.saturation) {
    const double m = a.satM;
    for (int32_t x = 0; x < W; ++x) {
      const double Y = 0.587 * G[x] + 0.114 * B[x] + 0.299 * R[x];
      B[x] = (B[x] - Y) * m + Y;
      G[x] = (G[x] - Y) * m + Y;
      R[x] = (R[x] - Y) * m + Y;
    }
  }
  if (a.vignette) {
    const double ny = (y - a.vcy) / a.vcy;
    const double ny2 = ny * ny;
    const double vig = a.vig;
    const double* nx2 = a.nx2;
    for (int32_t x = 0; x < W; ++x) {
      const double dist = std::sqrt(nx2[x] + ny2);
      const double raw = (dist - 0.5) * 2.0;
      const double top = raw > 1.0 ? 1.0 : raw;
      const double g = raw < 0.0 ? 0.0 : top;
      const double m = 1.0 - vig * g * g;
      B[x] *= m;
      G[x] *= m;
      R[x] *= m;
    }
  }
  if (a.grainAmount > 0.0) {
    const double amount = a.grainAmount;
    const uint32_t hy = static_cast<uint32_t>(y) * 19349663u;
    for (int32_t x = 0; x < W; ++x) {
      uint32_t hash = hy ^ (static_cast<uint32_t>(x) * 73856093u);
      hash ^= hash >> 13;
      hash *= 1274126177u;
      const int32_t n = static_cast<int32_t>((hash ^ (hash >> 16)) & 0xFFFFu);
      const double noise = (n / 65535.0 - 0.5) * 2.0 * amount;
      B[x] += noise;
      G[x] += noise;
      R[x] += noise;
    }
  }
  storeRow(row, B, G, R, W);
}

}  // namespace

void applyColorAdjustments(uint8_t* pixels, int32_t W, int32_t H, const Clip& clip) {
  if (emptyPicture(pixels, W, H)) return;
  if (clip.brightness == 0 && clip.contrast == 0 && clip.saturation == 0 && clip.temperature == 0 && clip.tint == 0 &&
      clip.highlights == 0 && clip.shadows == 0 && clip.sharpen == 0 && clip.vignette == 0 && clip.grain == 0)
    return;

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
  const bool adjusts = t != 0.0 || tk != 0.0 || bright != 0.0 || contrast != 0 || h != 0.0 || sh != 0.0 ||
                       saturation != 0 || doVignette || grainAmount > 0.0;
  const double sharpen = clip.sharpen / 100.0 * 1.2;
  if (!adjusts) {
    if (clip.sharpen > 0) sharpenPass(pixels, W, H, sharpen, 0, [](uint8_t*, int32_t) {});
    return;
  }

  const ChannelSteps steps(t, tk, bright, contrast);
  thread_local std::vector<double> columnX;
  if (doVignette) {
    columnX.resize(static_cast<size_t>(W));
    for (int32_t x = 0; x < W; ++x) {
      const double nx = (x - vcx) / vcx;
      columnX[static_cast<size_t>(x)] = nx * nx;
    }
  }
  const double satM = 1.0 + saturation / 100.0;

  AdjustRowSettings a;
  a.steps = &steps;
  a.h = h, a.sh = sh, a.saturation = saturation != 0, a.satM = satM;
  a.vignette = doVignette, a.vig = vig, a.vcy = vcy, a.nx2 = columnX.data();
  a.grainAmount = grainAmount;
  // The adjustments read each pixel alone, so a sharpened row takes them at once.
  if (clip.sharpen > 0) {
    sharpenPass(pixels, W, H, sharpen, W * 8, [&](uint8_t* row, int32_t y) { adjustRow(row, W, y, a); });
    return;
  }
  forEachRowBand(H, W * 8, [&](int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) adjustRow(pixels + static_cast<size_t>(y) * W * 4, W, y, a);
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

// Where each pixel of one output row samples the source (nearest neighbour through the inverse of
// the scale, rotation and pan): the source pixel's index, or -1 outside the picture. Written without
// a branch per pixel, so the loop runs on vector units.
struct TransformRow {
  const double* dxc = nullptr;  // dx * cos per column
  const double* dxs = nullptr;  // dx * sin per column
  double s = 0, c = 1, kx = 1, ky = 1, cx = 0, cy = 0, py = 0;
  int32_t W = 0, H = 0;
  bool flip = false;
};

KD_VECTOR_CLONES(transformSources, (const TransformRow& t, int32_t y, int32_t* __restrict index), (t, y, index)) {
  const int32_t W = t.W, H = t.H;
  const double dy = y - t.cy - t.py;
  const double dys = dy * t.s, dyc = dy * t.c;
  const double kx = t.kx, ky = t.ky, cx = t.cx, cy = t.cy;
  const double* __restrict dxc = t.dxc;
  const double* __restrict dxs = t.dxs;
  const double wLimit = W + 1.0, hLimit = H + 1.0;
  const int32_t flipTo = t.flip ? W - 1 : 0, flipSign = t.flip ? -1 : 1;
  for (int32_t x = 0; x < W; ++x) {
    const double fx = (dxc[x] + dys) * kx + cx + 0.5;
    const double fy = (dyc - dxs[x]) * ky + cy + 0.5;
    // Far outside the picture the double would not fit an int; it is outside either way. (The
    // conditions are combined with & so that the loop has no branch.)
    const bool near = (fx > -1.0) & (fx < wLimit) & (fy > -1.0) & (fy < hLimit);
    const int32_t sx = static_cast<int32_t>(near ? fx : -2.0);
    const int32_t sy = static_cast<int32_t>(near ? fy : -2.0);
    const bool inside = (sx >= 0) & (sy >= 0) & (sx < W) & (sy < H);
    index[x] = inside ? sy * W + flipTo + flipSign * sx : -1;
  }
}

// One output row from its source indices: the source pixel with its colour (opaque) or its alpha
// scaled by the opacity o / 256; outside the picture black (opaque) or transparent.
KD_VECTOR_CLONES(transformPixels,
                 (const uint32_t* __restrict src, const int32_t* __restrict index, uint32_t* __restrict out, int32_t W,
                  uint32_t o, bool withAlpha),
                 (src, index, out, W, o, withAlpha)) {
  if (withAlpha) {
    for (int32_t x = 0; x < W; ++x) {
      const int32_t i = index[x];
      const uint32_t p = src[i < 0 ? 0 : i];
      const uint32_t v = (p & 0x00FFFFFFu) | ((((p >> 24) * o) >> 8) << 24);
      out[x] = i < 0 ? 0u : v;
    }
    return;
  }
  for (int32_t x = 0; x < W; ++x) {
    const int32_t i = index[x];
    const uint32_t p = src[i < 0 ? 0 : i];
    const uint32_t v = (((p & 0xFFu) * o) >> 8) | (((((p >> 8) & 0xFFu) * o) >> 8) << 8) |
                       (((((p >> 16) & 0xFFu) * o) >> 8) << 16) | 0xFF000000u;
    out[x] = i < 0 ? 0xFF000000u : v;
  }
}

// The general path of both transforms: every output pixel samples the source through the inverse
// of the scale, rotation and pan (nearest neighbour).
template <bool kWithAlpha>
void transformGeneral(uint8_t* pixels, int32_t W, int32_t H, double scale, double scaleY, double panX, double panY,
                      int32_t rotation, double opacity, int32_t flip) {
  const double theta = (((rotation % 360) + 360) % 360) * std::numbers::pi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const double cx = (W - 1) / 2.0;
  const double px = W * panX;
  const uint32_t o = static_cast<uint32_t>(clampDouble(opacity, 0.0, 1.0) * 256.0 + 0.5);
  const uint32_t* src = reinterpret_cast<const uint32_t*>(pictureCopy(pixels, W, H));
  // dx * c and dx * s depend on the column alone: one table each, the same products per pixel.
  thread_local std::vector<double> columns;
  columns.resize(static_cast<size_t>(W) * 2);
  double* const dxc = columns.data();
  double* const dxs = dxc + W;
  for (int32_t x = 0; x < W; ++x) {
    const double dx = x - cx - px;
    dxc[x] = dx * c;
    dxs[x] = dx * s;
  }
  TransformRow t;
  t.dxc = dxc, t.dxs = dxs, t.s = s, t.c = c;
  t.kx = 1.0 / clampDouble(scale, 0.05, 8.0);
  t.ky = 1.0 / clampDouble(scaleY, 0.05, 8.0);
  t.cx = cx, t.cy = (H - 1) / 2.0, t.py = H * panY;
  t.W = W, t.H = H, t.flip = flip != 0;
  forEachRowBand(H, W * 4, [&](int32_t first, int32_t end) {
    thread_local std::vector<int32_t> indices;
    if (indices.size() < static_cast<size_t>(W)) indices.resize(static_cast<size_t>(W));
    int32_t* const index = indices.data();
    for (int32_t y = first; y < end; ++y) {
      transformSources(t, y, index);
      transformPixels(src, index, reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(y) * W * 4), W, o,
                      kWithAlpha);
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
  // Each row of the picture is scaled as soon as its mask row is made.
  struct Picture {
    uint8_t* pixels;
    int32_t W;
  } picture{pixels, W};
  MaskRowSink sink;
  sink.context = &picture;
  sink.rowDone = [](void* context, const uint8_t* maskRow, int32_t y) {
    const Picture& p = *static_cast<const Picture*>(context);
    const int64_t first = static_cast<int64_t>(y) * p.W;
    scaleColorRange(maskRow - first, p.pixels, first, first + p.W);
  };
  buildMaskRaster(clip, W, H, maskScratch(), sink);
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
