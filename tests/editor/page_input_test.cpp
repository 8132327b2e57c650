// The editor page's pointer input through the real main window and the program's wiring: what
// acts on the press and what on the release, seeking and scrubbing on the timeline, clip selection
// and edge trims, the wheel's zoom and scrolls, double and right clicks on the import bin, the
// splitter, the track headers, going home, the tab tooltips, the clip fields' typed numbers, and
// the one selection every way of choosing leaves for Delete and the inspector.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "editor/inspector.h"
#include "editor/page_services.h"
#include "editor/preview_canvas.h"
#include "editor/view_state.h"
#include "media/filmstrip_worker.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "shell/main_window.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/object_selection.h"
#include "state/page_seams.h"
#include "state/project_load.h"
#include "state/selection.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/main_window_fixture.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/held_ticks.h"
#include "ui/ui_fonts.h"

namespace fs = std::filesystem;
using editorfx::centreOf;

namespace {

constexpr int64_t kS = kTicksPerSecond;

class PageInput : public editorfx::MainWindowTest {
 protected:
  void SetUp() override {
    openWith({editorfx::tenSecondVideo(), editorfx::secondVideo()});
    if (HasFatalFailure()) return;
    st->timelineZoom = 60;
    paint();
  }

  void wheel(Point p, int delta, WParam keys = 0) {
    const Point screen = window::clientToScreen(w, p);
    window::sendWindowMessage(w, wm::kMouseWheel, keys | (static_cast<WParam>(static_cast<uint16_t>(delta)) << 16),
                              makePointParam(screen.x, screen.y));
  }
  // A point in the ruler row at time t.
  Point onRuler(int64_t t) const { return Point{xOf(t), st->timelineRect.top + 10}; }
  Point inClipRow(int x) const { return Point{x, (st->clipRowBand.top + st->clipRowBand.bottom) / 2}; }
};

TEST_F(PageInput, TabsAndTheImportButtonActOnTheRelease) {
  const Point tab = centreOf(st->libraryTabRects[2]);
  send(wm::kLButtonDown, tab, kMkLButton);
  EXPECT_EQ(st->libraryTab, 0);
  send(wm::kLButtonUp, tab);
  EXPECT_EQ(st->libraryTab, 2);
  paint();
  EXPECT_TRUE(st->binItemRects.empty());  // another tab: the bin's rectangles are gone
  click(centreOf(st->libraryTabRects[0]));
  paint();

  auto& dialogs = platform::dialogServices();
  const auto saved = dialogs.openFiles;
  dialogs.openFiles = [](const platform::FileDialogRequest&) {
    return std::vector<fs::path>{editorfx::stillPicture()};
  };
  click(centreOf(st->importButtonRect));
  dialogs.openFiles = saved;
  EXPECT_EQ(st->media.size(), 3u);
  EXPECT_EQ(st->clips.size(), 2u);  // imported, not placed
}

TEST_F(PageInput, APressOnEmptyTimelineSeeksAndScrubs) {
  const size_t undoBefore = st->undoStack.size();
  send(wm::kLButtonDown, onRuler(3 * kS), kMkLButton);
  EXPECT_NEAR(static_cast<double>(st->playhead), 3.0 * kS, 0.02 * kS);
  EXPECT_TRUE(st->scrubbingPlayhead);
  EXPECT_EQ(window::capture(), w);
  send(wm::kMouseMove, onRuler(5 * kS), kMkLButton);
  EXPECT_NEAR(static_cast<double>(st->playhead), 5.0 * kS, 0.02 * kS);
  send(wm::kMouseMove, Point{-300, st->timelineRect.top + 10}, kMkLButton);
  EXPECT_EQ(st->playhead, 0);  // before the start: 0
  send(wm::kLButtonUp, onRuler(0));
  EXPECT_FALSE(st->scrubbingPlayhead);
  EXPECT_EQ(window::capture(), nullptr);
  EXPECT_EQ(st->undoStack.size(), undoBefore);  // seeking is no edit

  // A press on a clip selects it and leaves the playhead where it is.
  st->playhead = kS;
  const Rect second = st->clipRects[1];
  click(inClipRow(second.left + 40));
  EXPECT_EQ(st->selectedClip, 1);
  EXPECT_EQ(st->playhead, kS);
}

TEST_F(PageInput, APressOnAClipEdgeStartsATrim) {
  int calls = 0, lastX = 0, lastClip = -1;
  EditorPageServices& services = editorPageServices();
  const auto saved = services.dragTrimClipEnd;
  services.dragTrimClipEnd = [&](EditorState&, int32_t clip, int32_t x) {
    ++calls;
    lastClip = clip;
    lastX = x;
  };
  st->selectedClip = -1;
  const size_t undoBefore = st->undoStack.size();
  const int end = st->clipRects[0].right;  // clip 0's end (the second clip starts there too)
  send(wm::kLButtonDown, inClipRow(end + 2), kMkLButton);
  EXPECT_TRUE(st->trimmingClip);
  EXPECT_FALSE(st->trimStartEdge);
  EXPECT_EQ(st->trimClip, 0);
  EXPECT_EQ(st->selectedClip, 0);
  EXPECT_EQ(st->undoStack.size(), undoBefore + 1);
  send(wm::kMouseMove, inClipRow(end - 30), kMkLButton);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(lastClip, 0);
  EXPECT_EQ(lastX, end - 30);
  send(wm::kLButtonUp, inClipRow(end - 30));
  EXPECT_FALSE(st->trimmingClip);
  EXPECT_EQ(st->trimClip, -1);
  services.dragTrimClipEnd = saved;

  // With the second clip selected its start edge wins over the first clip's end.
  st->selectedClip = 1;
  send(wm::kLButtonDown, inClipRow(end), kMkLButton);
  EXPECT_TRUE(st->trimStartEdge);
  EXPECT_TRUE(st->trimAnchored);
  EXPECT_EQ(st->trimStartTime, clipTimelineStart(st->clips, 1));
  send(wm::kLButtonUp, inClipRow(end));
  EXPECT_FALSE(st->trimAnchored);
}

TEST_F(PageInput, CtrlWheelZoomsAboutThePointer) {
  const Point at = onRuler(6 * kS);
  const double before = (at.x - st->timelineX0) / st->timelinePxPerSec;
  {
    std::lock_guard<std::mutex> lock(st->filmstrip->lock);
    st->filmstrip->queue.push_back(filmstrip::ThumbRequest{filmstrip::ThumbKey{0, 0}, "x"});
  }
  wheel(at, 120, kMkControl);
  EXPECT_DOUBLE_EQ(st->timelineZoom, 75.0);
  {
    std::lock_guard<std::mutex> lock(st->filmstrip->lock);
    EXPECT_TRUE(st->filmstrip->queue.empty());  // the tiles asked for at the old zoom are dropped
  }
  paint();
  EXPECT_NEAR((at.x - st->timelineX0) / st->timelinePxPerSec, before, 1.5 / st->timelinePxPerSec);
  for (int i = 0; i < 30; ++i) wheel(at, 120, kMkControl);
  EXPECT_EQ(st->timelineZoom, 600.0);
  for (int i = 0; i < 60; ++i) wheel(at, -120, kMkControl);
  paint();
  EXPECT_DOUBLE_EQ(st->timelineZoom, std::max(0.02, 0.5 * timelineFitZoom(*st)));  // never below half the fit
}

TEST_F(PageInput, PlainWheelScrollsTimeWithoutVerticalRoom) {
  st->timelineZoom = 300;
  paint();
  ASSERT_LT(st->overlayScrollMax, 1);
  const double visible = (st->timelineRect.right - st->timelineRect.left) / st->timelinePxPerSec;
  wheel(onRuler(kS), -120);
  EXPECT_NEAR(st->timelineScroll, visible * 0.15, 1e-9);
  wheel(onRuler(kS), 240);
  EXPECT_EQ(st->timelineScroll, 0.0);
}

TEST_F(PageInput, DoubleClicksPlaceBinItemsAndJumpToClips) {
  send(wm::kLButtonDblClk, centreOf(st->binItemRects[0]));
  EXPECT_EQ(st->clips.size(), 3u);
  // A double click on the add button, as a mouse sends it: press, release, double click, release.
  // It is two clicks, so two clips, not a third from the double click.
  paint();
  const Point add = centreOf(st->binAddRects[0]);
  send(wm::kLButtonDown, add, kMkLButton);
  send(wm::kLButtonUp, add);
  send(wm::kLButtonDblClk, add, kMkLButton);
  send(wm::kLButtonUp, add);
  EXPECT_EQ(st->clips.size(), 5u);
  paint();
  st->playhead = 0;
  send(wm::kLButtonDblClk, inClipRow(st->clipRects[1].left + 20));
  EXPECT_EQ(st->selectedClip, 1);
  EXPECT_EQ(st->playhead, clipTimelineStart(st->clips, 1));
}

TEST_F(PageInput, RightClickOnABinItemOffersToPlaceOrPreviewIt) {
  auto& dialogs = platform::dialogServices();
  const auto saved = dialogs.popupMenu;
  std::vector<platform::MenuItem> shown;
  int answer = 1;
  dialogs.popupMenu = [&](void*, const std::vector<platform::MenuItem>& items, int, int) {
    shown = items;
    return answer;
  };
  send(wm::kRButtonUp, centreOf(st->binItemRects[1]));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(st->currentMedia, 1);
  EXPECT_EQ(st->clips.size(), 3u);
  answer = 2;
  send(wm::kRButtonUp, centreOf(st->binItemRects[0]));
  EXPECT_EQ(st->assetPreview, 0);
  dialogs.popupMenu = saved;
}

TEST_F(PageInput, SplitterKeepsRoomAboveAndBelow) {
  const Rect client = window::clientRect(w);
  const Point grip = centreOf(st->splitterRect);
  send(wm::kLButtonDown, grip, kMkLButton);
  send(wm::kMouseMove, Point{grip.x, client.bottom - 400}, kMkLButton);
  EXPECT_EQ(st->timelinePanelHeight, 400 - 26);
  send(wm::kMouseMove, Point{grip.x, 10}, kMkLButton);  // far up: at most the height leaving 160
  EXPECT_EQ(st->timelinePanelHeight, client.bottom - 26 - 160);
  send(wm::kMouseMove, Point{grip.x, client.bottom - 20}, kMkLButton);
  EXPECT_EQ(st->timelinePanelHeight, 150);
  send(wm::kLButtonUp, Point{grip.x, client.bottom - 20});
  EXPECT_FALSE(st->splitterDragging);
}

TEST_F(PageInput, TrackHeadersAndTheAddTrackButton) {
  for (int i = 0; i < 5; ++i) {
    send(wm::kLButtonDown, centreOf(st->addTrackRect), kMkLButton);
    paint();
  }
  ASSERT_EQ(st->tracks.size(), 4u);  // the fifth press only repaints
  const size_t undo = st->undoStack.size();
  send(wm::kLButtonDown, centreOf(st->trackLockRects[0].rect), kMkLButton);
  EXPECT_TRUE(st->tracks[static_cast<size_t>(st->trackLockRects[0].track)].locked);
  EXPECT_EQ(st->undoStack.size(), undo + 1);
  send(wm::kLButtonDown, centreOf(st->trackDeleteRects[3].rect), kMkLButton);
  EXPECT_EQ(st->tracks.size(), 3u);
}

TEST_F(PageInput, HomeButtonLeavesASavedProject) {
  st->dirty = 0;
  click(centreOf(st->homeButtonRect));
  EXPECT_EQ(st->page, 1);
}

// "." is the decimal mark of the clip fields in every locale: German and Turkish write decimals
// with a comma, and reading the typed text must not follow them.
TEST_F(PageInput, TypedDecimalsReadAlikeInEveryLocale) {
  struct LocaleBack {
    std::string before = std::setlocale(LC_ALL, nullptr);
    ~LocaleBack() { std::setlocale(LC_ALL, before.c_str()); }
  } back;
  auto type = [&](int32_t page, size_t field, std::u16string_view typed) {
    st->inspectorTab = page;
    paint();
    ASSERT_EQ(st->paramFieldRects.size(), 4u);
    click(centreOf(st->paramFieldRects[field]));
    ASSERT_EQ(st->numberEditMode, 1);
    for (char16_t c : typed) window::sendWindowMessage(w, wm::kChar, c, 0);
    window::sendWindowMessage(w, wm::kKeyDown, vk::kReturn, 0);
    ASSERT_EQ(st->numberEditMode, 0);
  };
  for (const char* locale : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
    SCOPED_TRACE(locale);
    // scripts/install-deps.sh generates the locales; without them this test proves nothing.
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "the " << locale << " locale is missing";
    st->clips[0].speed = st->clips[0].volume = 1.0;
    st->clips[0].fadeIn = 0;
    st->selectedClip = 0;
    type(kPageSpeed, 0, u"2.5");
    type(kPageAudio, 1, u"150.5");
    type(kPageAudio, 2, u".5");
    EXPECT_EQ(st->clips[0].speed, 2.5);
    EXPECT_EQ(st->clips[0].volume, 1.505);
    EXPECT_EQ(st->clips[0].fadeIn, kS / 2);
  }
}

TEST_F(PageInput, TabTooltipAfterTheDelay) {
  HeldTicks clock;  // the test moves the time itself, so a slow paint cannot show the tip early
  send(wm::kMouseMove, centreOf(st->libraryTabRects[4]));
  EXPECT_EQ(st->hoverTip, 4);
  EXPECT_TRUE(window::timerRunning(w, kTimerTooltip));
  paint();
  clock.advance(299);
  paint();
  EXPECT_EQ(st->tabTipShownCount, 0);  // not yet
  clock.advance(1);
  paint();
  EXPECT_GE(st->tabTipShownCount, 1);
  EXPECT_GE(st->tabTipRect.top, st->libraryTabRects[4].bottom);
  send(wm::kMouseMove, Point{700, 300});
  EXPECT_EQ(st->hoverTip, -1);
}

// One selection: each way of choosing (a bar, a caption, a clip or an object on the preview
// clicked; a text, sticker, clip or sound added) leaves only its own choice selected, so Delete or
// Backspace removes the last thing chosen and keeps the one chosen before it, and the inspector
// shows that same thing.
class OneSelection : public editorfx::MainWindowTest {
 protected:
  // What a route chose: whether it is still there, and what the inspector shows for it.
  struct Choice {
    std::string name;
    std::function<bool()> exists;
    InspectorMode inspector;
  };
  using Route = Choice (OneSelection::*)();

