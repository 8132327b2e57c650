// Clicks on the rectangles the last paint stored, sent through the program's main window as the
// window system delivers them: a filter tile changes the clip's filter, a decoration card gives the
// new sticker its picture, a right click on the preview offers the picked object's layers, an
// adjustment slider drag is one undo step, and (under a real X server)
// the sticker eyedropper takes the colour of the pixel the screen shows.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QScreen>

#include <memory>
#include <mutex>
#include <vector>

#include "editor/object_services.h"
#include "editor/overlay_items.h"
#include "media/filmstrip_worker.h"
#include "media/picture_files.h"
#include "platform/dialogs.h"
#include "platform/qt_text.h"
#include "platform/window_host.h"
#include "platform/window_messages.h"
#include "project/records.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/page_seams.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/main_window_fixture.h"
#include "tests/shell/qt_test_app.h"
#include "ui/palette.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"

using editorfx::centreOf;

namespace {

const bool kAutomation = [] {
  ::setenv("KD_CUT_EDITORTEST", "1", 1);
  return true;
}();

class PanelClicks : public editorfx::MainWindowTest {
 protected:
  void SetUp() override {
    openWith({editorfx::tenSecondVideo()});
    if (HasFatalFailure()) return;
    st->selectedClip = 0;
    st->playhead = 2 * kTicksPerSecond;
    paint();
  }
  void click(Point p) {
    MainWindowTest::click(p);
    paint();
  }
};

TEST_F(PanelClicks, AFilterTileSetsTheSelectedClipsFilter) {
  st->libraryTab = 5;
  paint();
  ASSERT_EQ(st->presetRects.size(), 6u);
  for (const int tile : {3, 0, 5}) {
    click(centreOf(st->presetRects[static_cast<size_t>(tile)]));
    EXPECT_EQ(st->clips[0].filter, tile);
  }
  // The tile acts on the release, like every button of the page: a press alone changes nothing.
  send(wm::kLButtonDown, centreOf(st->presetRects[2]), kMkLButton);
  EXPECT_EQ(st->clips[0].filter, 5);
  send(wm::kLButtonUp, centreOf(st->presetRects[2]));
  EXPECT_EQ(st->clips[0].filter, 2);
  // Without a selected clip the tile acts on the clip under the playhead.
  st->selectedClip = -1;
  paint();
  click(centreOf(st->presetRects[1]));
  EXPECT_EQ(st->clips[0].filter, 1);
}

// The tiles show the selected clip even when the playhead lies on another clip, whose frame the
// preview shows: the selected clip's frame nearest the playhead is decoded for them in the
// background, and "preparing" shows only until it arrives.
TEST_F(PanelClicks, TheFilterTilesFillForASelectedClipAwayFromThePlayhead) {
  shellSeams().addMediaFile(*st, editorfx::secondVideo(), true);
  ASSERT_EQ(st->clips.size(), 2u);
  ASSERT_NE(st->clips[1].asset, st->clips[0].asset);
  shellSeams().startWorkers(*st);
  st->dumpMode = 1;  // the paint notes what the tiles show
  st->selectedClip = 1;
  st->playhead = 2 * kTicksPerSecond;  // inside clip 0, before clip 1
  st->assetPreview = -1;
  shellSeams().refreshPreview(*st, st->playhead);  // the preview shows clip 0's frame
  st->libraryTab = 5;
  paint();
  for (int waited = 0; st->filterCardShown != 1 && waited < 600; ++waited)
    window::pumpMessagesFor(100, -1, [this] { return st->filterCardShown == 1; });
  EXPECT_EQ(st->filterCardShown, 1) << "the tiles still wait for a picture";
  std::lock_guard<std::mutex> hold(st->filmstrip->lock);
  EXPECT_EQ(st->filmstrip->stillKey.mediaId, st->clips[1].asset) << "the tiles show the selected clip";
  EXPECT_EQ(st->filmstrip->stillKey.time, 0) << "its frame nearest the playhead is its first";
}

TEST_F(PanelClicks, ADecorationCardGivesTheNewStickerItsPicture) {
  st->libraryTab = 3;
  paint();
  ASSERT_EQ(st->elementRectsUnclipped.size(), static_cast<size_t>(kStickerPictureCount));
  // The first card the panel shows without scrolling.
  int card = -1;
  for (size_t i = 0; i < st->elementRects.size() && card < 0; ++i)
    if (!rectIsEmpty(st->elementRects[i])) card = static_cast<int>(i);
  ASSERT_GE(card, 0);
  // The click alone, no messages served after it: on a slow machine the autosave timer (due 2 s
  // after the window opened) would save the change and clear its mark before the check.
  MainWindowTest::click(centreOf(st->elementRects[static_cast<size_t>(card)]));
  EXPECT_TRUE(st->dirty);
  const StickerSpec* sticker = objectServices().selectedSticker(*st);
  ASSERT_NE(sticker, nullptr);
  const char* name = kStickerPictureNames[card];
  EXPECT_EQ(sticker->elementId, std::u16string(name, name + std::char_traits<char>::length(name)));
  EXPECT_EQ(sticker->elementIndex, card);
  EXPECT_EQ(sticker->size, 360);
}

// A right click on the preview picks the object under it and opens the layer menu on it: the
// front one of two stickers on one spot goes to the back.
TEST_F(PanelClicks, ARightClickOnThePreviewPicksTheObjectAndOffersItsLayers) {
  addStickerAtPlayhead(*st, 0);
  addStickerAtPlayhead(*st, 1);
  st->objectKind = -1;
  st->objectUid = 0;
  paint();
  ASSERT_EQ(st->render.previewBoxes.size(), 2u);
  const int64_t front = st->render.previewBoxes.back().uid;  // the boxes are bottom first
  auto zOf = [&](int64_t uid) {
    for (const OverlayTrack& track : st->tracks)
      for (const OverlayItem& item : track.items)
        if (item.kind == kItemSticker && item.sticker.uid == uid) return item.sticker.z;
    return -1;
  };
  const int64_t back = st->render.previewBoxes.front().uid;
  const int32_t frontZ = zOf(front), backZ = zOf(back);  // new items draw in track order, unnumbered

  auto& dialogs = platform::dialogServices();
  const auto saved = dialogs.popupMenu;
  std::vector<platform::MenuItem> offered;
  dialogs.popupMenu = [&](void*, const std::vector<platform::MenuItem>& items, int, int) {
    offered = items;
    return 4;  // to the back
  };
  send(wm::kRButtonUp, centreOf(st->rcVideo));
  dialogs.popupMenu = saved;

  EXPECT_EQ(st->objectUid, front);
  ASSERT_EQ(offered.size(), 6u);
  EXPECT_TRUE(offered[0].greyed);  // to the front: it is there already
  EXPECT_FALSE(offered[3].greyed);
  EXPECT_LT(zOf(front), zOf(back));  // the layers renumbered with the picked one at the bottom
  undo(*st);
  EXPECT_EQ(zOf(front), frontZ);
  EXPECT_EQ(zOf(back), backZ);
}

TEST_F(PanelClicks, AnAdjustmentSliderDragIsOneUndoStep) {
  st->inspectorTab = 7;
  paint();
  ASSERT_FALSE(st->adjustSliderRects.empty());
  const Rect slider = st->adjustSliderRects[0];
  const size_t before = st->undoStack.size();
  const int y = (slider.top + slider.bottom) / 2;
  send(wm::kLButtonDown, Point{slider.left + 2, y}, kMkLButton);
  for (int x = slider.left + 2; x < slider.right - 2; x += 7) send(wm::kMouseMove, Point{x, y}, kMkLButton);
  send(wm::kLButtonUp, Point{slider.right - 3, y});
  paint();
  EXPECT_EQ(st->undoStack.size(), before + 1);
  EXPECT_GT(st->clips[0].brightness, 90);
}

TEST_F(PanelClicks, APressOnTheInspectorsScrollTrackPagesOneView) {
  // The adjustment page is taller than the inspector at this window size.
  st->inspectorTab = 7;
  paint();
  ListScroll& scroll = st->inspectorScroll;
  ASSERT_GT(scroll.contentHeight, scroll.viewHeight);
  ASSERT_EQ(scroll.scroll, 0);
  const int x = centreOf(scroll.trackRect).x;
  ASSERT_LT(scroll.thumbRect.bottom + 2, scroll.trackRect.bottom);
  click(Point{x, scroll.thumbRect.bottom + 2});
  const int most = scroll.contentHeight - scroll.viewHeight;
  EXPECT_EQ(scroll.scroll, std::min(scroll.viewHeight, most));
  EXPECT_EQ(st->scrollDrag, 0);  // a page, not a drag
  click(Point{x, scroll.trackRect.bottom - 1});
  click(Point{x, scroll.trackRect.bottom - 1});
  EXPECT_EQ(scroll.scroll, most);  // kept within the content
  click(Point{x, scroll.thumbRect.top - 2});
  EXPECT_EQ(scroll.scroll, std::max(0, most - scroll.viewHeight));
}

TEST_F(PanelClicks, AnInspectorTabWithoutAnIdIsThePageOfItsIndex) {
  ASSERT_GT(st->inspectorTabRects.size(), 4u);
  const Rect fifth = st->inspectorTabRects[4];
  st->inspectorTabIds.resize(2);
  send(wm::kLButtonDown, centreOf(fifth), kMkLButton);
  send(wm::kLButtonUp, centreOf(fifth));
  EXPECT_EQ(st->inspectorTab, 4);
}

// A click into the inspector's text box types from the character boundary nearest the click, as
// the box draws the line: before the first character, between two, after the last.
TEST_F(PanelClicks, AClickInTheTextBoxPutsTheCaretAtTheNearestBoundary) {
  TextItem text;
  text.uid = 7;
  text.text = u"Wide WAVE";
  st->texts = {text};
  st->selectedText = 0;
  st->selectedClip = -1;
  st->objectKind = 0;
  st->objectUid = 7;
  paint();
  const Rect box = st->textEditRect;
  ASSERT_GT(box.right - box.left, 100);
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter dc(&scratch);
  auto boundaryX = [&](size_t units) {
    return box.left + mulDiv(8, st->dpi, 96) + measureUiText(dc, st->fontBody, std::u16string_view(text.text).substr(0, units)).x;
  };
  const int lastX = boundaryX(text.text.size());
  const struct {
    const char* what;
    int x;
    int32_t caret;
  } cases[] = {
      {"left of the text", box.left + 1, 0},
      {"just past the third boundary", boundaryX(3) + 1, 3},
      {"just before the sixth", boundaryX(6) - 1, 6},
      {"right of the text", std::min(lastX + 30, box.right - 1), static_cast<int32_t>(text.text.size())},
  };
  for (const auto& c : cases) {
    click(Point{c.x, (box.top + box.bottom) / 2});
    EXPECT_TRUE(st->textEditing) << c.what;
    EXPECT_EQ(st->textCaret, c.caret) << c.what;
  }
}

TEST_F(PanelClicks, ARightPressCancelsTheColourPickAndOpensNoMenu) {
  addStickerAtPlayhead(*st, 0);
  paint();
  const CommandRect* dropper = nullptr;
  for (const CommandRect& button : st->stickerCommandRects)
    if (button.command == 80) dropper = &button;
  ASSERT_NE(dropper, nullptr);
  click(centreOf(dropper->rect));
  ASSERT_TRUE(st->eyedropperActive);
  const StickerSpec* sticker = objectServices().selectedSticker(*st);
  ASSERT_NE(sticker, nullptr);
  const int32_t fill = sticker->fillColour;
  const size_t steps = st->undoStack.size();

  auto& dialogs = platform::dialogServices();
  const auto saved = dialogs.popupMenu;
  int menus = 0;
  dialogs.popupMenu = [&](void*, const std::vector<platform::MenuItem>&, int, int) {
    ++menus;
    return 0;
  };
  const Point onSticker = centreOf(st->rcVideo);
  send(wm::kRButtonDown, onSticker, kMkRButton);
  EXPECT_FALSE(st->eyedropperActive);
  send(wm::kRButtonUp, onSticker);
  EXPECT_EQ(menus, 0);
  EXPECT_EQ(sticker->fillColour, fill);
  EXPECT_EQ(st->undoStack.size(), steps);
  // The next right click is an ordinary one: the sticker's layer menu.
  send(wm::kRButtonDown, onSticker, kMkRButton);
  send(wm::kRButtonUp, onSticker);
  EXPECT_EQ(menus, 1);
  dialogs.popupMenu = saved;
}

// Under a real X server (registered to run through xvfb-run): the eyedropper reads the screen.
TEST_F(PanelClicks, TheEyedropperTakesThePixelTheScreenShows) {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) GTEST_SKIP() << "needs a real X server";
  addStickerAtPlayhead(*st, 0);
  paint();
  // The export button is filled with the accent colour (its label in the middle is not); the
  // eyedropper picks that fill for the sticker.
  const Point target{st->exportButtonRect.left + 5, centreOf(st->exportButtonRect).y};
  const Point screen = window::clientToScreen(w, target);
  auto shownAt = [&] {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, screen.x, screen.y, 1, 1).toImage();
    if (shot.isNull()) return int32_t{-1};
    const QRgb c = shot.pixel(0, 0);
    return static_cast<int32_t>(rgb(qRed(c), qGreen(c), qBlue(c)));
  };
  // The X server shows the window once it has been mapped and its first paint flushed (waited
  // for up to two minutes).
  int32_t expected = shownAt();
  for (int i = 0; i < 4000 && expected != static_cast<int32_t>(uiPalette[kColorAccent]); ++i) {
    paint();
    QThread::msleep(30);
    expected = shownAt();
  }
  EXPECT_EQ(expected, static_cast<int32_t>(uiPalette[kColorAccent]));

  const CommandRect* dropper = nullptr;  // the "💧" button arms it for the fill
  for (const CommandRect& button : st->stickerCommandRects)
    if (button.command == 80) dropper = &button;
  ASSERT_NE(dropper, nullptr);
  click(centreOf(dropper->rect));
  ASSERT_TRUE(st->eyedropperActive);
  const size_t before = st->undoStack.size();
  send(wm::kMouseMove, target);
  EXPECT_EQ(st->pickColor, expected);
  send(wm::kLButtonDown, target, kMkLButton);
  send(wm::kLButtonUp, target);
  EXPECT_FALSE(st->eyedropperActive);
  const StickerSpec* sticker = objectServices().selectedSticker(*st);
  ASSERT_NE(sticker, nullptr);
  EXPECT_EQ(sticker->fillColour, expected);
  EXPECT_EQ(st->undoStack.size(), before + 1);
}

}  // namespace
