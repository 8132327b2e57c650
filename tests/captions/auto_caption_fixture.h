#pragma once
// The auto-caption command's test fixture: a private home with the stand-in speech tool configured,
// its log, and an editor state to run the command on.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "captions/speech_tool_run.h"
#include "platform/user_folders.h"
#include "platform/utf.h"
#include "state/editor_state.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/render/export_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/temp_home.h"

class AutoCaption : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testApplication(); }
  void SetUp() override {
    home_ = std::make_unique<TempHome>();
    log_ = home_->root / "tool.log";
    ::setenv("KD_FAKE_WHISPER_LOG", log_.c_str(), 1);
    state_.whisperDir = utf8ToWide(capfx::toolFolder(home_->root / "whisper").string());
    state_.whisperLang = u"en";
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variables that tests set themselves are
    // cleared here too, even when a fatal assertion ended the test early.
    for (const char* v : {"KD_FAKE_WHISPER_LOG", "KD_FAKE_WHISPER_MODE", "KD_FAKE_WHISPER_SRT", "KD_FAKE_WHISPER_TEXTS"})
      ::unsetenv(v);
    home_.reset();
  }

  void useVideo(bool invertedRight) {
    state_.media.push_back(exportfx::mediaRecord(capfx::speechVideo(invertedRight)));
    ASSERT_TRUE(state_.media.back().probe.ok);
    state_.clips.push_back(exportfx::clipOf(0, 0, 5000));
  }
  // The caption temporary files of this process left in the private folder.
  static std::vector<std::string> leftOvers() {
    // The underscore after the process id keeps id 12 from matching the files of process 123.
    const std::string mine = "kdcut_ac_" + std::to_string(::getpid()) + "_";
    std::vector<std::string> found;
    for (const std::string& name : capfx::filesIn(platform::privateTempFolder()))
      if (name.rfind(mine, 0) == 0) found.push_back(name);
    return found;
  }
  static void queueEscape(QWidget& target) {
    // postEvent takes ownership of the event, which therefore has to be on the heap; it is
    // delivered once the event loop runs.
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  }

  std::unique_ptr<TempHome> home_;
  std::filesystem::path log_;
  EditorState state_;
};
