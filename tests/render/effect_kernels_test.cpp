/*
 * Checks the per-pixel steps that a clip's picture passes through: crop, colour key, filter,
 * adjustments, transform, mask and fade, and the fitting of a picture into a box. Most steps
 * change a BGRA buffer in place and take their settings from a Clip; the key instead fills a
 * separate matte that a later step applies. Expected bytes are exact, so a change of rounding
 * shows up as a failure. The colour key is also compared with the ffmpeg program, which must be
 * installed for that test. The last test runs the whole chain with one and with eight threads and
 * expects equal bytes.
 */
#include "render/effect_kernels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "render/frame_fit.h"
#include "render/parallel.h"
#include "tests/render/pictures.h"

namespace {

TEST(EffectKernels, NeutralSettingsLeaveTheFrameBitIdentical) {
  const Picture original = noisePicture(321, 197, 7, true);
  Picture p = original;
  const Clip clip;  // defaults: full crop, key off, no filter, no adjustments, identity transform, no mask
  applyCrop(p.data(), p.w, p.h, clip);
  KeyMatte matte;
  // With the key off no matte is made, and premultiplyByMask must then leave the frame alone.
  EXPECT_FALSE(chromaKeyMatte(clip, p.data(), p.w, p.h, matte));
  premultiplyByMask(matte, p.data(), p.w, p.h);
  applyColorFilter(p.data(), p.w, p.h, 0);
  // A number past the last filter, 5, means no filter, just as 0 does.
  applyColorFilter(p.data(), p.w, p.h, 6);
  applyColorAdjustments(p.data(), p.w, p.h, clip);
  transformFrameOpaque(p.data(), p.w, p.h, 1, 1, 0, 0, 0, 1, 0);
  transformFrameWithAlpha(p.data(), p.w, p.h, 1, 1, 0, 0, 360, 1, 0);
  // Tiny departures from the identity count as none: a scale within 0.0005 of 1, a pan of 0.0004
  // and whole turns all skip resampling, which could otherwise alter pixels.
  transformFrameOpaque(p.data(), p.w, p.h, 1.0005, 0.9995, 0.0004, -0.0004, -720, 1, 0);
  multiplyColorByMask(p.data(), p.w, p.h, clip);
  multiplyAlphaByMask(p.data(), p.w, p.h, clip);
  fadeFrame(p.data(), p.w, p.h, 1.0, true);
  EXPECT_EQ(p.px, original.px);
}

// A picture whose blue byte is the column and green byte the row, to read back where pixels came from.
Picture coordinatePicture(int w, int h) {
  // Each coordinate is stored in one byte, so the sides must not exceed 256, or positions would
  // repeat.
  Picture p(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.put(x, y, Bgra{x, y, 7, 255});
  return p;
}

TEST(EffectKernels, CropNormalisesEachEdgeAndStretchesBack) {
  struct Case {
    int left, right;
    int firstColumn, lastColumn;
  } cases[] = {
      {250, 750, 25, 74},   // half the width, each source column twice
      {500, 505, 50, 51},   // narrower than 20 per mille is widened to 20
      {995, 1000, 98, 99},  // at the right edge the crop becomes 980..1000
      {-50, 1200, 0, 99},   // out-of-range edges count as the picture's edges
  };
  // Crop edges are in thousandths of the side. For 500..505 the width grows to 20, giving
  // 500..520, which is columns 50 and 51 of 100.
  for (const Case& c : cases) {
    Picture p = coordinatePicture(100, 10);
    Clip clip;
    clip.cropLeft = c.left;
    clip.cropRight = c.right;
    clip.cropTop = 500;  // rows 5..9
    applyCrop(p.data(), p.w, p.h, clip);
    EXPECT_EQ(p.at(0, 0).b, c.firstColumn) << c.left << ".." << c.right;
    EXPECT_EQ(p.at(99, 0).b, c.lastColumn) << c.left << ".." << c.right;
    // The top edge at 500 leaves 5 of the 10 rows, stretched over the full height: output row 0
    // shows source row 5 and row 9 still shows row 9.
    EXPECT_EQ(p.at(0, 0).g, 5);
    EXPECT_EQ(p.at(0, 9).g, 9);
  }
}

TEST(EffectKernels, ChromaKeyMatteThresholds) {
  Picture p(3, 1);
  p.put(0, 0, Bgra{0, 255, 0});  // exactly the key
  p.put(1, 0, Bgra{0, 254, 0});  // one step off
  p.put(2, 0, Bgra{255, 0, 255});
  Clip clip;
  clip.chromaKey = 1;
  clip.keySimilarity = 0;
  clip.keyShadow = 0;
  KeyMatte matte;
  ASSERT_TRUE(chromaKeyMatte(clip, p.data(), 3, 1, matte));
  EXPECT_TRUE(matte.valid);
  // With similarity and shadow both 0, only an exact match is removed. One step of green is enough
  // to keep a pixel fully opaque.
  EXPECT_EQ(matte.alpha, (std::vector<uint8_t>{0, 255, 255}));
  clip.keySimilarity = 100;  // the distance never exceeds 1: everything goes
  ASSERT_TRUE(chromaKeyMatte(clip, p.data(), 3, 1, matte));
  // Magenta differs from the green key by 255 in every channel, so it is as far away as a colour
  // can be and still goes.
  EXPECT_EQ(matte.alpha, (std::vector<uint8_t>{0, 0, 0}));
  // On the main track the keyed-out pixels become black; alpha stays.
  premultiplyByMask(matte, p.data(), 3, 1);
  EXPECT_EQ(p.at(2, 0), (Bgra{0, 0, 0, 255}));
  // Turning the key off marks a reused matte as not valid, so it is not applied to the next frame.
  clip.chromaKey = 0;
  // The matte still holds the zeros of the previous call; the return value and the valid flag, not
  // its contents, say whether to use it.
  EXPECT_FALSE(chromaKeyMatte(clip, p.data(), 3, 1, matte));
  EXPECT_FALSE(matte.valid);
}

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads raw bytes without skipping white space. A file that cannot be opened gives an empty
  // vector, which the size checks of the caller then catch.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(EffectKernels, ChromaKeyMatteMatchesFfmpegColorkeyOnAGradient) {
  // The process id keeps test processes running at the same time from overwriting each other's
  // files.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("kd-colorkey-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string in = (dir / "in.raw").string(), soft = (dir / "soft.raw").string(), hard = (dir / "hard.raw").string();
  // Red follows the column, green the row and blue their mean, so the picture holds 65536
  // different colours at many distances from the key.
  const std::string make = "ffmpeg -v error -y -f lavfi -i \"nullsrc=s=256x256,format=gbrp,geq=r='X':g='Y':b='(X+Y)/2'\" "
                           "-frames:v 1 -pix_fmt bgra -f rawvideo " + in;
  ASSERT_EQ(std::system(make.c_str()), 0);
  const std::string key = "ffmpeg -v error -y -f rawvideo -pix_fmt bgra -s 256x256 -i " + in + " -vf colorkey=0x00FF00:";
  ASSERT_EQ(std::system((key + "0.3:0.2 -pix_fmt bgra -f rawvideo " + soft).c_str()), 0);
  ASSERT_EQ(std::system((key + "0.4:0 -pix_fmt bgra -f rawvideo " + hard).c_str()), 0);
  // The gradient is read back from the file given to ffmpeg, so both sides key exactly the same
  // bytes.
  const std::vector<uint8_t> input = readAll(in), ffSoft = readAll(soft), ffHard = readAll(hard);
  // Removed before the size checks, because a failing ASSERT leaves the test at once and would
  // skip the clean-up.
  std::filesystem::remove_all(dir);
  ASSERT_EQ(input.size(), 256u * 256 * 4);
  ASSERT_EQ(ffSoft.size(), input.size());
  ASSERT_EQ(ffHard.size(), input.size());

  Clip clip;
  clip.chromaKey = 1;
  clip.keyRed = 0, clip.keyGreen = 255, clip.keyBlue = 0;
  struct Run {
    int similarity, shadow;
    const std::vector<uint8_t>* ffmpeg;
  } runs[] = {{30, 20, &ffSoft}, {40, 0, &ffHard}};
  for (const Run& run : runs) {
    clip.keySimilarity = run.similarity;
    clip.keyShadow = run.shadow;
    KeyMatte matte;
    ASSERT_TRUE(chromaKeyMatte(clip, input.data(), 256, 256, matte));
    int worst = 0, partial = 0;
    for (size_t i = 0; i < matte.alpha.size(); ++i) {
      // ffmpeg writes four bytes per pixel with alpha last, while the matte has one byte per
      // pixel.
      const int ff = (*run.ffmpeg)[i * 4 + 3];
      worst = std::max(worst, std::abs(ff - matte.alpha[i]));
      partial += matte.alpha[i] != 0 && matte.alpha[i] != 255;
    }
    EXPECT_LE(worst, 1) << "similarity " << run.similarity << " shadow " << run.shadow;
    // Only a blend above 0 gives partly transparent pixels, so the hard run has none to count.
    // Without this check, a matte of only 0 and 255 could not be told from a gradient that missed
    // the soft edge.
    if (run.shadow > 0) {
      EXPECT_GT(partial, 1000) << "the gradient crosses the soft edge";
    }
  }
}

TEST(EffectKernels, ColourFilterTable) {
  struct Case {
    int filter;
    Bgra want;
  } cases[] = {
      {1, {120, 120, 120, 9}}, {2, {9, 100, 224, 9}}, {3, {11, 100, 176, 9}},
      {4, {0, 81, 255, 9}},    {5, {86, 124, 148, 9}},
  };
  // Alpha 9 must come through each filter untouched. Filter 1 gives grey 120, not the plain mean
  // 103, because the channels are weighted by brightness.
  for (const Case& c : cases) {
    Picture p(1, 1, Bgra{10, 100, 200, 9});
    applyColorFilter(p.data(), 1, 1, c.filter);
    EXPECT_EQ(p.at(0, 0), c.want) << "filter " << c.filter;
  }
}

TEST(EffectKernels, AdjustmentTableOneSettingAtATime) {
  struct Case {
    const char* name;
    void (*set)(Clip&);
    Bgra in, want;
  } cases[] = {
      {"brightness", [](Clip& c) { c.brightness = 10; }, {60, 120, 180, 3}, {73, 133, 193, 3}},
      {"temperature", [](Clip& c) { c.temperature = 50; }, {60, 120, 180, 3}, {40, 120, 200, 3}},
      {"tint", [](Clip& c) { c.tint = 20; }, {60, 120, 180, 3}, {63, 114, 183, 3}},
      {"contrast", [](Clip& c) { c.contrast = 50; }, {60, 120, 180, 3}, {26, 116, 206, 3}},
      {"saturation", [](Clip& c) { c.saturation = -100; }, {60, 120, 180, 3}, {131, 131, 131, 3}},
      {"highlights", [](Clip& c) { c.highlights = 100; }, {60, 120, 180, 3}, {61, 121, 181, 3}},
      {"highlights on a dark pixel", [](Clip& c) { c.highlights = 100; }, {20, 40, 60, 3}, {20, 40, 60, 3}},
      {"shadows", [](Clip& c) { c.shadows = 100; }, {20, 40, 60, 3}, {60, 80, 100, 3}},
      {"brightness clamps", [](Clip& c) { c.brightness = 100; }, {60, 120, 180, 3}, {188, 248, 255, 3}},
  };
  // Each row starts from a fresh Clip, so a single setting is at work. Contrast 50, for example,
  // stretches around 128 by 1.5: 128 + (60 - 128) * 1.5 = 26. Brightness 100 adds 128, so 180
  // would reach 308 and is held at 255.
  for (const Case& c : cases) {
    Clip clip;
    c.set(clip);
    Picture p(1, 1, c.in);
    applyColorAdjustments(p.data(), 1, 1, clip);
    EXPECT_EQ(p.at(0, 0), c.want) << c.name;
  }
}

TEST(EffectKernels, GrainVignetteAndSharpenEdges) {
  Clip grain;
  grain.grain = 50;
  Picture a(64, 32, Bgra{128, 128, 128}), b = a;
  applyColorAdjustments(a.data(), a.w, a.h, grain);
  applyColorAdjustments(b.data(), b.w, b.h, grain);
  EXPECT_EQ(a.px, b.px) << "the noise depends only on the position";
  int changed = 0, worst = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      const Bgra c = a.at(x, y);
      // One noise value is added to all three channels, so grey stays grey.
      EXPECT_EQ(c.b, c.g);
      EXPECT_EQ(c.g, c.r);
      changed += c.b != 128;
      worst = std::max(worst, std::abs(c.b - 128));
    }
  EXPECT_GT(changed, 64 * 32 / 2);
  EXPECT_LE(worst, 16);  // a = 16 at grain 50

