// The timeline painter's rules: ruler steps and labels, text lanes, badges, the scroll clamp, short
// items, trim handles inside and outside items, handle areas cut at the header column, the
// add-track button at four tracks, narrow clips without thumbnails, the playhead left of view and
// the names overlay items show.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <mutex>
#include <string>
#include <vector>

#include "editor/page_frame.h"
#include "editor/timeline_painter.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "media/filmstrip_worker.h"
#include "platform/process_values.h"
#include "project/lengths.h"
#include "state/editor_state.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

using editorfx::pixelColour;
constexpr int64_t kS = kTicksPerSecond;

TEST(TimelineRules, RulerStepsAndLabels) {
  const struct {
    double pxPerSec;
    int step;
  } steps[] = {{50, 2}, {5, 15}, {70, 1}, {70.0 / 600 - 0.001, 900}, {0.02, 3600}, {70.0 / 86400, 86400},
               {1e-9, 604800}};
  for (const auto& c : steps) EXPECT_EQ(rulerTickStep(c.pxPerSec, 70), c.step) << c.pxPerSec;
  EXPECT_EQ(rulerLabel(3599), u"59:59");
  EXPECT_EQ(rulerLabel(3600), u"1:00:00");
  EXPECT_EQ(rulerLabel(65), u"1:05");
  EXPECT_EQ(rulerLabel(kLargestSwitchTime / kS), u"596:31:23");  // hours are not wrapped into days
}

// From the closest to the widest zoom a user can reach (0.02 to 600 design pixels per second), at
// any DPI, labels lie at least their 70 design pixels apart: a film of many hours or days fitted to
// the view shows readable labels, not a grey band.
TEST(TimelineRules, RulerLabelsNeverRunTogether) {
  for (const int dpi : {96, 120, 144, 192, 288}) {
    const int spacing = mulDiv(70, dpi, 96);
    for (double zoom = 0.02; zoom <= 600; zoom *= 1.25) {
      const double p = mulDiv(1000, dpi, 96) * zoom / 1000.0;
      EXPECT_GE(rulerTickStep(p, spacing) * p, spacing) << dpi << " DPI, zoom " << zoom;
    }
  }
}

TEST(TimelineRules, Badges) {
  const struct {
    double speed;
    const char16_t* text;
  } speeds[] = {{0.5, u"0.5×"}, {1.96, u"2×"}, {2.0, u"2×"}, {1.25, u"1.3×"}, {0.1, u"0.1×"}};
  for (const auto& c : speeds) EXPECT_EQ(speedBadgeText(c.speed), c.text) << c.speed;
  EXPECT_EQ(volumeBadgeText(0.004), u"🔇");
  EXPECT_EQ(volumeBadgeText(0.5), u"50%");
}

TEST(TimelineRules, TextLanesAreFilledGreedily) {
  std::vector<TextItem> texts(7);
  for (TextItem& t : texts) {
    t.start = 0;
    t.end = 2 * kS;
  }
  std::vector<int32_t> lanes;
  EXPECT_EQ(assignTextLanes(texts, 10 * kS, lanes), 7);
  texts.resize(3);
  texts[1].start = 2 * kS;  // starts where the first ends: the same lane
  texts[1].end = 4 * kS;
  texts[2].start = kS;
  texts[2].end = kOpenEnd;  // open: runs to the timeline's end
  EXPECT_EQ(assignTextLanes(texts, 10 * kS, lanes), 2);
  EXPECT_EQ(lanes, (std::vector<int32_t>{0, 0, 1}));
}

class TimelinePaint : public ::testing::Test {
 protected:
  void SetUp() override { testApplication(); }

  // Paints the page at 1360 x 820 and returns it.
  QImage paint() { return editorfx::paintPage(st, 1360, 820); }

  EditorState st;
  editorfx::UiScale scale{st, 96};
};

