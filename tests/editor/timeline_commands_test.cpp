// The timeline's quick commands, their availability, the overflow and clip menus, deleting,
// detaching a clip's sound, the moved-caption notice and the busy overlay's notes; and for every
// editing command: one undo step, after which the saved project file is byte for byte the one
// saved before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "editor/busy_notes.h"
#include "editor/clip_trim.h"
#include "editor/key_input.h"
#include "editor/overlay_items.h"
#include "editor/page_services.h"
#include "editor/split_freeze.h"
#include "editor/text_items.h"
#include "editor/timeline_commands.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/window_messages.h"
#include "project/lengths.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/project_save.h"
#include "state/selection.h"
#include "tests/editor/editing_fixtures.h"

namespace fs = std::filesystem;
using namespace editfx;

namespace {

// Runs editor commands on small projects in memory, through the command ids, key presses, menu
// answers and clicks that a user would cause, and checks the clips, items, view and undo stack
// they leave. The Commands fixture gives its tests three main clips; each test adds the tracks,
// texts or painted rectangles it needs, and ScriptedMenu answers popup menus in place of a window.
// The last test takes a richer project through a table of commands, saving the file before the
// command, after it and after the undo. Its order matters: selection and playhead are set before
// the first save, so only the command itself lies between the two states compared.
const bool kAutomation = [] {
  ::setenv("KD_CUT_EDITORTEST", "1", 1);
  return true;
}();

// Popup menus answered by the test: the items shown are kept, the answer is given.
class ScriptedMenu {
 public:
  // The service table is copied before its popup entry is replaced, and the destructor puts the
  // copy back. The callback holds this object's address, so the object must stay where it is while
  // it is installed.
  ScriptedMenu() : saved_(platform::dialogServices()) {
    platform::dialogServices().popupMenu = [this](void*, const std::vector<platform::MenuItem>& shown, int, int) {
      items = shown;
      // The count tells a menu that was never opened from one that opened with the same entries as
      // before.
      ++opened;
      return answer;
    };
  }
  ~ScriptedMenu() { platform::dialogServices() = saved_; }
  // The pointer leads into the items of the last menu shown and is good only until the next menu
  // replaces them; an id that was not offered gives null.
  const platform::MenuItem* item(int id) const {
    for (const platform::MenuItem& i : items)
      if (i.id == id) return &i;
    return nullptr;
  }
  std::vector<platform::MenuItem> items;
  int answer = 0;
  int opened = 0;

 private:
  platform::DialogServices saved_;
};

class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    // The second medium is the one without sound. The clips lie end to end at 0..4, 4..10 and
    // 10..15 s, and later tests pick playhead times from these bounds.
    st.media = {medium(20), medium(10, false)};
    st.clips = {clipOf(0, 0, 4), clipOf(0, 4, 10), clipOf(1, 0, 5)};
  }
  EditorState st;
};

TEST_F(Commands, AvailabilityWithoutClipsAndWithoutSelection) {
  EditorState empty;
  for (int32_t id : {kCommandSplit, kCommandTrimStart, kCommandTrimEnd, kCommandDelete, kCommandFreeze, kCommandMirror,
                     kCommandRotate, kCommandFit, kCommandUndo, kCommandRedo, 13, -1})
    EXPECT_FALSE(canRunTimelineCommand(empty, id)) << id;
  // Snap and zoom need no clips. Fit changes only the view as well, yet it is among the refused
  // ids above while the timeline is empty.
  for (int32_t id : {kCommandSnap, kCommandZoomOut, kCommandZoomIn}) EXPECT_TRUE(canRunTimelineCommand(empty, id)) << id;

  // An overlay media item on an unlocked track can be deleted without main clips; text can't.
  OverlayTrack track;
  track.items = {mediaItem(kItemSound, 1, 0, 0, 5), textItem(0, 3, 4)};
  empty.tracks.push_back(track);
  empty.selectedTrack = 0;
  empty.selectedItem = 0;
  EXPECT_TRUE(canRunTimelineCommand(empty, kCommandDelete));
  empty.selectedItem = 1;
  EXPECT_FALSE(canRunTimelineCommand(empty, kCommandDelete));
  // Back to the sound item, which could be deleted a moment ago, so that the lock is the only
  // thing that changes the answer.
  empty.selectedItem = 0;
  empty.tracks[0].locked = true;
  EXPECT_FALSE(canRunTimelineCommand(empty, kCommandDelete));
}