  Clip vignette;
  vignette.vignette = 100;
  Picture line(1, 40, Bgra{200, 200, 200}), column(40, 1, Bgra{200, 200, 200});
  const Picture lineBefore = line, columnBefore = column;
  applyColorAdjustments(line.data(), 1, 40, vignette);
  applyColorAdjustments(column.data(), 40, 1, vignette);
  EXPECT_EQ(line.px, lineBefore.px) << "width 1 has no horizontal centre distance";
  EXPECT_EQ(column.px, columnBefore.px);
  Picture square(41, 41, Bgra{200, 200, 200});
  applyColorAdjustments(square.data(), 41, 41, vignette);
  // With 41 pixels a side, (20, 20) is the exact centre, where nothing is darkened.
  EXPECT_EQ(square.at(20, 20).g, 200);
  EXPECT_EQ(square.at(0, 0).g, 0);  // d = sqrt(2): g = 1, factor 1 - 1

  Clip sharpen;
  sharpen.sharpen = 100;
  Picture flat(9, 9, Bgra{90, 150, 30, 77});
  const Picture flatBefore = flat;
  applyColorAdjustments(flat.data(), 9, 9, sharpen);
  EXPECT_EQ(flat.px, flatBefore.px) << "every mean equals the value on a uniform picture";
  Picture edge(4, 1, Bgra{100, 100, 100});
  edge.put(2, 0, Bgra{200, 200, 200});
  edge.put(3, 0, Bgra{200, 200, 200});
  applyColorAdjustments(edge.data(), 4, 1, sharpen);
  // Column 1: mean (100 + 100 + 200) / 3, v + (v - mean) * 1.2 = 60.
  EXPECT_EQ(edge.at(1, 0).g, 60);
  // Column 0 has only 100s around it, so its mean equals its value and it stays.
  EXPECT_EQ(edge.at(0, 0).g, 100);
  // The bright side overshoots in the same way: mean 500 / 3, so 200 + (200 - 166.67) * 1.2 = 240.
  EXPECT_EQ(edge.at(2, 0).g, 240);
}

