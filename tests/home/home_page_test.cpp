// The home page as the main window drives it, offscreen: painted at 96 and 144 DPI into PNG files
// (build folder, home-shots/), its stored cards checked against the grid they should form, and its
// pointer, wheel, key and character rules acting on a real projects folder. The program runs in
// automation mode, so boxes are counted or answered by KD_CUT_AUTOYES / KD_CUT_AUTONO.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "../support/temp_home.h"
#include "home/home_actions.h"
#include "home/home_input.h"
#include "home/home_state.h"
#include "home/home_wiring.h"
#include "home/trash.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/process_values.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/projects_folder.h"
#include "shell/window_shape.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/planted_link.h"
#include "ui/ui_fonts.h"
#include "ui/ui_text.h"

namespace fs = std::filesystem;

namespace {

const bool kAutomation = [] {
  ::setenv("KD_CUT_HOMETEST", "1", 1);
  return true;
}();

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void setTime(const fs::path& p, long seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(p.c_str(), times);
}

std::u16string wide(const fs::path& p) { return utf8ToWide(p.native()); }

// A project whose one medium (a short video made by ffmpeg) loads, so it opens under its path.
std::string openableProject() {
  const fs::path clip = fixtures::make(
      "home-clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=5:duration=0.4", "-pix_fmt", "yuv420p"});
  EXPECT_FALSE(clip.empty());
  return "KDCUT\tv2\nasset\t0\t" + clip.string() + "\n";
}

int S(int v) { return dpiScale(v); }

// The card grid as it should be laid out, computed here on its own.
Rect expectedCard(int n, int width, int height, int scroll) {
  const int L = S(248) + S(28), R = width - S(28);
  const int columns = std::max(1, (R - L + S(14)) / (S(220) + S(14)));
  const int x = L + (n % columns) * (S(220) + S(14));
  const int y = S(96) + (n / columns) * (S(96) + S(14)) - scroll;
  return Rect{x, std::max(y, S(96)), x + S(220), std::min(y + S(96), height - S(16))};
}

class HomePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    installHomeWiring();
  }
  void SetUp() override {
    ASSERT_TRUE(isTestMode());
    for (const char* v : {"KD_CUT_PROJDIR", "KD_CUT_AUTOYES", "KD_CUT_AUTONO", "KD_CUT_HOMELOG"}) ::unsetenv(v);
    folder = projectsFolder();
    window::CreateRequest request;
    request.procedure = window::defaultWindowProcedure;
    request.title = u"home";
    request.width = 1360;
    request.height = 820;
    window = window::createWindow(request);
    state = std::make_unique<EditorState>();
    state->mainWindow = window;
    state->page = 1;
    setDpi(96);
    platform::dialogServices().popupMenu = [this](void*, const std::vector<platform::MenuItem>& items, int, int) {
      menus.push_back(items);
      return menuAnswer;
    };
  }
  void TearDown() override {
    destroyUiFonts(*state);
    state.reset();
    window::destroyWindow(window);
    for (int i = 0; i < 3; ++i) window::pumpPendingMessages();
    platform::dialogServices().popupMenu = nullptr;
    platform::dialogServices().question = nullptr;
    ::unsetenv("KD_CUT_AUTOSAVE_PATH");
    currentUiDpi = 96;
  }
  void setDpi(int dpi) {
    currentUiDpi = dpi;
    state->dpi = dpi;
    createUiFonts(*state);
  }
  // One paint of the whole page, as the window does it.
  QImage paint(int width = 1360, int height = 820) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter dc(&image);
    paintMainWindow(*state, dc, Rect{0, 0, width, height});
    return image;
  }
  void shot(const QImage& image, const std::string& name) {
    const fs::path dir = fs::path(KD_BUILD_DIR) / "home-shots";
    fs::create_directories(dir);
    EXPECT_TRUE(image.save(QString::fromStdString((dir / (name + ".png")).string())));
  }
  void send(std::uint32_t message, WParam wParam, Point p) {
    LResult result = 0;
    dispatchPageInput(*state, window, message, wParam, makePointParam(p.x, p.y), &result);
  }
  void click(Point p, WParam keys = 0) {
    send(wm::kLButtonDown, kMkLButton | keys, p);
    send(wm::kLButtonUp, keys, p);
  }
  void type(const std::u16string& text) {
    for (char16_t c : text) send(wm::kChar, c, Point{});
  }
  Point centre(const Rect& r) const { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
  Point cardCentre(std::size_t i) const { return centre(state->homeLists.homeHits.at(i).cardRect); }
  fs::path project(const std::string& name, long time, const std::string& bytes = "KDCUT\tv2\n") {
    const fs::path p = folder / (name + ".kdcut");
    write(p, bytes);
    setTime(p, time);
    return p;
  }
  std::string homeLog() const { return read(logFile); }

  TempHome home;
  fs::path folder, logFile = home.root / "home.log";
  WindowHandle window = nullptr;
  std::unique_ptr<EditorState> state;
  std::vector<std::vector<platform::MenuItem>> menus;
  int menuAnswer = 0;
};

