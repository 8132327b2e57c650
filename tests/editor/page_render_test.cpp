// The editor page painted offscreen as the window paints it, at 1360 x 820 (96 dpi) and at 144 dpi,
// for a project with imported media, a dissolve, a speed and a volume badge, texts in lanes and
// overlay rows: the stored rectangles describe what was drawn, thumbnails and waveforms come from
// the real workers, and the pictures are written as PNG files beside the build for a person to see.
#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "editor/media_import.h"
#include "editor/page_frame.h"
#include "editor/page_layout.h"
#include "i18n/i18n.h"
#include "project/lengths.h"
#include "platform/process_values.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;
using editorfx::centreOf;
using editorfx::pixelColour;

namespace {

class PageRender : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    installSubsystemWiring();
  }
};

// A project as a person would build it: three clips (the first two joined by a 1 s dissolve, the
// second faster and quieter), a picture, sound on an overlay track, captions and an overlay track
// with a sticker and a title.
void buildProject(EditorState& st) {
  addMediaFile(st, editorfx::videoWithSound(), true);
  addMediaFile(st, editorfx::secondVideo(), true);
  addMediaFile(st, editorfx::stillPicture(), true);
  addMediaFile(st, editorfx::soundFile(), false);
  ASSERT_EQ(st.media.size(), 4u);
  ASSERT_EQ(st.clips.size(), 3u);
  st.clips[0].transitionType = 3;
  st.clips[0].transitionLength = kTicksPerSecond;
  st.clips[1].speed = 1.5;
  st.clips[1].volume = 0.5;
  st.playhead = 2 * kTicksPerSecond;
  addMediaToTimeline(st, 3);  // the sound goes to a new track at the playhead
  ASSERT_EQ(st.tracks.size(), 1u);

  OverlayTrack titles;
  titles.name = u"제목";
  OverlayItem sticker;
  sticker.kind = kItemSticker;
  sticker.start = 1 * kTicksPerSecond;
  sticker.length = 4 * kTicksPerSecond;
  OverlayItem title;
  title.kind = kItemText;
  title.start = 7 * kTicksPerSecond;
  title.length = 5 * kTicksPerSecond;
  title.text.text = u"여름 여행";
  titles.items = {sticker, title};
  st.tracks.push_back(titles);

  const char16_t* captions[] = {u"안녕하세요", u"바다에 왔어요", u"노을이 예뻐요"};
  const int64_t starts[] = {0, 2, 9};
  for (int i = 0; i < 3; ++i) {
    TextItem t;
    t.text = captions[i];
    t.start = starts[i] * kTicksPerSecond;
    t.end = t.start + 5 * kTicksPerSecond;
    st.texts.push_back(t);
  }
  st.selectedClip = 0;
  st.selectedText = 1;
  st.showWaveforms = 1;
  st.dumpMode = 1;
  st.playhead = 3 * kTicksPerSecond;
}

// Paints until the workers have nothing more to give, then once more.
QImage settledPage(EditorState& st, int width, int height) {
  editorfx::paintPage(st, width, height);
  editorfx::waitForWorkers(st);
  editorfx::paintPage(st, width, height);
  editorfx::waitForWorkers(st);
  return editorfx::paintPage(st, width, height);
}

fs::path renderFolder() {
  const fs::path folder = fs::path(KD_BUILD_DIR) / "editor-renders";
  fs::create_directories(folder);
  return folder;
}

void expectPageDrawn(EditorState& st, const QImage& page, int dpi) {
  SCOPED_TRACE(dpi);
  // Top bar, tab strip and the seven tabs with their tooltips.
  EXPECT_EQ(pixelColour(page, st.exportButtonRect.left + 4, centreOf(st.exportButtonRect).y), uiPalette[kColorAccent]);
  ASSERT_EQ(st.libraryTabRects.size(), 7u);
  EXPECT_EQ(st.libraryTabRects[1].right - st.libraryTabRects[1].left, dpiScale(58));
  EXPECT_EQ(st.tipRects.size(), 7u);
  EXPECT_FALSE(rectIsEmpty(st.rcTitle));

  // The import bin: four items, the video posters drawn into their cells.
  ASSERT_EQ(st.binItemRects.size(), 4u);
  ASSERT_EQ(st.binAddRects.size(), 4u);
  for (const Rect& r : st.binItemRects) EXPECT_FALSE(rectIsEmpty(r));
  const Point poster = centreOf(Rect{st.binItemRects[1].left, st.binItemRects[1].top, st.binItemRects[1].right,
                                     st.binAddRects[1].top});
  EXPECT_NE(pixelColour(page, poster.x, poster.y), uiPalette[kColorBackground]);
  EXPECT_NE(pixelColour(page, poster.x, poster.y), uiPalette[kColorControl]);

  // Timeline: three clips with thumbnails, the dissolve's mark between the first two, a waveform,
  // captions in two lanes, two overlay rows, the playhead.
  ASSERT_EQ(st.clipRects.size(), 3u);
  const Rect& first = st.clipRects[0];
  const int thumbX = first.left + dpiScale(2) + dpiScale(56) / 2;
  const unsigned thumb = pixelColour(page, thumbX, st.filmBottom - 3);  // below the name strip
  EXPECT_NE(thumb, uiPalette[kColorControl]) << "thumbnail not drawn";
  EXPECT_NE(thumb, uiPalette[kColorClipItem]);
  EXPECT_GT(st.waveInkCount, 20);
  EXPECT_GT(st.waveBandTop, 0);
  const int64_t overlapEnd = clipDuration(st.clips[0]);
  const int diamondX = st.timelineX0 + static_cast<int>((overlapEnd - kTicksPerSecond / 2) / 1e7 * st.timelinePxPerSec);
  EXPECT_EQ(pixelColour(page, diamondX, (st.clipRowBand.top + st.clipRowBand.bottom) / 2), uiPalette[kColorAccent]);
  ASSERT_EQ(st.textBarRects.size(), 3u);
  EXPECT_NE(st.textBarRects[0].top, st.textBarRects[1].top);  // overlapping captions take two lanes
  EXPECT_EQ(st.textBarRects[0].top, st.textBarRects[2].top);  // the third fits the first lane again
  EXPECT_EQ(st.trackLockRects.size(), 2u);
  EXPECT_EQ(st.overlayItemRects.size(), 3u);
  const int playheadX = st.timelineX0 + static_cast<int>(3 * st.timelinePxPerSec);
  EXPECT_EQ(pixelColour(page, playheadX, st.timelineRect.bottom - 2), uiPalette[kColorAccent]);
}