TEST(EffectKernels, TransformOpacityAndFastPath) {
  const Picture original = noisePicture(16, 8, 11, true);
  Picture opaque = original, alpha = original;
  transformFrameOpaque(opaque.data(), 16, 8, 1, 1, 0, 0, 0, 0.5, 0);
  transformFrameWithAlpha(alpha.data(), 16, 8, 1, 1, 0, 0, 0, 0.5, 0);
  for (int i = 0; i < 16 * 8; ++i) {
    const Bgra o = original.at(i % 16, i / 16);
    // Opacity 0.5 becomes the weight 128 of 256. The opaque version darkens the colours and keeps
    // alpha; the other keeps the colours and scales alpha, which leaves the mixing to a later
    // blend.
    EXPECT_EQ(opaque.at(i % 16, i / 16), (Bgra{(o.b * 128) >> 8, (o.g * 128) >> 8, (o.r * 128) >> 8, o.a}));
    EXPECT_EQ(alpha.at(i % 16, i / 16), (Bgra{o.b, o.g, o.r, (o.a * 128) >> 8}));
  }
  // A whole turn either way takes the fast path; a mirror reverses each row.
  for (int rotation : {360, -360}) {
    Picture p = original;
    transformFrameOpaque(p.data(), 16, 8, 1, 1, 0, 0, rotation, 1, 0);
    EXPECT_EQ(p.px, original.px);
  }
  Picture mirrored = original;
  transformFrameWithAlpha(mirrored.data(), 16, 8, 1, 1, 0, 0, 0, 1, 1);
  EXPECT_EQ(mirrored.at(0, 3), original.at(15, 3));
}

