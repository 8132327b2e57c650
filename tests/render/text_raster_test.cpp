#include "render/text_raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "tests/render/pictures.h"

namespace {

const Bgra kGround{200, 200, 200, 255};

struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;  // inclusive
  double centreX() const { return (left + right) / 2.0; }
  double centreY() const { return (top + bottom) / 2.0; }
};

// Pixels that differ from the background, optionally inside a band of rows.
Ink inkOf(const Picture& p, Bgra ground = kGround, int fromRow = 0, int toRow = -1) {
  Ink ink;
  if (toRow < 0) toRow = p.h;
  for (int y = fromRow; y < toRow; ++y)
    for (int x = 0; x < p.w; ++x) {
      const Bgra c = p.at(x, y);
      if (c.b == ground.b && c.g == ground.g && c.r == ground.r) continue;
      ink.left = std::min(ink.left, x), ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
      ++ink.count;
    }
  return ink;
}

TextItem makeText(std::u16string s, int size, int colour = 1) {
  TextItem t;
  t.text = std::move(s);
  t.size = size;
  t.colour = colour;
  t.x = 0.5;
  t.y = 0.5;
  return t;
}

Picture draw(const TextItem& t, RenderState* state = nullptr, double gain = 1.0, const ItemAnimation* anim = nullptr,
             int w = 640, int h = 360, Bgra ground = kGround, double pixelScale = 1.0) {
  Picture p(w, h, ground);
  renderTextItem(state, p.data(), w, h, t, gain, anim, pixelScale);
  return p;
}

int countColour(const Picture& p, uint32_t colorref) {
  int n = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const Bgra c = p.at(x, y);
      n += c.r == colourRed(colorref) && c.g == colourGreen(colorref) && c.b == colourBlue(colorref);
    }
  return n;
}

TEST(TextRaster, GlyphInteriorsHaveTheExactColour) {
  for (int colour = 0; colour < 10; ++colour) {
    const Picture p = draw(makeText(u"가나다", 80, colour));
    EXPECT_GT(countColour(p, TextColours[colour]), 300) << "colour " << colour;
  }
  EXPECT_EQ(draw(makeText(u"가나다", 80, 12)).px, draw(makeText(u"가나다", 80, 2)).px) << "colours wrap modulo 10";
  EXPECT_EQ(draw(makeText(u"가나다", 80, -8)).px, draw(makeText(u"가나다", 80, 2)).px);
}

TEST(TextRaster, OutlineWidths) {
  // The automatic outline is 1 pixel below size 40 and 2 from 40 on.
  for (auto [size, automatic] : {std::pair{39, 1}, std::pair{40, 2}}) {
    TextItem a = makeText(u"I가", size), b = a;
    a.outlineWidth = -1;
    b.outlineWidth = automatic;
    EXPECT_EQ(draw(a).px, draw(b).px) << "size " << size;
  }
  // Each outline pixel of width adds one pixel of black ink on every side of the glyphs.
  TextItem bare = makeText(u"I", 80);
  bare.outlineWidth = 0;
  const Picture plain = draw(bare);
  const Ink none = inkOf(plain);
  for (int y = 0; y < plain.h; ++y)
    for (int x = 0; x < plain.w; ++x) {
      const Bgra c = plain.at(x, y);
      ASSERT_FALSE(c.r < 100 && c.g < 100 && c.b < 100) << "outline 0 draws no black copies";
    }
  for (int o : {1, 2, 4, 6}) {
    TextItem t = bare;
    t.outlineWidth = o;
    const Ink ink = inkOf(draw(t));
    EXPECT_EQ(ink.left, none.left - o) << "outline " << o;
    EXPECT_EQ(ink.right, none.right + o) << "outline " << o;
    EXPECT_EQ(ink.top, none.top - o) << "outline " << o;
  }
}