TEST_F(Commands, ZoomSnapAndFitAreViewCommands) {
  // A step multiplies or divides by 1.25, as 100 to 125 and 100 to 80 show. From 500 it would
  // reach 625 and is held at 600; from 0.1 it would reach 0.125 and is raised to 0.2.
  struct Case {
    int32_t id;
    double from, to;
  } cases[] = {
      {kCommandZoomIn, 500, 600},      {kCommandZoomIn, 0.1, 0.2},       {kCommandZoomIn, 100, 125},
      {kCommandZoomOut, 100, 80},      {kCommandZoomOut, 0.024, 0.024},  // below the floor: stays
  };
  for (const Case& c : cases) {
    st.timelineZoom = c.from;
    runTimelineCommand(st, c.id);
    EXPECT_NEAR(st.timelineZoom, c.to, 1e-9) << c.id << " from " << c.from;
  }
  // The floor is half the fit zoom: zooming out stops there and never zooms in.
  const double floor = 0.5 * timelineFitZoom(st);
  // 1.1 / 1.25 is 0.88 of the floor, so the full step would pass below it and must end exactly on
  // it.
  st.timelineZoom = floor * 1.1;
  runTimelineCommand(st, kCommandZoomOut);
  EXPECT_DOUBLE_EQ(st.timelineZoom, floor);
  // From half the floor, a plain clamp would lift the zoom to the floor, which would enlarge the
  // view on a zoom out.
  st.timelineZoom = floor * 0.5;
  runTimelineCommand(st, kCommandZoomOut);
  EXPECT_DOUBLE_EQ(st.timelineZoom, floor * 0.5);

  // A scroll other than zero, so that the reset by the fit command can be seen.
  st.timelineScroll = 12;
  runTimelineCommand(st, kCommandFit);
  EXPECT_DOUBLE_EQ(st.timelineZoom, timelineFitZoom(st));
  EXPECT_EQ(st.timelineScroll, 0);
  runTimelineCommand(st, kCommandSnap);
  EXPECT_EQ(st.snapEnabled, 0);
  runTimelineCommand(st, kCommandSnap);
  EXPECT_EQ(st.snapEnabled, 1);
  // View changes are neither undone nor saved as edits: an undo after them must reach the last
  // real edit.
  EXPECT_TRUE(st.undoStack.empty());
  EXPECT_FALSE(st.dirty);
}

TEST_F(Commands, RotateAndMirror) {
  st.selectedClip = 1;
  struct Case {
    int32_t from, to;
  } cases[] = {{-90, 0}, {270, 0}, {170, 260}, {0, 90}, {-450, 0}};
  // Each turn adds 90 and brings the result into one full circle: 270 + 90 = 360 gives 0, and -450
  // + 90 = -360 gives 0 too. An odd angle is kept, so 170 becomes 260 and is not rounded to a
  // quarter turn.
  for (const Case& c : cases) {
    st.clips[1].rotation = c.from;
    runTimelineCommand(st, kCommandRotate);
    EXPECT_EQ(st.clips[1].rotation, c.to) << c.from;
  }
  const size_t steps = st.undoStack.size();
  runTimelineCommand(st, kCommandMirror);
  EXPECT_EQ(st.clips[1].flip, 1);
  runTimelineCommand(st, kCommandMirror);
  EXPECT_EQ(st.clips[1].flip, 0);
  // The second mirror restores the first picture but is still an undo step of its own.
  EXPECT_EQ(st.undoStack.size(), steps + 2);

  // The selected overlay video item is the target before the main clip.
  OverlayTrack track;
  track.items = {mediaItem(kItemVideo, 0, 0, 0, 3)};
  st.tracks.push_back(track);
  // Main clip 1 stays selected on purpose: with both selections set, the test shows which one the
  // command takes.
  st.selectedTrack = 0;
  st.selectedItem = 0;
  runTimelineCommand(st, kCommandMirror);
  EXPECT_EQ(st.tracks[0].items[0].clip.flip, 1);
  EXPECT_EQ(st.clips[1].flip, 0);
}

