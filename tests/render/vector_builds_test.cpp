// The per-pixel loops built twice (media/vector_clones.h): the AVX2 builds must give the baseline
// builds' bytes for every kernel that has them, on sizes that leave vector tails of every length.
// On a processor without AVX2 there is only one build, and the tests skip.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "media/vector_clones.h"
#include "media/yuv_convert.h"
#include "render/effect_kernels.h"
#include "render/shape_masks.h"
#include "tests/render/pictures.h"

namespace {

// Holds the switch between the two builds for the tests below. Which build the kernels use is
// state shared by the whole process, so a test sets it before each run and the fixture puts it
// back afterwards.
class VectorBuilds : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, so expectSameBytes never asks for AVX2 where
    // there is none. TearDown still runs after a skip.
    if (!kdvec::avx2Available()) GTEST_SKIP() << "this processor has no AVX2: only the baseline builds exist";
  }
  // expectSameBytes ends with the baseline builds selected; without this reset, later tests in the
  // same process would stay on them.
  void TearDown() override { kdvec::useAvx2(kdvec::avx2Available()); }

  // Runs `make` once on the AVX2 builds and once on the baseline builds.
  template <class Make>
  static void expectSameBytes(Make make, const std::string& what) {
    // `make` runs twice, so it must return the same bytes for the same build: it works on its own
    // copies and leaves its captures unchanged. The ASSERT lines, which prove that the switch took
    // effect, leave only this helper, and the caller goes on with its next case.
    kdvec::useAvx2(true);
    ASSERT_TRUE(kdvec::avx2InUse());
    const auto avx2 = make();
    kdvec::useAvx2(false);
    ASSERT_FALSE(kdvec::avx2InUse());
    const auto baseline = make();
    // Comparing inside EXPECT_TRUE makes a mismatch print the label instead of two whole buffers.
    EXPECT_TRUE(avx2 == baseline) << what;
  }
};

// Widths around the vector lengths (4, 8, 16, 32 lanes) and one wide picture.
constexpr int kSizes[][2] = {{1, 1}, {2, 5}, {7, 3}, {17, 4}, {33, 7}, {37, 23}, {63, 2}, {1920, 6}};

// A fixed seed gives the same bytes on every run, so a failing size can be reproduced.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST_F(VectorBuilds, ColourConversionsBothWays) {
  for (const auto& size : kSizes) {
    // Chroma sizes round up, so an odd last column or row still has a sample: 7x3 has 4x2 chroma
    // planes.
    const int w = size[0], h = size[1], cw = (w + 1) / 2, ch = (h + 1) / 2;
    const std::vector<uint8_t> y = noise(static_cast<size_t>(w) * h, 1), u = noise(static_cast<size_t>(cw) * ch, 2),
                               v = noise(static_cast<size_t>(cw) * ch, 3);
    const YuvPlanes in{y.data(), u.data(), v.data(), w, cw, cw, w, h};
    const Picture drawn = noisePicture(w, h, 4);
    Picture same = drawn;  // every other row pair as drawn: those keep the source's samples
    // Flipping one bit in rows 0, 4, 8 and so on changes the first row of every second pair. With
    // 7 rows, the pairs starting at 0 and 4 differ from `drawn`, while those starting at 2 and 6
    // match it.
    for (int row = 0; row < h; row += 4) same.px[static_cast<size_t>(row) * w * 4] ^= 1;
    for (const YuvMatrix m : {YuvMatrix::Bt601, YuvMatrix::Bt709}) {
      for (const bool full : {false, true}) {
        expectSameBytes(
            [&] {
              std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4);
              yuv420ToBgraRows(in, m, full, bgra.data(), 0, h);
              return bgra;
            },
            "up " + std::to_string(w) + "x" + std::to_string(h) + (full ? " full" : " limited"));
      }
      for (const bool keep : {false, true}) {
        expectSameBytes(
            [&] {
              // One buffer holds all three planes, so a single comparison covers them. For 7x3 it
              // has 21 + 2 * 8 = 37 bytes, with U at 21 and V at 29.
              std::vector<uint8_t> out(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch);
              const YuvPlanesOut planes{out.data(), out.data() + w * h, out.data() + w * h + cw * ch, w, cw, cw};
              // The range here counts chroma rows, 0 to ch, whereas the upward conversion counts
              // picture rows, 0 to h.
              bgraToYuv420Rows(drawn.px.data(), w, h, m, planes, 0, ch, keep ? same.px.data() : nullptr,
                               keep ? &in : nullptr);
              return out;
            },
            "down " + std::to_string(w) + "x" + std::to_string(h) + (keep ? " keeping rows" : ""));
      }
    }
  }
}

