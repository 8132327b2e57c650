// The editor's drawing widgets: the labels and geometry they compute, the hit rectangles they store
// and what they draw where a rule decides it (number fields, chips, glyphs, scrolled views).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <string>

#include "i18n/i18n.h"
#include "state/editor_state.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"
#include "platform/utf.h"
#include "platform/process_values.h"

namespace {

using editorfx::pixelColour;

class Widgets : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    image = QImage(400, 300, QImage::Format_RGB32);
    image.fill(Qt::black);
    painter.begin(&image);
  }
  void TearDown() override { painter.end(); }
  QImage image;
  QPainter painter;
};

TEST(WidgetLabels, SecondsLabels) {
  // Whole seconds alone, else one tenth, truncated; nothing but the prefix and 0 up to 0.
  const std::u16string p = u"길이 ";
  EXPECT_EQ(formatSecondsLabel(p, 0), p + u"0");
  EXPECT_EQ(formatSecondsLabel(p, -5), p + u"0");
  EXPECT_EQ(formatSecondsLabel(p, 20'000'000), trFormat(u"%s%d초", p.c_str(), 2));
  EXPECT_EQ(formatSecondsLabel(p, 12'500'000), trFormat(u"%s%d.%d초", p.c_str(), 1, 2));
  EXPECT_EQ(formatSecondsLabel(p, 500'000), trFormat(u"%s%d.%d초", p.c_str(), 0, 0));
  // Lengths in milliseconds take the same translated pattern, always with their tenth.
  EXPECT_EQ(formatTenthsOfSeconds(1590), formatSecondsLabel(u"", 15'900'000));
  EXPECT_EQ(formatTenthsOfSeconds(2000), trFormat(u"%s%d.%d초", u"", 2, 0));
  EXPECT_EQ(permilleOf(200, 333), 67);
}

TEST(WidgetGeometry, LineClippedToARectangle) {
  const Rect box{0, 0, 100, 100};
  Point a{-1, -1}, b{-1, -1};
  // A horizontal segment through the middle, longer than the box, is cut at both edges.
  ASSERT_TRUE(clipLineToRect(50, 50, 1, 0, 200, box, 0, a, b));
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(b.x, 100);
  EXPECT_EQ(a.y, 50);
  // Moved 60 down along the normal (0, 1) it misses; the points stay as they were.
  a = b = Point{7, 7};
  EXPECT_FALSE(clipLineToRect(50, 50, 1, 0, 200, box, 60, a, b));
  EXPECT_EQ(a.x, 7);
  // A single point (L = 0) is accepted inside and on the edges, refused outside.
  EXPECT_TRUE(clipLineToRect(100, 100, 1, 0, 0, box, 0, a, b));
  EXPECT_TRUE(clipLineToRect(30, 40, 1, 0, 0, box, 0, a, b));
  EXPECT_FALSE(clipLineToRect(101, 40, 1, 0, 0, box, 0, a, b));
}

TEST(WidgetGeometry, BoundingBoxGrowsByTheHandleNeighbourhood) {
  BoundingBox box{50, 50, 50, 50};
  clampPointToRect(Rect{0, 0, 100, 100}, box, 95, 5);  // cut to the area
  EXPECT_EQ(box.maxX, 100);
  EXPECT_EQ(box.minY, 0);
  BoundingBox small{50, 50, 50, 50};
  clampPointToRect(Rect{0, 0, 60, 60}, small, 95, 5);  // an area 60 wide is not cut to
  EXPECT_EQ(small.maxX, 104);
  EXPECT_EQ(small.minY, -4);
}

TEST_F(Widgets, ScrolledViewStartsAtTheTopForNewContent) {
  ListScroll scroll;
  scroll.scroll = 120;
  scroll.contentHeight = 1000;
  const Rect view{0, 50, 200, 250};
  EXPECT_EQ(clipPainterToRect(scroll, painter, view, view, 0), 50 - 120);
  painter.restore();
  EXPECT_EQ(clipPainterToRect(scroll, painter, view, view, 3), 50);  // another key, same size
  painter.restore();
  EXPECT_EQ(scroll.viewHeight, 200);
  std::vector<Rect> rects{Rect{10, 0, 50, 60}, Rect{10, 260, 50, 300}};
  clipRectsTo(view, rects);
  EXPECT_EQ(rects[0], (Rect{10, 50, 50, 60}));
  EXPECT_TRUE(rectIsEmpty(rects[1]));
}

TEST_F(Widgets, NumberFieldButtonsMeetInTheMiddle) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  drawClipParamField(painter, st, 1, 300, 100, u"1.00");
  ASSERT_EQ(st.paramFieldRects.size(), 4u);
  EXPECT_EQ(st.paramStepUpRects[1].bottom, st.paramStepDownRects[1].top);
  EXPECT_EQ(st.paramStepUpRects[1].bottom, 112);
  EXPECT_EQ(st.paramFieldRects[1], (Rect{300 - 74, 100, 300 - 22, 124}));
  // While the field is typed into it is drawn on the panel colour with an accent frame.
  st.numberEditMode = 1;
  st.numberEditField = 1;
  st.numberEditText = u"2";
  drawClipParamField(painter, st, 1, 300, 100, u"1.00");
  EXPECT_EQ(pixelColour(image, 300 - 74, 110), uiPalette[kColorAccent]);
  // An index above 3 draws and stores nothing.
  st.paramFieldRects.clear();
  drawClipParamField(painter, st, 4, 300, 100, u"x");
  EXPECT_TRUE(st.paramFieldRects.empty());
}

TEST_F(Widgets, ChipsAreAtLeastThirtyWide) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  int x = 10;
  measureTextRow(painter, st, x, 10, u"", 7, false);
  ASSERT_EQ(st.stickerCommandRects.size(), 1u);
  EXPECT_EQ(st.stickerCommandRects[0].rect.right - st.stickerCommandRects[0].rect.left, 30);
  EXPECT_EQ(st.stickerCommandRects[0].command, 7);
  EXPECT_EQ(x, 44);
  int y = 40;
  drawLabeledRow(painter, st, 0, y, 0, u"크기", u"220", u"−", u"+", 11, 12);
  EXPECT_EQ(y, 72);
  ASSERT_EQ(st.stickerCommandRects.size(), 3u);
  EXPECT_EQ(st.stickerCommandRects[2].command, 12);
}