TEST_F(Commands, DeletingMainClips) {
  st.selectedClip = 1;  // 4..10 s
  st.playhead = seconds(12);
  deleteSelectedItem(st);
  ASSERT_EQ(st.clips.size(), 2u);
  // The playhead goes to where the deleted clip began. Index 1 stays selected and now means the
  // clip that followed, which has moved up from 10 s to 4 s.
  EXPECT_EQ(st.playhead, seconds(4));
  EXPECT_EQ(st.selectedClip, 1);

  // The last clip stays while overlay items exist.
  st.clips.resize(1);
  st.selectedClip = 0;
  OverlayTrack track;
  track.items = {stickerItem(0, 3)};
  st.tracks.push_back(track);
  // The counter lives outside the editor state, so a fresh fixture does not reset it.
  overlapMoveCount = 0;
  const size_t steps = st.undoStack.size();
  deleteMainClip(st);
  EXPECT_EQ(st.clips.size(), 1u);
  EXPECT_EQ(overlapMoveCount, 1);
  // The refusal comes before the snapshot; otherwise an undo would appear to do nothing.
  EXPECT_EQ(st.undoStack.size(), steps);

  st.tracks[0].items.clear();
  // Set by hand to show that deleting the last clip also drops the picture on display.
  st.previewFrame.ok = true;
  deleteMainClip(st);
  EXPECT_TRUE(st.clips.empty());
  EXPECT_EQ(st.playhead, 0);
  EXPECT_EQ(st.selectedClip, -1);
  EXPECT_FALSE(st.previewFrame.ok);
}

TEST_F(Commands, DetachingSoundAcrossADissolve) {
  st.clips = {clipOf(0, 0, 10), clipOf(0, 0, 10), clipOf(0, 0, 10)};
  st.clips[0].transitionType = 3;
  st.clips[0].transitionLength = seconds(1);
  // The fade belongs to the sound, so it must be found on the detached item afterwards and no
  // longer on the clip.
  st.clips[1].fadeIn = seconds(1);
  ASSERT_TRUE(detachClipAudio(st, 1));
  ASSERT_EQ(st.tracks.size(), 1u);
  ASSERT_EQ(st.tracks[0].items.size(), 1u);
  const OverlayItem& sound = st.tracks[0].items[0];
  EXPECT_EQ(sound.kind, kItemSound);
  // The clips overlap by 1 s, so clip 1 starts at 9 s. The sound is taken from the middle of the
  // dissolve: it starts at 9.5 s and skips the first 0.5 s of source, which keeps it in step with
  // the picture.
  EXPECT_EQ(sound.start, clipTimelineStart(st.clips, 1) + seconds(0.5));
  EXPECT_EQ(sound.clip.srcIn, seconds(0.5));
  EXPECT_EQ(sound.clip.srcOut, seconds(10));
  EXPECT_EQ(sound.clip.fadeIn, seconds(1));
  // The clip is muted so that its sound is not heard twice, once from the clip and once from the
  // new item.
  EXPECT_EQ(st.clips[1].volume, 0);
  EXPECT_EQ(st.clips[1].fadeIn, 0);
  EXPECT_EQ(st.selectedTrack, 0);
  EXPECT_EQ(st.selectedItem, 0);

  // At speed 1.5 the whole source range and the speed go along; a muted clip or one without
  // sound is refused.
  st.clips[2].speed = 1.5;
  ASSERT_TRUE(detachClipAudio(st, 2));
  const OverlayItem* fast = nullptr;
  // The new item may join the existing track or get one of its own, so it is looked for by its
  // speed, which no other item here shares.
  for (const OverlayTrack& t : st.tracks)
    for (const OverlayItem& i : t.items)
      if (i.clip.speed == 1.5) fast = &i;
  ASSERT_NE(fast, nullptr);
  EXPECT_EQ(fast->clip.srcIn, 0);
  EXPECT_EQ(fast->clip.srcOut, seconds(10));
  EXPECT_FALSE(detachClipAudio(st, 2));  // now muted
  st.clips.push_back(clipOf(1, 0, 5));
  EXPECT_FALSE(detachClipAudio(st, 3));  // its medium has no sound
}

TEST_F(Commands, MovedCaptionNotice) {
  // 3725 s is 1 h 2 min 5 s; hours are written only when there are some, so 65 s reads 1:05.
  showCaptionMovedNotice(st, seconds(3725), true);
  EXPECT_NE(st.toastText.find(u"1:02:05"), std::u16string::npos);
  showCaptionMovedNotice(st, seconds(65), true);
  EXPECT_NE(st.toastText.find(u"1:05"), std::u16string::npos);
  // The search above would also succeed inside 1:01:05, because that text ends in 1:05; this line
  // rules the false hour out.
  EXPECT_EQ(st.toastText.find(u"1:01:05"), std::u16string::npos);
  const uint32_t until = st.toastUntil;
  showCaptionMovedNotice(st, seconds(65), false);
  EXPECT_TRUE(st.toastText.empty());
  // Withdrawing the notice clears its text and leaves the end time as it was.
  EXPECT_EQ(st.toastUntil, until);
}

