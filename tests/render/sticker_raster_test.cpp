/*
 * Draws stickers into small pictures of plain grey and reads single pixels, or counts of changed
 * pixels, to pin down colour, outline, geometry, opacity, clipping and scale. A spec from one of
 * two builders goes through a helper that makes a fresh ground and calls the renderer, so two
 * drawings can be compared byte for byte. Shape stickers need nothing else. Picture stickers get
 * their pixels from an image source installed outside the spec, which therefore has to be set
 * before drawing and cleared afterwards. A render state is passed only where preview boxes or the
 * ink hash are checked.
 */
#include "render/sticker_raster.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <array>
#include <thread>

#include "media/picture_files.h"
#include "tests/render/pictures.h"

namespace {

const Bgra kGround{200, 200, 200, 255};

// The uid is an arbitrary mark that the clipping test looks for in the recorded preview box. Size
// 220 on the default 400 x 300 picture puts the left and right edges at 200 - 110 = 90 and 200 +
// 110 = 310.
StickerSpec shape(int kind, int size = 220) {
  StickerSpec s;
  s.shape = kind;
  s.size = size;
  s.uid = 42;
  return s;
}

// Starts from an untouched ground on each call, so nothing of an earlier sticker remains. The
// renderer's result is handed out through drew only when the caller asks, and a null state draws
// without recording diagnostics.
Picture drawSticker(const StickerSpec& s, bool* drew = nullptr, RenderState* state = nullptr, int w = 400, int h = 300,
                    double gain = 1.0, double pixelScale = 1.0) {
  Picture p(w, h, kGround);
  const bool result = renderSticker(state, p.data(), w, h, s, gain, pixelScale);
  if (drew != nullptr) *drew = result;
  return p;
}

// Turns a palette value into the pixel expected where the colour is drawn at full strength, hence
// the alpha of 255.
Bgra bgrOf(uint32_t colorref) { return Bgra{colourBlue(colorref), colourGreen(colorref), colourRed(colorref), 255}; }

TEST(StickerRaster, ShapeFillsOutlinesAndPens) {
  StickerSpec square = shape(4);
  square.colour = 7;  // wraps to palette entry 1
  Picture p = drawSticker(square);
  EXPECT_EQ(p.at(200, 150), bgrOf(StickerColours[1]));
  EXPECT_EQ(p.at(90, 150), (Bgra{0, 0, 0, 255})) << "default outline is black, on the edge x = 200 - 110";

  // Colour values hold blue in the high byte and red in the low one, so 0x123456 is expected as
  // blue 0x12, green 0x34, red 0x56.
  square.fillColour = 0x123456;
  EXPECT_EQ(drawSticker(square).at(200, 150), (Bgra{0x12, 0x34, 0x56, 255}));
  square.lineColour = 0xFFFFFF;
  EXPECT_EQ(drawSticker(square).at(90, 150), (Bgra{255, 255, 255, 255}));
  // With -2 there is no outline. The scan runs from 80 to 99 because the pen would lie around the
  // edge at 90.
  square.lineColour = -2;
  p = drawSticker(square);
  for (int x = 80; x < 100; ++x) EXPECT_FALSE(p.at(x, 150) == (Bgra{0, 0, 0, 255})) << "no outline at all";

  // The pen is 3 pixels wide from size 160 on, 2 below.
  for (auto [size, width] : {std::pair{160, 3}, std::pair{159, 2}}) {
    const Picture q = drawSticker(shape(4, size));
    int black = 0;
    // Stops at the centre so that only the left edge is counted; the whole row would cross the
    // right edge too and give twice the pen width.
    for (int x = 0; x < 200; ++x) black += q.at(x, 150) == (Bgra{0, 0, 0, 255});
    EXPECT_EQ(black, width) << "size " << size;
  }
}

TEST(StickerRaster, GeometryOpacityAndClipping) {
  // Rotation 90: the arrow's tip, right of the centre upright, moves below it.
  StickerSpec arrow = shape(2);
  arrow.rotation = 90;
  arrow.lineColour = -2;
  const Picture turned = drawSticker(arrow);
  EXPECT_EQ(turned.at(200, 150 + 95), bgrOf(StickerColours[0]));
  EXPECT_EQ(turned.at(200 + 95, 150), kGround);

  // Half the height per mille halves the drawn height.
  StickerSpec flat = shape(4, 200);
  // 200 * 500 / 1000 gives 100 rows, and the tolerance below leaves room for the outline, which is
  // still drawn here.
  flat.heightPerMille = 500;
  const Picture f = drawSticker(flat);
  int rows = 0;
  for (int y = 0; y < 300; ++y) rows += !(f.at(200, y) == kGround);
  EXPECT_NEAR(rows, 101, 2);

  // Starts as true so that the false expected below must have come from the renderer.
  bool drew = true;
  StickerSpec faint = shape(0);
  faint.opacity = 1;  // 0.001 is not above 0.001
  EXPECT_EQ(drawSticker(faint, &drew).px, Picture(400, 300, kGround).px);
  EXPECT_FALSE(drew);
  StickerSpec nearly = shape(0), whole = shape(0);
  nearly.opacity = 999;  // drawn at full strength without the final mix
  EXPECT_EQ(drawSticker(nearly).px, drawSticker(whole).px);
  StickerSpec half = shape(4);
  half.lineColour = -2;
  // Gain 0.5 becomes a weight of 128 out of 256 for sticker and ground alike. Green, for example,
  // is (200 * 128 + 214 * 128) >> 8 = 207, with the fraction cut off rather than rounded.
  const Picture h = drawSticker(half, nullptr, nullptr, 400, 300, 0.5);
  EXPECT_EQ(h.at(200, 150), (Bgra{(200 * 128 + 0 * 128) >> 8, (200 * 128 + 214 * 128) >> 8, (200 * 128 + 255 * 128) >> 8, 255}));

  StickerSpec outside = shape(3, 100);
  outside.x = -0.5;
  EXPECT_EQ(drawSticker(outside, &drew).px, Picture(400, 300, kGround).px);
  EXPECT_FALSE(drew);
  outside.x = 0.0;  // half outside: clipped, still drawn
  RenderState state;
  state.recordPreviewBoxes = true;
  const Picture clipped = drawSticker(outside, &drew, &state);
  EXPECT_TRUE(drew);
  EXPECT_EQ(clipped.at(10, 150), bgrOf(StickerColours[0]));
  ASSERT_EQ(state.previewBoxes.size(), 1u);
  EXPECT_EQ(state.previewBoxes[0].kind, 1);
  EXPECT_EQ(state.previewBoxes[0].uid, 42);
  // The box keeps the full extent of the sticker, 50 pixels either side of column 0, although the
  // drawing itself is clipped at the picture's edge.
  EXPECT_EQ(state.previewBoxes[0].left, -50);
  EXPECT_EQ(state.previewBoxes[0].right, 50);
}

// A picture source of the test's own: index 0 white, 1 black, 2 a picture whose right half is
// red, each 16 x 8 and opaque except a transparent first column.
bool ownPictures(int32_t index, StickerImageView& out) {
  // Built on the first call and kept until the program ends, because the view handed out holds
  // only a pointer into these bytes.
  static const std::array<std::vector<uint8_t>, 3> pictures = [] {
    std::array<std::vector<uint8_t>, 3> all;
    for (int k = 0; k < 3; ++k) {
      all[k].resize(16 * 8 * 4);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
          uint8_t* p = all[k].data() + (y * 16 + x) * 4;
          const uint8_t v = k == 0 ? 255 : 0;
          p[0] = p[1] = p[2] = v;
          if (k == 2 && x >= 8) p[2] = 255;
          p[3] = x == 0 ? 0 : 255;
        }
    }
    return all;
  }();
  // Refusing an index is how a missing picture is simulated; the miss count test relies on it with
  // index -1.
  if (index < 0 || index > 2) return false;
  out.width = 16;
  out.height = 8;
  out.pixels = pictures[static_cast<size_t>(index)].data();
  return true;
}

