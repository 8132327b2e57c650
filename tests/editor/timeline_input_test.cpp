// The editing commands reached through the running program's main window and wiring: dragging an
// overlay item onto another track, edge trims of clips, items and captions, moving captions, the
// clip tool row's buttons, the context menus, the key table and typing into a text (keys go
// through the window layer as key events, with their modifiers).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "editor/page_layout.h"
#include "editor/playback.h"
#include "editor/timeline_commands.h"
#include "editor/timeline_drags.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/main_window_fixture.h"
#include "tests/shell/qt_test_app.h"
#include "ui/ui_fonts.h"

using editorfx::centreOf;

namespace {

constexpr int64_t kS = kTicksPerSecond;

const bool kAutomation = [] {
  ::setenv("KD_CUT_EDITORTEST", "1", 1);
  return true;
}();

class TimelineInput : public editorfx::MainWindowTest {
 protected:
  void SetUp() override {
    openWith({editorfx::tenSecondVideo()});
    if (HasFatalFailure()) return;
    st->timelineZoom = 60;
    OverlayTrack lower, upper;
    OverlayItem sticker;
    sticker.kind = kItemSticker;
    sticker.start = 2 * kS;
    sticker.sticker.uid = 9001;
    lower.items.push_back(sticker);
    st->tracks = {lower, upper};
    st->undoStack.clear();
    paint();
  }
  // A key as the window system delivers it: the key, the text it types and the modifiers held.
  void key(int qtKey, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* widget = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (static_cast<void*>(top) == w) widget = top;
    ASSERT_NE(widget, nullptr);
    QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, text);
    QApplication::sendEvent(widget, &press);
  }
  void type(const QString& text) {
    for (QChar c : text) key(c == u' ' ? Qt::Key_Space : 0, QString(c));
  }
  // The menu answers with `answer`; the items it offered are kept.
  struct MenuAnswer {
    std::function<int(void*, const std::vector<platform::MenuItem>&, int, int)> saved;
    std::vector<platform::MenuItem> offered;
    int opened = 0;
    explicit MenuAnswer(int answer) {
      auto& dialogs = platform::dialogServices();
      saved = dialogs.popupMenu;
      dialogs.popupMenu = [this, answer](void*, const std::vector<platform::MenuItem>& items, int, int) {
        offered = items;
        ++opened;
        return answer;
      };
    }
    ~MenuAnswer() { platform::dialogServices().popupMenu = saved; }
    const platform::MenuItem* item(int id) const {
      for (const auto& i : offered)
        if (i.id == id) return &i;
      return nullptr;
    }
  };
  TextItem caption(int64_t start, int64_t end, int64_t uid) {
    TextItem t;
    t.text = u"cap";
    t.start = start;
    t.end = end;
    t.uid = uid;
    return t;
  }
  Point barCentre(size_t i) const { return centreOf(st->textBarRects.at(i)); }

};

TEST_F(TimelineInput, DraggingAnOverlayItemOntoAnotherTrack) {
  ASSERT_EQ(st->overlayItemRects.size(), 1u);
  const Rect item = st->overlayItemRects[0].rect;
  const Point grab{item.left + 30, (item.top + item.bottom) / 2};
  send(wm::kLButtonDown, grab, kMkLButton);
  EXPECT_TRUE(st->itemMoving);
  EXPECT_EQ(st->selectedTrack, 0);
  // Track 1 is the row above track 0.
  const Point drop{grab.x + xOf(3 * kS) - xOf(0), grab.y - st->overlayRowHeight};
  send(wm::kMouseMove, drop, kMkLButton);
  EXPECT_EQ(st->moveTargetTrack, 1);
  send(wm::kLButtonUp, drop);
  EXPECT_FALSE(st->itemMoving);
  EXPECT_EQ(window::capture(), nullptr);
  ASSERT_EQ(st->tracks[1].items.size(), 1u);
  EXPECT_TRUE(st->tracks[0].items.empty());
  EXPECT_NEAR(static_cast<double>(st->tracks[1].items[0].start), 5.0 * kS, 0.05 * kS);
  EXPECT_EQ(st->selectedTrack, 1);
  EXPECT_EQ(st->undoStack.size(), 1u);
}

