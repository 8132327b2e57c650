// Project files dropped on the editor together with media, as a file manager drops them: the
// open project is saved first, the first project file opens as a project, the media of the drop
// go into it, a further project file is left untouched, and a file that is no project is refused
// with a message and imported as nothing, as is a project name that is no regular file (a FIFO, a
// folder, a socket), without waiting on it. The program runs offscreen; the drops are Qt's drop
// events on its window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "shell/main_window.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/program_driver.h"
#include "tests/support/non_regular_files.h"

namespace fs = std::filesystem;

namespace {

struct Files {
  fs::path folder, clip, picture, sound, other, one, two, notAProject;
  fs::path untitled;  // the project the drop replaced, as it was saved
} files;

// The driven program is a scripted run: its boxes are not shown but counted and written to standard
// error, one line each. This keeps what the process writes there while it lives.
class StandardErrorKept {
 public:
  StandardErrorKept() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    if (file_ != nullptr) ::dup2(::fileno(file_), 2);
  }
  ~StandardErrorKept() {
    std::fflush(stderr);
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
    if (file_ != nullptr) std::fclose(file_);
  }
  // The text of the last box written since the start ("" when none).
  std::string lastBox() const {
    std::fflush(stderr);
    if (file_ == nullptr) return {};
    std::string text, line, last;
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(::fileno(file_), buffer, sizeof buffer, at);
      if (n <= 0) break;
      text.append(buffer, static_cast<size_t>(n));
      at += n;
    }
    const std::string mark = "box not shown (scripted run): Kordane Cut: ";
    for (std::istringstream lines(text); std::getline(lines, line);)
      if (line.rfind(mark, 0) == 0) last = line.substr(mark.size());
    return last;
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

std::string textOf(const fs::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int clipLines(const std::string& text) {
  int n = 0;
  for (size_t at = text.find("\nclip\t"); at != std::string::npos; at = text.find("\nclip\t", at + 1)) ++n;
  return n;
}

void dropOn(QWidget* w, const std::vector<fs::path>& paths) {
  QMimeData mime;
  QList<QUrl> urls;
  for (const fs::path& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p.string())));
  mime.setUrls(urls);
  // As a drag arrives: it enters the window (which makes the window the drop's target), then drops.
  const QPoint at(w->width() / 2, w->height() / 2);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
  if (!enter.isAccepted() || !drop.isAccepted()) driver::fail("the window did not take the drag");
}

void driveProjectDrops() {
  QWidget* w = driver::mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  driver::settle(300);
  DRIVER_STEP(driver::agreeAndMakeANewProject(w, *st), "no new project after the terms");
  // The second drop comes before the autosave's timer can be served: only the open saves the clip.
  dropOn(w, {files.clip});
  DRIVER_STEP(st->media.size() == 1 && st->dirty, "the clip was not imported into the new project");
  const int boxesBefore = suppressedBoxCount.load();
  dropOn(w, {files.picture, files.one, files.sound, files.two});
  driver::settleUntil([&] { return st->projectPath == files.one && st->media.size() == 3; });
  DRIVER_STEP(st->projectPath == files.one, "the first project file of the drop did not open: " + st->projectPath.string());
  if (st->clips.size() != 2) driver::fail("the opened project has " + std::to_string(st->clips.size()) + " clips, not 2");
  if (st->media.size() != 3 || st->media[1].path != files.picture || st->media[2].path != files.sound)
    driver::fail("the media of the drop did not go into the opened project");
  if (suppressedBoxCount.load() != boxesBefore + 1) driver::fail("the project file left out was not named in one box");
  for (const fs::directory_entry& e : fs::directory_iterator(files.folder))
    if (e.path().extension() == ".kdcut" && e.path() != files.one && e.path() != files.two &&
        e.path() != files.notAProject)
      files.untitled = e.path();

  const std::string cannotOpen = wideToUtf8(tr(u"프로젝트를 열 수 없습니다."));
  const int boxesSeen = suppressedBoxCount.load();
  const StandardErrorKept said;
  dropOn(w, {files.notAProject, files.other});
  driver::settleUntil([&] { return suppressedBoxCount.load() > boxesSeen; });
  if (said.lastBox() != cannotOpen) driver::fail("a file that is no project was not refused with its message");
  if (st->projectPath != files.one || st->media.size() != 3)
    driver::fail("the refused drop changed the open project");

  // A project name that is no regular file is refused the same way, and the window never waits on
  // it (a FIFO would hold it until someone wrote to it).
  for (const auto& [name, kind] : kNonRegularKinds) {
    const fs::path odd = files.folder / (std::string(name) + ".kdcut");
    DRIVER_STEP(makeNonRegular(odd, kind), std::string("no ") + name + " could be made");
    const int seen = suppressedBoxCount.load();
    const StandardErrorKept saidOfIt;
    {
      const FifoRelease guard({odd});
      dropOn(w, {odd});
      driver::settleUntil([&] { return suppressedBoxCount.load() > seen; });
      if (guard.fired()) driver::fail(std::string("the window waited on the dropped ") + name);
    }
    if (suppressedBoxCount.load() <= seen || saidOfIt.lastBox() != cannotOpen)
      driver::fail(std::string("the dropped ") + name + " was not refused with its message");
    if (st->projectPath != files.one || !isStillNonRegular(odd, kind))
      driver::fail(std::string("the dropped ") + name + " changed the open project or itself");
  }
  driver::finish(w);
}