  void SetUp() override {
    openWith({editorfx::tenSecondVideo(), editorfx::secondVideo()});
    if (HasFatalFailure()) return;
    shellSeams().addMediaFile(*st, editorfx::soundFile(), false);
    ASSERT_EQ(st->media.size(), 3u);
    clips = st->clips;
    layOut();
  }

  // The two clips; a caption and a sticker (a star) over the first 8 s, apart on the picture, and a
  // sound under them; on the sticker's track a heart from 6 s drawn over the sticker's end, on the
  // sound's track a star in the first second drawn under the sound: nothing selected, no history.
  void layOut() {
    st->clips = clips;
    TextItem caption;
    caption.uid = captionUid = takeTextUid();
    caption.text = u"Caption";
    caption.end = 8 * kS;
    caption.x = 0.2;
    caption.y = 0.3;
    st->texts = {caption};
    OverlayItem sticker;
    sticker.kind = kItemSticker;
    sticker.length = 8 * kS;
    sticker.sticker.uid = stickerUid = takeStickerUid();
    sticker.sticker.x = 0.8;
    sticker.sticker.y = 0.25;
    OverlayItem sound;
    sound.kind = kItemSound;
    sound.clip.asset = 2;
    sound.clip.srcIn = kS;
    sound.clip.srcOut = 5 * kS;
    OverlayItem heart = sticker;
    heart.start = 6 * kS;
    heart.length = 3 * kS;
    heart.sticker.shape = 1;
    heart.sticker.uid = heartUid = takeStickerUid();
    OverlayItem star = sticker;
    star.length = kS;
    star.sticker.uid = starUid = takeStickerUid();
    st->tracks.assign(2, OverlayTrack{});
    st->tracks[0].items = {sticker, heart};
    st->tracks[1].items = {star, sound};
    st->undoStack.clear();
    st->redoStack.clear();
    selectNothing(*st);
    st->libraryTab = 0;
    st->playhead = 2 * kS;
    refreshPreview(*st, st->playhead);
    paint();
  }