TEST_F(TimelineInput, AnEndEdgeDragTrimsTheClipThroughTheWiring) {
  const int end = st->clipRects[0].right;
  const int y = (st->clipRowBand.top + st->clipRowBand.bottom) / 2;
  send(wm::kLButtonDown, Point{end, y}, kMkLButton);
  ASSERT_TRUE(st->trimmingClip);
  send(wm::kMouseMove, Point{xOf(6 * kS), y}, kMkLButton);
  send(wm::kLButtonUp, Point{xOf(6 * kS), y});
  EXPECT_NEAR(static_cast<double>(st->clips[0].srcOut), 6.0 * kS, 0.05 * kS);
  EXPECT_EQ(st->undoStack.size(), 1u);
}

TEST_F(TimelineInput, ToolRowButtonsAndTheClipMenu) {
  // The tool row as its painter lays it out: one button per command slot, atop the timeline panel.
  const int top = layoutEditorPage(*st, window::clientRect(w)).timelinePanel.top + 6;
  st->toolRowRects.assign(14, Rect{});
  for (int i = 0; i < 14; ++i) st->toolRowRects[static_cast<size_t>(i)] = Rect{12 + 42 * i, top, 50 + 42 * i, top + 24};
  st->undoButtonRect = st->toolRowRects[kCommandUndo];
  st->selectedClip = 0;
  st->playhead = 4 * kS;
  send(wm::kLButtonDown, centreOf(st->toolRowRects[kCommandFreeze]), kMkLButton);
  send(wm::kLButtonUp, centreOf(st->toolRowRects[kCommandFreeze]));
  ASSERT_EQ(st->clips.size(), 3u);
  EXPECT_EQ(st->clips[1].fixedDuration, 3 * kS);
  send(wm::kLButtonDown, centreOf(st->undoButtonRect), kMkLButton);
  EXPECT_EQ(st->clips.size(), 3u);  // the buttons act on the release
  send(wm::kLButtonUp, centreOf(st->undoButtonRect));
  EXPECT_EQ(st->clips.size(), 1u);
  paint();

  auto& dialogs = platform::dialogServices();
  const auto saved = dialogs.popupMenu;
  int firstId = 0;
  dialogs.popupMenu = [&](void*, const std::vector<platform::MenuItem>& items, int, int) {
    firstId = items.front().id;
    return 11;  // split at the playhead
  };
  const int y = (st->clipRowBand.top + st->clipRowBand.bottom) / 2;
  send(wm::kRButtonUp, Point{xOf(1 * kS), y});
  dialogs.popupMenu = saved;
  EXPECT_EQ(firstId, 11);
  EXPECT_EQ(st->clips.size(), 2u);
  EXPECT_EQ(st->selectedClip, 1);
}