TEST(EffectKernels, TransformGeometry) {
  const Picture original = coordinatePicture(9, 9);
  {  // rotation 90 turns clockwise: the pixel right of the centre moves below it
    Picture p = original;
    transformFrameOpaque(p.data(), 9, 9, 1, 1, 0, 0, 90, 1, 0);
    // The centre is (4, 4). The source pixel two to the right, (6, 4), lands two below, at (4, 6).
    EXPECT_EQ(p.at(4, 6), (Bgra{6, 4, 7, 255}));
  }
  {  // positive pan moves right and down
    Picture p = coordinatePicture(20, 20);
    transformFrameWithAlpha(p.data(), 20, 20, 1, 1, 0.25, 0.1, 0, 1, 0);
    // Pan is a fraction of the side: 0.25 * 20 = 5 columns and 0.1 * 20 = 2 rows, so (10, 10)
    // shows source (5, 8).
    EXPECT_EQ(p.at(10, 10), (Bgra{5, 8, 7, 255}));
    // Column 2 would need source column -3, which does not exist.
    EXPECT_EQ(p.at(2, 10), (Bgra{0, 0, 0, 0}));  // uncovered: transparent on an overlay
  }
  {  // scaling down leaves a black opaque border on the main track, transparent on an overlay
    Picture p = coordinatePicture(40, 20), q = p;
    transformFrameOpaque(p.data(), 40, 20, 0.5, 0.5, 0, 0, 0, 1, 0);
    transformFrameWithAlpha(q.data(), 40, 20, 0.5, 0.5, 0, 0, 0, 1, 0);
    // At half size the picture covers about columns 10 to 29 and rows 5 to 14, so (1, 1) lies
    // outside it.
    EXPECT_EQ(p.at(1, 1), (Bgra{0, 0, 0, 255}));
    EXPECT_EQ(q.at(1, 1), (Bgra{0, 0, 0, 0}));
    EXPECT_EQ(q.at(20, 10).a, 255);
  }
  {  // scales are limited to 0.05..8
    const Picture src = noisePicture(30, 30, 5);
    Picture small = src, tiny = src, big = src, huge = src;
    transformFrameOpaque(small.data(), 30, 30, 0.05, 0.05, 0, 0, 0, 1, 0);
    transformFrameOpaque(tiny.data(), 30, 30, 0.01, 0.01, 0, 0, 0, 1, 0);
    transformFrameOpaque(big.data(), 30, 30, 8, 8, 0, 0, 0, 1, 0);
    transformFrameOpaque(huge.data(), 30, 30, 20, 20, 0, 0, 0, 1, 0);
    // A scale beyond a limit must give the same bytes as the limit itself.
    EXPECT_EQ(small.px, tiny.px);
    EXPECT_EQ(big.px, huge.px);
  }
  {  // the mirror flips the source before the rotation
    Picture p = original;
    transformFrameOpaque(p.data(), 9, 9, 1, 1, 0, 0, 90, 1, 1);
    // Mirroring first moves source column 2 to column 6, and the turn then brings it to (4, 6).
    // Rotating first would show (6, 4) here instead.
    EXPECT_EQ(p.at(4, 6), (Bgra{2, 4, 7, 255}));
  }
}