TEST_F(Commands, OverflowMenuOffersTheCommandsThatDidNotFit) {
  ScriptedMenu menu;
  st.overflowCommands = {3, 4, 5, 6};
  st.selectedClip = 0;
  st.playhead = seconds(6);  // under clip 1, not the selected clip
  // Menu ids are the command number plus 1000, so an answer is turned back into a command by
  // subtracting 1000.
  menu.answer = 1000 + kCommandRotate;
  showTimelineCommandMenu(st, Rect{10, 10, 40, 30});
  ASSERT_EQ(menu.items.size(), 4u);
  EXPECT_EQ(menu.items[0].id, 1003);
  EXPECT_EQ(menu.items[0].text, timelineCommandLabel(kCommandDelete));
  EXPECT_FALSE(menu.items[0].greyed);
  EXPECT_FALSE(menu.items[1].greyed);  // freeze: the clip under the playhead
  // Two targets in one menu: rotate takes the selected clip 0, while freeze is offered for clip 1
  // under the playhead.
  EXPECT_EQ(st.clips[0].rotation, 90);

  st.selectedClip = -1;
  st.playhead = seconds(4);  // on clip 1's first tick: no freeze
  // The scripted menu can return a greyed entry, so this checks that availability is tested again
  // after the menu closes.
  menu.answer = 1000 + kCommandFreeze;
  showTimelineCommandMenu(st, Rect{10, 10, 40, 30});
  EXPECT_TRUE(menu.items[0].greyed);
  EXPECT_TRUE(menu.items[1].greyed);
  EXPECT_EQ(st.clips.size(), 3u);  // a greyed entry does nothing

  st.overflowCommands.clear();
  showTimelineCommandMenu(st, Rect{10, 10, 40, 30});
  // With no commands left over the menu is not opened at all, so the count stays at the two
  // earlier calls.
  EXPECT_EQ(menu.opened, 2);
}

TEST_F(Commands, ToolRowPresses) {
  st.toolRowRects.assign(14, Rect{});
  // Slots are 38 pixels wide and 40 apart; a press at 20 + 40 x slot falls 10 pixels inside its
  // slot.
  for (int i = 0; i < 14; ++i) st.toolRowRects[static_cast<size_t>(i)] = Rect{10 + 40 * i, 5, 48 + 40 * i, 29};
  // Undo and redo get empty rectangles in the row and their own button rectangles at the same
  // places, so a press there can be found only through those two fields.
  st.toolRowRects[kCommandUndo] = st.toolRowRects[kCommandRedo] = Rect{};
  st.undoButtonRect = Rect{10 + 40 * kCommandUndo, 5, 48 + 40 * kCommandUndo, 29};
  st.redoButtonRect = Rect{10 + 40 * kCommandRedo, 5, 48 + 40 * kCommandRedo, 29};
  auto press = [&](int slot) { return clickOnToolRow(st, Point{20 + 40 * slot, 10}); };
  st.selectedClip = 0;
  st.playhead = seconds(2);
  EXPECT_TRUE(press(kCommandSplit));
  EXPECT_EQ(st.clips.size(), 4u);
  EXPECT_TRUE(press(kCommandUndo));
  EXPECT_EQ(st.clips.size(), 3u);
  EXPECT_TRUE(press(kCommandRedo));
  EXPECT_EQ(st.clips.size(), 4u);
  st.selectedClip = -1;
  EXPECT_TRUE(press(kCommandDelete));  // unavailable: consumed, nothing happens
  EXPECT_EQ(st.clips.size(), 4u);
  // A point outside the buttons is not consumed and stays free for whatever else lies under the
  // pointer.
  EXPECT_FALSE(clickOnToolRow(st, Point{5, 40}));
}