TEST_F(TimelineInput, TypingIntoACaptionThroughTheKeyTable) {
  st->texts = {caption(0, kOpenEnd, 501)};
  st->texts[0].text.clear();
  paint();
  ASSERT_EQ(st->textBarRects.size(), 1u);
  send(wm::kLButtonDblClk, barCentre(0), kMkLButton);
  ASSERT_TRUE(st->textEditing);
  ASSERT_EQ(st->selectedText, 0);
  const size_t steps = st->undoStack.size();
  type(QString::fromUtf8("안녕 Hello"));
  EXPECT_EQ(st->texts[0].text, u"안녕 Hello");  // Space typed a space, it did not start playback
  EXPECT_FALSE(st->playing);
  EXPECT_EQ(st->undoStack.size(), steps + 8);  // one step per character
  // A control character is never inserted, nor DEL or a C1 control.
  for (const WParam c : {0x07, 0x1F, 0x7F, 0x85, 0x9F}) window::sendWindowMessage(w, wm::kChar, c, 0);
  EXPECT_EQ(st->texts[0].text, u"안녕 Hello");
  // Caret keys and Delete act inside the text; Ctrl+Z undoes one step, even while typing.
  key(Qt::Key_Home);
  key(Qt::Key_Right);
  key(Qt::Key_Delete);
  EXPECT_EQ(st->texts[0].text, u"안 Hello");
  key(Qt::Key_Backspace, QString(QChar(8)));
  EXPECT_EQ(st->texts[0].text, u" Hello");
  EXPECT_EQ(st->textCaret, 0);
  key(Qt::Key_Backspace, QString(QChar(8)));  // at 0: nothing, no undo step
  const size_t before = st->undoStack.size();
  EXPECT_EQ(st->texts[0].text, u" Hello");
  EXPECT_EQ(st->undoStack.size(), before);
  key(Qt::Key_Z, QString(QChar(26)), Qt::ControlModifier);
  EXPECT_EQ(st->texts[0].text, u"안 Hello");
  EXPECT_EQ(st->clips.size(), 1u);
  EXPECT_FALSE(st->textEditing);  // an undo ends the typing
  // The 201st character is dropped; Enter ends the typing.
  paint();
  send(wm::kLButtonDblClk, barCentre(0), kMkLButton);
  ASSERT_TRUE(st->textEditing);
  st->texts[0].text = std::u16string(199, u'x');
  st->textCaret = 199;
  type("ab");
  EXPECT_EQ(st->texts[0].text.size(), 200u);
  EXPECT_EQ(st->texts[0].text.back(), u'a');
  key(Qt::Key_Return, "\r");
  EXPECT_FALSE(st->textEditing);
  EXPECT_EQ(st->texts[0].text.size(), 200u);
}

TEST_F(TimelineInput, HomeRenameAndSearchFieldsKeepTheirLimits) {
  st->page = 1;
  st->renameTargetPath = u"/nowhere/a.kdcut";
  for (const WParam c : {0x09, 0x7F, 0x9F}) window::sendWindowMessage(w, wm::kChar, c, 0);
  EXPECT_TRUE(st->renameText.empty());
  for (int i = 0; i < 101; ++i) window::sendWindowMessage(w, wm::kChar, u'n', 0);
  EXPECT_EQ(st->renameText, std::u16string(100, u'n'));
  window::sendWindowMessage(w, wm::kChar, 27, 0);
  EXPECT_TRUE(st->renameTargetPath.empty());
  st->homeSearchFocused = 1;
  for (const WParam c : {0x7F, 0x80, 0x9F}) window::sendWindowMessage(w, wm::kChar, c, 0);
  EXPECT_TRUE(st->homeSearchText.empty());
  for (int i = 0; i < 65; ++i) window::sendWindowMessage(w, wm::kChar, u's', 0);
  EXPECT_EQ(st->homeSearchText.size(), 64u);
  st->page = 2;
}