TEST_F(HomePage, RendersEveryViewAndStoresTheGrid) {
  const fs::path tone = fixtures::make("home-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2"});
  ASSERT_FALSE(tone.empty());
  const char* names[] = {"Summer trip",  "여름 여행 브이로그", "Birthday party — final cut with a title too long to fit",
                         "Interview",    "Product demo",       "Cooking 01",
                         "Cat video"};
  for (int i = 0; i < 7; ++i) {
    const std::string bytes = "KDCUT\tv2\n" + std::string(i * 900, '#') + "\nasset\t0\t" + tone.string() + "\n";
    project(names[i], 1700000000 + 3600L * i, bytes);
  }
  project("Old", 1600000000, "KDCUT\tv2\nasset\t0\t/media/gone/holiday.mov\n");
  for (const char* gone : {"Draft", "Test render"}) {
    write(folder / (std::string(gone) + ".kdcut"), "x");
    ASSERT_EQ(moveProjectToTrash(folder / (std::string(gone) + ".kdcut"), nullptr), 0);
  }
  write(trashFolder() / "20240102-030405-0006.kdcut", "no record");

  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    setDpi(dpi);
    const int W = 1360 * dpi / 96, H = 820 * dpi / 96;
    state->homeView = 0;
    state->homeProjectsValid = 0;
    state->homeSelection = {wide(folder / "Interview.kdcut")};
    state->homeSelectionView = 0;
    shot(paint(W, H), "projects-" + std::to_string(dpi));
    const std::vector<HomeHit>& hits = state->homeLists.homeHits;
    ASSERT_EQ(hits.size(), 8u);
    EXPECT_EQ(hits[0].path, wide(folder / "Cat video.kdcut"));  // the newest first
    for (int n = 0; n < 8; ++n) {
      const Rect want = expectedCard(n, W, H, 0);
      EXPECT_EQ(hits[n].cardRect, want) << n;
      const Rect menu{want.right - S(32), want.top + S(10), want.right - S(8), want.top + S(32)};
      EXPECT_EQ(hits[n].menuRect, menu) << n;
    }
    EXPECT_EQ(state->searchBoxRect, (Rect{W - S(28) - S(260), S(22), W - S(28), S(52)}));
    EXPECT_EQ(state->viewTabRects[2], (Rect{S(16), S(196) + 2 * S(38), S(248) - S(12), S(226) + 2 * S(38)}));

    state->homeView = 1;
    state->homeMediaValid = 0;
    shot(paint(W, H), "media-" + std::to_string(dpi));
    ASSERT_EQ(state->homeLists.homeMedia.size(), 2u);
    ASSERT_EQ(hits.size(), 1u);  // the missing file's row takes no clicks
    EXPECT_EQ(hits[0].path, wide(tone));
    EXPECT_TRUE(rectIsEmpty(state->searchBoxRect));

    state->homeView = 2;
    state->trashValid = 0;
    shot(paint(W, H), "trash-" + std::to_string(dpi));
    ASSERT_EQ(hits.size(), 3u);
    for (int n = 0; n < 3; ++n) {
      const Rect want = expectedCard(n, W, H, 0);
      EXPECT_EQ(hits[n].cardRect, want);
      EXPECT_EQ(hits[n].menuRect, (Rect{want.right - S(28), want.top + S(8), want.right - S(4), want.top + S(30)}));
    }
    const auto unknown = std::find_if(state->homeLists.trashCards.begin(), state->homeLists.trashCards.end(),
                                      [](const TrashCard& c) { return c.id == u"20240102-030405-0006"; });
    ASSERT_NE(unknown, state->homeLists.trashCards.end());
    EXPECT_EQ(unknown->title, trFormat(u"이름을 모르는 프로젝트 %ls", u"20240102-030405-0006"));
    EXPECT_EQ(state->emptyTrashRect, (Rect{W - S(28) - S(120), S(22), W - S(28), S(52)}));
  }
}