// At size 160 each of the 16 source columns is 10 pixels wide, so on the default picture the
// sticker covers columns 120 to 279 and a column can be worked out as (x - 120) / 10.
StickerSpec picture(int index) {
  StickerSpec s;
  s.elementId = u"test";
  s.elementIndex = index;
  s.size = 160;
  s.uid = 7;
  return s;
}

// Installs the test's own source around each test and removes it again, so that tests which run
// later do not draw from it.
class PictureStickers : public ::testing::Test {
 protected:
  void SetUp() override { setStickerImageSource(&ownPictures); }
  void TearDown() override { setStickerImageSource(nullptr); }
};

TEST_F(PictureStickers, TintTakesTheColourScaledByLuminance) {
  StickerSpec white = picture(0);
  EXPECT_EQ(drawSticker(white).at(200, 150), (Bgra{255, 255, 255, 255}));
  // White has full luminance, so the tint's colour comes out unchanged and can be compared
  // exactly.
  white.tint = 2;
  EXPECT_EQ(drawSticker(white).at(200, 150), bgrOf(StickerColours[2]));
  // With tint -1 the fill colour does the tinting instead of a palette entry.
  white.tint = -1;
  white.fillColour = 0x336699;
  EXPECT_EQ(drawSticker(white).at(200, 150), (Bgra{0x33, 0x66, 0x99, 255}));
  StickerSpec black = picture(1);
  // Black has no luminance to scale the tint by, so it stays black.
  black.tint = 4;
  EXPECT_EQ(drawSticker(black).at(200, 150), (Bgra{0, 0, 0, 255}));
}