// In a picture of another height every stored pixel size of a text (its size, outline, bubble and
// tail) is drawn at the picture's scale, so the text covers the share of the picture it covers in
// the editor's picture.
TEST(TextRaster, StoredPixelSizesFollowThePictureScale) {
  TextItem outlined = makeText(u"Kd가", 80);
  outlined.outlineWidth = 6;
  TextItem bubble = makeText(u"가나", 60);
  bubble.bubbleShape = 1;
  bubble.bubbleTail = 2;
  TextItem cloud = makeText(u"가나다", 50, 3);
  cloud.bubbleShape = 3;
  cloud.rotation = 30;
  const struct {
    const char* name;
    TextItem text;
  } cases[] = {{"outlined", outlined}, {"bubble with a tail", bubble}, {"turned cloud", cloud}};
  for (const auto& c : cases) {
    const Ink base = inkOf(draw(c.text));
    for (const double k : {0.5, 2.0}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(k));
      const Ink ink = inkOf(draw(c.text, nullptr, 1.0, nullptr, static_cast<int>(640 * k), static_cast<int>(360 * k),
                                 kGround, k));
      const double width = (base.right - base.left + 1) * k, height = (base.bottom - base.top + 1) * k;
      EXPECT_NEAR(ink.right - ink.left + 1, width, std::max(0.05 * width, 1.0));
      EXPECT_NEAR(ink.bottom - ink.top + 1, height, std::max(0.05 * height, 1.0));
    }
  }
  // A thin outline stays a pixel wide on a picture a fifth as high.
  TextItem thin = makeText(u"I", 80);
  thin.outlineWidth = 1;
  const Picture small = draw(thin, nullptr, 1.0, nullptr, 128, 72, kGround, 0.2);
  int black = 0;
  for (int y = 0; y < small.h; ++y)
    for (int x = 0; x < small.w; ++x) black += small.at(x, y).r < 60;
  EXPECT_GT(black, 0);
}

TEST(TextRaster, TextIsCentredOnItsPosition) {
  RenderState state;
  state.recordPreviewBoxes = true;
  TextItem t = makeText(u"가나다라", 60);
  t.x = 0.25;
  t.y = 0.7;
  const Picture p = draw(t, &state);
  ASSERT_EQ(state.previewBoxes.size(), 1u);
  const PreviewBox& box = state.previewBoxes[0];
  EXPECT_EQ(box.kind, 0);
  EXPECT_NEAR((box.left + box.right) / 2.0, 160, 1);
  EXPECT_NEAR((box.top + box.bottom) / 2.0, 252, 1);
  EXPECT_EQ(state.lastTextDraw.height, 60) << "the size is the cell height";
  EXPECT_EQ(state.lastTextDraw.lines, 1);
  const Ink ink = inkOf(p);
  EXPECT_NEAR(ink.centreX(), 160, 1.5);
  EXPECT_NEAR(ink.centreY(), 252, 60 * 0.1);

  // Two lines: the block is centred the same way and each line is centred across it.
  RenderState two;
  const Picture block = draw(makeText(u"가\n가나다라", 60), &two);
  EXPECT_EQ(two.lastTextDraw.height, 120);
  EXPECT_EQ(two.lastTextDraw.lines, 2);
  const Ink first = inkOf(block, kGround, 0, 180);
  const Ink second = inkOf(block, kGround, 180, 360);
  EXPECT_NEAR(first.centreX(), 320, 1.5);
  EXPECT_NEAR(second.centreX(), 320, 1.5);
  EXPECT_LT(first.right - first.left, second.right - second.left);
  EXPECT_LT(first.top, 180);
  EXPECT_GT(second.bottom, 180);
}

// The ink of an upright drawing turned by 90 degrees about (cx, cy), clockwise or not.
std::vector<uint8_t> turnedInk(const Picture& p, int cx, int cy, bool clockwise) {
  std::vector<uint8_t> out(static_cast<size_t>(p.w) * p.h, 0);
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      if (p.at(x, y) == kGround) continue;
      const int nx = clockwise ? cx - (y - cy) : cx + (y - cy);
      const int ny = clockwise ? cy + (x - cx) : cy - (x - cx);
      if (nx >= 0 && ny >= 0 && nx < p.w && ny < p.h) out[static_cast<size_t>(ny) * p.w + nx] = 1;
    }
  return out;
}

double overlap(const std::vector<uint8_t>& a, const Picture& p) {
  int both = 0, either = 0;
  for (int y = 0; y < p.h; ++y)
    for (int x = 0; x < p.w; ++x) {
      const bool inkB = !(p.at(x, y) == kGround);
      const bool inkA = a[static_cast<size_t>(y) * p.w + x] != 0;
      both += inkA && inkB;
      either += inkA || inkB;
    }
  return either == 0 ? 0 : static_cast<double>(both) / either;
}

TEST(TextRaster, RotationTurnsClockwise) {
  TextItem upright = makeText(u"가나다라", 40);
  upright.rotation = 0;
  const Picture flat = draw(upright, nullptr, 1.0, nullptr, 400, 400);
  TextItem turned = upright;
  turned.rotation = 90;
  const Picture p = draw(turned, nullptr, 1.0, nullptr, 400, 400);
  const Ink ink = inkOf(p);
  EXPECT_GT(ink.bottom - ink.top, 2 * (ink.right - ink.left)) << "reads from top to bottom";
  const double cw = overlap(turnedInk(flat, 200, 200, true), p);
  const double ccw = overlap(turnedInk(flat, 200, 200, false), p);
  EXPECT_GT(cw, 0.75);
  EXPECT_LT(ccw, cw - 0.2);
}

