#include "media/yuv_convert.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "media/vector_clones.h"

namespace {

struct Weights {
  double kr, kb;
};

Weights weightsOf(YuvMatrix m) { return m == YuvMatrix::Bt709 ? Weights{0.2126, 0.0722} : Weights{0.299, 0.114}; }

// Upward coefficients: channel = y * Y + cb * U8 + cr * V8 + offset, where U8 and V8 are the
// interpolated chroma samples times 8. The offsets hold the black level, the chroma centre and the
// half that rounds to the nearest byte.
struct UpCoeffs {
  float y, rCr, gCb, gCr, bCb, rOff, gOff, bOff;
};

UpCoeffs upCoeffs(YuvMatrix m, bool fullRange) {
  const Weights w = weightsOf(m);
  const double kg = 1.0 - w.kr - w.kb;
  const double ys = fullRange ? 1.0 : 255.0 / 219.0;
  const double cs = (fullRange ? 1.0 : 255.0 / 224.0) / 8.0;
  const double yBlack = fullRange ? 0.0 : 16.0;
  const double rCr = 2.0 * (1.0 - w.kr) * cs;
  const double gCb = -2.0 * w.kb * (1.0 - w.kb) / kg * cs;
  const double gCr = -2.0 * w.kr * (1.0 - w.kr) / kg * cs;
  const double bCb = 2.0 * (1.0 - w.kb) * cs;
  const double centre = 128.0 * 8.0;
  UpCoeffs c;
  c.y = static_cast<float>(ys);
  c.rCr = static_cast<float>(rCr);
  c.gCb = static_cast<float>(gCb);
  c.gCr = static_cast<float>(gCr);
  c.bCb = static_cast<float>(bCb);
  c.rOff = static_cast<float>(-yBlack * ys - centre * rCr + 0.5);
  c.gOff = static_cast<float>(-yBlack * ys - centre * (gCb + gCr) + 0.5);
  c.bOff = static_cast<float>(-yBlack * ys - centre * bCb + 0.5);
  return c;
}

// Downward coefficients (limited range): luma from one pixel, chroma from a sum of eight weighted
// pixels (the [1 2 1] x [1 1] kernel).
struct DownCoeffs {
  float yR, yG, yB, uR, uG, uB, vR, vG, vB;
};

DownCoeffs downCoeffs(YuvMatrix m) {
  const Weights w = weightsOf(m);
  const double kg = 1.0 - w.kr - w.kb;
  const double ys = 219.0 / 255.0;
  const double us = 224.0 / 255.0 / (2.0 * (1.0 - w.kb)) / 8.0;
  const double vs = 224.0 / 255.0 / (2.0 * (1.0 - w.kr)) / 8.0;
  DownCoeffs c;
  c.yR = static_cast<float>(ys * w.kr);
  c.yG = static_cast<float>(ys * kg);
  c.yB = static_cast<float>(ys * w.kb);
  c.uR = static_cast<float>(-us * w.kr);
  c.uG = static_cast<float>(-us * kg);
  c.uB = static_cast<float>(us * (1.0 - w.kb));
  c.vR = static_cast<float>(vs * (1.0 - w.kr));
  c.vG = static_cast<float>(-vs * kg);
  c.vB = static_cast<float>(-vs * w.kb);
  return c;
}

// A channel computed in single precision as the level it rounds to: 0 below 0 (and for NaN), 255
// above 255, else truncated (the offsets already hold the half that rounds).
inline uint32_t toLevel(float v) { return static_cast<uint32_t>(static_cast<int>(std::min(255.0f, std::max(0.0f, v)))); }

static_assert(std::endian::native == std::endian::little, "pixels are read and written as B, G, R, A words");

// Scratch rows of one calling thread, grown to the widest picture once.
std::vector<float>& scratch(size_t n) {
  thread_local std::vector<float> rows;
  if (rows.size() < n) rows.resize(n);
  return rows;
}

// One output row from its luma row and the nearer (n) and farther (f) chroma rows. Every step is a
// straight loop over a row, so each vectorises; the pixels are stored as whole words.
KD_VECTOR_CLONES(upRow,
                 (const uint8_t* __restrict yr, const uint8_t* __restrict un, const uint8_t* __restrict uf,
                  const uint8_t* __restrict vn, const uint8_t* __restrict vf, int32_t W, const UpCoeffs& c,
                  float* __restrict u4, float* __restrict v4, float* __restrict u8, float* __restrict v8,
                  uint32_t* __restrict out),
                 (yr, un, uf, vn, vf, W, c, u4, v4, u8, v8, out)) {
  const int32_t cw = (W + 1) / 2;
  // Vertically the chroma sample lies half way between rows 2k and 2k + 1: the nearer chroma row
  // weighs 3/4, the other 1/4 (the edge rows repeat).
  for (int32_t j = 0; j < cw; ++j) {
    u4[j] = static_cast<float>(3 * un[j] + uf[j]);
    v4[j] = static_cast<float>(3 * vn[j] + vf[j]);
  }
  u4[cw] = u4[cw - 1];
  v4[cw] = v4[cw - 1];
  // Horizontally the samples sit on the even columns; an odd column takes the mean of its two.
  for (int32_t j = 0; j < W / 2; ++j) {
    u8[2 * j] = 2.0f * u4[j];
    u8[2 * j + 1] = u4[j] + u4[j + 1];
    v8[2 * j] = 2.0f * v4[j];
    v8[2 * j + 1] = v4[j] + v4[j + 1];
  }
  if (W & 1) {
    u8[W - 1] = 2.0f * u4[cw - 1];
    v8[W - 1] = 2.0f * v4[cw - 1];
  }
  for (int32_t x = 0; x < W; ++x) {
    const float l = c.y * static_cast<float>(yr[x]);
    const float u = u8[x], v = v8[x];
    const uint32_t b = toLevel(l + c.bCb * u + c.bOff);
    const uint32_t g = toLevel(l + c.gCb * u + c.gCr * v + c.gOff);
    const uint32_t r = toLevel(l + c.rCr * v + c.rOff);
    out[x] = b | (g << 8) | (r << 16) | 0xFF000000u;
  }
}

// One row pair: two luma rows and one chroma row. `yo1` is a row of its own even where the picture's
// last row stands alone (the caller passes a spare row then).
KD_VECTOR_CLONES(downRowPair,
                 (const uint32_t* __restrict r0, const uint32_t* __restrict r1, int32_t W, const DownCoeffs& c,
                  uint8_t* __restrict yo0, uint8_t* __restrict yo1, uint8_t* __restrict uo, uint8_t* __restrict vo,
                  float* __restrict sb, float* __restrict sg, float* __restrict sr),
                 (r0, r1, W, c, yo0, yo1, uo, vo, sb, sg, sr)) {
  const int32_t cw = (W + 1) / 2;
  for (int32_t x = 0; x < W; ++x) {
    const uint32_t p0 = r0[x], p1 = r1[x];
    const float b0 = static_cast<float>(p0 & 255u), g0 = static_cast<float>((p0 >> 8) & 255u),
                rr0 = static_cast<float>((p0 >> 16) & 255u);
    const float b1 = static_cast<float>(p1 & 255u), g1 = static_cast<float>((p1 >> 8) & 255u),
                rr1 = static_cast<float>((p1 >> 16) & 255u);
    yo0[x] = static_cast<uint8_t>(toLevel(c.yR * rr0 + c.yG * g0 + c.yB * b0 + 16.5f));
    yo1[x] = static_cast<uint8_t>(toLevel(c.yR * rr1 + c.yG * g1 + c.yB * b1 + 16.5f));
    sb[x + 1] = b0 + b1;
    sg[x + 1] = g0 + g1;
    sr[x + 1] = rr0 + rr1;
  }
  // Edge columns repeat, so the [1 2 1] kernel of column 0 reads column 0 twice on its left.
  sb[0] = sb[1], sg[0] = sg[1], sr[0] = sr[1];
  sb[W + 1] = sb[W], sg[W + 1] = sg[W], sr[W + 1] = sr[W];
  for (int32_t j = 0; j < cw; ++j) {
    const int32_t x = 2 * j + 1;  // column 2j in the padded rows
    const float B = sb[x - 1] + 2.0f * sb[x] + sb[x + 1];
    const float G = sg[x - 1] + 2.0f * sg[x] + sg[x + 1];
    const float R = sr[x - 1] + 2.0f * sr[x] + sr[x + 1];
    uo[j] = static_cast<uint8_t>(toLevel(c.uR * R + c.uG * G + c.uB * B + 128.5f));
    vo[j] = static_cast<uint8_t>(toLevel(c.vR * R + c.vG * G + c.vB * B + 128.5f));
  }
}

}  // namespace

