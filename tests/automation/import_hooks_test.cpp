// The probe hooks over the platform service table: what each records and how it answers. They
// stay installed for the rest of the process, so this program holds only these tests.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "automation/import_hooks.h"
#include "automation/text_capture.h"
#include "platform/child_process.h"
#include "platform/dialogs.h"
#include "platform/qt_text.h"
#include "render/text_raster.h"
#include "tests/shell/qt_test_app.h"

namespace {

using platform::MessageIcon;

// The entries recorded since `from`, as "surface:text:detail:value".
std::vector<std::string> entriesSince(std::size_t from) {
  std::vector<std::string> out;
  const std::vector<ProbeEntry> all = probeCaptureSnapshot();
  for (std::size_t i = from; i < all.size(); ++i) {
    const ProbeEntry& e = all[i];
    auto s = [](const std::u16string& t) { return QString::fromStdU16String(t).toStdString(); };
    out.push_back(s(e.surface) + ":" + s(e.text) + ":" + s(e.detail) + ":" + std::to_string(e.value));
  }
  return out;
}

class ProbeHooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    platform::installQtDialogs();
    // As a translation run names it before the toolkit starts: no session bus to launch.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    ASSERT_EQ(installProbeHooks(), 14);
  }
  void SetUp() override {
    setAutomationStep(u"t");
    mark = probeCaptureSnapshot().size();
  }
  std::size_t mark = 0;
};

TEST_F(ProbeHooks, DialogsAreRecordedAndAnsweredWithoutShowing) {
  EXPECT_EQ(probeHookCount.load(), 14);
  EXPECT_EQ(probeGuardBits.load(), 3);
  platform::showMessageBox(nullptr, u"저장했습니다", u"Kordane", MessageIcon::Information);
  EXPECT_EQ(platform::askQuestion(nullptr, u"덮어쓸까요?", u"내보내기", MessageIcon::Warning, true), platform::kAnswerNo);
  EXPECT_EQ(platform::askQuestion(nullptr, u"q", u"c", MessageIcon::Question, false), platform::kAnswerNo);
  EXPECT_EQ(platform::askOkCancel(nullptr, u"o", u"c", MessageIcon::Question), platform::kAnswerCancel);
  platform::ChoiceRequest choice;
  choice.title = u"설치";
  choice.content = u"body";
  choice.links = {u"a\nfirst", u"b"};
  EXPECT_EQ(platform::showChoiceDialog(choice), 0);
  EXPECT_EQ(platform::showPopupMenu(nullptr, {{1, u"열기\tCtrl+O"}, {0, u""}, {2, u"저장"}}, 0, 0), 0);
  platform::FileDialogRequest files;
  files.title = u"열기";
  files.filters = {{u"동영상", u"*.mp4"}};
  EXPECT_TRUE(platform::showOpenFileDialog(files).empty());
  EXPECT_TRUE(platform::showSaveFileDialog(files).empty());
  EXPECT_TRUE(platform::showFolderDialog(nullptr, u"폴더", "/").empty());
  std::uint32_t colour = 0x123456;
  std::array<std::uint32_t, 16> custom{};
  EXPECT_FALSE(platform::showColourDialog(nullptr, colour, custom));
  EXPECT_EQ(colour, 0x123456u);
  EXPECT_EQ(entriesSince(mark),
            (std::vector<std::string>{
                "msgbox:저장했습니다:t:0", "msgbox:Kordane:t:0", "msgbox:덮어쓸까요?:t:0", "msgbox:내보내기:t:0",
                "msgbox:q:t:0", "msgbox:c:t:0", "msgbox:o:t:0", "msgbox:c:t:0", "taskdlg:설치:t:0",
                "taskdlg:body:t:0", "taskdlg:a\nfirst:t:0", "taskdlg:b:t:0", "menushown:열기\tCtrl+O:t:0",
                "menushown:저장:t:0", "filedlg:열기:t:0", "filedlg:동영상:t:0", "filedlg:*.mp4:t:0",
                "filedlg:열기:t:0", "filedlg:동영상:t:0", "filedlg:*.mp4:t:0", "filedlg:폴더:t:0"}));
}

TEST_F(ProbeHooks, NoProgramStartsNoPageOpensAndNoRequestGoesOut) {
  platform::ChildProcess child;
  int err = 0;
  EXPECT_FALSE(platform::startChild({"/bin/true", "--flag"}, false, child, &err));
  EXPECT_EQ(err, EACCES);
  EXPECT_EQ(child.pid, -1);
  EXPECT_FALSE(platform::openWebPage("https://example.invalid/"));
  EXPECT_FALSE(platform::networkRequestAllowed("https://127.0.0.1/manifest"));
  EXPECT_EQ(entriesSince(mark),
            (std::vector<std::string>{"child:/bin/true --flag:t|allowed:0:0", "shell:/bin/true --flag:t:0",
                                      "shell:https://example.invalid/:t:0"}));
}