TEST(TextRaster, GainFadesAndEmptyOrInvisibleTextsDrawNothing) {
  const Bgra ground{90, 30, 160, 100};
  RenderState state;
  state.recordPreviewBoxes = true;
  const Picture untouched(640, 360, ground);
  EXPECT_EQ(draw(makeText(u"가나다", 60), &state, 0.0, nullptr, 640, 360, ground).px, untouched.px);
  EXPECT_EQ(draw(makeText(u"", 60), &state, 1.0, nullptr, 640, 360, ground).px, untouched.px);
  EXPECT_TRUE(state.previewBoxes.empty());
  EXPECT_EQ(state.lastTextDraw.lines, 0);

  const Picture full = draw(makeText(u"가나다", 60, 3), nullptr, 1.0, nullptr, 640, 360, ground);
  const Picture half = draw(makeText(u"가나다", 60, 3), nullptr, 0.5, nullptr, 640, 360, ground);
  int inside = 0;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) {
      const Bgra f = full.at(x, y), h = half.at(x, y);
      EXPECT_EQ(h.a, 255);
      if (f.b == ground.b && f.g == ground.g && f.r == ground.r) {
        ASSERT_EQ(h, (Bgra{ground.b, ground.g, ground.r, 255})) << "untouched pixels keep their colour";
      } else if (f.r == 255 && f.g == 64 && f.b == 64) {
        ASSERT_EQ(h, (Bgra{(90 * 128 + 64 * 128) >> 8, (30 * 128 + 64 * 128) >> 8, (160 * 128 + 255 * 128) >> 8, 255}));
        ++inside;
      }
    }
  EXPECT_GT(inside, 100);

  // Opacity alone does not select the transformed path and does not fade the text.
  ItemAnimation faint;
  faint.opacity = 0.5;
  EXPECT_EQ(draw(makeText(u"가나다", 60), nullptr, 1.0, &faint).px, draw(makeText(u"가나다", 60)).px);
}

TEST(TextRaster, BubbleAnimationAndTheLayerLimit) {
  // A bubble always takes the transformed path and draws a dark box behind a white text.
  TextItem bubble = makeText(u"가나다", 40, 0);
  bubble.bubbleShape = 2;
  bubble.bubbleTail = 0;
  const Picture boxed = draw(bubble);
  EXPECT_GT(countColour(boxed, 0x2C2420), 2000);
  const Ink box = inkOf(boxed);
  const Ink plain = inkOf(draw(makeText(u"가나다", 40, 0)));
  EXPECT_LT(box.left, plain.left - 10);

  // An animation moves the text by fractions of the frame and scales it about its centre.
  RenderState moved;
  moved.recordPreviewBoxes = true;
  ItemAnimation slide;
  slide.offsetX = 0.25;
  slide.scale = 0.5;
  const Picture p = draw(makeText(u"가나다", 60), &moved, 1.0, &slide);
  const Ink ink = inkOf(p);
  EXPECT_NEAR(ink.centreX(), 320 + 160, 2);
  EXPECT_LT(ink.right - ink.left, (inkOf(draw(makeText(u"가나다", 60))).right - inkOf(draw(makeText(u"가나다", 60))).left) * 0.6);
  ASSERT_EQ(moved.previewBoxes.size(), 1u);
  EXPECT_NEAR((moved.previewBoxes[0].left + moved.previewBoxes[0].right) / 2.0, 480, 1);

  // A rotated text whose layer would reach 8192 pixels is not drawn at all.
  TextItem wide = makeText(std::u16string(70, u'가'), 200);
  wide.rotation = 1;
  RenderState measured;
  EXPECT_EQ(draw(wide, &measured).px, Picture(640, 360, kGround).px);
  EXPECT_GE(measured.lastTextDraw.width, 8192);
  wide.text.resize(40);  // well inside the limit: drawn
  EXPECT_NE(draw(wide).px, Picture(640, 360, kGround).px);
}

TEST(TextRaster, LongAndFarOffTextsDrawWhatIsVisible) {
  // Far wider than any drawing surface: the visible middle of an upright text is still drawn.
  const Picture long_ = draw(makeText(std::u16string(400, u'가'), 100));
  EXPECT_GT(countColour(long_, TextColours[1]), 5000);
  RenderState state;
  state.recordPreviewBoxes = true;
  TextItem far = makeText(u"가나다", 60);
  far.x = 1e12;
  far.y = -1e12;
  EXPECT_EQ(draw(far, &state, 0.5).px, Picture(640, 360, kGround).px);
  ASSERT_EQ(state.previewBoxes.size(), 1u);
  far.rotation = 30;
  EXPECT_EQ(draw(far).px, Picture(640, 360, kGround).px);
}