TEST_F(VectorBuilds, FiltersAdjustmentsAndKey) {
  Clip adjusted;
  adjusted.brightness = 35, adjusted.contrast = -40, adjusted.saturation = 60, adjusted.temperature = -25;
  adjusted.tint = 30, adjusted.highlights = -50, adjusted.shadows = 45, adjusted.vignette = 70;
  Clip sharpened = adjusted;
  sharpened.sharpen = 80, sharpened.grain = 40;
  Clip keyed;
  keyed.chromaKey = 1, keyed.keySimilarity = 55, keyed.keyShadow = 30;
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    const Picture original = noisePicture(w, h, 9, true);
    const std::string at = " at " + std::to_string(w) + "x" + std::to_string(h);
    for (int filter = 1; filter <= 5; ++filter) {
      expectSameBytes(
          [&] {
            // The kernels write in place, so each run starts from a fresh copy; otherwise the
            // second build would filter the first one's result.
            Picture p = original;
            applyColorFilter(p.data(), w, h, filter);
            return p.px;
          },
          "filter " + std::to_string(filter) + at);
    }
    for (const Clip* clip : {&adjusted, &sharpened}) {
      expectSameBytes(
          [&] {
            Picture p = original;
            applyColorAdjustments(p.data(), w, h, *clip);
            return p.px;
          },
          (clip->sharpen != 0 ? "sharpened adjustments" : "adjustments") + at);
    }
    expectSameBytes(
        [&] {
          Picture p = original;
          KeyMatte matte;
          // The matte has to be computed from the untouched picture before the next call
          // multiplies that picture by it.
          chromaKeyMatte(keyed, p.data(), w, h, matte);
          premultiplyByMask(matte, p.data(), w, h);
          return p.px;
        },
        "chroma key" + at);
  }
}

TEST_F(VectorBuilds, TransformsAndMasks) {
  struct Move {
    double scale, scaleY, panX, panY;
    int32_t rotation;
    double opacity;
    int32_t flip;
  };
  // The cases mix unequal scales, quarter turns, flips, a strong reduction, and a 40-fold
  // enlargement at an angle that is no quarter turn.
  const Move moves[] = {{1.3, 1.3, 0.1, -0.05, 0, 1, 0},  {0.6, 0.8, -0.2, 0.3, 90, 0.7, 1},
                        {1, 1, 0, 0, 180, 1, 1},           {0.02, 0.02, 0.4, 0.4, 270, 0.5, 0},
                        {40, 40, -3, 2, 33, 0.9, 0}};
  for (const auto& size : kSizes) {
    const int w = size[0], h = size[1];
    const Picture original = noisePicture(w, h, 11, true);
    const std::string at = " at " + std::to_string(w) + "x" + std::to_string(h);
    for (const Move& m : moves) {
      for (const bool withAlpha : {false, true}) {
        expectSameBytes(
            [&] {
              Picture p = original;
              (withAlpha ? transformFrameWithAlpha : transformFrameOpaque)(p.data(), w, h, m.scale, m.scaleY, m.panX,
                                                                           m.panY, m.rotation, m.opacity, m.flip);
              return p.px;
            },
            "transform rotated " + std::to_string(m.rotation) + (withAlpha ? " with alpha" : "") + at);
      }
    }
    for (int32_t shape = kMaskHalfPlane; shape <= kMaskStar; ++shape) {
      for (const bool soft : {false, true}) {
        Clip clip;
        clip.maskShape = shape;
        clip.maskCenterX = 0.45, clip.maskCenterY = 0.55;
        clip.maskWidth = 700, clip.maskHeight = 450, clip.maskUniform = 0, clip.maskRound = 30;
        clip.maskRotation = 25;
        // Feather and inversion change together, so each shape runs twice: hard and plain, then
        // soft and inverted.
        clip.maskFeather = soft ? 60 : 0;
        clip.maskInvert = soft ? 1 : 0;
        expectSameBytes(
            [&] {
              // Each mask function gets its own copy, and the returned pair compares both results
              // at once.
              Picture colour = original, alpha = original;
              multiplyColorByMask(colour.data(), w, h, clip);
              multiplyAlphaByMask(alpha.data(), w, h, clip);
              return std::make_pair(colour.px, alpha.px);
            },
            "mask " + std::to_string(shape) + (soft ? " feathered, inverted" : "") + at);
      }
    }
  }
}

}  // namespace