TEST_F(HomePage, ScrolledCardsClipAndTheirButtonsFollow) {
  for (int i = 0; i < 12; ++i) project("p" + std::to_string(i), 1700000000 + i);
  const int W = 800, H = 400;  // two columns, rows of 96 + 14 in a grid from 96 to 384
  paint(W, H);
  EXPECT_EQ(state->homeScrollMax, 6 * 96 + 5 * 14 - (H - 16 - 96));
  // Half a card scrolled away: the card starts at the grid top, its button slides down to it.
  state->homeScroll = 48;
  paint(W, H);
  const std::vector<HomeHit>& hits = state->homeLists.homeHits;
  EXPECT_EQ(hits[0].cardRect, expectedCard(0, W, H, 48));
  EXPECT_EQ(hits[0].cardRect.top, 96);
  EXPECT_EQ(hits[0].menuRect.top, 96);
  // Less than 26 pixels left inside the grid: no button.
  state->homeScroll = 71;
  paint(W, H);
  EXPECT_EQ(hits[0].cardRect.bottom - hits[0].cardRect.top, 25);
  EXPECT_TRUE(rectIsEmpty(hits[0].menuRect));
  for (std::size_t n = 0; n < hits.size(); ++n)
    EXPECT_EQ(hits[n].cardRect, expectedCard(static_cast<int>(n), W, H, 71));
}

TEST_F(HomePage, TooNarrowAContentAreaShowsNoCards) {
  project("p", 1700000000);
  paint(1360, 820);
  ASSERT_EQ(state->homeLists.homeHits.size(), 1u);
  const int narrow = 248 + 28 + 80 + 28;  // L + 80 = R
  paint(narrow, 820);
  EXPECT_TRUE(state->homeLists.homeHits.empty());
  EXPECT_TRUE(rectIsEmpty(state->searchBoxRect));
  click(Point{narrow - 30, 150});
  EXPECT_EQ(state->page, 1);
}

TEST_F(HomePage, AClickOpensTheProjectAndIsLogged) {
  const fs::path trip = project("Trip", 1700000000, openableProject());
  ::setenv("KD_CUT_HOMELOG", logFile.c_str(), 1);
  paint();
  {
    // A link planted at the log's name is never written through.
    const PlantedLink planted(logFile);
    logHomeEvent(state.get(), "probe", 1, 2, u"Trip");
    EXPECT_TRUE(planted.victimKept());
    EXPECT_TRUE(planted.linkStands());
    planted.remove();
  }
  const Point p = cardCentre(0);
  click(p);
  EXPECT_EQ(state->page, 2);
  EXPECT_EQ(state->projectPath, trip);
  const std::string xy = "x=" + std::to_string(p.x) + " y=" + std::to_string(p.y);
  EXPECT_NE(homeLog().find("\tdown-card\t" + xy + "\tview=0\tTrip.kdcut\r\n"), std::string::npos) << homeLog();
  EXPECT_NE(homeLog().find("\tup-ok\t" + xy + "\tview=0\tTrip.kdcut\r\n"), std::string::npos) << homeLog();
}

TEST_F(HomePage, DragDistanceDecidesBetweenClickAndBand) {
  project("A", 1700000002, openableProject());
  project("B", 1700000001);
  ::setenv("KD_CUT_HOMELOG", logFile.c_str(), 1);
  paint();
  const Point a = cardCentre(0), b = cardCentre(1);

  // Five pixels: a band from the card, which catches both cards on its way to the other one.
  send(wm::kLButtonDown, kMkLButton, a);
  send(wm::kMouseMove, kMkLButton, Point{a.x + 5, a.y});
  EXPECT_TRUE(state->homeBandActive);
  EXPECT_EQ(window::capture(), window);
  send(wm::kMouseMove, kMkLButton, b);
  send(wm::kLButtonUp, 0, b);
  EXPECT_FALSE(state->homeBandActive);
  EXPECT_EQ(window::capture(), nullptr);
  EXPECT_EQ(state->homeSelection, (std::vector<std::u16string>{wide(folder / "A.kdcut"), wide(folder / "B.kdcut")}));
  EXPECT_EQ(state->homeBandCount, 2);
  EXPECT_NE(homeLog().find("\tband-from-card\t"), std::string::npos);
  EXPECT_NE(homeLog().find("\tband-up\tx=2 y=2\tview=0\t\r\n"), std::string::npos) << homeLog();
  EXPECT_EQ(state->page, 1);

  // A plain click on a card of the selection narrows it; three pixels of wobble are still a click,
  // and the next click opens the project.
  paint();
  send(wm::kLButtonDown, kMkLButton, a);
  send(wm::kMouseMove, kMkLButton, Point{a.x + 3, a.y + 3});
  send(wm::kLButtonUp, 0, Point{a.x + 3, a.y + 3});
  EXPECT_EQ(state->homeSelection, (std::vector<std::u16string>{wide(folder / "A.kdcut")}));
  EXPECT_NE(homeLog().find("\tnarrow-to-one\t"), std::string::npos);
  EXPECT_EQ(state->page, 1);
  click(a);
  EXPECT_EQ(state->page, 2);
}

