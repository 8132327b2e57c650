// The export settings window driven through its procedure on a real (offscreen) window: lists,
// the custom bit rate, inline edits, the folder choice and the result; and its summary texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "render/export_settings_window.h"
#include "state/editor_state.h"
#include "tests/render/export_window_open.h"
#include "tests/support/planted_link.h"
#include "ui/palette.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "export-window-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

MediaRecord fullHd() {
  MediaRecord m;
  m.path = "/nonexistent/lecture.mp4";
  m.probe.ok = true;
  m.probe.width = 1920;
  m.probe.height = 1080;
  m.probe.fps = 30000.0 / 1001.0;
  m.probe.videoBitRate = 8'000'000;
  m.probe.duration = 100'000'000;
  return m;
}

class ExportWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    exportSettingsServices() = ExportSettingsServices();
    editor.media.push_back(fullHd());
    Clip c;
    c.srcOut = 100'000'000;
    editor.clips.push_back(c);
    editor.exportResolution = 3;
    state.editor = &editor;
    state.name = u"lecture";
    handle = openExportWindow(state);
    ASSERT_NE(handle, nullptr);
    paint();
  }
  void TearDown() override {
    if (!state.done) window::destroyWindow(handle);
    exportSettingsServices() = ExportSettingsServices();
  }
  void paint() {
    QImage image(520, 600, QImage::Format_ARGB32);
    QPainter painter(&image);
    paintExportSettings(state, painter, Rect{0, 0, 520, window::clientRect(handle).bottom});
  }
  void click(const Rect& r) {
    exportDialogProc(handle, wm::kLButtonDown, kMkLButton, makePointParam((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    paint();
  }
  void key(WParam k) { exportDialogProc(handle, wm::kKeyDown, k, 0); }
  void type(const std::u16string& text) {
    for (char16_t c : text) exportDialogProc(handle, wm::kChar, c, 0);
  }

  EditorState editor;
  ExportDialogState state;
  WindowHandle handle = nullptr;
};

TEST_F(ExportWindow, CustomRateStartsFromTheRecommendedPlan) {
  editor.exportAudio = 0;  // no sound warning: the plan's texts fit the design's room
  const int heightBefore = window::clientRect(handle).bottom;
  click(state.dropRects[1]);
  ASSERT_EQ(state.openList, 1);
  ASSERT_EQ(state.listCount, 4);
  click(state.listRects[3]);
  EXPECT_EQ(editor.exportQuality, 3);
  EXPECT_EQ(editor.exportKbps, 621);
  EXPECT_EQ(state.openList, -1);
  EXPECT_EQ(window::clientRect(handle).bottom - heightBefore, 62);

  // Typed bit rates are clamped; an eighth digit is refused.
  click(state.kbpsRect);
  ASSERT_EQ(editor.numberEditMode, 2);
  key(vk::kBack);
  key(vk::kBack);
  for (int i = 0; i < 3; ++i) exportDialogProc(handle, wm::kChar, 8, 0);
  type(u"99");
  key(vk::kReturn);
  EXPECT_EQ(editor.exportKbps, 100);
  click(state.kbpsRect);
  for (int i = 0; i < 3; ++i) exportDialogProc(handle, wm::kChar, 8, 0);
  type(u"12345678");
  EXPECT_EQ(editor.numberEditText, u"1234567");
  key(vk::kReturn);
  EXPECT_EQ(editor.exportKbps, 40'000);
  click(state.cbrRect);
  EXPECT_EQ(editor.exportCbr, 1);
}

TEST_F(ExportWindow, PlanTextsThatNeedMoreRoomMoveTheButtonsDownAndGrowTheWindow) {
  // In a larger interface font the custom mode's hint takes two lines; with the sound switched on
  // for a material without sound, the warning follows the hint instead of running into its second
  // line.
  editor.fontSmall = createUiFont(16, kFwNormal);
  struct FontBack {
    EditorState& e;
    ~FontBack() {
      deleteFont(e.fontSmall);
      e.fontSmall = nullptr;
    }
  } back{editor};
  editor.exportAudio = 0;
  click(state.dropRects[1]);
  click(state.listRects[3]);
  const int heightBefore = window::clientRect(handle).bottom;
  const Rect buttonBefore = state.exportRect;
  click(state.soundRect);
  ASSERT_EQ(editor.exportAudio, 1);
  const int grown = window::clientRect(handle).bottom - heightBefore;
  EXPECT_GT(grown, 0);
  EXPECT_EQ(state.exportRect.top - buttonBefore.top, grown);
  EXPECT_EQ(state.exportRect.bottom - state.exportRect.top, buttonBefore.bottom - buttonBefore.top);
  // Switching the sound off again gives the room back.
  click(state.soundRect);
  EXPECT_EQ(window::clientRect(handle).bottom, heightBefore);
  EXPECT_EQ(state.exportRect.top, buttonBefore.top);
}

// The window draws with the editor's palette, whichever theme is chosen: its rows are the shared
// drop-down rows and choices, its fields and buttons the editor's boxes.
TEST_F(ExportWindow, RowsFieldsAndButtonsFollowThePalette) {
  applyPaletteSwitches(true, false);  // the older, dark theme
  struct PaletteBack {
    ~PaletteBack() { resetPalette(); }
  } back;
  const ColorRef panel = uiPalette[kColorPanel], control = uiPalette[kColorControl], accent = uiPalette[kColorAccent];
  click(state.dropRects[1]);
  click(state.listRects[3]);  // the custom rate: its field and the VBR/CBR choices show
  QImage image(520, 600, QImage::Format_RGB32);
  {
    QPainter painter(&image);
    paintExportSettings(state, painter, Rect{0, 0, 520, window::clientRect(handle).bottom});
  }
  auto pixel = [&](int x, int y) {
    const QRgb c = image.pixel(x, y);
    return rgb(qRed(c), qGreen(c), qBlue(c));
  };
  auto middleLeft = [&](const Rect& r, int in) { return pixel(r.left + in, (r.top + r.bottom) / 2); };
  EXPECT_EQ(pixel(2, 2), panel);
  for (const Rect& row : state.dropRects) EXPECT_EQ(middleLeft(row, 4), control);
  EXPECT_EQ(middleLeft(state.nameRect, 4), control);
  EXPECT_EQ(middleLeft(state.kbpsRect, 4), control);
  EXPECT_EQ(middleLeft(state.vbrRect, 6), accent);  // the chosen rate's marker (VBR)
  EXPECT_EQ(middleLeft(state.cbrRect, 6), control);
  EXPECT_EQ(middleLeft(state.exportRect, 6), accent);
  EXPECT_EQ(middleLeft(state.cancelRect, 6), control);
  // The shared rows keep the window's layout: every drop-down's box starts where the fields do
  // and ends at the right margin.
  for (const Rect& row : state.dropRects) {
    EXPECT_EQ(row.left, state.nameRect.left);
    EXPECT_EQ(row.right, state.nameRect.right);
    EXPECT_EQ(row.bottom - row.top, state.nameRect.bottom - state.nameRect.top);
  }
  EXPECT_EQ(state.dropRects[1].top - state.dropRects[0].top, 40);
}

// A window shorter than its content (the screen's available area allows no more) scrolls: the wheel
// brings the buttons into view and stops at the content's end, a click acts on what is drawn there,
// and a click on the scrollbar's track turns back a page.
TEST_F(ExportWindow, AShortWindowScrollsItsContentToTheButtons) {
  constexpr int kShort = 300;
  QImage image(520, kShort, QImage::Format_ARGB32);
  auto paintShort = [&] {
    QPainter painter(&image);
    paintExportSettings(state, painter, Rect{0, 0, 520, kShort});
  };
  auto wheel = [&](int delta) {
    exportDialogProc(handle, wm::kMouseWheel, static_cast<WParam>(static_cast<std::uint16_t>(delta)) << 16, 0);
    paintShort();
  };
  paintShort();
  const Rect exportAtTop = state.exportRect;
  ASSERT_GT(exportAtTop.bottom, kShort);
  ASSERT_FALSE(rectIsEmpty(state.scroll.trackRect));
  for (int notch = 0; notch < 20; ++notch) wheel(-120);
  EXPECT_EQ(state.exportRect.bottom, kShort - 12) << "scrolled to the content's end, its margin below the buttons";
  const int end = exportAtTop.top - state.exportRect.top;
  EXPECT_EQ(state.scroll.scroll, end);

  const Rect nameAtEnd = state.nameRect;
  exportDialogProc(handle, wm::kLButtonDown, kMkLButton,
                   makePointParam(state.scroll.trackRect.left + 1, state.scroll.trackRect.top + 1));
  paintShort();
  EXPECT_EQ(state.nameRect.top - nameAtEnd.top, std::min(kShort, end)) << "a page back, at most to the top";
  for (int notch = 0; notch < 20; ++notch) wheel(-120);

  exportSettingsServices().pickFolder = [&](WindowHandle, const std::u16string&, std::u16string& folder) {
    folder = u"/videos";
    return true;
  };
  exportDialogProc(handle, wm::kLButtonDown, kMkLButton,
                   makePointParam((state.exportRect.left + state.exportRect.right) / 2, state.exportRect.top + 2));
  EXPECT_TRUE(state.done);
  EXPECT_TRUE(state.accepted);
}

TEST_F(ExportWindow, EscapeClosesTheListFirstThenTheWindow) {
  click(state.dropRects[2]);
  ASSERT_EQ(state.openList, 2);
  click(state.listRects[2]);  // the third row of the frame-rate list is 25 fps
  EXPECT_EQ(editor.exportFps, 4);
  click(state.dropRects[0]);
  key(vk::kEscape);
  EXPECT_EQ(state.openList, -1);
  EXPECT_FALSE(state.done);
  key(vk::kEscape);
  EXPECT_TRUE(state.done);
  EXPECT_FALSE(state.accepted);
}

TEST_F(ExportWindow, NameEditRefusesForbiddenCharactersAndExportBuildsTheTarget) {
  click(state.nameRect);
  ASSERT_EQ(editor.numberEditMode, 3);
  type(u" a:b?\u007F\u0085.. ");
  EXPECT_EQ(editor.numberEditText, u"lecture ab.. ");
  // While the name is typed, an input method serves it, its candidates at the name's caret.
  paint();
  TextInputField field;
  exportDialogProc(handle, wm::kTextInputQuery, 0, reinterpret_cast<LParam>(&field));
  EXPECT_TRUE(field.typing);
  EXPECT_TRUE(rectContains(state.nameRect, Point{field.caret.left, field.caret.top}));
  key(vk::kReturn);
  EXPECT_EQ(state.name, u"lecture ab");
  // Drivers read the name back from KD_CUT_NAMEPROBE's file, made anew at each paint: a link planted
  // at its name is replaced, never written through.
  {
    const PlantedLink planted(std::filesystem::temp_directory_path() /
                              ("kd-nameprobe-" + std::to_string(::getpid()) + ".txt"));
    setenv("KD_CUT_NAMEPROBE", planted.name.c_str(), 1);
    paint();
    unsetenv("KD_CUT_NAMEPROBE");
    EXPECT_TRUE(planted.victimKept());
    EXPECT_FALSE(planted.linkStands());
    std::string probe;
    EXPECT_TRUE(platform::readWholeFile(planted.name, probe));
    EXPECT_NE(probe.find("\nname=lecture ab\n"), std::string::npos) << probe;
    std::filesystem::remove(planted.name);
  }
  field = TextInputField{};
  exportDialogProc(handle, wm::kTextInputQuery, 0, reinterpret_cast<LParam>(&field));
  EXPECT_FALSE(field.typing);

  // No folder and the picker gives none: the window stays.
  state.folder.clear();
  int picks = 0;
  exportSettingsServices().pickFolder = [&](WindowHandle, const std::u16string&, std::u16string&) {
    ++picks;
    return false;
  };
  click(state.exportRect);
  EXPECT_EQ(picks, 1);
  EXPECT_FALSE(state.done);

  exportSettingsServices().pickFolder = [&](WindowHandle, const std::u16string&, std::u16string& folder) {
    folder = u"/videos";
    return true;
  };
  click(state.exportRect);
  EXPECT_TRUE(state.done);
  EXPECT_TRUE(state.accepted);
  EXPECT_EQ(state.targetPath, u"/videos/lecture ab.mp4");
}

// The typed name may hold 120 characters, but the disk counts bytes: a Korean name that does not
// fit is refused in the window with its own message, and the window stays for a shorter one.
TEST_F(ExportWindow, ANameTooLongInBytesIsRefusedInTheWindow) {
  std::vector<std::u16string> shown;
  platform::DialogServices saved = platform::dialogServices();
  platform::dialogServices().messageBox = [&](void*, const std::u16string& text, const std::u16string&,
                                              platform::MessageIcon) { shown.push_back(text); };
  state.folder = u"/videos";
  click(state.nameRect);
  type(std::u16string(90, u'가'));  // "lecture", 270 bytes and ".mp4"
  key(vk::kReturn);
  click(state.exportRect);
  EXPECT_FALSE(state.done);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], tr(u"파일 이름이 너무 깁니다.\n이름을 줄여 주세요."));

  state.name = std::u16string(80, u'가');  // 244 bytes with ".mp4"
  click(state.exportRect);
  platform::dialogServices() = saved;
  EXPECT_TRUE(state.done);
  EXPECT_EQ(state.targetPath, u"/videos/" + std::u16string(80, u'가') + u".mp4");
}

TEST_F(ExportWindow, SummaryAndSizeTexts) {
  EXPECT_EQ(exportSizeText(1'572'864), u"1 MB");
  EXPECT_EQ(exportSizeText(1'610'612'736), u"1.5 GB");
  EXPECT_EQ(exportSizeText(1000), u"0 KB");
  const std::string summary = wideToUtf8(exportSummaryLine(editor));
  EXPECT_NE(summary.find("1920 × 1080"), std::string::npos) << summary;
  EXPECT_NE(summary.find("0.6 Mbps"), std::string::npos) << summary;

  // A plan held up at the floor says so with the lower-limit word.
  editor.media[0].probe.width = 320;
  editor.media[0].probe.height = 240;
  editor.media[0].probe.videoBitRate = 0;
  editor.exportResolution = 0;
  editor.exportQuality = 0;
  const std::string low = wideToUtf8(exportSummaryLine(editor));
  EXPECT_NE(low.find(wideToUtf8(tr(u"(하한)"))), std::string::npos) << low;
  EXPECT_EQ(low.find(wideToUtf8(tr(u"(상한)"))), std::string::npos) << low;
}

// Timer 77 of the automation runner: each requested action, taken once, through the procedure.
TEST_F(ExportWindow, AutomationTimerTakesTheRequestedAction) {
  int picks = 0;
  exportSettingsServices().pickFolder = [&](WindowHandle, const std::u16string&, std::u16string&) {
    ++picks;
    return false;
  };
  struct Case {
    const char* what;
    int32_t action;
    const char* expDrop;  // null: unset
    int32_t listBefore;
    bool done;
    int32_t openList;
    int picks;
  };
  const Case cases[] = {
      {"no action", 0, nullptr, -1, false, -1, 0},
      {"folder button", 3, nullptr, -1, false, -1, 1},
      {"drop-down 2", 4, "2", -1, false, 2, 0},
      {"drop-down 1", 4, "1x", -1, false, 1, 0},
      {"drop-down without a valid choice opens the first", 4, "7", -1, false, 0, 0},
      {"ESC with a list open closes only the list", 1, nullptr, 0, false, -1, 0},
      {"ESC", 1, nullptr, -1, true, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.expDrop != nullptr) {
      setenv("KD_CUT_EXPDROP", c.expDrop, 1);
    } else {
      unsetenv("KD_CUT_EXPDROP");
    }
    picks = 0;
    state.openList = c.listBefore;
    paint();
    exportDialogTestAction = c.action;
    window::setTimer(handle, kExportDialogTestTimer, 60'000);
    exportDialogProc(handle, wm::kTimer, kExportDialogTestTimer, 0);
    if (!state.done) {
      EXPECT_FALSE(window::timerRunning(handle, kExportDialogTestTimer));
      paint();
    }
    EXPECT_EQ(state.done, c.done);
    EXPECT_EQ(state.openList, c.openList);
    EXPECT_EQ(picks, c.picks);
  }
  EXPECT_FALSE(state.accepted);
  exportDialogTestAction = 0;
  unsetenv("KD_CUT_EXPDROP");
}

// runExport arms the timer only while an action is requested: "close" ends the modal window.
TEST(ExportCommand, AutomationCloseEndsTheSettingsWindow) {
  exportSettingsServices() = ExportSettingsServices();
  int questions = 0;
  exportSettingsServices().askYesNo = [&](WindowHandle, const std::u16string&, const std::u16string&) {
    ++questions;
    return false;
  };
  EditorState editor;
  editor.media.push_back(fullHd());
  Clip c;
  c.srcOut = 100'000'000;
  editor.clips.push_back(c);
  exportDialogTestAction = 2;
  runExport(editor);  // would wait for the user without the timer
  exportDialogTestAction = 0;
  EXPECT_EQ(questions, 0);  // not accepted: nothing was asked or exported
  exportSettingsServices() = ExportSettingsServices();
}

// KD_CUT_PICKLOG gains one line per pick, written on the interface thread.
TEST(ExportFolderPicker, PickLogLinePerPick) {
  const std::filesystem::path log = std::filesystem::temp_directory_path() / "kd-picklog-test.txt";
  std::filesystem::remove(log);
  setenv("KD_CUT_PICKLOG", log.c_str(), 1);
  exportSettingsServices() = ExportSettingsServices();
  exportSettingsServices().pickFolder = [](WindowHandle, const std::u16string&, std::u16string& folder) {
    folder = u"/videos";
    return true;
  };
  std::u16string folder;
  {
    // A link planted at the log's name is never written through.
    const PlantedLink planted(log);
    EXPECT_TRUE(pickExportFolder(nullptr, folder));
    EXPECT_TRUE(planted.victimKept());
    EXPECT_TRUE(planted.linkStands());
    planted.remove();
  }
  EXPECT_TRUE(pickExportFolder(nullptr, folder));
  EXPECT_TRUE(pickExportFolder(nullptr, folder));
  unsetenv("KD_CUT_PICKLOG");
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "picklog atclick apt=3 qual=0 hr=0x00000000\npicklog atclick apt=3 qual=0 hr=0x00000000\n");
  std::filesystem::remove(log);
  exportSettingsServices() = ExportSettingsServices();
}

}  // namespace