TEST_F(TimelineInput, CaptionMenuTimingAndWhereNoMenuOpens) {
  st->texts = {caption(1 * kS, 3 * kS, 501)};
  st->playhead = 5 * kS;
  paint();
  {
    MenuAnswer menu(2);  // start here
    send(wm::kRButtonUp, barCentre(0));
    ASSERT_EQ(menu.opened, 1);
    for (int id : {1, 2, 3, 4, 5, 6}) EXPECT_NE(menu.item(id), nullptr) << id;
    EXPECT_TRUE(menu.item(6)->greyed);  // nothing to undo yet
  }
  EXPECT_EQ(st->selectedText, 0);
  EXPECT_EQ(st->texts[0].start, 5 * kS);
  EXPECT_EQ(st->texts[0].end, 8 * kS);
  st->texts[0].start = 4 * kS;
  st->texts[0].end = 6 * kS;
  st->playhead = 2 * kS;
  paint();
  {
    MenuAnswer menu(3);  // end here, before the start
    send(wm::kRButtonUp, barCentre(0));
    EXPECT_FALSE(menu.item(6)->greyed);
  }
  EXPECT_EQ(st->texts[0].start, 0);
  EXPECT_EQ(st->texts[0].end, 2 * kS);
  // Deleting the last caption: the preview loses it and the typing undo forgets it.
  st->playhead = 1 * kS;
  refreshPreview(*st, st->playhead);
  ASSERT_EQ(st->render.previewBoxes.size(), 1u);
  paint();
  {
    MenuAnswer menu(5);  // delete
    send(wm::kRButtonUp, barCentre(0));
  }
  EXPECT_TRUE(st->texts.empty());
  EXPECT_EQ(st->selectedText, -1);
  EXPECT_TRUE(st->render.previewBoxes.empty());
  EXPECT_TRUE(st->textEditUndoTexts.empty());
  paint();

  MenuAnswer none(0);
  const int clipY = (st->clipRowBand.top + st->clipRowBand.bottom) / 2;
  send(wm::kRButtonUp, Point{xOf(0) - 5, clipY});                     // the row headers
  send(wm::kRButtonUp, Point{xOf(12 * kS), clipY});                    // beyond the main track's end
  st->tracks[0].locked = true;
  send(wm::kRButtonUp, centreOf(st->overlayItemRects.at(0).rect));  // a locked track's item
  EXPECT_EQ(none.opened, 0);
}

TEST_F(TimelineInput, ItemTrimOrMoveByWidthAndTheShortestItem) {
  st->tracks[0].items[0].length = 5'000'000;  // 30 px at 60 px per second
  paint();
  Rect item = st->overlayItemRects.at(0).rect;
  ASSERT_EQ(item.right - item.left, 30);
  const int y = (item.top + item.bottom) / 2;
  send(wm::kLButtonDown, Point{item.right - 4, y}, kMkLButton);
  ASSERT_EQ(st->itemTrimTrack, 0);
  EXPECT_FALSE(st->itemTrimStartEdge);
  EXPECT_FALSE(st->itemMoving);
  send(wm::kMouseMove, Point{xOf(4 * kS), y}, kMkLButton);
  send(wm::kMouseMove, Point{xOf(5 * kS), y}, kMkLButton);
  EXPECT_EQ(st->tracks[0].items[0].length, 3 * kS);
  send(wm::kMouseMove, Point{xOf(0), y}, kMkLButton);  // past the start: the shortest item
  send(wm::kLButtonUp, Point{xOf(0), y});
  EXPECT_EQ(st->tracks[0].items[0].length, kShortestItem);
  EXPECT_EQ(st->tracks[0].items[0].start, 2 * kS);
  EXPECT_EQ(st->undoStack.size(), 1u);
  EXPECT_EQ(window::capture(), nullptr);

  // 20 px wide: always moved, never trimmed.
  st->tracks[0].items[0].length = kS / 3;
  st->selectedTrack = st->selectedItem = -1;
  paint();
  item = st->overlayItemRects.at(0).rect;
  ASSERT_LT(item.right - item.left, 24);
  send(wm::kLButtonDown, Point{item.right - 4, y}, kMkLButton);
  EXPECT_TRUE(st->itemMoving);
  EXPECT_EQ(st->itemTrimTrack, -1);
  send(wm::kLButtonUp, Point{item.right - 4, y});
}

TEST_F(TimelineInput, AVideoItemsStartEdgeStopsAtItsMediaStart) {
  OverlayItem video;
  video.kind = kItemVideo;
  video.clip = st->clips[0];
  video.clip.srcIn = 1 * kS;
  video.clip.srcOut = 4 * kS;
  video.start = 5 * kS;
  st->tracks[1].items = {video};
  paint();
  const OverlayItemRect* hit = nullptr;
  for (const OverlayItemRect& r : st->overlayItemRects)
    if (r.track == 1) hit = &r;
  ASSERT_NE(hit, nullptr);
  const int y = (hit->rect.top + hit->rect.bottom) / 2;
  send(wm::kLButtonDown, Point{hit->rect.left + 2, y}, kMkLButton);
  ASSERT_TRUE(st->itemTrimStartEdge);
  send(wm::kMouseMove, Point{xOf(1 * kS), y}, kMkLButton);
  send(wm::kLButtonUp, Point{xOf(1 * kS), y});
  const OverlayItem& trimmed = st->tracks[1].items[0];
  EXPECT_EQ(trimmed.clip.srcIn, 0);
  EXPECT_EQ(trimmed.clip.srcOut, 4 * kS);
  EXPECT_EQ(trimmed.start, 4 * kS);  // not 1 s: the picture under the item stays where it was
  EXPECT_EQ(overlayItemEnd(trimmed), 8 * kS);
}