TEST(ProjectFileDrop, TheFirstProjectOpensWithTheDroppedMediaAndNothingIsLost) {
  const fs::path home = driver::privateHome("kd-project-drop");
  files.folder = home / "Videos";
  // Saves of scripted runs go into this folder only: the projects and the new project's file.
  ::setenv("KD_CUT_PROJDIR", files.folder.c_str(), 1);
  files.clip = fixtures::basicVideo();
  files.picture = fixtures::make("drop-picture.png", {"-f", "lavfi", "-i", "testsrc2=s=64x48", "-frames:v", "1"});
  files.sound = fixtures::make("drop-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
  files.other = fixtures::make("drop-other.png", {"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1"});
  ASSERT_FALSE(files.clip.empty() || files.picture.empty() || files.sound.empty() || files.other.empty());
  files.one = files.folder / "one.kdcut";
  files.two = files.folder / "two.kdcut";
  files.notAProject = files.folder / "notes.kdcut";
  std::ofstream(files.one) << "KDCUT\tv2\nasset\t0\t" << files.clip.string()
                           << "\nclip\t0\t0\t10000000\t1000\nclip\t0\t0\t20000000\t1000\n";
  std::ofstream(files.two) << "KDCUT\tv2\nasset\t0\t" << files.clip.string() << "\nclip\t0\t0\t10000000\t1000\n";
  std::ofstream(files.notAProject) << "shopping list\n";
  const std::string twoBefore = textOf(files.two), notesBefore = textOf(files.notAProject);

  ASSERT_TRUE(driver::runsThrough(driveProjectDrops, "offscreen"));
  ::unsetenv("KD_CUT_PROJDIR");

  // The project the drop replaced was saved first, with its clip.
  ASSERT_FALSE(files.untitled.empty()) << "the new project was not saved before the drop replaced it";
  EXPECT_NE(textOf(files.untitled).find(files.clip.string()), std::string::npos);
  // The opened project holds the dropped media once the program has closed.
  const std::string one = textOf(files.one);
  EXPECT_NE(one.find(files.picture.string()), std::string::npos) << one;
  EXPECT_NE(one.find(files.sound.string()), std::string::npos) << one;
  EXPECT_EQ(clipLines(one), 2) << one;
  EXPECT_EQ(textOf(files.two), twoBefore);
  EXPECT_EQ(textOf(files.notAProject), notesBefore);
  fs::remove_all(home);
}

}  // namespace
