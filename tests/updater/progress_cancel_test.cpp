// The progress window and the one cancel of a process: the texts of a download, a required update
// that cannot be cancelled, and a cancel from the close box that stops the download (leaving an
// empty folder) and, once set, stops a later run before the hand-off while keeping the verified
// installer. The cancel is never cleared within a process, so the test that sets it runs in a
// process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "i18n/i18n.h"
#include "tests/support/own_process.h"
#include "tests/updater/sequence_fixture.h"
#include "updater/update_progress.h"

namespace {

void closeProgressWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QString::fromStdU16String(trFormat(u"%ls — 업데이트", u"Kordane Cut")))
      w->close();
}

TEST(UpdateProgress, TextsOfADownload) {
  const struct {
    std::int64_t done, total, elapsedMs;
    std::u16string text;
  } cases[] = {
      {512, 2048, 400, trFormat(u"새 판을 받는 중입니다 — %.1f MB", 0.5)},  // the first half second
      {512, 2048, 2000, trFormat(u"새 판을 받는 중입니다 — %.1f / %.1f MB · 남은 시간 약 %d초", 0.5, 2.0, 7)},
      {512, 0, 2000, trFormat(u"새 판을 받는 중입니다 — %.1f MB", 0.5)},  // no total known
  };
  for (const auto& c : cases) EXPECT_EQ(downloadProgressText(c.done, c.total, c.elapsedMs), c.text) << c.elapsedMs;
}

TEST_F(UpdaterSequenceTest, RequiredUpdateCannotBeClosed) {
  createUpdateProgressWindow(u"Kordane Cut", true);
  closeProgressWindow();
  QCoreApplication::processEvents();
  EXPECT_TRUE(updateProgressWindowExists());
  const platform::ProgressWindowView view = updateProgressWindowView();
  EXPECT_FALSE(view.hasCancel);
  EXPECT_EQ(view.text, tr(u"새 판을 확인하는 중입니다…"));
  EXPECT_FALSE(updaterCancelRequested());
  destroyUpdateProgressWindow();
  EXPECT_FALSE(updateProgressWindowExists());
}

TEST_F(UpdaterSequenceTest, CloseBoxCancelsTheDownloadAndLaterTheHandOff) {
  if (!inAProcessOfItsOwn()) return;
  server->setRules(R"({"/dl/cut/setup.exe":{"rate":20000}})");
  publish("0.12.0");
  bool closed = false;
  platform::ProgressWindowView afterCancel;
  runUpdater(nullptr, [&] {
    if (closed || !updateProgressWindowExists()) return;
    const platform::ProgressWindowView view = updateProgressWindowView();
    if (view.text == tr(u"새 판을 확인하는 중입니다…")) return;  // no byte yet
    closeProgressWindow();
    closed = true;
    afterCancel = updateProgressWindowView();
  });
  EXPECT_TRUE(closed);
  EXPECT_TRUE(updaterCancelRequested());
  EXPECT_TRUE(afterCancel.hasCancel && !afterCancel.cancelEnabled);
  EXPECT_EQ(afterCancel.text, tr(u"업데이트를 멈추는 중입니다…"));
  EXPECT_NE(log().find("\tcut\tcancelled\r\n"), std::string::npos) << log();
  ASSERT_EQ(downloadFolders().size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(downloadFolders()[0]));
  EXPECT_FALSE(updateProgressWindowExists());
  EXPECT_TRUE(questions.empty());

  // A verified installer from an earlier start: with the cancel set, the run stops before the
  // hand-off and keeps it for the next start.
  const std::filesystem::path cached = downloadFolders()[0] / "setup.exe";
  updtest::writeText(cached, signedInstaller);
  std::filesystem::remove(sandbox->log);
  runUpdater();
  EXPECT_NE(log().find("\tcut\treuse-cached\r\n"), std::string::npos) << log();
  EXPECT_NE(log().find("\tcut\tcancelled\r\n"), std::string::npos) << log();
  EXPECT_EQ(updtest::readText(cached), signedInstaller);
}

}  // namespace
