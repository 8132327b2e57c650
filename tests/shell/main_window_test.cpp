#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/message_boxes.h"
#include "platform/pointer_log.h"
#include "platform/switches.h"
#include "platform/window_host.h"
#include "shell/main_menu.h"
#include "shell/main_window.h"
#include "shell/media_wiring.h"
#include "state/editor_state.h"
#include <thread>
#include "platform/process_values.h"
#include "platform/qt_text.h"
#include "platform/utf.h"
#include "shell/window_shape.h"
#include "state/page_seams.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/planted_link.h"
#include "ui/palette.h"
#include "ui/settings.h"
#include "ui/ui_fonts.h"
#include "updater/updater_start.h"

namespace {

// This program runs in automation mode, as scripted runs do: no box may block it.
const bool kAutomation = [] {
  ::setenv("KD_CUT_SHELLTEST", "1", 1);
  return true;
}();

void pump() {
  for (int i = 0; i < 5; ++i) window::pumpPendingMessages();
  window::clearQuitRequest();
}

struct Recorded {
  std::vector<std::pair<std::filesystem::path, bool>> added;
  std::vector<std::filesystem::path> optimized, openedProjects;
  bool projectOpens = true;
  int autosaves = 0, startupRuns = 0, cancels = 0, flagsCleared = 0;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    ASSERT_TRUE(isTestMode());
    // Settings of our own: the test programs run side by side.
    configHome = std::filesystem::temp_directory_path() / ("kd-mw-" + std::to_string(::getpid()));
    std::filesystem::create_directories(configHome);
    ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    recorded = Recorded{};
    ShellSeams& seams = shellSeams();
    seams = ShellSeams{};
    seams.addMediaFile = [this](EditorState&, const std::filesystem::path& p, bool place) { recorded.added.emplace_back(p, place); };
    seams.addMediaFiles = [this](EditorState&, const std::vector<std::filesystem::path>& files, bool place) {
      for (const std::filesystem::path& p : files) recorded.added.emplace_back(p, place);
    };
    seams.optimizeVideoCommand = [this](EditorState&, const std::filesystem::path& p) { recorded.optimized.push_back(p); };
    seams.autosaveIfDirty = [this](EditorState&) { ++recorded.autosaves; };
    seams.runStartupScript = [this](EditorState&) { ++recorded.startupRuns; };
    seams.cancelActiveExport = [this](EditorState&) { ++recorded.cancels; };
    seams.clearWorkerPostedFlags = [this](EditorState&) {
      ++recorded.flagsCleared;
      return false;
    };
  }
  void TearDown() override {
    if (window && window::isWindow(window)) window::destroyWindow(window);
    pump();
    if (state) destroyUiFonts(*state);
    shellSeams() = ShellSeams{};
    std::filesystem::remove_all(configHome);
  }
  void open(int page, bool consentShape) {
    state = std::make_unique<EditorState>();
    state->page = page;
    state->consentShape = consentShape ? 1 : 0;
    window::CreateRequest request;
    request.procedure = &mainWndProc;
    request.title = u"Kordane Cut";
    request.style = consentShape ? window::FrameStyle::FixedDialog : window::FrameStyle::Overlapped;
    request.width = consentShape ? 600 : 700;
    request.height = consentShape ? 330 : 500;
    request.createParam = state.get();
    window = window::createWindow(request);
    ASSERT_NE(window, nullptr);
    window::showWindow(window, window::Show::Normal);
    paintNow();
  }
  void paintNow() {
    window::invalidate(window);
    window::updateWindow(window);
    pump();
  }
  LResult copyData(std::uintptr_t id, const std::u16string& units, std::uint32_t byteCount) {
    CopyDataRecord record{id, byteCount, units.empty() ? nullptr : units.data()};
    return window::sendWindowMessage(window, wm::kCopyData, 0, reinterpret_cast<LParam>(&record));
  }
  void drop(std::vector<std::filesystem::path> files, Point at = Point{10, 10}) {
    DroppedFiles d{std::move(files), at};
    window::sendWindowMessage(window, wm::kDropFiles, 0, reinterpret_cast<LParam>(&d));
  }
  void clickUp(const Rect& r) {
    window::sendWindowMessage(window, wm::kLButtonUp, 0, makePointParam((r.left + r.right) / 2, (r.top + r.bottom) / 2));
  }

  std::unique_ptr<EditorState> state;
  WindowHandle window = nullptr;
  Recorded recorded;
  std::filesystem::path configHome;
};

TEST_F(MainWindowTest, CreationStoresTheStateAndArmsAutosave) {
  open(1, false);
  EXPECT_EQ(state->mainWindow, window);
  EXPECT_EQ(stateOfWindow(window), state.get());
  EXPECT_TRUE(window::timerRunning(window, kTimerAutosave));
  EXPECT_NE(state->fontTitle, nullptr);
  EXPECT_EQ(window::windowTitle(window), u"Kordane Cut");
  state->projectPath = "/tmp/projects/holiday.kdcut";
  updateWindowTitle(*state);
  EXPECT_EQ(window::windowTitle(window), u"holiday.kdcut — Kordane Cut");
  EXPECT_GT(completedPaints.load(), 0);
}