TEST_F(PictureStickers, AspectRotationAndDiagnostics) {
  RenderState state;
  state.recordPreviewBoxes = true;
  // Seeded with the hash's start value, so that any difference after drawing shows the sticker was
  // mixed into it.
  state.elementInk = kFnvOffsetBasis;
  bool drew = false;
  const Picture p = drawSticker(picture(2), &drew, &state);
  EXPECT_TRUE(drew);
  int rows = 0;
  for (int y = 0; y < 300; ++y) rows += !(p.at(200, y) == kGround);
  EXPECT_EQ(rows, 80) << "a 16 x 8 picture drawn 160 wide is 80 high";
  // Column 250 falls in source column 13, in the red half, and column 135 below in source column
  // 1, which is black and opaque.
  EXPECT_EQ(p.at(250, 150), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(p.at(135, 150), (Bgra{0, 0, 0, 255}));
  EXPECT_EQ(p.at(125, 150), kGround) << "the transparent first column (source column 0 covers 120..129)";
  ASSERT_EQ(state.previewBoxes.size(), 1u);
  EXPECT_EQ(state.previewBoxes[0].left, 120);
  EXPECT_EQ(state.previewBoxes[0].right, 280);
  EXPECT_NE(state.elementInk, kFnvOffsetBasis);

  // A positive angle turns a picture sticker counter-clockwise: its red right half goes up.
  StickerSpec turned = picture(2);
  // The sense is opposite to that of shapes: the arrow's tip goes down at the same angle.
  turned.rotation = 90;
  const Picture t = drawSticker(turned);
  EXPECT_EQ(t.at(200, 150 - 50), (Bgra{0, 0, 255, 255}));
  EXPECT_EQ(t.at(200, 150 + 50), (Bgra{0, 0, 0, 255}));

  StickerSpec squashed = picture(0);
  // The picture's own ratio comes first, 160 * 8 / 16 = 80, and half of that is 40. No outline is
  // added, so the count is exact.
  squashed.heightPerMille = 500;
  rows = 0;
  const Picture s = drawSticker(squashed);
  for (int y = 0; y < 300; ++y) rows += !(s.at(200, y) == kGround);
  EXPECT_EQ(rows, 40);

  // The counter outlives a single test, so only its increase is checked. The same index is asked
  // for twice to show that each failed draw counts, not just the first for an index.
  const int64_t misses = elementMissCount.load();
  EXPECT_FALSE(renderSticker(nullptr, Picture(10, 10).data(), 10, 10, picture(-1), 1.0, 1.0));
  EXPECT_FALSE(renderSticker(nullptr, Picture(10, 10).data(), 10, 10, picture(-1), 1.0, 1.0));
  EXPECT_EQ(elementMissCount.load(), misses + 2);
}

// In a picture of another height a sticker's stored size and its outline are drawn at the
// picture's scale, shapes and pictures alike.
TEST_F(PictureStickers, SizeAndOutlineFollowThePictureScale) {
  auto inkedColumns = [](const Picture& p, int row) {
    int n = 0;
    for (int x = 0; x < p.w; ++x) n += !(p.at(x, row) == kGround);
    return n;
  };
  // Looks at the left half only, so that one edge of the outline is measured and not both.
  auto blackLeftOfCentre = [](const Picture& p, int row) {
    int n = 0;
    for (int x = 0; x < p.w / 2; ++x) n += p.at(x, row) == (Bgra{0, 0, 0, 255});
    return n;
  };
  const Picture base = drawSticker(shape(4, 160));
  const Picture twice = drawSticker(shape(4, 160), nullptr, nullptr, 800, 600, 1.0, 2.0);
  EXPECT_EQ(blackLeftOfCentre(base, 150), 3);
  EXPECT_EQ(blackLeftOfCentre(twice, 300), 6) << "the 3-pixel pen of size 160, twice as wide";
  EXPECT_NEAR(inkedColumns(twice, 300), 2 * inkedColumns(base, 150), 1);
  // At half scale the sticker is 80 wide and a source column 5, which leaves 75 inked columns once
  // the transparent one is taken off.
  const Picture half = drawSticker(picture(0), nullptr, nullptr, 200, 150, 1.0, 0.5);
  EXPECT_EQ(inkedColumns(drawSticker(picture(0)), 150), 150) << "160 wide, the transparent first tenth left out";
  EXPECT_EQ(inkedColumns(half, 75), 75);
}

TEST_F(PictureStickers, WorkerThreadDrawsTheSameAsTheUserInterfaceThread) {
  // Rotation, partial opacity and tint or changed height are combined so that both threads go
  // through more than a plain copy.
  StickerSpec a = picture(2), b = shape(6);
  a.rotation = 33, a.opacity = 700, a.tint = 5;
  b.rotation = -20, b.opacity = 600, b.heightPerMille = 1400;
  for (const StickerSpec* s : {&a, &b}) {
    const Picture here = drawSticker(*s);
    Picture there;
    std::thread worker([&] { there = drawSticker(*s); });
    // The worker writes to a local of this loop by reference, so it has to finish before the
    // comparison reads it.
    worker.join();
    EXPECT_EQ(here.px, there.px);
  }
}

#ifdef KD_ELEMENTS_DIR
// Kept outside the test because the source is a plain function and has no other way to reach the
// loaded pictures.
std::vector<QImage>& shippedPictures() {
  static std::vector<QImage> pictures;
  return pictures;
}

bool shippedSource(int32_t index, StickerImageView& out) {
  auto& all = shippedPictures();
  if (index < 0 || index >= static_cast<int32_t>(all.size()) || all[static_cast<size_t>(index)].isNull()) return false;
  const QImage& img = all[static_cast<size_t>(index)];
  out.width = img.width();
  out.height = img.height();
  // The pointer goes straight into the stored image without a copy. Rows of a 32-bit QImage have
  // no padding, so they follow each other at width * 4 bytes, as in the test's own pictures.
  out.pixels = img.constBits();
  return true;
}

TEST(ShippedStickerPictures, EveryPictureDrawsAndTints) {
  auto& all = shippedPictures();
  for (int i = 0; i < kStickerPictureCount; ++i) {
    const QString path = QString::fromUtf8(KD_ELEMENTS_DIR) + "/" + QString::fromUtf8(kStickerPictureNames[i]) + ".png";
    QImage img(path);
    ASSERT_FALSE(img.isNull()) << path.toStdString();
    all.push_back(img.convertToFormat(QImage::Format_ARGB32));  // straight alpha, B G R A in memory
  }
  // Installed only after the list is complete, so a picture that fails to load ends the test with
  // no source set. The checks from here on do not end the test early, so the reset at the end is
  // reached.
  setStickerImageSource(&shippedSource);
  for (int i = 0; i < kStickerPictureCount; ++i) {
    StickerSpec s = picture(i);
    s.size = 200;
    bool drew = false;
    const Picture plain = drawSticker(s, &drew, nullptr, 320, 240);
    EXPECT_TRUE(drew) << kStickerPictureNames[i];
    s.tint = 1;
    const Picture tinted = drawSticker(s, &drew, nullptr, 320, 240);
    EXPECT_TRUE(drew);
    // A tint replaces each colour by the tint's colour scaled by luminance: never more red than
    // the tint has relative to its blue, so red dominates wherever the picture was fully opaque.
    int redder = 0;
    for (int y = 0; y < 240; ++y)
      for (int x = 0; x < 320; ++x) {
        const Bgra c = tinted.at(x, y);
        redder += c.r >= c.b;
      }
    EXPECT_GT(redder, 320 * 240 / 2) << kStickerPictureNames[i];
  }
  setStickerImageSource(nullptr);
}
#endif

}  // namespace