TEST_F(Commands, ClipContextMenu) {
  ScriptedMenu menu;
  // Neither 99 nor a speed of 0 is expected from the menu, so an untouched value shows that the
  // service was not called.
  int32_t spedTarget = 99;
  double sped = 0;
  EditorPageServices& services = editorPageServices();
  // The replacement below refers to variables of this test, so the saved table goes back on the
  // last line.
  const EditorPageServices saved = services;
  services.setClipSpeed = [&](EditorState&, int32_t target, double speed) {
    spedTarget = target;
    sped = speed;
  };
  // The timeline as painted: x 150 is time 0, 10 pixels a second; clips in 100..150, texts above.
  st.timelineRect = Rect{150, 50, 1000, 300};
  st.clipRowBand = Rect{0, 100, 1000, 150};
  st.textRowBand = Rect{0, 60, 1000, 90};
  st.timelineX0 = 150;
  st.timelinePxPerSec = 10;
  OverlayTrack track;
  track.items = {mediaItem(kItemVideo, 0, 0, 0, 3)};
  st.tracks.push_back(track);
  st.overlayItemRects = {OverlayItemRect{0, 0, Rect{150, 200, 180, 230}}};
  st.playhead = seconds(1);

  menu.answer = 41;  // delete
  // x 205 is (205 - 150) / 10 = 5.5 s, inside clip 1, and y 120 is inside the clip row.
  ASSERT_TRUE(showClipContextMenu(st, Point{205, 120}));  // clip 1 (4..10 s)
  EXPECT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(menu.items.front().id, 11);
  ASSERT_NE(menu.item(31), nullptr);
  EXPECT_FALSE(menu.item(32)->greyed);

  menu.answer = 22;
  ASSERT_TRUE(showClipContextMenu(st, Point{160, 210}));  // the overlay video item
  EXPECT_EQ(menu.item(31), nullptr);  // sound entries only for main clips
  EXPECT_FALSE(menu.item(11)->greyed);
  // Target -2 stands for the selected overlay item; main clips are passed by their index.
  EXPECT_EQ(spedTarget, -2);
  EXPECT_EQ(sped, 1.0);
  // Opening the menu selects the item under the pointer and drops the main clip selection, so the
  // chosen entry acts on what was clicked.
  EXPECT_EQ(st.selectedTrack, 0);
  EXPECT_EQ(st.selectedClip, -1);

  menu.answer = 11;
  ASSERT_TRUE(showClipContextMenu(st, Point{160, 210}));
  EXPECT_EQ(st.tracks[0].items.size(), 2u);  // split at the playhead
  EXPECT_FALSE(menu.item(51)->greyed);
  EXPECT_TRUE(menu.item(52)->greyed);

  // A muted main clip: "sound on" and no detaching.
  st.clips[0].volume = 0;
  menu.answer = 0;
  ASSERT_TRUE(showClipContextMenu(st, Point{155, 120}));
  EXPECT_TRUE(menu.item(32)->greyed);
  EXPECT_EQ(menu.item(31)->text, std::u16string(tr(u"소리 켜기")));

  const int opened = menu.opened;
  // After the deletion the main track is 4 + 5 = 9 s long and ends at x 240, while x 500 would be
  // 35 s.
  EXPECT_FALSE(showClipContextMenu(st, Point{500, 120}));  // beyond the main track's end
  EXPECT_FALSE(showClipContextMenu(st, Point{160, 70}));   // the text bar
  st.tracks[0].locked = true;
  EXPECT_FALSE(showClipContextMenu(st, Point{160, 210}));
  // False also means that no menu was shown, on the locked track as well.
  EXPECT_EQ(menu.opened, opened);
  services = saved;
}