// The texts a paint draws, with where they show (the audit records only under a clip, as the
// window paints).
std::vector<DrawnTextRect> drawnTexts(EditorState& st, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter dc(&image);
  dc.setClipRect(QRect(0, 0, width, height));
  textAudit = TextAudit{};
  dumpMode = true;
  paintEditor(st, dc, Rect{0, 0, width, height});
  dumpMode = false;
  return textAudit.drawnTextRects;
}

bool inside(const Rect& inner, const Rect& outer) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
}

// A sound file's card has no picture to show, like a video whose first frame is not there yet; a
// sound item's name on the timeline is in the text colour, as every item's.
void expectSoundLabels(EditorState& st, const QImage& page, int width, int height) {
  const std::vector<DrawnTextRect> texts = drawnTexts(st, width, height);
  const Rect& card = st.binItemRects.at(3);
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const DrawnTextRect& t) {
    return t.text == tr(u"(첫 프레임)") && inside(t.visible, card);
  }));
  const Rect* sound = nullptr;
  for (const OverlayItemRect& r : st.overlayItemRects)
    if (st.tracks[static_cast<size_t>(r.track)].items[static_cast<size_t>(r.item)].kind == kItemSound) sound = &r.rect;
  ASSERT_NE(sound, nullptr);
  int textInk = 0, white = 0;
  for (int y = sound->top; y < sound->bottom; ++y)
    for (int x = sound->left; x < sound->right; ++x) {
      const unsigned c = pixelColour(page, x, y);
      white += c == 0xFFFFFFu;
      textInk += c == uiPalette[kColorText];
    }
  EXPECT_EQ(white, 0);
  EXPECT_GT(textInk, 0);
}

TEST_F(PageRender, EditorPageAtTwoDensities) {
  EditorState st;
  editorfx::startWorkers(st);
  buildProject(st);
  const struct {
    int dpi, width, height;
    const char* name;
  } renders[] = {{96, 1360, 820, "editor-page-1360x820-96dpi.png"}, {144, 2040, 1230, "editor-page-144dpi.png"}};
  for (const auto& r : renders) {
    editorfx::UiScale scale(st, r.dpi);
    st.timelineZoom = 60;
    const QImage page = settledPage(st, r.width, r.height);
    expectPageDrawn(st, page, r.dpi);
    expectSoundLabels(st, page, r.width, r.height);
    EXPECT_TRUE(page.save(QString::fromStdString((renderFolder() / r.name).string())));
  }
}

TEST_F(PageRender, EmptyProjectShowsTheDropHints) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  const QImage page = editorfx::paintPage(st, 1360, 820);
  EXPECT_TRUE(st.binItemRects.empty());
  EXPECT_FALSE(rectIsEmpty(st.importButtonRect));
  EXPECT_TRUE(st.clipRects.empty());
  // The automatic timeline height of an empty project: 250.
  const EditorLayout L = layoutEditorPage(st, Rect{0, 0, 1360, 820});
  EXPECT_EQ(L.timelineBottom - L.timelineTop, 250);
  EXPECT_TRUE(page.save(QString::fromStdString((renderFolder() / "editor-page-empty.png").string())));
}

}  // namespace

namespace {

TEST_F(PageRender, ALongTabTitleWidensItsOwnTabAndPushesTheNextAlong) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  st.libraryTabLabels[2] = u"A much longer tab title";
  editorfx::paintPage(st, 1360, 820);
  ASSERT_EQ(st.libraryTabRects.size(), 7u);
  EXPECT_EQ(st.libraryTabRects[1].right - st.libraryTabRects[1].left, 58);
  EXPECT_GT(st.libraryTabRects[2].right - st.libraryTabRects[2].left, 120);
  for (std::size_t i = 1; i < st.libraryTabRects.size(); ++i)
    EXPECT_EQ(st.libraryTabRects[i].left, st.libraryTabRects[i - 1].right) << i;
}

}  // namespace