YuvMatrix yuvMatrixForHeight(int32_t height) { return height >= 720 ? YuvMatrix::Bt709 : YuvMatrix::Bt601; }

void yuv420ToBgraRows(const YuvPlanes& in, YuvMatrix matrix, bool fullRange, uint8_t* bgra, int32_t first, int32_t end) {
  const int32_t W = in.width, H = in.height;
  if (W < 1 || H < 1) return;
  const int32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  const UpCoeffs c = upCoeffs(matrix, fullRange);
  std::vector<float>& s = scratch(static_cast<size_t>(cw) * 2 + static_cast<size_t>(W) * 2 + 2);
  float* const u4 = s.data();
  float* const v4 = u4 + cw + 1;
  float* const u8 = v4 + cw + 1;
  float* const v8 = u8 + W;
  for (int32_t y = std::max(first, 0); y < std::min(end, H); ++y) {
    const int32_t k = y >> 1;
    const int32_t k2 = (y & 1) ? std::min(k + 1, ch - 1) : std::max(k - 1, 0);
    uint8_t* out = bgra + static_cast<size_t>(y) * static_cast<size_t>(W) * 4;
    upRow(in.y + static_cast<std::ptrdiff_t>(y) * in.yStride, in.u + static_cast<std::ptrdiff_t>(k) * in.uStride,
          in.u + static_cast<std::ptrdiff_t>(k2) * in.uStride, in.v + static_cast<std::ptrdiff_t>(k) * in.vStride,
          in.v + static_cast<std::ptrdiff_t>(k2) * in.vStride, W, c, u4, v4, u8, v8, reinterpret_cast<uint32_t*>(out));
  }
}