  void clickAndPaint(Point p) {
    click(p);
    paint();
  }
  void openTab(int tab) { clickAndPaint(centreOf(st->libraryTabRects[static_cast<size_t>(tab)])); }
  Point barOf(int32_t kind, const std::function<bool(const OverlayItem&)>& is) const {
    for (const OverlayItemRect& r : st->overlayItemRects) {
      const OverlayItem& item = st->tracks[static_cast<size_t>(r.track)].items[static_cast<size_t>(r.item)];
      if (item.kind == kind && is(item)) return centreOf(r.rect);
    }
    ADD_FAILURE() << "no bar of kind " << kind;
    return {};
  }
  // Where the preview shows the text or sticker.
  Point onPreview(int32_t kind, int64_t uid) const {
    for (const PreviewBox& box : st->render.previewBoxes) {
      Rect shown;
      if (box.kind == kind && box.uid == uid && videoRectToPreview(*st, Rect{box.left, box.top, box.right, box.bottom}, shown))
        return centreOf(shown);
    }
    ADD_FAILURE() << "the preview does not show " << uid;
    return {};
  }
  bool hasText(int64_t uid) const {
    return std::any_of(st->texts.begin(), st->texts.end(), [&](const TextItem& t) { return t.uid == uid; });
  }
  bool hasItem(const std::function<bool(const OverlayItem&)>& is) const {
    for (const OverlayTrack& track : st->tracks)
      if (std::any_of(track.items.begin(), track.items.end(), is)) return true;
    return false;
  }
  int clipsOf(int32_t asset) const {
    return static_cast<int>(std::count_if(st->clips.begin(), st->clips.end(), [&](const Clip& c) { return c.asset == asset; }));
  }
  std::function<bool(const OverlayItem&)> stickerNamed(int64_t uid) const {
    return [uid](const OverlayItem& i) { return i.kind == kItemSticker && i.sticker.uid == uid; };
  }
  std::function<bool(const OverlayItem&)> soundFrom(int64_t srcIn) const {
    return [srcIn](const OverlayItem& i) { return i.kind == kItemSound && i.clip.srcIn == srcIn; };
  }