// Start-up work that waits for the first picture: none of it runs before that paint, each runs
// once after it, work asked for later runs at once, and a withdrawn one never runs.
TEST_F(MainWindowTest, WorkAfterTheFirstPaintWaitsForIt) {
  const std::int64_t paintsBefore = completedPaints.load();
  int early = 0, withdrawn = 0, late = 0;
  if (paintsBefore == 0) {
    runAfterFirstPaint([&withdrawn] { ++withdrawn; });
    runAfterFirstPaint(nullptr);
    runAfterFirstPaint([&early] { ++early; });
    pump();
    EXPECT_EQ(early, 0);
  }
  open(1, false);
  pump();
  paintNow();
  pump();
  EXPECT_EQ(early, paintsBefore == 0 ? 1 : 0);
  EXPECT_EQ(withdrawn, 0);
  runAfterFirstPaint([&late] { ++late; });
  pump();
  EXPECT_EQ(late, 1);
}

TEST_F(MainWindowTest, ConsentWindowFitsItsCardThenGrowsToTheMainSizeOnAgreement) {
  open(0, true);
  paintNow();
  // At 96 DPI the card is 520 wide; the window's client area adds 20 on each side.
  EXPECT_EQ(state->consentCardRect.right - state->consentCardRect.left, 520);
  EXPECT_EQ(state->consentContentWidth, 560);
  EXPECT_EQ(state->consentShapeApplied, 1);
  const Rect client = window::clientRect(window);
  EXPECT_EQ(client.right, 560);
  EXPECT_EQ(client.bottom, state->consentContentHeight);
  EXPECT_EQ(window::frameStyle(window), window::FrameStyle::FixedDialog);
  EXPECT_FALSE(rectIsEmpty(state->consentAgreeRect));
  EXPECT_LT(state->consentDeclineRect.right, state->consentAgreeRect.left);

  // A press does nothing; the release on "agree" stores the agreement and shows the home page.
  window::sendWindowMessage(window, wm::kLButtonDown, 0,
                            makePointParam(state->consentAgreeRect.left + 3, state->consentAgreeRect.top + 3));
  EXPECT_EQ(state->page, 0);
  clickUp(state->consentAgreeRect);
  EXPECT_EQ(state->page, 1);
  EXPECT_EQ(readSettingDword("eulaVer", -1), 1);
  paintNow();
  paintNow();
  EXPECT_EQ(state->consentShape, 0);
  EXPECT_EQ(window::frameStyle(window), window::FrameStyle::Overlapped);
  const Rect work = window::workAreaOf(window);
  const Rect main = mainWindowRectIn(work);
  const Rect outer = window::windowRect(window);
  EXPECT_EQ(outer.right - outer.left, main.right - main.left);
  EXPECT_EQ(outer.bottom - outer.top, main.bottom - main.top);

  // A user's later size is kept on later paints.
  window::placeWindow(window, 0, 0, 1300, 900, true, false);
  paintNow();
  EXPECT_EQ(window::windowRect(window).right - window::windowRect(window).left, 1300);
  writeSettingDword("eulaVer", 0);
}

TEST_F(MainWindowTest, ConsentScalesWithTheDpiAndDeclineClosesTheWindow) {
  open(0, true);
  const Rect now = window::windowRect(window);
  const Rect suggested{now.left, now.top, now.left + 2 * (now.right - now.left), now.top + 2 * (now.bottom - now.top)};
  window::sendWindowMessage(window, wm::kDpiChanged, 192 | (192 << 16), reinterpret_cast<LParam>(&suggested));
  EXPECT_EQ(currentUiDpi, 192);
  EXPECT_EQ(state->consentShapeApplied, 0);  // fitted again at the new DPI
  EXPECT_EQ(fontSpecOf(state->fontTitle).pixelHeight, 44);
  paintNow();
  EXPECT_EQ(state->consentContentWidth, 1120);  // every length doubles: (520 + 40) x 2
  clickUp(state->consentDeclineRect);
  EXPECT_FALSE(window::isWindow(window));
  EXPECT_EQ(readSettingDword("eulaVer", -1), -1);  // declining stores no agreement
  currentUiDpi = 96;
}

// Before the agreement is given, files handed over (or given at start-up) wait: agreeing imports
// them onto the editor's timeline in order, declining closes the window with nothing imported. A
// run whose switches take files at once (consentHoldsImports cleared) imports as before.
TEST_F(MainWindowTest, FilesWaitOnTheConsentPageForTheAgreement) {
  auto handOver = [&](std::u16string path) {
    path.push_back(u'\0');
    EXPECT_EQ(copyData(1, path, static_cast<std::uint32_t>(path.size() * 2)), 1);
  };
  open(0, true);
  state->importsAwaitingConsent.push_back(u"/tmp/started with.mp4");
  handOver(u"/tmp/handed over.mp4");
  EXPECT_TRUE(recorded.added.empty());
  EXPECT_EQ(state->page, 0);
  clickUp(state->consentAgreeRect);
  EXPECT_EQ(readSettingDword("eulaVer", -1), 1);
  EXPECT_EQ(state->page, 2);
  EXPECT_EQ(recorded.added, (std::vector<std::pair<std::filesystem::path, bool>>{
                                {"/tmp/started with.mp4", true}, {"/tmp/handed over.mp4", true}}));
  EXPECT_TRUE(state->importsAwaitingConsent.empty());
  writeSettingDword("eulaVer", 0);

  window::destroyWindow(window);
  pump();
  destroyUiFonts(*state);
  recorded = Recorded{};
  open(0, true);
  handOver(u"/tmp/handed over.mp4");
  clickUp(state->consentDeclineRect);
  EXPECT_FALSE(window::isWindow(window));
  EXPECT_TRUE(recorded.added.empty());
  EXPECT_EQ(readSettingDword("eulaVer", -1), 0);

  destroyUiFonts(*state);
  open(0, true);
  state->consentHoldsImports = 0;
  handOver(u"/tmp/scripted.mp4");
  EXPECT_EQ(recorded.added, (std::vector<std::pair<std::filesystem::path, bool>>{{"/tmp/scripted.mp4", true}}));
  EXPECT_EQ(state->page, 2);
}

