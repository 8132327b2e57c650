// The editing commands reached through the running program's main window and wiring: dragging an
// overlay item onto another track, an edge trim, the clip tool row's buttons and the clip context
// menu.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "editor/page_layout.h"
#include "editor/timeline_commands.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "project/lengths.h"
#include "shell/editor_state.h"
#include "shell/page_seams.h"
#include "shell/subsystem_wiring.h"
#include "shell/ui_fonts.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/main_window_fixture.h"
#include "tests/shell/qt_test_app.h"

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
};

TEST_F(TimelineInput, DraggingAnOverlayItemOntoAnotherTrack) {
  ASSERT_EQ(st->overlayItemRects.size(), 1u);
  const Rect item = st->overlayItemRects[0].rect;
  const Point grab{item.left + 5, (item.top + item.bottom) / 2};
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

}  // namespace