TEST_F(TimelineInput, CaptionTrimsMovesAndLostCaptures) {
  st->texts = {caption(2 * kS, 4 * kS, 501)};
  paint();
  Rect bar = st->textBarRects.at(0);
  const int y = (bar.top + bar.bottom) / 2;
  // Start edge dragged past the end: 0.3 s before it.
  send(wm::kLButtonDown, Point{bar.left + 1, y}, kMkLButton);
  ASSERT_EQ(st->captionTrim, 0);
  ASSERT_TRUE(st->captionTrimStartEdge);
  send(wm::kMouseMove, Point{xOf(6 * kS), y}, kMkLButton);
  send(wm::kLButtonUp, Point{xOf(6 * kS), y});
  EXPECT_EQ(st->texts[0].start, 4 * kS - kShortestCaption);
  EXPECT_EQ(st->texts[0].end, 4 * kS);
  EXPECT_EQ(st->undoStack.size(), 1u);

  // A press inside the bar moves it; both ends follow.
  st->texts[0].start = 2 * kS;
  paint();
  bar = st->textBarRects.at(0);
  const Point grab{(bar.left + bar.right) / 2, y};
  send(wm::kLButtonDown, grab, kMkLButton);
  ASSERT_EQ(st->captionMove, 0);
  send(wm::kMouseMove, Point{grab.x + xOf(1 * kS) - xOf(0), y}, kMkLButton);
  send(wm::kLButtonUp, Point{grab.x + xOf(1 * kS) - xOf(0), y});
  EXPECT_NEAR(static_cast<double>(st->texts[0].start), 3.0 * kS, 0.05 * kS);
  EXPECT_EQ(st->texts[0].end - st->texts[0].start, 2 * kS);
  EXPECT_EQ(st->captionMove, -1);

  // Losing the capture during a caption trim renders nothing; during a scrub it renders once.
  paint();
  bar = st->textBarRects.at(0);
  send(wm::kLButtonDown, Point{bar.right - 1, y}, kMkLButton);
  ASSERT_EQ(st->captionTrim, 0);
  int64_t frames = st->previewFrameCount;
  send(wm::kCaptureChanged, Point{0, 0});
  EXPECT_EQ(st->captionTrim, -1);
  EXPECT_EQ(st->previewFrameCount, frames);
  send(wm::kLButtonDown, Point{xOf(7 * kS), st->timelineRect.top + 10}, kMkLButton);
  ASSERT_TRUE(st->scrubbingPlayhead);
  frames = st->previewFrameCount;
  send(wm::kCaptureChanged, Point{0, 0});
  EXPECT_FALSE(st->scrubbingPlayhead);
  EXPECT_EQ(st->previewFrameCount, frames + 1);
}

// A press at the ruler's start, left of the middle of the film's first frame, seeks to the start
// itself, so a sound then placed at the playhead begins at 0; right of that middle, it seeks to the
// time under the pointer.
TEST_F(TimelineInput, APressAtTheRulersStartSeeksToTheStart) {
  st->timelineZoom = 300;
  st->timelineScroll = 0;
  paint();
  ASSERT_GT(st->media[0].probe.fps, 1.0);
  const int middle = xOf(0) + static_cast<int>(std::ceil(st->timelinePxPerSec / st->media[0].probe.fps / 2));
  const int y = st->timelineRect.top + 12;
  st->playhead = 3 * kS;
  click(Point{middle - 1, y});
  EXPECT_EQ(st->playhead, 0);
  click(Point{middle + 1, y});
  EXPECT_NEAR(static_cast<double>(st->playhead), (middle + 1 - xOf(0)) / st->timelinePxPerSec * 1e7, 1.0);
}