TEST_F(MainWindowTest, HandOverOpensTheFileInTheEditorUnlessBusy) {
  open(1, false);
  const std::u16string path = u"/tmp/clip one.mp4";
  std::u16string withNul = path;
  withNul.push_back(u'\0');
  EXPECT_EQ(copyData(1, withNul, static_cast<std::uint32_t>(withNul.size() * 2)), 1);
  ASSERT_EQ(recorded.added.size(), 1u);
  EXPECT_EQ(recorded.added[0].first, std::filesystem::path("/tmp/clip one.mp4"));
  EXPECT_TRUE(recorded.added[0].second);  // placed on the timeline
  EXPECT_EQ(state->page, 2);

  // Nothing to open: no data, NULs only, fewer than 2 bytes, another identifier.
  EXPECT_EQ(copyData(1, u"", 2), 1);
  EXPECT_EQ(copyData(1, std::u16string(3, u'\0'), 6), 1);
  EXPECT_EQ(copyData(1, u"a", 1), 1);
  EXPECT_EQ(copyData(7, withNul, static_cast<std::uint32_t>(withNul.size() * 2)), 1);
  EXPECT_EQ(recorded.added.size(), 1u);

  // During an export: refused, counted, noted in the overlay.
  state->exporting = 1;
  state->busyShown = 1;
  EXPECT_EQ(copyData(1, withNul, static_cast<std::uint32_t>(withNul.size() * 2)), 1);
  EXPECT_EQ(recorded.added.size(), 1u);
  EXPECT_EQ(state->refusedDuringExport, 1);
  EXPECT_FALSE(state->busyNote.empty());
  state->exporting = 0;
  state->busyShown = 0;

  // While captions are made: a (suppressed) box and nothing else.
  state->captionsRunning = 1;
  const int boxes = suppressedBoxCount.load();
  copyData(1, withNul, static_cast<std::uint32_t>(withNul.size() * 2));
  EXPECT_EQ(suppressedBoxCount.load(), boxes + 1);
  EXPECT_EQ(recorded.added.size(), 1u);
  state->captionsRunning = 0;
}

TEST_F(MainWindowTest, HandOverDuringAnOpenDialogIsRefused) {
  open(1, false);
  std::u16string withNul = u"/tmp/late.mp4";
  withNul.push_back(u'\0');
  platform::DialogServices saved = platform::dialogServices();
  platform::dialogServices().messageBox = [&](void*, const std::u16string&, const std::u16string&, platform::MessageIcon) {
    copyData(1, withNul, static_cast<std::uint32_t>(withNul.size() * 2));  // arrives while the box is open
  };
  messageBox(window, u"text", u"caption", kMbIconInformation);
  platform::dialogServices() = saved;
  EXPECT_TRUE(recorded.added.empty());
  EXPECT_EQ(state->refusedDuringExport, 1);
  // No overlay is up: the note goes to the toast line, and it names the open window, not an export.
  EXPECT_EQ(state->toastText, tr(u"창이 열려 있는 동안에는 다른 파일을 열 수 없습니다"));

  // The export settings window keeps the main window disabled while it shows: a file handed over
  // or dropped then waits for it too.
  window::enableWindow(window, false);
  copyData(1, withNul, static_cast<std::uint32_t>(withNul.size() * 2));
  drop({"/tmp/dropped.mp4"});
  window::enableWindow(window, true);
  EXPECT_TRUE(recorded.added.empty());
  EXPECT_EQ(state->refusedDuringExport, 3);
  EXPECT_EQ(state->toastText, tr(u"창이 열려 있는 동안에는 파일을 넣을 수 없습니다"));
  drop({"/tmp/dropped.mp4"});
  EXPECT_EQ(recorded.added.size(), 1u);
}

TEST_F(MainWindowTest, DropsImportInOrderOrRunTheOptimiser) {
  open(2, false);
  drop({"/m/a.mp4", "/m/b.png", "/m/c.wav"});
  ASSERT_EQ(recorded.added.size(), 3u);
  EXPECT_EQ(recorded.added[0].first, std::filesystem::path("/m/a.mp4"));
  EXPECT_EQ(recorded.added[2].first, std::filesystem::path("/m/c.wav"));
  EXPECT_FALSE(recorded.added[1].second);  // not placed

  state->page = 1;
  state->homeOptimizeRect = Rect{100, 100, 200, 200};
  drop({"/m/big1.mp4", "/m/big2.mp4"}, Point{150, 150});
  EXPECT_EQ(recorded.optimized.size(), 2u);
  EXPECT_EQ(state->page, 1);
  drop({"/m/d.mp4"}, Point{10, 10});  // outside the optimiser area: to the editor
  EXPECT_EQ(state->page, 2);
  EXPECT_EQ(recorded.added.size(), 4u);

  state->page = 0;
  drop({"/m/e.mp4"});
  EXPECT_EQ(recorded.added.size(), 4u);  // the consent page ignores drops

  state->page = 2;
  state->exporting = 1;
  drop({"/m/f.mp4"});
  EXPECT_EQ(recorded.added.size(), 4u);
  EXPECT_EQ(state->refusedDuringExport, 1);
}