TEST_F(Widgets, OptionRowFillsPastTheTrackAboveAHundred) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  drawOptionRow(painter, st, 0, 60, 300, 20, u"번짐", 150, 0, u"150%");
  ASSERT_EQ(st.maskSliderRects.size(), 2u);
  const Rect& slider = st.maskSliderRects[0];
  EXPECT_EQ(slider, (Rect{64, 20, 254, 44}));
  // The filled part runs from the track's left by 150 % of its width: past its right end.
  EXPECT_EQ(pixelColour(image, 64 + 190 + 3, 32), uiPalette[kColorAccent]);
}

TEST_F(Widgets, GlyphsBeyondTheTableAreStackedBars) {
  const Rect box{100, 100, 140, 140};  // f = 40: h = 14, t = 8, l = 4
  drawIconGlyph(painter, box, -3, rgb(255, 0, 0));
  EXPECT_EQ(pixelColour(image, 120, 120), 0u);                 // the gap between the two bars
  EXPECT_EQ(pixelColour(image, 120, 110), rgb(255, 0, 0));    // upper bar
  EXPECT_EQ(pixelColour(image, 120, 130), rgb(255, 0, 0));    // lower bar
  image.fill(Qt::black);
  drawIconGlyph(painter, box, 0, rgb(0, 255, 0));              // align left: guide at cx - h
  EXPECT_EQ(pixelColour(image, 106, 108), rgb(0, 255, 0));
}

// A detail row's label too wide for its column even in the smaller fonts wraps onto more lines
// (inside a long word too) and the row grows with it; a label that fits keeps its one line.
TEST_F(Widgets, DetailLabelsTooWideForTheirColumnWrapAndTheRowGrows) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  textAudit = TextAudit{};
  dumpMode = true;
  int y = 10;
  drawInspectorSection(painter, st, 0, 320, y, 0, u"Size", u"1920 × 1080");
  const int oneLine = y - 10;
  drawInspectorSection(painter, st, 0, 320, y, 0, u"Bildwiederholfrequenz der gespeicherten Bilder", u"25.00fps");
  const int grown = y - 10 - oneLine;
  dumpMode = false;
  EXPECT_EQ(oneLine, 22);
  EXPECT_GT(grown, oneLine);
  EXPECT_EQ(st.assetDetails.rowCount, 2);
  for (const std::u16string& note : textAudit.overflowNotes) ADD_FAILURE() << "spills out: " << wideToUtf8(note);
  for (const std::u16string& note : textAudit.clipNotes) ADD_FAILURE() << "clipped: " << wideToUtf8(note);
}

TEST(WidgetRows, TallEnoughRows) {
  EditorState st;
  st.adjustSliderRects = {Rect{0, 0, 10, 16}, Rect{0, 0, 10, 15}, Rect{5, 0, 5, 30}};
  EXPECT_TRUE(rowIsTallEnough(2, st, 0));
  EXPECT_FALSE(rowIsTallEnough(2, st, 1));
  EXPECT_FALSE(rowIsTallEnough(2, st, 2));
  EXPECT_FALSE(rowIsTallEnough(2, st, 3));
  EXPECT_FALSE(rowIsTallEnough(0, st, 0));
}

}  // namespace