TEST_F(TimelinePaint, ScrollBeyondTheEndIsUndone) {
  Clip clip;
  clip.srcOut = 10 * kS;
  st.clips = {clip};
  st.timelineZoom = 40;  // 1210 visible pixels show about 30 s
  st.timelineScroll = 8;
  paint();
  EXPECT_EQ(st.timelineScroll, 0.0);
  EXPECT_EQ(st.timelineX0, 150);
  st.timelineZoom = 200;  // 6 s visible: the end may reach the middle, 7 s
  st.timelineScroll = 50;
  paint();
  EXPECT_NEAR(st.timelineScroll, 10 - 1210.0 / 200 * 0.5, 1e-9);
}

// A film of the largest time scrolled to its end at the closest zoom: x runs past 2^31 pixels.
// The ruler's marks lie a second apart and the far item's bar starts where its time lies between
// them, at 96 and 192 DPI (at 192 the time 0's x alone would not fit 32 bits).
TEST(TimelinePaintFar, FarBarsAreDrawnWhereTheRulerSays) {
  testApplication();
  for (const int dpi : {96, 192}) {
    SCOPED_TRACE(dpi);
    EditorState st;
    editorfx::UiScale scale{st, dpi};
    Clip clip;
    clip.srcOut = kS;
    st.clips = {clip};
    OverlayItem far;
    far.kind = kItemSticker;
    far.start = kLargestSwitchTime - kS / 2;
    far.length = kS / 2;
    OverlayTrack track;
    track.items = {far};
    st.tracks = {track};
    st.timelineZoom = 600;
    st.timelineScroll = 1e9;  // held to the end by the paint
    const int width = dpi == 96 ? 1360 : 2600;
    const QImage page = editorfx::paintPage(st, width, 820);
    const double p = mulDiv(1000, dpi, 96) * 0.6;
    const int left = mulDiv(150, dpi, 96);

    std::vector<int> ticks;
    for (int x = left + 1; x < width; ++x)
      if (pixelColour(page, x, st.timelineRect.top + mulDiv(4, dpi, 96)) == uiPalette[kColorLine]) ticks.push_back(x);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NEAR(ticks[1] - ticks[0], p, 1.0);

    ASSERT_EQ(st.overlayItemRects.size(), 1u);
    const int y = editorfx::centreOf(st.overlayItemRects[0].rect).y;
    int start = -1, end = -1;
    for (int x = left + 1; x < width; ++x)
      if (pixelColour(page, x, y) == uiPalette[kColorOverlayItem]) {
        if (start < 0) start = x;
        end = x + 1;
      }
    ASSERT_GE(start, 0) << "the far bar is not drawn";
    // The first mark is the film's last whole second; the bar starts 0.1474 s after it.
    const double afterMark = static_cast<double>(far.start % kS) / kS;
    EXPECT_NEAR(start - ticks[0], afterMark * p, 1.0);
    EXPECT_NEAR(end - start, 0.5 * p, 1.0);
    EXPECT_EQ(timelineTimeAt(st, ticks[0] + 1) / kS, far.start / kS);
  }
}

TEST_F(TimelinePaint, SevenOverlappingTextsShowSixLanes) {
  for (int i = 0; i < 7; ++i) {
    TextItem t;
    t.start = 0;
    t.end = 3 * kS;
    st.texts.push_back(t);
  }
  paint();
  ASSERT_EQ(st.textBarRects.size(), 7u);
  EXPECT_EQ(st.textBarBottom - st.textBarTop, 6 * 24 + 5 * 3);
  EXPECT_EQ(st.textBarRects[6].top, st.textBarRects[5].top);  // the seventh lane is drawn on the sixth
}