// A name that is not UTF-8 (marked by lone surrogates in a hand-over or the start-up file, raw
// bytes in a drop) or that holds a control character is refused with a message; the valid files
// of the same drop are imported.
TEST_F(MainWindowTest, NamesThatAreNotUtf8AreRefusedWithAMessage) {
  open(2, false);
  const std::u16string marked = utf8ToWideMarkingInvalid("/m/caf\xe9.mp4");
  const std::u16string control = u"/m/a\nb.mp4";
  for (const std::u16string& path : {marked, control}) {
    std::u16string withNul = path;
    withNul.push_back(u'\0');
    const int boxes = suppressedBoxCount.load();
    copyData(1, withNul, static_cast<std::uint32_t>(withNul.size() * 2));
    EXPECT_EQ(suppressedBoxCount.load(), boxes + 1);
  }
  EXPECT_TRUE(recorded.added.empty());

  int boxes = suppressedBoxCount.load();
  drop({"/m/caf\xe9.mp4", "/m/ok.mp4", "/m/tab\there.mp4"});
  EXPECT_EQ(suppressedBoxCount.load(), boxes + 1);  // one message for the drop
  ASSERT_EQ(recorded.added.size(), 1u);
  EXPECT_EQ(recorded.added[0].first, std::filesystem::path("/m/ok.mp4"));

  shellSeams().runStartupScript = nullptr;
  startupFile = marked;
  boxes = suppressedBoxCount.load();
  window::sendWindowMessage(window, wm::kTimer, kTimerStartup, 0);
  startupFile.clear();
  EXPECT_EQ(suppressedBoxCount.load(), boxes + 1);
  EXPECT_EQ(recorded.added.size(), 1u);
}

// A project file given in any way opens as a project, never as a medium: the first one of a drop
// opens before the media are imported into it, further ones are named in one box; a project that
// does not open leaves the media of its drop out and the page as it was.
TEST_F(MainWindowTest, ProjectFilesOpenAsProjectsAndTheMediaGoIntoTheFirst) {
  using Added = std::vector<std::pair<std::filesystem::path, bool>>;
  using Paths = std::vector<std::filesystem::path>;
  size_t addedWhenOpened = SIZE_MAX;
  shellSeams().openProjectFile = [&](EditorState& s, const std::filesystem::path& p) {
    recorded.openedProjects.push_back(p);
    addedWhenOpened = recorded.added.size();
    if (recorded.projectOpens) s.page = 2;
    return recorded.projectOpens;
  };
  open(1, false);
  std::u16string handed = u"/m/film.kdcut";
  handed.push_back(u'\0');
  copyData(1, handed, static_cast<std::uint32_t>(handed.size() * 2));
  EXPECT_EQ(recorded.openedProjects, Paths{"/m/film.kdcut"});
  EXPECT_TRUE(recorded.added.empty());
  EXPECT_EQ(state->page, 2);

  recorded = Recorded{};
  int boxes = suppressedBoxCount.load();
  drop({"/m/a.mp4", "/m/one.kdcut", "/m/b.png", "/m/two.KDCUT", "/m/three.kdcut"});
  EXPECT_EQ(recorded.openedProjects, Paths{"/m/one.kdcut"});
  EXPECT_EQ(addedWhenOpened, 0u);
  EXPECT_EQ(recorded.added, (Added{{"/m/a.mp4", false}, {"/m/b.png", false}}));
  EXPECT_EQ(suppressedBoxCount.load(), boxes + 1);  // one box names the two left out

  recorded = Recorded{};
  recorded.projectOpens = false;
  state->page = 1;
  boxes = suppressedBoxCount.load();
  drop({"/m/c.mp4", "/m/broken.kdcut", "/m/four.kdcut"});
  EXPECT_EQ(recorded.openedProjects, Paths{"/m/broken.kdcut"});
  EXPECT_TRUE(recorded.added.empty());
  EXPECT_EQ(state->page, 1);
  EXPECT_EQ(suppressedBoxCount.load(), boxes);  // the open command has said why

  // The start-up file without a runner, and the files that waited for the agreement.
  recorded = Recorded{};
  shellSeams().runStartupScript = nullptr;
  startupFile = u"/m/start.kdcut";
  window::sendWindowMessage(window, wm::kTimer, kTimerStartup, 0);
  startupFile.clear();
  EXPECT_EQ(recorded.openedProjects, Paths{"/m/start.kdcut"});

  window::destroyWindow(window);
  pump();
  destroyUiFonts(*state);
  recorded = Recorded{};
  open(0, true);
  state->importsAwaitingConsent = {u"/m/x.mp4", u"/m/y.kdcut"};
  clickUp(state->consentAgreeRect);
  EXPECT_EQ(recorded.openedProjects, Paths{"/m/y.kdcut"});
  EXPECT_EQ(recorded.added, (Added{{"/m/x.mp4", true}}));
  writeSettingDword("eulaVer", 0);
}

TEST_F(MainWindowTest, CloseDuringAnExportCancelsItAndKeepsTheWindow) {
  open(2, false);
  state->exporting = 1;
  state->busyShown = 1;
  window::sendWindowMessage(window, wm::kClose, 0, 0);
  EXPECT_TRUE(window::isWindow(window));
  EXPECT_EQ(state->closeAfterExport, 1);
  EXPECT_EQ(recorded.cancels, 1);
  EXPECT_FALSE(state->busyNote.empty());
  EXPECT_EQ(recorded.autosaves, 0);
  state->exporting = 0;
  window::sendWindowMessage(window, wm::kClose, 0, 0);
  EXPECT_FALSE(window::isWindow(window));
  EXPECT_EQ(state->mainWindow, nullptr);
}