TEST_F(Commands, TimelineKeysOfTheKeyTable) {
  st.page = 2;
  st.playhead = seconds(2);
  st.timelineZoom = 100;
  // No window exists here, so the handler gets null for it and must work from the state alone.
  auto key = [&](WParam k, bool ctrl, bool shift) { return editorKeyDown(st, nullptr, k, ctrl, shift); };
  EXPECT_TRUE(key('B', true, false));
  EXPECT_EQ(st.clips.size(), 4u);  // the clip under the playhead, selected or not
  EXPECT_TRUE(key(vk::kOemPlus, true, false));
  EXPECT_DOUBLE_EQ(st.timelineZoom, 125);
  EXPECT_TRUE(key(vk::kSubtract, true, false));
  EXPECT_DOUBLE_EQ(st.timelineZoom, 100);
  EXPECT_TRUE(key('N', false, false));
  EXPECT_EQ(st.snapEnabled, 0);
  EXPECT_FALSE(key('N', true, false));  // Ctrl+N is no row
  EXPECT_EQ(st.snapEnabled, 0);
  EXPECT_TRUE(key('Z', false, true));
  EXPECT_DOUBLE_EQ(st.timelineZoom, timelineFitZoom(st));
  EXPECT_FALSE(key('X', false, false));
  // Zoom and snap were changed since the split, but they left no undo steps, so one undo reaches
  // the split directly.
  EXPECT_TRUE(key('Z', true, false));  // Ctrl+Z undoes the split
  EXPECT_EQ(st.clips.size(), 3u);
  EXPECT_TRUE(key('Y', true, false));
  EXPECT_EQ(st.clips.size(), 4u);
  // The key counts as handled even with an empty redo stack.
  EXPECT_TRUE(key('Z', true, true));  // nothing left to redo
  EXPECT_EQ(st.clips.size(), 4u);

  // Delete: the selected text or sticker, unless its track is locked, else the selected clip or
  // item (with Ctrl too).
  st.texts = {mainText(0, 3, 7)};
  OverlayTrack track;
  track.items = {stickerItem(0, 9)};
  st.tracks.push_back(track);
  selectMainText(st, 0);
  EXPECT_TRUE(key(vk::kDelete, false, false));
  EXPECT_TRUE(st.texts.empty());
  EXPECT_EQ(st.clips.size(), 4u);
  EXPECT_EQ(st.objectKind, kObjectNone);
  selectPreviewObject(st, kObjectSticker, 9);
  st.tracks[0].locked = true;
  // The key is consumed although the sticker is locked. It must not pass on to the main clip, or a
  // refused deletion would remove something else.
  EXPECT_TRUE(key(vk::kBack, true, false));
  EXPECT_EQ(st.tracks[0].items.size(), 1u);
  EXPECT_EQ(st.clips.size(), 4u);
  st.tracks[0].locked = false;
  EXPECT_TRUE(key(vk::kDelete, false, false));
  EXPECT_TRUE(st.tracks[0].items.empty());
  selectMainClip(st, 0);
  EXPECT_TRUE(key(vk::kBack, true, false));
  EXPECT_EQ(st.clips.size(), 3u);

  // While a text is typed into, the keys are the text's: Delete takes no clip, N and Space are
  // swallowed, Ctrl+Z still undoes.
  st.texts = {mainText(0, 3, 7)};
  st.texts[0].text = u"ab";
  st.selectedText = 0;
  st.selectedClip = 0;
  st.textEditing = 1;
  st.textCaret = 0;
  // Typing is undone as one edit, so the text as it stands must be remembered before the first
  // key; Ctrl+Z below returns to this "ab".
  beginTextEditUndo(st);
  const size_t clips = st.clips.size();
  EXPECT_TRUE(key(vk::kDelete, false, false));
  EXPECT_EQ(st.texts[0].text, u"b");
  EXPECT_TRUE(key('N', false, false));
  EXPECT_TRUE(key(vk::kSpace, false, false));
  // Snap was switched off earlier in this test, so a stray N would have turned it back to 1.
  EXPECT_EQ(st.snapEnabled, 0);
  EXPECT_FALSE(st.playing);
  EXPECT_EQ(st.clips.size(), clips);
  EXPECT_TRUE(key('Z', true, false));
  EXPECT_EQ(st.texts[0].text, u"ab");
}

TEST_F(Commands, TypingKeepsTwoUnitCharactersWhole) {
  st.page = 2;
  st.texts = {mainText(0, 3, 7)};
  // The limit is 200 UTF-16 units, not characters: 198 and the two units of the smile fill it
  // exactly.
  st.texts[0].text = std::u16string(198, u'x');
  st.selectedText = 0;
  st.textEditing = 1;
  st.textCaret = 198;
  const std::u16string smile = u"\U0001F600";
  // The character arrives as two calls, a high and a low surrogate, as window messages deliver it.
  // The first half must be held or accepted with the second in mind.
  for (char16_t unit : smile) editorCharacter(st, nullptr, unit);  // fits: 200 units
  EXPECT_EQ(st.texts[0].text.substr(198), smile);
  editorKeyDown(st, nullptr, vk::kLeft, false, false);
  EXPECT_EQ(st.textCaret, 198);  // before the whole character
  editorKeyDown(st, nullptr, vk::kDelete, false, false);
  EXPECT_EQ(st.texts[0].text.size(), 198u);
  st.texts[0].text += u"x";
  st.textCaret = 199;
  // 199 + 2 is over the limit. Taking the first half because one unit is free would leave a broken
  // character in the text.
  for (char16_t unit : smile) editorCharacter(st, nullptr, unit);  // only one unit left: neither half
  EXPECT_EQ(st.texts[0].text.size(), 199u);
  st.texts[0].text = u"a" + smile;
  st.textCaret = 3;
  // Code 8 is the backspace character. The caret is after both halves of the smile, and one press
  // must remove the two units together.
  editorCharacter(st, nullptr, 8);
  EXPECT_EQ(st.texts[0].text, u"a");
}

