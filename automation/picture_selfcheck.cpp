/*
 * Inputs are computed from pixel indexes or taken from small tables, so two runs feed the kernels
 * identical bytes and only the adjcost times should vary. Each check builds all its lines in one
 * string through appendFormat, and the run functions append that string to a file. The
 * fingerprints depend on the order in which pixels are mixed in, so changing a loop order, a table
 * or a start value changes the printed numbers even when the kernels are untouched.
 */
#include "automation/picture_selfcheck.h"

#include <array>
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "project/presets.h"
#include "project/records.h"
#include "render/blend_modes.h"
#include "render/effect_kernels.h"

namespace {

struct AdjustCase {
  const char* name;
  std::array<int32_t, 10> values;  // in the order of the adjustment slider table
};

// Apart from the zero baseline and "mixed", each case moves one slider, so a changed fingerprint
// points at one adjustment. The first seven sliders are tried in both directions, the last three
// only upwards. "mixed" sets all ten at once and so also catches a change in how the adjustments
// combine.
const AdjustCase kAdjustCases[] = {
    {"none", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},      {"bright+", {50, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"bright-", {-50, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {"contr+", {0, 50, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"contr-", {0, -50, 0, 0, 0, 0, 0, 0, 0, 0}},  {"satur+", {0, 0, 50, 0, 0, 0, 0, 0, 0, 0}},
    {"satur-", {0, 0, -50, 0, 0, 0, 0, 0, 0, 0}},  {"temp+", {0, 0, 0, 50, 0, 0, 0, 0, 0, 0}},
    {"temp-", {0, 0, 0, -50, 0, 0, 0, 0, 0, 0}},   {"tint+", {0, 0, 0, 0, 50, 0, 0, 0, 0, 0}},
    {"tint-", {0, 0, 0, 0, -50, 0, 0, 0, 0, 0}},   {"high+", {0, 0, 0, 0, 0, 50, 0, 0, 0, 0}},
    {"high-", {0, 0, 0, 0, 0, -50, 0, 0, 0, 0}},   {"shadow+", {0, 0, 0, 0, 0, 0, 50, 0, 0, 0}},
    {"shadow-", {0, 0, 0, 0, 0, 0, -50, 0, 0, 0}}, {"sharp", {0, 0, 0, 0, 0, 0, 0, 50, 0, 0}},
    {"vign", {0, 0, 0, 0, 0, 0, 0, 0, 50, 0}},     {"grain", {0, 0, 0, 0, 0, 0, 0, 0, 0, 50}},
    {"mixed", {20, -15, 30, 25, -10, 40, -20, 30, 35, 25}},
};

const AdjustCase kAdjustCostCases[] = {
    {"none", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},     {"bright", {50, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"satur", {0, 0, 50, 0, 0, 0, 0, 0, 0, 0}},   {"sharp", {0, 0, 0, 0, 0, 0, 0, 100, 0, 0}},
    {"vign", {0, 0, 0, 0, 0, 0, 0, 0, 100, 0}},   {"grain", {0, 0, 0, 0, 0, 0, 0, 0, 0, 100}},
    {"all", {50, 50, 50, 50, 50, 50, 50, 50, 50, 50}},
};

// Each slider row holds a pointer to a Clip member, so values are matched by position: {0, 0, 50,
// ...} sets the third row's field to 50 and the other rows' fields to 0. The table must not have
// more than ten rows, or values[i] would read past the array.
Clip clipWith(const std::array<int32_t, 10>& values) {
  Clip clip;
  const auto& sliders = presetTables().adjustmentSliders;
  for (std::size_t i = 0; i < sliders.size(); ++i) clip.*(sliders[i].field) = values[i];
  return clip;
}

__attribute__((format(printf, 2, 3))) void appendFormat(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, not what it stored. For a text of
  // 300 characters, 255 are appended and the rest, with its line feed, is lost; a negative result
  // appends nothing.
  if (n > 0) out.append(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
}

// Blue comes first, as in the pixel bytes, so {40, 120, 200} in the tables below is blue 40, green
// 120, red 200.
struct Bgr {
  int b, g, r;
};

// Bases and layers are paired by index, and the loop over the bases also indexes the layers, so
// both tables must keep the same length.
const std::array<Bgr, 4> kBlendBases = {{{40, 120, 200}, {255, 255, 255}, {0, 1, 254}, {17, 200, 63}}};
const std::array<Bgr, 4> kBlendLayers = {{{200, 60, 90}, {1, 127, 254}, {255, 128, 2}, {240, 33, 180}}};
constexpr int kCubeLevels[6] = {0, 51, 102, 153, 204, 255};

std::array<uint8_t, 4> opaque(const Bgr& c) {
  return {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r), 255};
}

// Unsigned overflow wraps by definition and is part of the hash. From h = 0, the colour 1, 2, 3
// gives (1 * 131 + 2) * 131 + 3 = 17426.
void mix(std::uint32_t& h, int b, int g, int r) {
  h = ((h * 131u + static_cast<std::uint32_t>(b)) * 131u + static_cast<std::uint32_t>(g)) * 131u +
      static_cast<std::uint32_t>(r);
}

}  // namespace

// Alpha is left out, so a kernel that changed nothing but alpha would keep the same fingerprint.
// With no pixels the start value comes back.
std::uint32_t pictureFingerprint(const std::uint8_t* bgra, std::size_t pixels) {
  std::uint32_t h = 0x811c9dc5u;
  for (std::size_t i = 0; i < pixels; ++i) mix(h, bgra[i * 4], bgra[i * 4 + 1], bgra[i * 4 + 2]);
  return h;
}

std::string adjustSelfTestLines() {
  std::string out;
  constexpr int W = 16, H = 12;
  std::vector<uint8_t> picture(W * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = &picture[static_cast<std::size_t>((y * W + x) * 4)];
      // Blue climbs to exactly 255 at x = 15. Green wraps: y = 11 gives 319 % 256 = 63. Red mixes
      // both coordinates, so neighbouring pixels differ in both directions.
      p[0] = static_cast<uint8_t>(17 * x);
      p[1] = static_cast<uint8_t>((29 * y) % 256);
      p[2] = static_cast<uint8_t>(((7 * y) % 256) ^ (13 * x));
      p[3] = 255;
    }
  for (const AdjustCase& c : kAdjustCases) {
    std::vector<uint8_t> work = picture;
    applyColorAdjustments(work.data(), W, H, clipWith(c.values));
    auto at = [&](int x, int y) { return &work[static_cast<std::size_t>((y * W + x) * 4)]; };
    // The samples are the first pixel, the one at x = 8, y = 6 (printed as p88) and the last, so
    // an effect that depends on the position shows up in the text itself.
    const uint8_t *a = at(0, 0), *m = at(8, 6), *f = at(15, 11);
    appendFormat(out, "adjcase %s fp=%u p00=%d,%d,%d p88=%d,%d,%d pF B=%d,%d,%d\n", c.name,
                 pictureFingerprint(work.data(), W * H), a[0], a[1], a[2], m[0], m[1], m[2], f[0], f[1], f[2]);
  }
  constexpr int TW = 1920, TH = 1080;
  std::vector<uint8_t> timing(static_cast<std::size_t>(TW) * TH * 4);
  // Blue changes at every pixel, green every 8 and red every 64, so the picture repeats only after
  // 16384 pixels.
  for (std::size_t k = 0; k < static_cast<std::size_t>(TW) * TH; ++k) {
    timing[k * 4] = static_cast<uint8_t>(k % 256);
    timing[k * 4 + 1] = static_cast<uint8_t>((k >> 3) % 256);
    timing[k * 4 + 2] = static_cast<uint8_t>((k >> 6) % 256);
    timing[k * 4 + 3] = 255;
  }
  std::vector<uint8_t> work(timing.size());
  for (const AdjustCase& c : kAdjustCostCases) {
    work = timing;  // every measurement starts from the same pixels
    const Clip clip = clipWith(c.values);
    // The copy of the pixels and the building of the clip are done before the clock starts, so
    // only the kernel is timed. It runs once per case, without averaging.
    const auto start = std::chrono::steady_clock::now();
    applyColorAdjustments(work.data(), TW, TH, clip);
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    appendFormat(out, "adjcost %s us=%d w=%d h=%d\n", c.name, static_cast<int>(us), TW, TH);
  }
  return out;
}

// Writes 67 lines: four colour pairs in eleven modes, one rule line, then a sweep line and an
// alpha line for each mode.
std::string blendSelfTestLines() {
  std::string out;
  for (std::size_t pair = 0; pair < kBlendBases.size(); ++pair) {
    const Bgr& base = kBlendBases[pair];
    const Bgr& layer = kBlendLayers[pair];
    for (int m = 0; m <= 10; ++m) {
      // Made anew for every mode, because the blend writes its result over the base.
      std::array<uint8_t, 4> d = opaque(base);
      const std::array<uint8_t, 4> s = opaque(layer);
      blendLayerWithMode(d.data(), s.data(), 1, m);
      appendFormat(out, "blendmode m=%d b=%d,%d,%d s=%d,%d,%d out=%d,%d,%d\n", m, base.b, base.g, base.r, layer.b,
                   layer.g, layer.r, d[0], d[1], d[2]);
    }
  }

  constexpr int kPixels = 1024;
  std::vector<uint8_t> baseA(kPixels * 4), layer(kPixels * 4);
  for (int j = 0; j < kPixels; ++j) {
    // The casts keep the products modulo 256. The odd factors take each colour channel through all
    // 256 values, and the layer's alpha also passes through every value from 0 to 255.
    baseA[j * 4] = static_cast<uint8_t>(7 * j);
    baseA[j * 4 + 1] = static_cast<uint8_t>(13 * j);
    baseA[j * 4 + 2] = static_cast<uint8_t>(29 * j);
    baseA[j * 4 + 3] = 255;
    layer[j * 4] = static_cast<uint8_t>(11 * j);
    layer[j * 4 + 1] = static_cast<uint8_t>(23 * j);
    layer[j * 4 + 2] = static_cast<uint8_t>(31 * j);
    layer[j * 4 + 3] = static_cast<uint8_t>(j % 256);
  }
  // Copied before alphaOver overwrites the first base. same0=1 means that mode 0 and alphaOver
  // agree on every byte, alpha included.
  std::vector<uint8_t> baseB = baseA;
  alphaOver(baseA.data(), layer.data(), kPixels);
  blendLayerWithMode(baseB.data(), layer.data(), kPixels, 0);
  const int same0 = baseA == baseB ? 1 : 0;
  std::array<std::array<uint8_t, 4>, 3> rule{};
  const int alphas[3] = {0, 128, 255};
  for (int i = 0; i < 3; ++i) {
    rule[i] = opaque(kBlendBases[0]);
    std::array<uint8_t, 4> s = opaque(kBlendLayers[0]);
    s[3] = static_cast<uint8_t>(alphas[i]);
    blendLayerWithMode(rule[i].data(), s.data(), 1, 1);
  }
  appendFormat(out, "blendrule same0=%d a0=%d,%d,%d a128=%d,%d,%d a255=%d,%d,%d\n", same0, rule[0][0], rule[0][1],
               rule[0][2], rule[1][0], rule[1][1], rule[1][2], rule[2][0], rule[2][1], rule[2][2]);

  for (int m = 0; m <= 10; ++m) {
    // In the modes treated as separable, a channel depends only on its own two inputs, so 256 *
    // 256 = 65536 grey pairs cover every case. Modes 3 and 10 are swept over whole colours
    // instead, and mode 0 joins them: 216 colours against 216 give 46656 pairs.
    const bool separable = m != 0 && m != 3 && m != 10;
    std::uint32_t h = 0x811c9dc5u;
    int n = 0;
    if (separable) {
      for (int k = 0; k < 256; ++k)
        for (int l = 0; l < 256; ++l) {
          const uint8_t a[4] = {static_cast<uint8_t>(k), static_cast<uint8_t>(k), static_cast<uint8_t>(k), 255};
          const uint8_t b[4] = {static_cast<uint8_t>(l), static_cast<uint8_t>(l), static_cast<uint8_t>(l), 255};
          const BlendedColour c = blendPixelOp(m, a, b);
          mix(h, c.b, c.g, c.r);
          ++n;
        }
    } else {
      // Reads e as three base-6 digits, blue lowest: e = 100 is 4 + 4 * 6 + 2 * 36, which gives
      // blue 204, green 204, red 102.
      auto cube = [](int e) {
        return std::array<uint8_t, 4>{static_cast<uint8_t>(kCubeLevels[e % 6]), static_cast<uint8_t>(kCubeLevels[(e / 6) % 6]),
                                      static_cast<uint8_t>(kCubeLevels[(e / 36) % 6]), 255};
      };
      for (int e = 0; e < 216; ++e)
        for (int f = 0; f < 216; ++f) {
          const auto a = cube(e), b = cube(f);
          // Mode 0 hashes the layer's colour itself and does not go through blendPixelOp.
          if (m == 0) {
            mix(h, b[0], b[1], b[2]);
          } else {
            const BlendedColour c = blendPixelOp(m, a.data(), b.data());
            mix(h, c.b, c.g, c.r);
          }
          ++n;
        }
    }
    appendFormat(out, "blendsweep m=%d sep=%d n=%d fp=%u\n", m, separable ? 1 : 0, n, h);
  }

  const std::array<uint8_t, 4> base = opaque(kBlendBases[0]);
  const std::array<uint8_t, 4> top = opaque(kBlendLayers[0]);
  for (int m = 0; m <= 10; ++m) {
    int o[3];
    const BlendedColour op = blendPixelOp(m, base.data(), top.data());
    const int ops[3] = {op.b, op.g, op.r};
    // The mix at alpha 128 is worked out here in whole numbers, not by blendLayerWithMode. The
    // weights 128 and 127 add up to 255: mode 0 turns blue 200 over 40 into (25600 + 5080) / 255 =
    // 120. In the other modes the blended colour takes the layer's place.
    for (int c = 0; c < 3; ++c)
      o[c] = m == 0 ? (top[c] * 128 + base[c] * 127) / 255 : (base[c] * 127 + ops[c] * 128) / 255;
    appendFormat(out, "blendalpha m=%d a=128 out=%d,%d,%d alpha=%d\n", m, o[0], o[1], o[2], 255);
  }
  return out;
}

// The path is tested first, so the kernels and the timings do not run when there is nowhere to
// write.
bool runAdjustSelfTest(const std::filesystem::path& path) {
  return !path.empty() && platform::appendToFile(path, adjustSelfTestLines());
}

bool runBlendSelfTest(const std::filesystem::path& path) {
  return !path.empty() && platform::appendToFile(path, blendSelfTestLines());
}