// The autosave of an edit of the last moments runs as the window ends, whichever way it ends, while
// the window and the workers still stand.
TEST_F(MainWindowTest, TheWindowsEndSavesBeforeTheWorkersStop) {
  std::vector<std::string> order;
  ShellSeams& seams = shellSeams();
  seams.autosaveIfDirty = [&](EditorState& s) { order.push_back(window::isWindow(s.mainWindow) ? "save" : "late save"); };
  seams.signalFilmstripStop = [&](EditorState&) { order.push_back("stop"); };
  for (const bool byClose : {true, false}) {
    if (state) destroyUiFonts(*state);
    open(2, false);
    order.clear();
    if (byClose) window::sendWindowMessage(window, wm::kClose, 0, 0);
    else window::destroyWindow(window);  // an export asked to close, the scripted quit
    EXPECT_EQ(order, (std::vector<std::string>{"save", "stop"}));
    pump();
  }
}

TEST_F(MainWindowTest, UpdaterBusyQueryIsAnsweredFromItsThreadWhileALongJobRuns) {
  open(2, false);
  const std::uint32_t query = window::registerWindowMessage(kUpdaterBusyQueryName);
  const struct {
    const char* what;
    int32_t EditorState::*flag;
    LResult answer;
  } cases[] = {{"idle", nullptr, 0},
               {"export", &EditorState::exporting, 1},
               {"size optimiser", &EditorState::optimizing, 1},
               {"caption job or speech-tool installation", &EditorState::captionsRunning, 1}};
  for (const auto& c : cases) {
    if (c.flag) state.get()->*c.flag = 1;
    LResult answer = -1;
    bool answered = false;
    std::atomic<bool> done{false};
    std::thread asker([&] {
      answered = window::sendWindowMessageTimeout(window, query, 0, 0, 120000, &answer);  // answered once served
      done = true;
    });
    while (!done) pump();  // the window answers on this thread, as the editor's does
    asker.join();
    EXPECT_TRUE(answered) << c.what;
    EXPECT_EQ(answer, c.answer) << c.what;
    if (c.flag) state.get()->*c.flag = 0;
  }
}

TEST_F(MainWindowTest, TimersAndWorkerNotifications) {
  open(2, false);
  state->scrubbingPlayhead = 1;
  window::sendWindowMessage(window, wm::kTimer, kTimerAutosave, 0);
  EXPECT_EQ(recorded.autosaves, 0);  // not during a playhead drag
  state->scrubbingPlayhead = 0;
  window::sendWindowMessage(window, wm::kTimer, kTimerAutosave, 0);
  EXPECT_EQ(recorded.autosaves, 1);

  window::setTimer(window, kTimerStartup, 60);
  window::sendWindowMessage(window, wm::kTimer, kTimerStartup, 0);
  EXPECT_FALSE(window::timerRunning(window, kTimerStartup));  // one shot
  EXPECT_EQ(recorded.startupRuns, 1);

  window::postWindowMessage(window, wm::kWorkersReady, 0, 0);  // as a worker thread posts it
  pump();
  EXPECT_EQ(state->workerRepaints, 1);
  EXPECT_EQ(state->workerFullRepaints, 1);  // no timeline laid out yet: the whole window
  state->timelineRect = Rect{0, 300, 600, 480};
  window::sendWindowMessage(window, wm::kWorkersReady, 0, 0);
  EXPECT_EQ(state->workerRepaints, 2);
  EXPECT_EQ(state->workerFullRepaints, 1);
  EXPECT_EQ(recorded.flagsCleared, 2);
}

TEST_F(MainWindowTest, MenuCloserClosesOurMenuOrElseCancelsTheWindowsMode) {
  open(2, false);
  // A menu of ours is open (the scripted run armed the closer before opening it): it is closed.
  platform::installQtDialogs();
  window::setTimer(window, kTimerMenuCloser, 50);
  const std::vector<platform::MenuItem> items = {{1, u"하나"}, {2, u"둘"}, {3, u"셋"}};
  EXPECT_EQ(platform::showPopupMenu(window, items, 40, 40), 0);  // closed without a choice
  EXPECT_EQ(state->menuCloserFound, 1);
  EXPECT_EQ(state->menuCloserItemCount, 3);
  EXPECT_FALSE(window::timerRunning(window, kTimerMenuCloser));

  // No menu: the window's mode is cancelled instead, so a capture left by a press without its
  // release is given up (and the window hears that it lost it).
  int captureLost = 0;
  shellSeams().pageInput = [&](EditorState&, WindowHandle, std::uint32_t message, WParam, LParam, LResult*) {
    if (message == wm::kCaptureChanged) ++captureLost;
    return true;
  };
  window::setCapture(window);
  window::sendWindowMessage(window, wm::kTimer, kTimerMenuCloser, 0);
  pump();
  EXPECT_EQ(state->menuCloserFound, 0);
  EXPECT_EQ(window::capture(), nullptr);
  EXPECT_EQ(captureLost, 1);
  shellSeams().pageInput = nullptr;
  window::releaseCapture();
  platform::dialogServices() = platform::DialogServices{};
}

