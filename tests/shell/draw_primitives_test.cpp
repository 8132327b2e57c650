#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "editor/busy_notes.h"
#include "i18n/i18n.h"
#include "platform/process_values.h"
#include "platform/ticks.h"
#include "state/editor_state.h"
#include "tests/shell/qt_test_app.h"
#include "ui/draw_primitives.h"
#include "ui/palette.h"
#include "ui/toolbar_icons.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"

namespace {

bool anyPixelDiffers(const QImage& image, const QRect& area, QRgb background) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixel(x, y) != background) return true;
  return false;
}

class Canvas : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    currentUiDpi = 96;
    image = QImage(900, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    painter.begin(&image);
  }
  void TearDown() override {
    if (painter.isActive()) painter.end();
  }
  QImage image;
  QPainter painter;
};

TEST(BusyStatus, PercentIsCappedAndElapsedTimeHasTwoDigitSeconds) {
  // The interface language of the test is not Korean, so the texts come translated; the numbers
  // are what the line must carry.
  const std::u16string known = busyStatusLine(150, u"stage", 61500);
  EXPECT_NE(known.find(u"100%"), std::u16string::npos);
  EXPECT_EQ(known.find(u"150"), std::u16string::npos);
  EXPECT_NE(known.find(u"01"), std::u16string::npos);
  EXPECT_NE(known.find(u"stage"), std::u16string::npos);
  const std::u16string unknown = busyStatusLine(-1, u"stage", 61500);
  EXPECT_EQ(unknown.find(u'%'), std::u16string::npos);
  EXPECT_NE(unknown.find(u"1"), std::u16string::npos);
  EXPECT_EQ(formatWide(u"%u %02u", 61500u / 60000u, (61500u / 1000u) % 60u), u"1 01");
}

TEST(BusyStatus, UnknownProgressBlockBouncesBetweenTheTrackEnds) {
  const int track = 380;  // travel 304 pixels, one pixel per 12 ms
  EXPECT_EQ(busyBlockOffset(track, 0), 0);
  EXPECT_EQ(busyBlockOffset(track, 12 * 100), 100);
  EXPECT_EQ(busyBlockOffset(track, 12 * 304), 304);
  EXPECT_EQ(busyBlockOffset(track, 12 * 305), 303);  // turned back at the right end
  EXPECT_EQ(busyBlockOffset(track, 12 * 608), 0);     // and again at the left end
  EXPECT_EQ(busyBlockOffset(0, 5000), 0);
}

TEST_F(Canvas, BusyOverlayPaintsItsPanelAndStoresTheCancelButton) {
  EditorState state;
  createUiFonts(state);
  paintProgressOverlay(&state, painter, Rect{0, 0, 900, 600});  // not shown: nothing
  EXPECT_EQ(state.busyPaintCount, 0);
  EXPECT_FALSE(anyPixelDiffers(image, QRect(0, 0, 900, 600), qRgb(255, 255, 255)));

  state.busyShown = 1;
  state.busyTitle = u"Export";
  state.busyStatus = u"Frames";
  state.busyPercent = 40;
  state.busyShownTick = tickCount();
  paintProgressOverlay(&state, painter, Rect{0, 0, 900, 600});
  painter.end();
  EXPECT_EQ(state.busyPaintCount, 1);
  // Panel 420 x 184 centred at (240, 208); cancel button 104 x 34 at 20 from its right and bottom.
  const Rect expected{240 + 420 - 20 - 104, 208 + 184 - 20 - 34, 240 + 420 - 20, 208 + 184 - 20};
  EXPECT_EQ(state.busyCancelRect, expected);
  EXPECT_EQ(image.pixel(240 + 210, 208 + 10), qRgb(255, 255, 255));  // the panel is colour 1 (white)
  EXPECT_NE(image.pixel(5, 5), qRgb(255, 255, 255));                 // the page around it is dimmed
  // The cancel button is hit where it was painted.
  EXPECT_TRUE(rectContains(state.busyCancelRect, Point{expected.left + 5, expected.top + 5}));
  endBusyOverlay(&state);
  EXPECT_FALSE(state.busyShown);
  EXPECT_EQ(state.busyPercent, -1);
  EXPECT_TRUE(rectIsEmpty(state.busyCancelRect));
  destroyUiFonts(state);
}

TEST_F(Canvas, BusyNoteOnlyWhileTheOverlayIsUp) {
  EditorState state;
  setBusyNote(&state, u"note");
  EXPECT_TRUE(state.busyNote.empty());
  state.busyShown = 1;
  setBusyNote(&state, u"note");
  EXPECT_EQ(state.busyNote, u"note");
  setBusyNote(nullptr, u"x");
}

TEST_F(Canvas, SmallShapes) {
  drawVectorIcon(painter, Rect{10, 10, 16, 16}, 3, rgb(0, 0, 0));  // half of 6 is below 4: nothing
  EXPECT_FALSE(anyPixelDiffers(image, QRect(0, 0, 40, 40), qRgb(255, 255, 255)));
  for (int kind = 0; kind <= 6; ++kind) {
    const Rect r{100 + kind * 40, 10, 132 + kind * 40, 42};
    drawVectorIcon(painter, r, kind, rgb(0, 0, 0));
    EXPECT_TRUE(anyPixelDiffers(image, QRect(r.left, r.top, 32, 32), qRgb(255, 255, 255))) << kind;
  }

  // A slider at 0 has no filled part and its knob centred on x.
  const Rect hit = drawSlider(painter, 100, 100, 200, 0.0, true);
  EXPECT_EQ(hit, (Rect{100, 100, 300, 124}));
  EXPECT_EQ(image.pixel(155, 112), toQColor(uiPalette[2]).rgb());  // track between two ticks, not filled
  EXPECT_EQ(image.pixel(100, 112), toQColor(uiPalette[5]).rgb());  // the knob's centre
  const Rect narrow = drawSlider(painter, 100, 200, 10, 2.0, false);  // at least 40 wide; fraction clamped
  EXPECT_EQ(narrow.right - narrow.left, 40);
}