// A text of any length is cut to what fits: at most 16,384 units in all and 16,384 pixels each
// way. The start that is kept draws as the same text would on its own.
TEST(TextRaster, AnyLengthIsCutToWhatFits) {
  const std::u16string lineText = u"자막 한 줄 Caption line, a caption line";
  std::u16string manyLines;
  for (int i = 0; i < 3000; ++i) manyLines += lineText + u"\n";
  RenderState tall;
  const Picture lines = draw(makeText(manyLines, 12), &tall);
  EXPECT_LT(tall.lastTextDraw.lines, 3000);
  const int units = static_cast<int>(lineText.size());
  EXPECT_LE(tall.lastTextDraw.lines * units, 16384 + units);  // the last line kept may be cut
  EXPECT_LE(tall.lastTextDraw.height, 16384);
  EXPECT_GT(inkOf(lines).count, 0);

  RenderState wide;
  const std::u16string oneLine(60000, u'가');
  const Picture line = draw(makeText(oneLine, 40), &wide);
  EXPECT_EQ(wide.lastTextDraw.lines, 1);
  EXPECT_LE(wide.lastTextDraw.width, 16384);
  EXPECT_GT(wide.lastTextDraw.width, 16384 - 200);
  // What was kept is drawn as that start of the text would be drawn by itself.
  RenderState kept;
  draw(makeText(oneLine.substr(0, 400), 40), &kept);
  const int estimate = 400 * wide.lastTextDraw.width / kept.lastTextDraw.width;
  bool compared = false;
  for (int n = estimate - 2; n <= estimate + 2 && !compared; ++n) {
    const TextItem start = makeText(oneLine.substr(0, static_cast<size_t>(n)), 40);
    const Picture drawn = draw(start, &kept);
    if (kept.lastTextDraw.width != wide.lastTextDraw.width) continue;
    EXPECT_EQ(line.px, drawn.px);
    compared = true;
  }
  EXPECT_TRUE(compared);
}

TEST(TextRaster, WorkerThreadDrawsTheSameAsTheUserInterfaceThread) {
  TextItem a = makeText(u"자막 Caption", 48, 5);
  TextItem b = a;
  b.rotation = 17;
  b.bubbleShape = 3;
  b.bubbleTail = 2;
  ItemAnimation anim;
  anim.scale = 1.3;
  for (const TextItem* t : {&a, &b}) {
    const Picture here = draw(*t, nullptr, 0.8, &anim);
    Picture there;
    std::thread worker([&] { there = draw(*t, nullptr, 0.8, &anim); });
    worker.join();
    EXPECT_EQ(here.px, there.px);
  }
  EXPECT_EQ(textRenderNesting(), 0);
}

// A text drawn again after any of its settings changed looks as it does when drawn first (on a
// fresh thread, which has nothing kept); more texts than are kept at once take turns.
TEST(TextRaster, AChangedTextIsNeverDrawnFromWhatWasKept) {
  const TextItem base = makeText(u"자막 Caption", 48, 5);
  struct Change {
    const char* name;
    void (*apply)(TextItem&);
  };
  const Change changes[] = {
      {"words", [](TextItem& t) { t.text = u"자막 Captiom"; }},
      {"size", [](TextItem& t) { t.size = 50; }},
      {"colour", [](TextItem& t) { t.colour = 2; }},
      {"outline", [](TextItem& t) { t.outlineWidth = 4; }},
      {"moved", [](TextItem& t) { t.x = 0.3; }},
      {"cut by the edge", [](TextItem& t) { t.x = 0.02; }},
      {"bubble", [](TextItem& t) { t.bubbleShape = 1; }},
      {"bubble tail", [](TextItem& t) { t.bubbleShape = 1, t.bubbleTail = 3; }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    TextItem changed = base;
    c.apply(changed);
    Picture fresh;
    std::thread worker([&] { fresh = draw(changed); });
    worker.join();
    draw(base);
    EXPECT_EQ(draw(changed).px, fresh.px);
  }
  std::vector<Picture> first;
  for (int i = 0; i < 6; ++i) first.push_back(draw(makeText(u"자막 " + std::u16string(1, u'0' + i), 40)));
  for (int i = 5; i >= 0; --i) EXPECT_EQ(draw(makeText(u"자막 " + std::u16string(1, u'0' + i), 40)).px, first[i].px);
}

}  // namespace