// Enter presses the default button: Yes for an ordinary question, No where Yes cannot be undone.
TEST_F(MainWindowTest, EnterAnswersAQuestionWithItsDefaultButton) {
  open(2, false);
  platform::installQtDialogs();
  struct Case {
    std::uint32_t style;
    int expected;
  };
  for (const Case c : {Case{kMbYesNo | kMbIconQuestion, kIdYes}, Case{kMbYesNo | kMbIconWarning | kMbDefButton2, kIdNo},
                       Case{kMbYesNoCancel | kMbDefButton2, kIdNo}}) {
    QTimer::singleShot(0, [] {
      QWidget* box = QApplication::activeModalWidget();
      ASSERT_TRUE(qobject_cast<QMessageBox*>(box));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QCoreApplication::sendEvent(box, &enter);
    });
    EXPECT_EQ(messageBox(window, u"지울까요?", u"영구 삭제", c.style), c.expected) << c.style;
  }
  platform::dialogServices() = platform::DialogServices{};
}

// A box with a message shorter than its title is still wide enough for the title beside a window
// frame's buttons (four, each as wide as a line is high) with a line's margin on either side: a
// window manager shortens a title that does not fit ("Impo… tions").
TEST(MessageBoxes, EveryBoxIsWideEnoughForItsTitleBesideTheFramesButtons) {
  testApplication();
  platform::installQtDialogs();
  const platform::DialogServices& services = platform::dialogServices();
  const std::u16string title = u"Import captions";
  const std::function<void()> shows[] = {
      [&] { services.messageBox(nullptr, u"3 captions imported.", title, platform::MessageIcon::Information); },
      [&] { services.question(nullptr, u"Go on?", title, platform::MessageIcon::Question, false, false); },
      [&] { services.okCancel(nullptr, u"Go on?", title, platform::MessageIcon::Question); },
  };
  for (const auto& show : shows) {
    int width = 0, needed = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      QFont bold = box->font();
      bold.setBold(true);
      const QFontMetrics metrics(bold);
      needed = metrics.horizontalAdvance(box->windowTitle()) + 6 * metrics.height();
      width = box->width();
      box->done(QMessageBox::Cancel);
    });
    show();
    EXPECT_GE(width, needed);
  }
  platform::dialogServices() = platform::DialogServices{};
}

// A message that names a file: the box lays the path out as a left-to-right run, so its slashes
// stay in place in a right-to-left message, while the entry (what tests and the translation run
// record) gets the text itself.
TEST(MessageBoxes, APathInTheTextIsLaidOutAsALeftToRightRun) {
  testApplication();
  platform::installQtDialogs();
  const auto qtBox = platform::dialogServices().messageBox;
  std::vector<std::u16string> recorded;
  platform::dialogServices().messageBox = [&](void* owner, const std::u16string& text, const std::u16string& caption,
                                              platform::MessageIcon icon) {
    recorded.push_back(text);
    qtBox(owner, text, caption, icon);
  };
  const std::u16string path = u"/v/clip_محسن.mp4";
  const std::u16string text = u"حُفظ في:\n" + path;
  QString shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->done(QMessageBox::Ok);
  });
  platform::showMessageBox(nullptr, text, u"box", platform::MessageIcon::Information, leftToRightRunOf(text, path));
  EXPECT_EQ(recorded, std::vector<std::u16string>{text});
  EXPECT_EQ(shown.toStdU16String(), u"حُفظ في:\n\u2066" + path + u"\u2069");
  EXPECT_EQ(platform::shownMessagePathRun().length, 0u);
  platform::dialogServices() = platform::DialogServices{};
}

TEST_F(MainWindowTest, BusyOverlayTakesTheInputAndItsCancelStopsTheJob) {
  int pageInputs = 0;
  shellSeams().pageInput = [&](EditorState&, WindowHandle, std::uint32_t, WParam, LParam, LResult*) {
    ++pageInputs;
    return true;
  };
  open(2, false);
  window::sendWindowMessage(window, wm::kLButtonDown, 0, makePointParam(5, 5));
  EXPECT_EQ(pageInputs, 1);
  state->busyShown = 1;
  state->busyTitle = u"Export";
  state->busyPercent = -1;
  paintNow();
  ASSERT_FALSE(rectIsEmpty(state->busyCancelRect));
  EXPECT_GT(state->busyPaintCount, 0);
  window::sendWindowMessage(window, wm::kLButtonDown, 0, makePointParam(5, 5));  // outside the button
  window::sendWindowMessage(window, wm::kKeyDown, vk::kSpace, 0);
  EXPECT_EQ(pageInputs, 1);
  EXPECT_EQ(state->busyCancelClicked, 0);
  const Rect& c = state->busyCancelRect;
  window::sendWindowMessage(window, wm::kLButtonDown, 0, makePointParam((c.left + c.right) / 2, (c.top + c.bottom) / 2));
  EXPECT_EQ(state->busyCancelClicked, 1);
  state->busyCancelClicked = 0;
  window::sendWindowMessage(window, wm::kKeyDown, vk::kEscape, 0);
  EXPECT_EQ(state->busyCancelClicked, 1);

  // Test drivers find the button through KD_CUT_PROGRECT, and the window stays above others.
  // The file is made anew: a link planted at its name is replaced, never written through.
  const std::filesystem::path rectFile = configHome / "progrect.txt";
  const PlantedLink planted(rectFile);
  ::setenv("KD_CUT_PROGRECT", rectFile.c_str(), 1);
  paintNow();
  ::unsetenv("KD_CUT_PROGRECT");
  EXPECT_TRUE(planted.victimKept());
  EXPECT_FALSE(planted.linkStands());
  std::string line;
  ASSERT_TRUE(platform::readWholeFile(rectFile, line));
  const Point tl = window::clientToScreen(window, Point{c.left, c.top});
  const Point br = window::clientToScreen(window, Point{c.right, c.bottom});
  EXPECT_EQ(line, "cancel " + std::to_string(tl.x) + " " + std::to_string(tl.y) + " " + std::to_string(br.x) + " " +
                      std::to_string(br.y) + "\n");
  EXPECT_TRUE(window::isTopmost(window));
}