TEST_F(TimelinePaint, ShortTextItemsAndTheirHandles) {
  // An open-ended text on an empty main track counts as 30 ms long: at least 10 wide, dotted.
  TextItem open;
  open.start = 2 * kS;
  st.texts = {open};
  st.selectedText = 0;
  paint();
  const Rect r = st.textBarRects[0];
  EXPECT_EQ(r.right - r.left, 10);
  EXPECT_EQ(st.shortItemCount, 1);
  EXPECT_EQ(st.captionStartHandleRect.right, r.left);  // narrower than 24: handles outside
  EXPECT_EQ(st.captionEndHandleRect.left, r.right);
  EXPECT_EQ(st.handleCaption, 0);

  TextItem wide;
  wide.start = 0;
  wide.end = kS / 3 + 1;  // 30 pixels at 90 pixels per second
  st.texts = {wide};
  paint();
  const Rect w = st.textBarRects[0];
  ASSERT_EQ(w.right - w.left, 30);
  EXPECT_EQ(st.captionStartHandleRect.left, w.left);  // handles inside
  EXPECT_EQ(st.captionEndHandleRect.right, w.right);
}

TEST_F(TimelinePaint, OverlayHandleAreasStopAtTheHeaderColumn) {
  Clip main;
  main.srcOut = 60 * kS;
  st.clips = {main};
  OverlayTrack track;
  OverlayItem item;
  item.kind = kItemSticker;
  item.start = 5 * kS;
  item.length = 10 * kS;
  track.items = {item};
  st.tracks = {track};
  st.selectedTrack = 0;
  st.selectedItem = 0;
  st.timelineScroll = 5.05;  // the item starts a little left of the time area
  paint();
  ASSERT_EQ(st.overlayItemRects.size(), 1u);
  EXPECT_LT(st.overlayItemRects[0].rect.left, 150);
  EXPECT_EQ(st.itemStartHandleRect.left, 150);
  EXPECT_GT(st.itemStartHandleRect.right, 150);
  st.timelineScroll = 6;  // now the start handle lies wholly behind the header
  paint();
  EXPECT_TRUE(rectIsEmpty(st.itemStartHandleRect));
  EXPECT_FALSE(rectIsEmpty(st.itemEndHandleRect));
  st.tracks[0].locked = true;  // a locked track's item has no handles
  paint();
  EXPECT_TRUE(rectIsEmpty(st.itemEndHandleRect));
  EXPECT_EQ(st.handleTrack, -1);
}

TEST_F(TimelinePaint, AddTrackButtonTurnsMutedAtFourTracks) {
  st.tracks.resize(3);
  QImage page = paint();
  // Sampled above the label, inside the button's rounded box.
  const Point c3 = editorfx::centreOf(st.addTrackRect);
  EXPECT_EQ(pixelColour(page, c3.x, st.addTrackRect.top + 1), uiPalette[kColorControl]);
  st.tracks.resize(4);
  page = paint();
  const Point c4 = editorfx::centreOf(st.addTrackRect);
  EXPECT_EQ(pixelColour(page, c4.x, st.addTrackRect.top + 1), uiPalette[kColorPanel]);
  // The last track is the top row.
  ASSERT_EQ(st.trackDeleteRects.size(), 4u);
  EXPECT_EQ(st.trackDeleteRects[0].track, 3);
  EXPECT_LT(st.trackLockRects[0].rect.top, st.trackLockRects[1].rect.top);
}

TEST_F(TimelinePaint, NarrowClipsAskForNoThumbnailsAndBadgesNeedRoom) {
  st.media.resize(1);
  st.media[0].probe.ok = true;
  st.media[0].probe.duration = 100 * kS;
  st.media[0].displayName = u"a.mp4";
  st.filmstrip = std::make_shared<filmstrip::State>();
  Clip clip;
  clip.srcOut = 2 * kS;
  clip.speed = 0.5;  // 4 s long: 16 pixels at 4 pixels per second
  st.clips = {clip};
  st.timelineZoom = 4;
  paint();
  EXPECT_EQ(st.clipRects[0].right - st.clipRects[0].left, 16);
  {
    std::lock_guard<std::mutex> lock(st.filmstrip->lock);
    EXPECT_TRUE(st.filmstrip->queue.empty());
  }
  st.timelineZoom = 25.5 / 2;  // 51 pixels: the speed badge shows
  QImage page = paint();
  const Rect r = st.clipRects[0];
  ASSERT_EQ(r.right - r.left, 51);
  EXPECT_EQ(pixelColour(page, r.right - 40, r.top + 25 + 7), uiPalette[kColorAccent]);
  {
    std::lock_guard<std::mutex> lock(st.filmstrip->lock);
    EXPECT_FALSE(st.filmstrip->queue.empty());  // wide enough for a tile: its thumbnail is asked for
    for (const auto& q : st.filmstrip->queue) EXPECT_EQ(q.key.time % kS, 0);  // whole seconds only
  }
}