TEST_F(HomePage, FreeSpaceBandCtrlClickAndTheMenus) {
  for (const char* n : {"A", "B", "C"}) project(n, 1700000000);
  paint();
  // A press on free space shows a one-pixel band at once; releasing without moving clears the
  // selection.
  state->homeSelection = {wide(folder / "A.kdcut")};
  state->homeSelectionView = 0;
  const Point empty{1300, 700};
  send(wm::kLButtonDown, kMkLButton, empty);
  EXPECT_TRUE(state->homeBandActive);
  send(wm::kLButtonUp, 0, empty);
  EXPECT_FALSE(state->homeBandActive);
  EXPECT_TRUE(state->homeSelection.empty());

  // Ctrl+click adds and removes.
  click(cardCentre(0), kMkControl);
  click(cardCentre(1), kMkControl);
  click(cardCentre(1), kMkControl);
  click(cardCentre(2), kMkControl);
  const std::vector<std::u16string> two = {state->homeLists.homeHits[0].path, state->homeLists.homeHits[2].path};
  EXPECT_EQ(state->homeSelection, two);

  // The right button: the multi-selection menu on a selected card, the card's own menu elsewhere.
  send(wm::kRButtonUp, 0, cardCentre(2));
  send(wm::kRButtonUp, 0, cardCentre(1));
  ASSERT_EQ(menus.size(), 2u);
  ASSERT_EQ(menus[0].size(), 1u);
  EXPECT_EQ(menus[0][0].id, 4);
  EXPECT_EQ(menus[0][0].text, trFormat(u"고른 %d개 삭제(휴지통으로)", 2));
  std::vector<int> ids;
  for (const platform::MenuItem& item : menus[1]) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<int>{4, 0, 1, 2, 0, 3}));
  EXPECT_EQ(state->homeSelection, two);

  // "⋯" opens the card's menu only when the press began on the same card.
  paint();
  const Rect dots = state->homeLists.homeHits[1].menuRect;
  send(wm::kLButtonDown, kMkLButton, cardCentre(0));
  send(wm::kLButtonUp, 0, centre(dots));
  EXPECT_EQ(menus.size(), 2u);
}

TEST_F(HomePage, DeleteKeyTrashesTheSelection) {
  const fs::path a = project("A", 1700000000), b = project("B", 1700000001);
  project("Keep", 1700000002);
  paint();
  state->homeSelection = {wide(a), wide(b), wide(a)};
  state->homeSelectionView = 0;

  ::setenv("KD_CUT_AUTONO", "1", 1);
  EXPECT_TRUE(homeKeyDown(*state, vk::kDelete, false));
  EXPECT_TRUE(fs::exists(a) && fs::exists(b));
  EXPECT_EQ(state->homeSelection.size(), 3u);  // a No leaves the selection
  ::unsetenv("KD_CUT_AUTONO");

  ::setenv("KD_CUT_AUTOYES", "1", 1);
  send(wm::kKeyDown, vk::kDelete, Point{});
  EXPECT_EQ(state->lastBatchResult, (BatchCounts{2, 2, 0, 0}));
  EXPECT_FALSE(fs::exists(a) || fs::exists(b));
  EXPECT_TRUE(fs::exists(folder / "Keep.kdcut"));
  EXPECT_TRUE(state->homeSelection.empty());
  EXPECT_EQ(state->homeProjectsValid, 0);
  std::vector<TrashEntry> trashed;
  ASSERT_TRUE(listTrash(&trashed));
  EXPECT_EQ(trashed.size(), 2u);

  // The media view has no Delete; Ctrl+A there takes the media that exist.
  state->homeView = 1;
  paint();
  state->homeSelection = {u"/some.mp4"};
  state->homeSelectionView = 1;
  EXPECT_TRUE(homeKeyDown(*state, vk::kDelete, false));
  EXPECT_EQ(state->homeSelection.size(), 1u);
  EXPECT_TRUE(homeKeyDown(*state, 'A', true));
  EXPECT_TRUE(state->homeSelection.empty());
}