TEST_F(MainWindowTest, StartupFileGoesOntoTheTimelineWithoutARunner) {
  shellSeams().runStartupScript = nullptr;
  open(1, false);
  startupFile = u"/tmp/start.mp4";
  window::setTimer(window, kTimerStartup, 60);
  window::sendWindowMessage(window, wm::kTimer, kTimerStartup, 0);
  startupFile.clear();
  ASSERT_EQ(recorded.added.size(), 1u);
  EXPECT_EQ(recorded.added[0].first, std::filesystem::path("/tmp/start.mp4"));
  EXPECT_TRUE(recorded.added[0].second);
  EXPECT_EQ(state->page, 2);
}

TEST_F(MainWindowTest, RealWorkersNotifyTheWindowFromTheirThreads) {
  installShellMediaSeams();
  open(2, false);
  ASSERT_TRUE(state->filmstrip && state->wave);
  shellSeams().startWorkers(*state);
  EXPECT_TRUE(state->filmstripThread.joinable());
  EXPECT_TRUE(state->waveThread.joinable());
  // A worker sets its flag and posts from its own thread; the window clears both flags.
  std::thread worker([&] {
    state->filmstrip->posted.store(true);
    state->wave->posted.store(true);
    EXPECT_TRUE(state->filmstrip->notify(state->filmstrip->notifyMessage));
  });
  worker.join();
  pump();
  EXPECT_EQ(state->workerRepaints, 1);
  EXPECT_FALSE(state->filmstrip->posted.load());
  EXPECT_FALSE(state->wave->posted.load());
  // The window's end stops the workers.
  window::destroyWindow(window);
  EXPECT_FALSE(state->filmstripThread.joinable());
  EXPECT_FALSE(state->waveThread.joinable());
  editorStateSeams() = EditorStateSeams{};
}

TEST_F(MainWindowTest, MinimumTrackingSizeByPageAndWorkArea) {
  open(0, false);
  MinMaxInfo info;
  window::sendWindowMessage(window, wm::kGetMinMaxInfo, 0, reinterpret_cast<LParam>(&info));
  EXPECT_EQ(info.minTrackWidth, 320);
  EXPECT_EQ(info.minTrackHeight, 200);
  state->page = 2;
  window::sendWindowMessage(window, wm::kGetMinMaxInfo, 0, reinterpret_cast<LParam>(&info));
  const Rect work = window::workAreaOf(window);
  EXPECT_EQ(info.minTrackWidth, std::min(1180, work.right - work.left));
  EXPECT_EQ(info.minTrackHeight, std::min(680, work.bottom - work.top));
}

TEST(WindowSize, MainSizeFollowsTheWorkArea) {
  struct Case {
    Rect work;
    Rect expected;
  } cases[] = {
      {{0, 0, 1920, 1040}, {134, 52, 134 + 1651, 52 + 936}},
      {{0, 0, 1366, 728}, {3, 0, 3 + 1360, 728}},
      {{100, 50, 3940, 2210}, {100 + 269, 50 + 108, 100 + 269 + 3302, 50 + 108 + 1944}},
  };
  for (const Case& c : cases) EXPECT_EQ(mainWindowRectIn(c.work), c.expected);
  int a = 0, b = 0;
  EXPECT_TRUE(parseTwoNumbers("1024x768", &a, &b));
  EXPECT_EQ(a, 1024);
  EXPECT_EQ(b, 768);
  EXPECT_TRUE(parseTwoNumbers(" 200, 800", &a, &b));
  EXPECT_FALSE(parseTwoNumbers("1024", &a, &b));
  struct Switch {
    const char* value;
    bool honoured;
  } switches[] = {{"1024x768", true}, {"200x800", false}, {"800,201", true}, {"900", false}};
  for (const Switch& c : switches) {
    ::setenv("KD_CUT_WINSIZE", c.value, 1);
    EXPECT_EQ(windowSizeSwitch(&a, &b), c.honoured) << c.value;
  }
  ::unsetenv("KD_CUT_WINSIZE");
  EXPECT_FALSE(windowSizeSwitch(&a, &b));
}