TEST(EffectKernels, FadeThroughBlackOrWhite) {
  struct Case {
    double factor;
    bool white;
    int in, want;
  } cases[] = {
      {0.0, true, 30, 255}, {0.0, false, 200, 0}, {-2.0, false, 200, 0}, {1.0, true, 30, 30},
      {0.5, true, 100, 128 + ((100 * 128) >> 8)}, {0.5, false, 100, 50},
  };
  // A factor of 1 keeps the picture, 0 gives the plain colour, and -2 is treated as 0. White at
  // 0.5 turns 100 into 128 + 50 = 178. Alpha stays 40 in every case.
  for (const Case& c : cases) {
    Picture p(1, 1, Bgra{c.in, c.in, c.in, 40});
    fadeFrame(p.data(), 1, 1, c.factor, c.white);
    EXPECT_EQ(p.at(0, 0), (Bgra{c.want, c.want, c.want, 40})) << c.factor << (c.white ? " white" : " black");
  }
}

TEST(FrameFitting, RectanglesAndFramesKeepTheirAspect) {
  const Rect r = fitRect(Rect{10, 20, 410, 420}, 1920, 1080);
  EXPECT_EQ(r.left, 10);
  // 400 wide at 16:9 needs 225 rows. The 175 left over are halved and truncated to 87, which
  // centres the picture.
  EXPECT_EQ(r.top, 20 + 87);
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_EQ(r.bottom - r.top, 225);
  const Rect same = fitRect(Rect{1, 2, 3, 4}, 0, 5);
  // A source side of 0 has no aspect, so the box comes back unchanged.
  EXPECT_EQ(same, (Rect{1, 2, 3, 4}));

  FrameBuffer square;
  square.width = square.height = 100;
  square.pixels.assign(100 * 100 * 4, 77);
  square.ok = true;
  std::vector<uint8_t> out;
  fitFrameToBox(square, 200, 100, out);
  ASSERT_EQ(out.size(), 200u * 100 * 4);
  auto at = [&](int x, int y) { return Bgra{out[(y * 200 + x) * 4], out[(y * 200 + x) * 4 + 1], out[(y * 200 + x) * 4 + 2], out[(y * 200 + x) * 4 + 3]}; };
  EXPECT_EQ(at(49, 50), (Bgra{0, 0, 0, 0}));
  // The square fills columns 50 to 149. Its alpha becomes 255 although the source held 77, while
  // the bars stay fully transparent.
  EXPECT_EQ(at(50, 0), (Bgra{77, 77, 77, 255}));
  EXPECT_EQ(at(149, 99), (Bgra{77, 77, 77, 255}));
  EXPECT_EQ(at(150, 99), (Bgra{0, 0, 0, 0}));
}