void copyYuv420Rows(const YuvPlanes& in, const YuvPlanesOut& out, int32_t firstPair, int32_t endPair) {
  const int32_t W = in.width, H = in.height;
  if (W < 1 || H < 1) return;
  const size_t cw = static_cast<size_t>((W + 1) / 2);
  for (int32_t k = std::max(firstPair, 0); k < std::min(endPair, (H + 1) / 2); ++k) {
    for (int32_t y = 2 * k; y < std::min(2 * k + 2, H); ++y)
      std::memcpy(out.y + static_cast<std::ptrdiff_t>(y) * out.yStride, in.y + static_cast<std::ptrdiff_t>(y) * in.yStride,
                  static_cast<size_t>(W));
    std::memcpy(out.u + static_cast<std::ptrdiff_t>(k) * out.uStride, in.u + static_cast<std::ptrdiff_t>(k) * in.uStride, cw);
    std::memcpy(out.v + static_cast<std::ptrdiff_t>(k) * out.vStride, in.v + static_cast<std::ptrdiff_t>(k) * in.vStride, cw);
  }
}

void bgraToYuv420Rows(const uint8_t* bgra, int32_t W, int32_t H, YuvMatrix matrix, const YuvPlanesOut& out,
                      int32_t firstPair, int32_t endPair, const uint8_t* same, const YuvPlanes* source) {
  if (W < 1 || H < 1) return;
  const int32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
  const DownCoeffs c = downCoeffs(matrix);
  const size_t rowBytes = static_cast<size_t>(W) * 4;
  std::vector<float>& s = scratch(static_cast<size_t>(W + 2) * 3 + static_cast<size_t>(W));
  float* const sb = s.data();
  float* const sg = sb + W + 2;
  float* const sr = sg + W + 2;
  uint8_t* const spareRow = reinterpret_cast<uint8_t*>(sr + W + 2);  // luma of a lone last row's twin
  for (int32_t k = std::max(firstPair, 0); k < std::min(endPair, ch); ++k) {
    const int32_t y0 = 2 * k, y1 = std::min(2 * k + 1, H - 1);
    const uint8_t* r0 = bgra + static_cast<size_t>(y0) * rowBytes;
    const uint8_t* r1 = bgra + static_cast<size_t>(y1) * rowBytes;
    uint8_t* yo0 = out.y + static_cast<std::ptrdiff_t>(y0) * out.yStride;
    uint8_t* yo1 = out.y + static_cast<std::ptrdiff_t>(y1) * out.yStride;
    uint8_t* uo = out.u + static_cast<std::ptrdiff_t>(k) * out.uStride;
    uint8_t* vo = out.v + static_cast<std::ptrdiff_t>(k) * out.vStride;
    if (same != nullptr && source != nullptr &&
        std::memcmp(r0, same + static_cast<size_t>(y0) * rowBytes, rowBytes) == 0 &&
        std::memcmp(r1, same + static_cast<size_t>(y1) * rowBytes, rowBytes) == 0) {
      std::memcpy(yo0, source->y + static_cast<std::ptrdiff_t>(y0) * source->yStride, static_cast<size_t>(W));
      std::memcpy(yo1, source->y + static_cast<std::ptrdiff_t>(y1) * source->yStride, static_cast<size_t>(W));
      std::memcpy(uo, source->u + static_cast<std::ptrdiff_t>(k) * source->uStride, static_cast<size_t>(cw));
      std::memcpy(vo, source->v + static_cast<std::ptrdiff_t>(k) * source->vStride, static_cast<size_t>(cw));
      continue;
    }
    downRowPair(reinterpret_cast<const uint32_t*>(r0), reinterpret_cast<const uint32_t*>(r1), W, c, yo0,
                y1 == y0 ? spareRow : yo1, uo, vo, sb, sg, sr);
  }
}