TEST(MessageBoxes, AutomationSuppressesCountsAndAnswers) {
  testApplication();
  int shown = 0, asked = 0;
  platform::DialogServices saved = platform::dialogServices();
  platform::dialogServices().messageBox = [&](void*, const std::u16string&, const std::u16string&, platform::MessageIcon) { ++shown; };
  platform::dialogServices().question = [&](void*, const std::u16string&, const std::u16string&, platform::MessageIcon, bool, bool) {
    ++asked;
    return platform::kAnswerYes;
  };
  const int before = suppressedBoxCount.load();
  showMessage(nullptr, u"text", u"caption", kMbIconError);
  EXPECT_EQ(suppressedBoxCount.load(), before + 1);
  EXPECT_EQ(shown, 0);

  struct Case {
    bool no, yes;
    int expected;
    int askedAfter;
  } cases[] = {{true, true, kIdNo, 0}, {true, false, kIdNo, 0}, {false, true, kIdYes, 0}, {false, false, kIdYes, 1}};
  for (const Case& c : cases) {
    asked = 0;
    c.no ? ::setenv("KD_CUT_AUTONO", "", 1) : ::unsetenv("KD_CUT_AUTONO");
    c.yes ? ::setenv("KD_CUT_AUTOYES", "", 1) : ::unsetenv("KD_CUT_AUTOYES");
    EXPECT_EQ(askYesNoWithTestAnswer(nullptr, u"q", u"c", kMbYesNo), c.expected);
    EXPECT_EQ(asked, c.askedAfter);
  }
  ::unsetenv("KD_CUT_AUTONO");
  ::unsetenv("KD_CUT_AUTOYES");

  // A translation self-test instance shows its boxes (its probe answers them).
  translationRun.store(true);
  showMessage(nullptr, u"text", u"caption", kMbIconInformation);
  translationRun.store(false);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(suppressedBoxCount.load(), before + 1);
  platform::dialogServices() = saved;
}

TEST_F(MainWindowTest, RightButtonAndFocusLinesGoToTheLogFile) {
  const std::filesystem::path log = configHome / "rb.log";
  ::setenv("KD_CUT_RBLOG", log.c_str(), 1);
  {
    // A link planted at the log's name is never written through.
    const PlantedLink planted(log);
    logPointerEvent(PointerLogWindow{}, "down", makePointParam(-5, 40));
    EXPECT_TRUE(planted.victimKept());
    EXPECT_TRUE(planted.linkStands());
    planted.remove();
  }
  logPointerEvent(PointerLogWindow{}, "down", makePointParam(-5, 40));
  open(2, false);
  window::sendWindowMessage(window, wm::kRButtonUp, 0, makePointParam(12, 34));
  logFocusState({state->mainWindow, state->page}, "menu-main");
  ::unsetenv("KD_CUT_RBLOG");
  logPointerEvent(PointerLogWindow{}, "down", 0);  // no log named: nothing written
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(log, text));
  const std::string first = "rb down x=-5 y=40 page=-1 capture=0 fg=0\n";
  EXPECT_EQ(text.substr(0, first.size()), first);
  EXPECT_NE(text.find("rb up x=12 y=34 page=2 capture=0 fg="), std::string::npos);
  EXPECT_NE(text.find("rb why=menu-main active="), std::string::npos);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(MessagePump, AQuitSeenWhileWaitingIsPostedAgain) {
  testApplication();
  window::clearQuitRequest();
  window::postQuit(5);
  waitPumpingMessages(40);
  // The wait took the quit from the queue and gave it back: the next pump level sees it.
  EXPECT_FALSE(window::quitRequested());
  window::pumpPendingMessages();
  int code = 0;
  EXPECT_TRUE(window::quitRequested(&code));
  EXPECT_EQ(code, 5);
  window::clearQuitRequest();
}

// A pump tells how many messages it handed to window procedures; what a procedure sends while
// handling one is part of that message, not counted again.
TEST(MessagePump, CountsTheMessagesItHandsToProcedures) {
  testApplication();
  constexpr std::uint32_t kPosted = wm::kApp + 40, kSent = wm::kApp + 41;
  static int sentHandled = 0;
  window::CreateRequest request;
  request.procedure = [](WindowHandle w, std::uint32_t message, WParam wp, LParam lp) -> LResult {
    if (message == kPosted) window::sendWindowMessage(w, kSent, 0, 0);
    if (message == kSent) ++sentHandled;
    return window::defaultWindowProcedure(w, message, wp, lp);
  };
  request.width = 200;
  request.height = 100;
  WindowHandle w = window::createWindow(request);
  ASSERT_NE(w, nullptr);
  window::pumpPendingMessages();
  for (int expected : {0, 1, 3}) {
    for (int i = 0; i < expected; ++i) ASSERT_TRUE(window::postWindowMessage(w, kPosted, 0, 0));
    sentHandled = 0;
    int handled = -1;
    window::pumpPendingMessages(&handled);
    EXPECT_EQ(handled, expected);
    EXPECT_EQ(sentHandled, expected);
  }
  window::destroyWindow(w);
  window::pumpPendingMessages();
  window::clearQuitRequest();
}

TEST(MainMenu, GreyedWithoutClipsAndRunsTheChosenCommand) {
  testApplication();
  EditorState state;
  state.showWaveforms = 1;
  std::vector<int> enabled;
  for (const platform::MenuItem& item : mainMenuItems(state)) {
    if (item.id == 12) {
      EXPECT_TRUE(item.checked);
    }
    if (item.id != 0 && !item.greyed) enabled.push_back(item.id);
  }
  EXPECT_EQ(enabled, (std::vector<int>{1, 12, 5, 6}));

  int saves = 0, saveAs = 0;
  shellSeams().saveProjectFile = [&](EditorState&, const std::filesystem::path&) { return ++saves > 0; };
  shellSeams().saveProjectAs = [&](EditorState&) { ++saveAs; };
  runMainMenuCommand(state, 2);  // an empty library: nothing to save
  EXPECT_EQ(saves + saveAs, 0);
  state.media.emplace_back();
  runMainMenuCommand(state, 2);  // untitled: save as
  EXPECT_EQ(saveAs, 1);
  state.projectPath = "/tmp/p.kdcut";
  state.dirty = 1;
  runMainMenuCommand(state, 2);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(state.dirty, 0);
  shellSeams() = ShellSeams{};
}

}  // namespace