  // ---- the routes (public: the rows name them) ----
 public:
  Choice captionBar() {
    clickAndPaint(centreOf(st->textBarRects[0]));
    return {"the caption's bar", [this] { return hasText(captionUid); }, InspectorMode::Text};
  }
  Choice stickerBar() {
    clickAndPaint(barOf(kItemSticker, stickerNamed(stickerUid)));
    return {"the sticker's bar", [this] { return hasItem(stickerNamed(stickerUid)); }, InspectorMode::Sticker};
  }
  Choice soundBar() {
    clickAndPaint(barOf(kItemSound, soundFrom(kS)));
    return {"the sound's bar", [this] { return hasItem(soundFrom(kS)); }, InspectorMode::Clip};
  }
  Choice secondClip() {
    clickAndPaint(centreOf(st->clipRects[1]));
    return {"the second clip", [this] { return clipsOf(1) == 1; }, InspectorMode::Clip};
  }
  Choice captionOnPreview() {
    clickAndPaint(onPreview(kObjectText, captionUid));
    return {"the caption on the preview", [this] { return hasText(captionUid); }, InspectorMode::Text};
  }
  Choice stickerOnPreview() {
    clickAndPaint(onPreview(kObjectSticker, stickerUid));
    return {"the sticker on the preview", [this] { return hasItem(stickerNamed(stickerUid)); }, InspectorMode::Sticker};
  }
  Choice newText() {
    openTab(2);
    clickAndPaint(centreOf(st->presetRects[0]));
    for (const char16_t c : std::u16string_view(u"Hi")) window::sendWindowMessage(w, wm::kChar, c, 0);
    window::sendWindowMessage(w, wm::kKeyDown, vk::kReturn, 0);
    window::sendWindowMessage(w, wm::kChar, 13, 0);
    paint();
    const int64_t uid = st->texts.back().uid;
    return {"a new text", [this, uid] { return hasText(uid); }, InspectorMode::Text};
  }
  Choice newSticker() {
    openTab(3);
    clickAndPaint(centreOf(st->stickerShapeRects[1]));  // a heart
    int64_t uid = 0;
    for (const OverlayTrack& track : st->tracks)
      for (const OverlayItem& item : track.items)
        if (item.kind == kItemSticker && item.sticker.uid != stickerUid && item.sticker.uid != heartUid &&
            item.sticker.uid != starUid)
          uid = item.sticker.uid;
    return {"a new sticker", [this, uid] { return uid != 0 && hasItem(stickerNamed(uid)); }, InspectorMode::Sticker};
  }
  // Where a bar is drawn over another item of its track, what is seen there is what is chosen, by a
  // click or by a right click (its menu dismissed).
  Choice heartOverSticker() {
    clickAndPaint(heartOverStickerPoint());
    return heartChoice("the heart drawn over the sticker");
  }
  Choice heartOverStickerByMenu() {
    auto& popup = platform::dialogServices().popupMenu;
    const auto saved = popup;
    popup = [](void*, const std::vector<platform::MenuItem>&, int, int) { return 0; };
    send(wm::kRButtonUp, heartOverStickerPoint());
    popup = saved;
    paint();
    return heartChoice("the heart drawn over the sticker, by its menu");
  }
  Choice soundOverStar() {
    clickAndPaint(Point{xOf(kS / 2), barOf(kItemSound, soundFrom(kS)).y});
    return {"the sound drawn over a star", [this] { return hasItem(soundFrom(kS)); }, InspectorMode::Clip};
  }
  // Past six lanes captions share the last lane, the one drawn last on top: a press on the top
  // caption where the end of one hidden under it lies within 6 px, dragged to the left, moves the
  // top caption and leaves the hidden ones as they were.
  Choice topOfStackedCaptions() {
    stackCaptions();
    const Rect& top = st->textBarRects[7];
    const Rect& hidden = st->textBarRects[6];
    EXPECT_EQ(top.top, hidden.top) << "the two share the last lane";
    const Point at{hidden.right - 2, (top.top + top.bottom) / 2};
    EXPECT_GT(at.x - top.left, 6);
    EXPECT_GT(top.right - at.x, 6) << "the press lies inside the top caption, clear of its edges";
    const std::vector<TextItem> before = st->texts;
    send(wm::kLButtonDown, at, kMkLButton);
    send(wm::kMouseMove, Point{at.x - 60, at.y}, kMkLButton);
    send(wm::kLButtonUp, Point{at.x - 60, at.y});
    paint();
    for (const size_t hiddenOne : {size_t{5}, size_t{6}}) {
      EXPECT_EQ(st->texts[hiddenOne].start, before[hiddenOne].start) << hiddenOne;
      EXPECT_EQ(st->texts[hiddenOne].end, before[hiddenOne].end) << hiddenOne;
    }
    EXPECT_LT(st->texts[7].start, before[7].start) << "the top caption moved";
    const int64_t uid = st->texts[7].uid;
    return {"the top caption of a stack past six lanes", [this, uid] { return hasText(uid); }, InspectorMode::Text};
  }
  // A caption hidden in that stack, chosen where the preview shows it: its trim handles are stored
  // under the top caption's bar.
  Choice hiddenCaptionOnPreview() {
    stackCaptions();
    const int64_t uid = st->texts[6].uid;
    clickAndPaint(onPreview(kObjectText, uid));
    EXPECT_EQ(st->selectedText, 6);
    return {"a hidden caption on the preview", [this, uid] { return hasText(uid); }, InspectorMode::Text};
  }
  Choice newClip() {
    openTab(0);
    clickAndPaint(centreOf(st->binAddRects[0]));
    return {"a new clip", [this] { return clipsOf(0) == 2; }, InspectorMode::Clip};
  }
  Choice newSound() {
    openTab(0);
    clickAndPaint(centreOf(st->binAddRects[2]));
    return {"a new sound", [this] { return hasItem(soundFrom(0)); }, InspectorMode::Clip};
  }