TEST_F(TimelinePaint, PlayheadLeftOfTheViewStaysAtTheHeaderSeparator) {
  Clip clip;
  clip.srcOut = 100 * kS;
  st.clips = {clip};
  st.timelineScroll = 50;
  st.playhead = 10 * kS;
  const QImage page = paint();
  EXPECT_EQ(pixelColour(page, 150, st.timelineRect.bottom - 3), uiPalette[kColorAccent]);
  EXPECT_EQ(pixelColour(page, 152, st.timelineRect.top + 1), uiPalette[kColorAccent]);  // its head
  // Nothing of it on the header column, which playback does not repaint.
  for (int x = 144; x < 150; ++x)
    for (int y : {st.timelineRect.top + 1, st.timelineRect.bottom - 3})
      EXPECT_NE(pixelColour(page, x, y), uiPalette[kColorAccent]) << x << "," << y;
}

TEST_F(TimelinePaint, OverlayItemsAreNamedByTheirOwnNameOrTheirMedia) {
  MediaRecord lecture;
  lecture.displayName = u"lecture.mp4";
  // A sticker's clip keeps media index 0: with a medium there, the sticker must still not take its name.
  const struct {
    int32_t kind;
    int32_t asset;
    bool withMedia;
    int32_t shape;
    std::u16string elementId;
    int32_t elementIndex;
    std::u16string label;
  } cases[] = {
      {kItemSticker, 0, true, 2, u"", -1, tr(u"➜ 화살표")},
      {kItemSticker, 0, false, 11, u"", -1, tr(u"● 동그라미")},  // the shape row wraps as the inspector's does
      {kItemSticker, 0, true, 0, u"ribbon-banner-teal", 75, u"ribbon-banner-teal"},
      {kItemVideo, 0, true, 0, u"", -1, u"lecture.mp4"},
      {kItemVideo, 0, false, 0, u"", -1, tr(u"영상")},
      {kItemVideo, 5, true, 0, u"", -1, tr(u"영상")},
  };
  for (const auto& c : cases) {
    OverlayItem item;
    item.kind = c.kind;
    item.start = 0;
    item.length = 10 * kS;
    item.clip.asset = c.asset;
    item.clip.srcOut = 10 * kS;
    item.sticker.shape = c.shape;
    item.sticker.elementId = c.elementId;
    item.sticker.elementIndex = c.elementIndex;
    OverlayTrack track;
    track.items = {item};
    st.tracks = {track};
    st.media.clear();
    if (c.withMedia) st.media.push_back(lecture);
    QImage image(1360, 820, QImage::Format_RGB32);
    QPainter dc(&image);
    dc.setClipRect(QRect(0, 0, 1360, 820));  // the audit records texts drawn under a clip, as the window's are
    textAudit = TextAudit{};
    dumpMode = true;
    paintEditor(st, dc, Rect{0, 0, 1360, 820});
    dumpMode = false;
    ASSERT_EQ(st.overlayItemRects.size(), 1u);
    const Rect drawn = st.overlayItemRects[0].rect;
    std::vector<std::u16string> inside;
    for (const DrawnTextRect& t : textAudit.drawnTextRects)
      if (t.visible.left >= drawn.left && t.visible.right <= drawn.right && t.visible.top >= drawn.top &&
          t.visible.bottom <= drawn.bottom)
        inside.push_back(t.text);
    EXPECT_EQ(inside, std::vector<std::u16string>{c.label})
        << "kind " << c.kind << " asset " << c.asset << " media " << c.withMedia << " shape " << c.shape;
  }
}

}  // namespace