TEST(FrameFitting, ASubPixelChangeOfAspectFillsTheBoxAndARealOneKeepsItsBars) {
  struct Case {
    int64_t w, h, boxW, boxH, fittedW, fittedH;
  };
  for (const Case c : {
           Case{1080, 1920, 404, 720, 404, 720},     // 405 rounded down to even: 718.2 rows exactly
           Case{1080, 1920, 1214, 2160, 1214, 2160},  // 4K portrait, the same
           Case{1080, 1920, 608, 1080, 608, 1080},    // 607.5 rounded up: the other side falls short
           Case{1920, 1080, 852, 480, 852, 480},      // 853.3 rounded down: 479.25 rows
           Case{1440, 1080, 1920, 1080, 1440, 1080},  // 4:3 in 16:9: bars at the sides
           Case{100, 100, 100, 102, 100, 100},        // a pixel short at each edge is a real difference
           Case{100, 100, 200, 100, 100, 100},
           Case{0, 100, 200, 100, 0, 0},
       }) {
    // Less than a pixel missing at each edge is filled: 404 * 1920 / 1080 = 718.2, short of 720 by
    // 1.8 in total. 100 in 102 is short by 2, one whole pixel an edge, so it keeps its bars. An
    // empty source gives 0 by 0.
    const FittedSize f = fittedSizeInBox(c.w, c.h, c.boxW, c.boxH);
    EXPECT_EQ(f.width, c.fittedW) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
    EXPECT_EQ(f.height, c.fittedH) << c.w << "x" << c.h << " in " << c.boxW << "x" << c.boxH;
  }
}

// The whole chain of a main-track clip with every effect on.
void runChain(Picture& p, const Clip& clip) {
  applyCrop(p.data(), p.w, p.h, clip);
  KeyMatte matte;
  // The matte is taken from the cropped colours before the filter and adjustments change them, so
  // grading a clip does not shift what is keyed out. The result can be ignored, because the matte
  // itself records whether it is valid.
  chromaKeyMatte(clip, p.data(), p.w, p.h, matte);
  applyColorFilter(p.data(), p.w, p.h, clip.filter);
  applyColorAdjustments(p.data(), p.w, p.h, clip);
  // Must run before the transform: the matte matches the untransformed pixels one for one, and
  // after a move or turn it would black out the wrong places.
  premultiplyByMask(matte, p.data(), p.w, p.h);
  transformFrameOpaque(p.data(), p.w, p.h, clip.scale, clip.scaleY, clip.panX, clip.panY, clip.rotation, clip.opacity,
                       clip.flip);
  multiplyColorByMask(p.data(), p.w, p.h, clip);
  fadeFrame(p.data(), p.w, p.h, 0.7, true);
}

TEST(EffectKernels, SplittingAcrossCoresGivesTheSameBytes) {
  Clip clip;
  clip.cropLeft = 30, clip.cropTop = 40, clip.cropRight = 970, clip.cropBottom = 990;
  clip.chromaKey = 1, clip.keySimilarity = 20, clip.keyShadow = 30;
  clip.filter = 4;
  clip.brightness = 5, clip.contrast = 10, clip.saturation = 20, clip.temperature = -10, clip.tint = 7;
  clip.highlights = 30, clip.shadows = 40, clip.sharpen = 60, clip.vignette = 50, clip.grain = 30;
  clip.scale = 1.3, clip.scaleY = 1.1, clip.panX = 0.05, clip.rotation = 7, clip.opacity = 0.9;
  clip.maskShape = 3, clip.maskFeather = 30;
  const Picture source = noisePicture(1280, 720, 21);
  // The thread count is shared by all rendering, so it is saved here and put back before the
  // comparisons.
  const int32_t threads = render::renderThreads();
  render::setRenderThreads(1);
  Picture single = source;
  runChain(single, clip);
  render::setRenderThreads(8);
  Picture many = source;
  runChain(many, clip);
  render::setRenderThreads(threads);
  EXPECT_EQ(single.px, many.px);
  // Guards against a chain that does nothing, for which the two runs would agree as well.
  EXPECT_NE(single.px, source.px);
}

}  // namespace