 protected:
  Point heartOverStickerPoint() const {
    return Point{xOf(7 * kS), barOf(kItemSticker, stickerNamed(heartUid)).y};
  }
  // Seven short captions over the first one, each starting a little later and ending a little
  // later than the one before, small and one under the other on the picture: eight lanes, of which
  // the last three captions share the sixth.
  void stackCaptions() {
    if (st->texts.size() > 1) return;
    for (int j = 1; j <= 7; ++j) {
      TextItem c;
      c.uid = takeTextUid();
      c.text = u"C" + std::u16string(1, static_cast<char16_t>(u'0' + j));
      c.size = 12;
      c.x = 0.55;
      c.y = 0.1 + 0.11 * j;
      c.start = j * kS / 4;
      c.end = 4 * kS + j * kS / 2;
      st->texts.push_back(c);
    }
    refreshPreview(*st, st->playhead);
    paint();
  }
  Choice heartChoice(const char* name) {
    return {name, [this] { return hasItem(stickerNamed(heartUid)); }, InspectorMode::Sticker};
  }

  std::vector<Clip> clips;
  int64_t captionUid = 0, stickerUid = 0, heartUid = 0, starUid = 0;
};

TEST_F(OneSelection, DeleteRemovesTheLastChoiceAndKeepsTheOneBefore) {
  const struct {
    Route first, second;
    WParam key;
  } rows[] = {
      {&OneSelection::newText, &OneSelection::newSticker, vk::kDelete},
      {&OneSelection::captionBar, &OneSelection::stickerBar, vk::kDelete},
      {&OneSelection::captionBar, &OneSelection::soundBar, vk::kBack},
      {&OneSelection::captionBar, &OneSelection::newSticker, vk::kDelete},
      {&OneSelection::stickerOnPreview, &OneSelection::soundBar, vk::kDelete},
      {&OneSelection::stickerOnPreview, &OneSelection::secondClip, vk::kDelete},
      {&OneSelection::captionOnPreview, &OneSelection::stickerBar, vk::kBack},
      {&OneSelection::soundBar, &OneSelection::stickerOnPreview, vk::kDelete},
      {&OneSelection::stickerBar, &OneSelection::captionOnPreview, vk::kDelete},
      {&OneSelection::secondClip, &OneSelection::captionBar, vk::kDelete},
      {&OneSelection::stickerBar, &OneSelection::newText, vk::kBack},
      {&OneSelection::captionBar, &OneSelection::newClip, vk::kDelete},
      {&OneSelection::stickerBar, &OneSelection::newSound, vk::kDelete},
      {&OneSelection::stickerBar, &OneSelection::heartOverSticker, vk::kDelete},
      {&OneSelection::captionBar, &OneSelection::heartOverStickerByMenu, vk::kBack},
      {&OneSelection::heartOverSticker, &OneSelection::soundOverStar, vk::kDelete},
      {&OneSelection::stickerBar, &OneSelection::topOfStackedCaptions, vk::kDelete},
      {&OneSelection::hiddenCaptionOnPreview, &OneSelection::topOfStackedCaptions, vk::kBack},
  };
  for (const auto& row : rows) {
    layOut();
    const Choice first = (this->*row.first)();
    const Choice second = (this->*row.second)();
    SCOPED_TRACE(first.name + ", then " + second.name);
    ASSERT_TRUE(first.exists() && second.exists());
    // One thing is selected, and the inspector shows it.
    EXPECT_EQ((st->selectedClip >= 0) + (st->selectedText >= 0) + (st->selectedTrack >= 0), 1);
    EXPECT_EQ(inspectorMode(*st), second.inspector);
    window::sendWindowMessage(w, wm::kKeyDown, row.key, 0);
    EXPECT_FALSE(second.exists());
    EXPECT_TRUE(first.exists());
  }
}

// A project file that gives a star (1-3 s) and a heart (4-6 s) one sticker uid: the heart chosen by
// its bar or where the picture shows it is what is selected and what Delete removes.
TEST_F(OneSelection, StickersOfOneUidInTheFileAreChosenApart) {
  const fs::path file = fs::path(::testing::TempDir()) / "repeated-sticker-uid.kdcut";
  {
    std::ofstream out(file, std::ios::binary);
    out << "KDCUT\tv2\r\nkdcutsem\t1\r\nkdcuttxt\t1\r\nasset\t0\t" << editorfx::tenSecondVideo().string()
        << "\r\nclip\t0\t0\t100000000\t1000\r\ntrack\t0\t\t0\t1\t0\r\n"
        << "ostk\t0\t1000\t2000\t0\t0\t300\t300\t220\t0\t1000\t0\t0\t5\t1\t-\r\n"
        << "ostk\t0\t4000\t2000\t1\t0\t700\t600\t220\t0\t1000\t0\t0\t5\t1\t-\r\n";
  }
  auto isStar = [](const OverlayItem& i) { return i.kind == kItemSticker && i.sticker.shape == 0; };
  auto isHeart = [](const OverlayItem& i) { return i.kind == kItemSticker && i.sticker.shape == 1; };
  const struct {
    const char* how;
    bool onPicture;
  } rows[] = {{"the heart's bar", false}, {"the heart in the picture", true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    ASSERT_TRUE(loadProjectIntoEditor(*st, file));
    ASSERT_EQ(st->tracks.size(), 1u);
    ASSERT_EQ(st->tracks[0].items.size(), 2u);
    st->playhead = 5 * kS;
    refreshPreview(*st, st->playhead);
    paint();
    const OverlayItem& heart = st->tracks[0].items[1];
    ASSERT_TRUE(isHeart(heart));
    clickAndPaint(row.onPicture ? onPreview(kObjectSticker, heart.sticker.uid) : barOf(kItemSticker, isHeart));
    EXPECT_EQ(st->selectedTrack, 0);
    EXPECT_EQ(st->selectedItem, 1) << "the heart's bar is the one selected";
    EXPECT_EQ(inspectorMode(*st), InspectorMode::Sticker);
    window::sendWindowMessage(w, wm::kKeyDown, vk::kDelete, 0);
    EXPECT_FALSE(hasItem(isHeart));
    EXPECT_TRUE(hasItem(isStar));
  }
}

// Undo and redo leave selected what the restored timeline still holds of the choice, else nothing.
TEST_F(OneSelection, UndoKeepsOnlyAChoiceThatIsStillThere) {
  const Choice caption = captionBar();
  const Choice sticker = newSticker();
  ASSERT_TRUE(sticker.exists());
  clickAndPaint(centreOf(st->undoButtonRect));  // the new sticker goes, and with it the selection
  EXPECT_FALSE(sticker.exists());
  EXPECT_EQ(inspectorMode(*st), InspectorMode::Details);
  window::sendWindowMessage(w, wm::kKeyDown, vk::kDelete, 0);
  EXPECT_TRUE(caption.exists());
  EXPECT_EQ(st->clips.size(), 2u);

  // A sticker moved on the preview and the move undone: the same sticker, back in its place, is
  // still the selection.
  const Choice picked = stickerOnPreview();
  const Point from = onPreview(kObjectSticker, stickerUid);
  send(wm::kLButtonDown, from, kMkLButton);
  send(wm::kMouseMove, Point{from.x - 40, from.y + 30}, kMkLButton);
  send(wm::kLButtonUp, Point{from.x - 40, from.y + 30});
  clickAndPaint(centreOf(st->undoButtonRect));
  EXPECT_EQ(onPreview(kObjectSticker, stickerUid).x, from.x);
  EXPECT_EQ(st->objectUid, stickerUid);
  EXPECT_EQ(inspectorMode(*st), InspectorMode::Sticker);
  window::sendWindowMessage(w, wm::kKeyDown, vk::kDelete, 0);
  EXPECT_FALSE(picked.exists());
  EXPECT_TRUE(caption.exists());
}

// A sound or a video dragged ahead of another item of its track changes places with it there; undo,
// and a redo after the item was chosen again in its old place, keep that same item selected.
TEST_F(OneSelection, UndoAndRedoOfAMoveKeepTheItemThatMoved) {
  const struct {
    const char* name;
    int32_t kind, asset;
    bool redo;
  } rows[] = {
      {"a moved sound, undone", kItemSound, 2, false},
      {"a moved sound, undone and redone", kItemSound, 2, true},
      {"a moved video, undone", kItemVideo, 0, false},
      {"a moved video, undone and redone", kItemVideo, 0, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    layOut();
    auto itemFrom = [&](int64_t start) {
      OverlayItem item;
      item.kind = row.kind;
      item.start = start;
      item.clip.uid = takeClipUid();
      item.clip.asset = row.asset;
      item.clip.srcOut = 2 * kS;
      return item;
    };
    st->tracks[1].items = {itemFrom(3 * kS), itemFrom(7 * kS)};
    const int64_t stays = st->tracks[1].items[0].clip.uid, moves = st->tracks[1].items[1].clip.uid;
    paint();
    auto present = [&](int64_t uid) {
      return hasItem([uid](const OverlayItem& i) { return i.kind != kItemSticker && i.clip.uid == uid; });
    };
    const int y = centreOf(st->overlayItemRects.at(0).rect).y;  // the top row: the last track's
    send(wm::kLButtonDown, Point{xOf(7 * kS + kS / 2), y}, kMkLButton);
    send(wm::kMouseMove, Point{xOf(kS / 2), y}, kMkLButton);
    send(wm::kLButtonUp, Point{xOf(kS / 2), y});
    paint();
    ASSERT_EQ(st->tracks[1].items[0].clip.uid, moves) << "dropped ahead of the other item";
    clickAndPaint(centreOf(st->undoButtonRect));
    ASSERT_EQ(st->tracks[1].items[1].clip.uid, moves) << "back in its place";
    if (row.redo) {
      clickAndPaint(Point{xOf(7 * kS + kS / 2), y});
      clickAndPaint(centreOf(st->redoButtonRect));
      ASSERT_EQ(st->tracks[1].items[0].clip.uid, moves);
    }
    EXPECT_EQ(inspectorMode(*st), InspectorMode::Clip);
    window::sendWindowMessage(w, wm::kKeyDown, vk::kDelete, 0);
    EXPECT_FALSE(present(moves));
    EXPECT_TRUE(present(stays));
  }
}

}  // namespace