TEST(BusyNotes, NoteLivesThreeSecondsWhileTheOverlayIsUp) {
  EditorState st;
  // With the overlay down a note is dropped, not kept for the next time the overlay opens.
  setBusyNote(&st, u"note");
  EXPECT_TRUE(st.busyNote.empty());
  EXPECT_EQ(st.busyNoteTick, 0u);
  st.busyShown = 1;
  setBusyNote(&st, u"note");
  ASSERT_EQ(st.busyNote, u"note");
  const uint32_t set = st.busyNoteTick;
  // The note lasts through the full span and goes one millisecond later, so the comparison must be
  // strict.
  expireBusyNote(st, set + kBusyNoteMs);
  EXPECT_EQ(st.busyNote, u"note");
  expireBusyNote(st, set + kBusyNoteMs + 1);
  EXPECT_TRUE(st.busyNote.empty());
  EXPECT_EQ(st.busyNoteTick, 0u);

  st.busyTitle = u"title";
  st.busyPercent = 40;
  st.busyCancelRect = Rect{1, 2, 3, 4};
  endBusyOverlay(&st);
  // A second end finds everything already cleared and must leave it so.
  endBusyOverlay(&st);
  EXPECT_FALSE(st.busyShown);
  EXPECT_TRUE(st.busyTitle.empty());
  EXPECT_EQ(st.busyPercent, -1);
  EXPECT_TRUE(rectIsEmpty(st.busyCancelRect));
}

// ---- every editing command is one undo step that restores the file exactly ----