TEST_F(Canvas, ScrollbarOnlyForContentTallerThanTheView) {
  ListScroll pane;
  pane.viewRect = Rect{0, 100, 300, 400};
  pane.viewHeight = 300;
  pane.scroll = 50;
  painter.save();
  drawScrollbar(pane, painter, 350);  // content 50 + 350 - 100 = 300 fits the view
  EXPECT_EQ(pane.scroll, 0);
  EXPECT_TRUE(rectIsEmpty(pane.thumbRect));
  EXPECT_TRUE(rectIsEmpty(pane.trackRect));

  pane.scroll = 2000;
  painter.save();
  drawScrollbar(pane, painter, 200);  // content 2100 in a view of 300: scroll clamped to 1800
  EXPECT_EQ(pane.contentHeight, 2100);
  EXPECT_EQ(pane.scroll, 1800);
  EXPECT_EQ(pane.trackRect, (Rect{288, 104, 292, 396}));
  EXPECT_EQ(pane.thumbRect.bottom, pane.trackRect.bottom);  // scrolled to the end
  EXPECT_GE(pane.thumbRect.bottom - pane.thumbRect.top, 24);
}

TEST_F(Canvas, ToolbarIconsAreCompiledInAsAlphaMasks) {
  for (int i = 0; i < kToolbarIconCount; ++i) {
    IconMask mask;
    ASSERT_TRUE(loadPngResource(toolbarIconName(i), mask)) << toolbarIconName(i);
    EXPECT_EQ(mask.width, 128);
    EXPECT_EQ(mask.height, 128);
    int covered = 0;
    for (std::uint8_t a : mask.alpha) covered += a > 128;
    EXPECT_GT(covered, 300) << toolbarIconName(i);       // something is drawn
    EXPECT_LT(covered, 128 * 128 / 2) << toolbarIconName(i);  // and it is a glyph, not a block
  }
  IconMask missing;
  EXPECT_FALSE(loadPngResource("KDICON_NONE", missing));
  EXPECT_FALSE(missing.loaded);
}

TEST_F(Canvas, IconDrawingTintsCachesAndRefusesBadRequests) {
  EXPECT_FALSE(drawBitmapIcon(painter, Rect{0, 0, 24, 24}, 17, rgb(0, 0, 0)));
  EXPECT_FALSE(drawBitmapIcon(painter, Rect{0, 0, 24, 24}, -1, rgb(0, 0, 0)));
  EXPECT_FALSE(drawBitmapIcon(painter, Rect{10, 10, 10, 30}, 0, rgb(0, 0, 0)));
  const std::int64_t before = iconRenderCount();
  EXPECT_TRUE(drawBitmapIcon(painter, Rect{0, 0, 24, 24}, kIconCut, rgb(255, 0, 0)));
  EXPECT_TRUE(drawBitmapIcon(painter, Rect{0, 0, 32, 32}, kIconCut, rgb(255, 0, 0)));
  EXPECT_TRUE(drawBitmapIcon(painter, Rect{40, 0, 72, 32}, kIconCut, rgb(255, 0, 0)));  // same size and colour: cached
  EXPECT_EQ(iconRenderCount() - before, 2);
  EXPECT_TRUE(drawBitmapIcon(painter, Rect{40, 0, 72, 32}, kIconCut, rgb(0, 0, 255)));  // another colour renders
  EXPECT_EQ(iconRenderCount() - before, 3);
  painter.end();
  EXPECT_TRUE(anyPixelDiffers(image, QRect(40, 0, 32, 32), qRgb(255, 255, 255)));
}

TEST(IconRendering, HalfCoverageGivesHalfAlphaAndPremultipliedColour) {
  IconMask mask;
  mask.width = mask.height = 2;
  mask.alpha = {128, 128, 128, 128};
  mask.loaded = true;
  const QImage red = mask.render(1, 1, rgb(255, 0, 0));
  ASSERT_FALSE(red.isNull());
  const QRgb p = reinterpret_cast<const QRgb*>(red.constScanLine(0))[0];
  EXPECT_EQ(qAlpha(p), 128);
  EXPECT_EQ(qRed(p), 128);
  EXPECT_EQ(qGreen(p), 0);
  // Box filter: a 4 x 4 mask with one opaque quarter shrinks to 2 x 2 with one opaque pixel.
  IconMask quarter;
  quarter.width = quarter.height = 4;
  quarter.alpha.assign(16, 0);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) quarter.alpha[y * 4 + x] = 255;
  quarter.loaded = true;
  const QImage small = quarter.render(2, 2, rgb(255, 255, 255));
  EXPECT_EQ(qAlpha(small.pixel(0, 0)), 255);
  EXPECT_EQ(qAlpha(small.pixel(1, 0)), 0);
  EXPECT_TRUE(IconMask{}.render(4, 4, 0).isNull());
  EXPECT_TRUE(quarter.render(0, 4, 0).isNull());
}

}  // namespace