// The ruler seeks whatever row is scrolled under it: a press on it, a drag from it, a right click
// and a double click on it move the playhead (the right click leaves it where it was) and change
// nothing else, over a caption, an overlay text, a sticker, an overlay video and a sound, and over
// the trim handle of a selected item. (The main track's row never reaches the ruler: at the
// smallest panel it still lies below it.)
TEST_F(TimelineInput, TheRulerSeeksWhateverRowIsScrolledUnderIt) {
  auto item = [](int32_t kind, int64_t start) {
    OverlayItem i;
    i.kind = kind;
    i.start = start;
    i.length = 2 * kS;
    if (kind == kItemVideo || kind == kItemSound) {
      i.clip.asset = 0;
      i.clip.srcOut = 2 * kS;
    }
    return i;
  };
  // Tracks 0..3 from the bottom row up; captions in two lanes above them.
  std::vector<OverlayTrack> tracks(4);
  tracks[0].items = {item(kItemSound, 1 * kS)};
  tracks[1].items = {item(kItemVideo, 2 * kS)};
  tracks[2].items = {item(kItemSticker, 3 * kS)};
  tracks[3].items = {item(kItemText, 4 * kS)};
  struct Row {
    const char* what;
    int track;  // -1: the caption
    bool onHandle;
  } rows[] = {{"a caption", -1, false},     {"an overlay text", 3, false}, {"a sticker", 2, false},
              {"an overlay video", 1, false}, {"a sound", 0, false},        {"a selected sticker's end handle", 2, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    st->tracks = tracks;
    st->texts = {caption(5 * kS, 7 * kS, 501), caption(6 * kS, 8 * kS, 502)};
    st->timelinePanelHeight = 150;
    st->overlayScroll = 0;
    st->undoStack.clear();
    st->textEditing = 0;
    st->selectedText = st->selectedTrack = st->selectedItem = -1;
    if (row.onHandle) {
      st->selectedTrack = row.track;
      st->selectedItem = 0;
    }
    st->playhead = 0;
    paint();
    const int rulerY = st->timelineRect.top + 12;
    // Where the bar lies with the rows at the top (laid out, whether or not the panel shows it), and
    // the point of it to press.
    const int64_t start = row.track < 0 ? st->texts[1].start : st->tracks[static_cast<size_t>(row.track)].items[0].start;
    const int left = xOf(start), right = xOf(start + 2 * kS);
    const int middleY = row.track < 0 ? st->textBarTop + 27 + 12
                                      : st->overlayRowsTop + st->overlayRowHeight * (3 - row.track) + 15;
    const int x = row.onHandle ? right - 2 : (left + right) / 2;
    st->overlayScroll = middleY - rulerY;
    paint();
    ASSERT_EQ(st->overlayScroll, middleY - rulerY) << "the row reaches the ruler";
    const Point on{x, rulerY};
    const std::vector<Clip> clips = st->clips;
    const std::vector<OverlayTrack> shownTracks = st->tracks;
    const std::vector<TextItem> texts = st->texts;
    const int32_t selected[] = {st->selectedText, st->selectedTrack, st->selectedItem, st->selectedClip};
    auto unchanged = [&](const char* gesture) {
      SCOPED_TRACE(gesture);
      EXPECT_EQ(st->clips, clips);
      EXPECT_EQ(st->tracks, shownTracks);
      EXPECT_EQ(st->texts, texts);
      EXPECT_TRUE(st->undoStack.empty());
      EXPECT_EQ(st->textEditing, 0);
      const int32_t now[] = {st->selectedText, st->selectedTrack, st->selectedItem, st->selectedClip};
      EXPECT_TRUE(std::equal(std::begin(now), std::end(now), std::begin(selected)));
      EXPECT_EQ(window::capture(), nullptr);
    };
    auto playheadAt = [&](int px) {
      return std::clamp<int64_t>(static_cast<int64_t>((px - st->timelineX0) / st->timelinePxPerSec * 1e7), 0,
                                 timelineDuration(st->clips, st->tracks));
    };

    send(wm::kLButtonDown, on, kMkLButton);
    send(wm::kLButtonUp, on);
    EXPECT_NEAR(static_cast<double>(st->playhead), static_cast<double>(playheadAt(x)), 0.02 * kS);
    unchanged("a press");

    const Point to{x + 90, rulerY};
    send(wm::kLButtonDown, on, kMkLButton);
    send(wm::kMouseMove, Point{x + 45, rulerY}, kMkLButton);
    send(wm::kMouseMove, to, kMkLButton);
    send(wm::kLButtonUp, to);
    EXPECT_NEAR(static_cast<double>(st->playhead), static_cast<double>(playheadAt(to.x)), 0.02 * kS);
    unchanged("a drag");

    {
      MenuAnswer menu(1);
      const int64_t playhead = st->playhead;
      send(wm::kRButtonUp, on);
      EXPECT_EQ(menu.opened, 0);
      EXPECT_EQ(st->playhead, playhead);
      unchanged("a right click");
    }

    send(wm::kLButtonDown, on, kMkLButton);
    send(wm::kLButtonUp, on);
    send(wm::kLButtonDblClk, on, kMkLButton);
    send(wm::kLButtonUp, on);
    EXPECT_NEAR(static_cast<double>(st->playhead), static_cast<double>(playheadAt(x)), 0.02 * kS);
    unchanged("a double click");
  }
}

}  // namespace