std::string savedFile(const EditorState& st, const fs::path& path) {
  EXPECT_TRUE(saveProjectFile(st, path));
  // Binary mode keeps line ends as written; the comparisons are byte for byte.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A project with something of every kind: main clips (one with keys and a dissolve, a still
// picture), main texts, an overlay track with a video, a sound, a text and a sticker.
void richProject(EditorState& st) {
  st.media = {medium(20), medium(10)};
  st.media[1].path = fs::path("/nonexistent") / "second.mp4";
  st.clips = {clipOf(0, 0, 8), clipOf(1, 0, 6), clipOf(0, 2, 7)};
  st.clips[0].keyframes = {Keyframe{0, 1.0, 1.0, 0, 0, 1, 0}, Keyframe{seconds(6), 2.0, 2.0, 0.1, 0, 1, 30}};
  st.clips[1].transitionType = 3;
  // The 1 s dissolve pulls the last clip forward, so the main track lies at 0..8, 8..14 and 13..18
  // s. The playheads in the command table are chosen to fall inside the clip each row selects.
  st.clips[1].transitionLength = seconds(1);
  st.clips[2].fixedDuration = seconds(5);
  st.texts = {mainText(1, 4, 501), mainText(3, 9, 502)};
  OverlayTrack track;
  track.name = u"오버레이 1";
  // The command table picks items by their place in this list: 0 video, 1 text, 2 sticker, 3
  // sound. Another order or another uid would send rows to the wrong item.
  track.items = {mediaItem(kItemVideo, 1, 0, 0, 3), textItem(2, 3, 503), stickerItem(4, 504, 2),
                 mediaItem(kItemSound, 0, 9, 1, 5)};
  st.tracks.push_back(track);
  st.timelinePxPerSec = 90;
  st.timelineX0 = 150;
}

// What prepare does is already in the file saved first, so the undo need not take it back;
// everything in run must be undone by one step.
struct EditingCommand {
  const char* name;
  std::function<void(EditorState&)> prepare;  // selection and playhead
  std::function<void(EditorState&)> run;
};

TEST(UndoSteps, EveryEditingCommandIsOneStepAndUndoRestoresTheFile) {
  // The process id keeps test runs at the same time from writing over each other's files.
  const fs::path folder = fs::temp_directory_path() / ("kd-undo-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  auto selectClip = [](int32_t clip, double playheadS) {
    // The inner lambda copies its values, because it is called long after the arguments of the
    // outer one are gone.
    return [=](EditorState& st) {
      st.selectedClip = clip;
      st.playhead = seconds(playheadS);
    };
  };
  auto selectItem = [](int32_t item, double playheadS) {
    return [=](EditorState& st) {
      st.selectedTrack = 0;
      st.selectedItem = item;
      st.playhead = seconds(playheadS);
    };
  };
  auto command = [](int32_t id) { return [=](EditorState& st) { runTimelineCommand(st, id); }; };
  const std::vector<EditingCommand> commands = {
      {"split main clip", selectClip(0, 3), command(kCommandSplit)},
      {"split overlay text", selectItem(1, 3), command(kCommandSplit)},
      {"split overlay video", selectItem(0, 1), command(kCommandSplit)},
      {"trim main start", selectClip(0, 2), command(kCommandTrimStart)},
      {"trim main end", selectClip(1, 9), command(kCommandTrimEnd)},
      {"trim still end", selectClip(2, 15), command(kCommandTrimEnd)},
      {"trim overlay sound start", selectItem(3, 10), command(kCommandTrimStart)},
      {"delete main clip", selectClip(1, 3), command(kCommandDelete)},
      {"delete overlay item", selectItem(3, 0), command(kCommandDelete)},
      {"freeze", selectClip(0, 5), command(kCommandFreeze)},
      {"mirror", selectClip(2, 0), command(kCommandMirror)},
      {"rotate overlay video", selectItem(0, 0), command(kCommandRotate)},
      {"detach sound", selectClip(0, 0), [](EditorState& st) { EXPECT_TRUE(detachClipAudio(st, 0)); }},
      {"swap clips", selectClip(0, 0), [](EditorState& st) { moveClipBy(st, 0, 1); }},
      {"delete text", [](EditorState& st) { st.selectedText = 1; }, [](EditorState& st) { deleteTextItem(st); }},
      {"add text", selectClip(0, 2), [](EditorState& st) { addTextAtPlayhead(st); }},
      {"text preset", selectClip(0, 2), [](EditorState& st) { applyTextPreset(st, 2); }},
      {"add sticker", selectClip(0, 2), [](EditorState& st) { addStickerAtPlayhead(st, 5); }},
      {"drop overlay item",
       [](EditorState& st) {
         // The drag is set up as if the pointer had already moved: sticker 2 is held over its own
         // track at 12 s, and only the drop is tested.
         st.itemMoving = 1;
         st.moveTrack = 0;
         st.moveItem = 2;
         st.moveStart = seconds(12);
         st.moveTargetTrack = 0;
       },
       [](EditorState& st) { finishOverlayDrag(st); }},
      {"delete key on a sticker", [](EditorState& st) { st.objectKind = kObjectSticker, st.objectUid = 504; },
       [](EditorState& st) {
         st.page = 2;
         EXPECT_TRUE(editorKeyDown(st, nullptr, vk::kDelete, false, false));
       }},
      {"layer to back", [](EditorState& st) { st.objectKind = kObjectSticker, st.objectUid = 504; },
       [](EditorState& st) { moveLayerZ(st, kLayerToBack); }},
      {"typed character",
       [](EditorState& st) {
         // The pair must enclose the change: the first call remembers the text before typing, and
         // the commit in run turns the difference into one step.
         st.selectedText = 0;
         beginTextEditUndo(st);
       },
       [](EditorState& st) {
         st.texts[0].text += u"가";
         commitTextEditUndo(st);
       }},
  };
  for (const EditingCommand& c : commands) {
    // A new state for each row, so that the single undo step counted below can only come from this
    // row's command.
    EditorState st;
    richProject(st);
    c.prepare(st);
    const std::string before = savedFile(st, folder / "before.kdcut");
    const std::vector<Clip> clips = st.clips;
    const std::vector<OverlayTrack> tracks = st.tracks;
    const std::vector<TextItem> texts = st.texts;
    c.run(st);
    EXPECT_EQ(st.undoStack.size(), 1u) << c.name;
    // Without this check, a command that only took a snapshot would pass: undoing nothing also
    // gives the same file.
    EXPECT_NE(savedFile(st, folder / "changed.kdcut"), before) << c.name << " changed nothing";
    undo(st);
    EXPECT_EQ(savedFile(st, folder / "after.kdcut"), before) << c.name;
    // Comparing the objects as well catches a field that was not restored but is not written to
    // the file.
    EXPECT_TRUE(st.clips == clips && st.tracks == tracks && st.texts == texts) << c.name;
  }
  fs::remove_all(folder);
}

}  // namespace