TEST_F(ProbeHooks, DrawnTextsAreRecordedWithTheirFitAndMeasurementsAreNot) {
  QImage image(400, 200, QImage::Format_ARGB32);
  QPainter painter(&image);
  FontSpec spec;
  spec.face = u"Noto Sans";
  spec.pixelHeight = 16;
  FontHandle font = createFont(spec);
  painter.setFont(*fontOf(font));
  struct Case {
    std::u16string text;
    Rect rect;
    std::uint32_t flags;
    int fit;
  } cases[] = {
      {u"12:45:30", Rect{0, 0, 10, 20}, dt::kSingleLine, 0},       // no letter: a time always fits
      {u"Einstellungen", Rect{0, 0, 10, 20}, dt::kSingleLine, 1},  // too wide
      {u"Einstellungen", Rect{0, 0, 10, 20}, dt::kSingleLine | dt::kEndEllipsis, 0},
      {u"Einstellungen", Rect{0, 0, 10, 20}, dt::kSingleLine | dt::kNoClip, 0},
      {u"Einstellungen", Rect{0, 0, 300, 20}, dt::kSingleLine | dt::kVCenter, 0},
      {u"one two three four five six", Rect{0, 0, 40, 20}, dt::kWordBreak, 2},  // too tall
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drawnTextFitCode(painter, c.rect, c.text, c.flags), c.fit) << QString::fromStdU16String(c.text).toStdString();
  }
  Rect r{0, 0, 10, 20};
  drawFormattedText(painter, r, u"Einstellungen", dt::kSingleLine | dt::kCalcRect);  // a measurement
  r = Rect{0, 0, 10, 20};
  drawFormattedText(painter, r, u"Einstellungen", dt::kSingleLine | dt::kRtlReading);
  const std::vector<std::string> got = entriesSince(mark);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].substr(0, got[0].find(":t|")), "draw:Einstellungen");
  EXPECT_NE(got[0].find("|w=10|rtl=1:1"), std::string::npos) << got[0];
  painter.end();
  deleteFont(font);
}

// Each guard bit holds only while its route is closed: a program could still start through the
// toolkit's D-Bus library when no session bus is named (or autolaunch is), and a table entry put
// back in place of a hook opens its route again.
TEST_F(ProbeHooks, GuardBitsHoldOnlyWhileTheirRoutesAreClosed) {
  ASSERT_EQ(probeGuardsHolding(), 3);
  struct Case {
    const char* address;  // null: unset
    std::int32_t bits;
  } cases[] = {{nullptr, 1}, {"", 1}, {"autolaunch:", 1}, {"unix:path=/nowhere;autolaunch:", 1},
               {"unix:path=/run/user/1000/bus", 3}, {"disabled:", 3}};
  for (const Case& c : cases) {
    if (c.address) ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address, 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(probeGuardsHolding(), c.bits) << (c.address ? c.address : "(unset)");
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  platform::DialogServices& table = platform::dialogServices();
  const auto hook = table.openWebPage;
  table.openWebPage = [](const std::string&) { return true; };
  EXPECT_EQ(probeGuardsHolding(), 2);
  table.openWebPage = hook;
  const auto programHook = table.mayStartProgram;
  table.mayStartProgram = [](const std::vector<std::string>&) { return false; };  // not the recording hook
  EXPECT_EQ(probeGuardsHolding(), 1);
  table.mayStartProgram = programHook;
  EXPECT_EQ(probeGuardsHolding(), 3);
}

// A text drawn into a picture (here on a worker thread, as the export draws) is recorded as the
// user's content; the interface texts around it are not marked.
TEST_F(ProbeHooks, TextsDrawnIntoPicturesAreRecordedAsContent) {
  std::vector<uint8_t> picture(320 * 180 * 4, 0);
  TextItem text;
  text.text = u"Sommerfest";
  text.x = 0.5;
  text.y = 0.5;
  text.size = 40;
  std::thread worker([&] { renderTextItem(nullptr, picture.data(), 320, 180, text, 1.0, nullptr, 1.0); });
  worker.join();
  QImage image(200, 40, QImage::Format_ARGB32);
  QPainter painter(&image);
  Rect r{0, 0, 200, 40};
  drawFormattedText(painter, r, u"Speichern", dt::kSingleLine | dt::kNoClip);
  painter.end();
  const std::vector<std::string> got = entriesSince(mark);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rfind("draw:Sommerfest:t|", 0), 0u) << got[0];
  EXPECT_EQ(got[0].substr(got[0].size() - 10), "|content:0") << got[0];
  EXPECT_EQ(got[1].rfind("draw:Speichern:t|", 0), 0u) << got[1];
  EXPECT_EQ(got[1].find("content"), std::string::npos) << got[1];
}

}  // namespace