TEST_F(HomePage, MovingTheOpenProjectEmptiesTheEditor) {
  const fs::path a = project("Open", 1700000000);
  const fs::path b = project("Other", 1700000001);
  state->projectPath = a;
  state->resumeOffered = 1;
  state->resumePath = a;
  state->page = 1;
  ::setenv("KD_CUT_AUTOYES", "1", 1);
  moveProjectsToTrash(window, state.get(), {wide(a), wide(b), wide(folder / "gone.kdcut")});
  EXPECT_EQ(state->lastBatchResult, (BatchCounts{3, 2, 0, 1}));
  EXPECT_EQ(state->openProjectTrashed, 1);
  EXPECT_TRUE(state->projectPath.empty());
  EXPECT_EQ(state->resumeOffered, 0);
  EXPECT_EQ(state->page, 1);
}

// Enter in a question presses its default button: every question whose Yes sends projects away,
// deletes for ever or drops unsaved edits defaults to No; only restoring defaults to Yes.
TEST_F(HomePage, QuestionsThatLoseWorkDefaultToNo) {
  const fs::path open = project("Open", 1700000000), other = project("Other", 1700000001);
  write(folder / "Gone.kdcut", "KDCUT\tv2\n");
  ASSERT_EQ(moveProjectToTrash(folder / "Gone.kdcut", nullptr), 0);
  std::vector<TrashEntry> trashed;
  ASSERT_TRUE(listTrash(&trashed));
  ASSERT_EQ(trashed.size(), 1u);
  const std::u16string id = trashed[0].id;
  state->homeLists.trashCards = {TrashCard{id, u"Gone", u""}};
  // The open project has unsaved edits that cannot be saved, so the trash actions ask again.
  state->projectPath = open;
  state->dirty = 1;
  state->media.emplace_back();
  ::setenv("KD_CUT_AUTOSAVE_PATH", (home.root / "no such folder" / "x.kdcut").c_str(), 1);

  // The program's own question boxes are shown; each records whether No is the button Qt made the
  // box's default (the one Enter presses) and is answered by a click on the button asked for.
  const platform::DialogServices kept = platform::dialogServices();
  platform::installQtDialogs();
  const auto shownQuestion = platform::dialogServices().question;
  platform::dialogServices() = kept;
  std::vector<bool> defaults;
  std::vector<int> answers;
  platform::dialogServices().question = [&](void* owner, const std::u16string& text, const std::u16string& caption,
                                            platform::MessageIcon icon, bool withCancel, bool defaultNo) {
    const int answer = answers.empty() ? platform::kAnswerNo : answers.front();
    if (!answers.empty()) answers.erase(answers.begin());
    QTimer::singleShot(0, [&defaults, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      QAbstractButton* no = box->button(QMessageBox::No);
      ASSERT_NE(no, nullptr);
      defaults.push_back(qobject_cast<QPushButton*>(no)->isDefault());
      box->button(answer == platform::kAnswerYes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    return shownQuestion(owner, text, caption, icon, withCancel, defaultNo);
  };
  const int yes = platform::kAnswerYes;
  struct Case {
    const char* what;
    std::vector<int> answers;  // the questions after these are answered No
    std::function<void()> act;
    std::vector<bool> defaults;
  };
  const std::vector<Case> cases = {
      {"batch to the trash", {}, [&] { moveProjectsToTrash(window, state.get(), {wide(other)}); }, {true}},
      {"batch with the open project, not saved", {yes},
       [&] { moveProjectsToTrash(window, state.get(), {wide(open), wide(other)}); }, {true, true}},
      {"one project to the trash", {}, [&] { trashProject(window, state.get(), wide(other)); }, {true}},
      {"the open project, not saved", {yes}, [&] { trashProject(window, state.get(), wide(open)); }, {true, true}},
      {"purge chosen", {}, [&] { purgeFromTrash(window, state.get(), {id}); }, {true}},
      {"purge from the card", {}, [&] { confirmPurge(window, state.get(), id); }, {true}},
      {"empty the trash", {}, [&] { emptyTrashAction(state.get()); }, {true}},
      {"restore chosen", {}, [&] { restoreFromTrash(window, state.get(), {id}); }, {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    defaults.clear();
    answers = c.answers;
    c.act();
    EXPECT_EQ(defaults, c.defaults);
  }
  // Nothing was answered Yes where it would have sent or deleted anything.
  EXPECT_TRUE(fs::exists(open) && fs::exists(other));
  ASSERT_TRUE(listTrash(&trashed));
  EXPECT_EQ(trashed.size(), 1u);
  EXPECT_EQ(state->projectPath, open);
}

TEST_F(HomePage, RenameFieldChecksAndCommits) {
  const fs::path trip = project("Trip", 1700000000);
  state->projectPath = trip;
  paint();
  menuAnswer = 1;  // "rename" in the card's menu
  const Rect dots = state->homeLists.homeHits[0].menuRect;
  click(centre(dots));
  ASSERT_EQ(menus.size(), 1u);
  EXPECT_EQ(state->renameTargetPath, wide(trip));
  EXPECT_EQ(state->renameText, u"Trip");

  const int boxes = suppressedBoxCount.load();
  type(u"\b\b\b\bCON\r");  // a reserved name is refused and the field stays open
  EXPECT_EQ(suppressedBoxCount.load(), boxes + 1);
  EXPECT_EQ(state->renameText, u"CON");
  EXPECT_TRUE(fs::exists(trip));
  type(u"\b\b\ba|b\r");
  EXPECT_EQ(suppressedBoxCount.load(), boxes + 2);

  type(u"\b\b\bx ");
  type(std::u16string(120, u'y'));  // the field holds 100 characters
  EXPECT_EQ(state->renameText.size(), 100u);
  state->renameText = u"x ";
  type(u"\r");
  EXPECT_TRUE(state->renameTargetPath.empty());
  EXPECT_TRUE(fs::exists(folder / "x.kdcut"));
  EXPECT_EQ(state->projectPath, folder / "x.kdcut");  // the open project follows its file
  EXPECT_EQ(state->homeProjectsValid, 0);

  // The search box: 64 characters at most, Escape empties it; the grid shows the matches.
  paint();
  click(centre(state->searchBoxRect));
  EXPECT_EQ(state->homeSearchFocused, 1);
  type(std::u16string(70, u'q'));
  EXPECT_EQ(state->homeSearchText.size(), 64u);
  paint();
  EXPECT_TRUE(state->homeLists.homeHits.empty());
  type(u"\x1b");
  EXPECT_TRUE(state->homeSearchText.empty());
  EXPECT_EQ(state->homeSearchFocused, 0);
  type(u"X");
  paint();
  EXPECT_EQ(state->homeLists.homeHits.size(), 1u);
}

// An emoji is two units that arrive one at a time: Backspace takes both, a box with room for one
// unit takes neither, and a second half never comes alone. The renamed file has the emoji's bytes.
TEST_F(HomePage, EmojiAreTypedAndErasedWhole) {
  const std::u16string grin = u"\U0001F600";
  const fs::path trip = project("Trip", 1700000000);
  paint();
  menuAnswer = 1;  // "rename"
  click(centre(state->homeLists.homeHits[0].menuRect));
  ASSERT_EQ(state->renameTargetPath, wide(trip));
  type(u"\b\b\b\bA" + grin + grin + u"\b");
  EXPECT_EQ(state->renameText, u"A" + grin);
  type(u"\xDE00");  // a second half without its first
  EXPECT_EQ(state->renameText, u"A" + grin);
  type(u"\r");
  EXPECT_TRUE(state->renameTargetPath.empty());
  EXPECT_TRUE(fs::exists(folder / "A\xF0\x9F\x98\x80.kdcut"));

  paint();
  click(centre(state->homeLists.homeHits[0].menuRect));
  ASSERT_EQ(state->renameText, u"A" + grin);
  type(u"\b\b" + std::u16string(99, u'y') + grin);
  EXPECT_EQ(state->renameText, std::u16string(99, u'y'));
  type(u"\x1b");

  menuAnswer = 0;
  click(centre(state->searchBoxRect));
  ASSERT_EQ(state->homeSearchFocused, 1);
  type(std::u16string(63, u'q') + grin);
  EXPECT_EQ(state->homeSearchText, std::u16string(63, u'q'));
  type(u"\b" + grin);
  EXPECT_EQ(state->homeSearchText, std::u16string(62, u'q') + grin);
  type(u"\b");
  EXPECT_EQ(state->homeSearchText, std::u16string(62, u'q'));
}

TEST_F(HomePage, WheelScrollsByHalfOfNinetySixDesignPixels) {
  for (int i = 0; i < 40; ++i) project("p" + std::to_string(i), 1700000000 + i);
  for (const int dpi : {96, 144}) {
    SCOPED_TRACE(dpi);
    setDpi(dpi);
    state->homeScroll = 0;
    paint();
    ASSERT_GT(state->homeScrollMax, 200);
    send(wm::kMouseWheel, static_cast<WParam>(static_cast<std::uint16_t>(-120)) << 16, Point{600, 300});
    EXPECT_EQ(state->homeScroll, 48 * dpi / 96);
    send(wm::kMouseWheel, static_cast<WParam>(static_cast<std::uint16_t>(-60)) << 16, Point{600, 300});
    EXPECT_EQ(state->homeScroll, 48 * dpi / 96);  // half a notch moves nothing
    send(wm::kMouseWheel, static_cast<WParam>(static_cast<std::uint16_t>(360)) << 16, Point{600, 300});
    EXPECT_EQ(state->homeScroll, 0);
  }
  // A notch during a band ends it and still scrolls.
  setDpi(96);
  paint();
  ::setenv("KD_CUT_HOMELOG", logFile.c_str(), 1);
  send(wm::kLButtonDown, kMkLButton, Point{1300, 780});
  ASSERT_TRUE(state->homeBandActive);
  send(wm::kMouseWheel, static_cast<WParam>(static_cast<std::uint16_t>(-120)) << 16, Point{600, 300});
  EXPECT_FALSE(state->homeBandActive);
  EXPECT_EQ(window::capture(), nullptr);
  EXPECT_EQ(state->homeScroll, 48);
  EXPECT_NE(homeLog().find("\tband-cancel-wheel\tx=0 y=0\tview=0\t\r\n"), std::string::npos) << homeLog();
}

TEST_F(HomePage, TrashViewRestoresAndEmpties) {
  for (const char* n : {"Trip", "Draft", "Demo"}) {
    write(folder / (std::string(n) + ".kdcut"), n);
    ASSERT_EQ(moveProjectToTrash(folder / (std::string(n) + ".kdcut"), nullptr), 0);
  }
  write(folder / "Trip.kdcut", "a newer Trip");
  paint();
  click(centre(state->viewTabRects[2]));
  EXPECT_EQ(state->homeView, 2);
  paint();
  ASSERT_EQ(state->homeLists.homeHits.size(), 3u);
  const auto trip = std::find_if(state->homeLists.trashCards.begin(), state->homeLists.trashCards.end(),
                                 [](const TrashCard& c) { return c.title == u"Trip"; });
  ASSERT_NE(trip, state->homeLists.trashCards.end());
  const std::size_t index = static_cast<std::size_t>(trip - state->homeLists.trashCards.begin());
  menuAnswer = 1;  // restore
  send(wm::kRButtonUp, 0, cardCentre(index));
  EXPECT_EQ(read(folder / "Trip (2).kdcut"), "Trip");
  EXPECT_EQ(state->trashValid, 0);

  paint();
  ASSERT_EQ(state->homeLists.homeHits.size(), 2u);
  ::setenv("KD_CUT_AUTONO", "1", 1);
  click(centre(state->emptyTrashRect));
  std::vector<TrashEntry> left;
  ASSERT_TRUE(listTrash(&left));
  EXPECT_EQ(left.size(), 2u);
  ::unsetenv("KD_CUT_AUTONO");
  ::setenv("KD_CUT_AUTOYES", "1", 1);
  state->homeScroll = 30;
  click(centre(state->emptyTrashRect));
  ASSERT_TRUE(listTrash(&left));
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(state->homeScroll, 0);
  paint();
  EXPECT_TRUE(state->homeLists.homeHits.empty());
}

}  // namespace