// Paint events that reach a widget, with the area each one draws.
class PaintRecorder : public QObject {
 public:
  std::vector<QRect> painted;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted.push_back(static_cast<QPaintEvent*>(e)->region().boundingRect());
    return false;
  }
};

TEST_F(TimelineInput, ASeekPaintsTheTimelineAloneBeforeThePreview) {
  QWidget* widget = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (static_cast<void*>(top) == w) widget = top;
  ASSERT_NE(widget, nullptr);
  paint();
  PaintRecorder recorder;
  widget->installEventFilter(&recorder);
  seekTo(*st, 3 * kS);
  const std::vector<QRect> duringSeek = recorder.painted;
  pump();
  widget->removeEventFilter(&recorder);
  const Rect& t = st->timelineRect;
  ASSERT_EQ(duringSeek.size(), 1u);
  EXPECT_EQ(duringSeek[0], QRect(t.left, t.top, t.right - t.left, t.bottom - t.top));
  EXPECT_GT(recorder.painted.size(), 1u) << "the new preview frame follows in a paint of the whole window";
}

// The painter's record counts the pictures that reach the screen, not paints nor composed frames:
// a picture painted again counts once, a paint that misses the preview shows none, and of two
// pictures composed before one paint only the second is seen.
TEST_F(TimelineInput, ThePainterCountsThePicturesThatReachTheScreen) {
  auto paintNow = [&](const Rect* area) {
    window::invalidate(w, area);
    window::updateWindow(w);
  };
  paintNow(nullptr);
  const int64_t before = st->previewFramesShown, serial = st->previewSerial;
  paintNow(nullptr);
  EXPECT_EQ(st->previewFramesShown, before) << "the same picture painted again";
  refreshPreview(*st, 3 * kS);
  refreshPreview(*st, 5 * kS);
  ASSERT_EQ(st->previewSerial, serial + 2);
  paintNow(&st->timelineRect);
  EXPECT_EQ(st->previewFramesShown, before) << "a paint of the timeline alone";
  paintNow(nullptr);
  EXPECT_EQ(st->previewFramesShown, before + 1) << "two pictures composed before one paint";
  EXPECT_EQ(st->previewFrameShownSerial, st->previewSerial);
}
