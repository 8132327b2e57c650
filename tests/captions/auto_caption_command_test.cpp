// The auto-caption command end to end: a generated video with speech by espeak-ng, the stand-in
// speech tool in the configured folder, and the captions, report fields, messages and temporary
// files of each outcome.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "captions/auto_caption_command.h"
#include "captions/speech_tool_run.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/project_paths.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "tests/captions/auto_caption_fixture.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"
#include "tests/shell/qt_test_app.h"
#include "tests/support/temp_home.h"

namespace fs = std::filesystem;

namespace {


TEST_F(AutoCaption, MakesCaptionsFromSpeech) {
  useVideo(false);
  ::setenv("KD_FAKE_WHISPER_TEXTS", "Hello there.|This sentence is spoken.", 1);
  capfx::DialogRecorder dialogs;
  dialogs.questionAnswer = platform::kAnswerOk;
  autoCaptionCommand(&state_, false);
  EXPECT_EQ(state_.autoCapStage, kAutoCapDone);
  EXPECT_EQ(state_.autoCapExit, 0);
  ASSERT_FALSE(state_.texts.empty());
  EXPECT_EQ(state_.autoCapCues, state_.srtMergeIn);
  EXPECT_EQ(static_cast<int>(state_.texts.size()), state_.srtImportMade);
  // espeak-ng speaks from 1 s on; the first caption starts there.
  EXPECT_NEAR(static_cast<double>(state_.texts[0].start), 10'000'000.0, 3'000'000.0);
  EXPECT_EQ(state_.texts[0].text, u"Hello there.");
  EXPECT_EQ(state_.autoCapLeftOnly, 0);
  EXPECT_EQ(state_.captionsRunning, 0);
  EXPECT_EQ(state_.busyShown, 0);

  // The tool was asked as designed and read a 16 kHz mono 16-bit WAV of the timeline's length.
  const std::vector<std::string> runs = capfx::toolLog(log_);
  ASSERT_EQ(runs.size(), 1u);
  for (const char* part : {R"("rate": 16000)", R"("channels": 1)", R"("bits": 16)", R"("-l", "en", "-pp", "-osrt", "-of")"})
    EXPECT_NE(runs[0].find(part), std::string::npos) << part << " in " << runs[0];
  EXPECT_NE(runs[0].find(R"("frames": 80)"), std::string::npos) << runs[0];  // 5 s: 80,000 frames
  ASSERT_EQ(dialogs.questions.size(), 1u);  // the confirmation only: the model is multilingual
  EXPECT_NE(dialogs.questions[0].find(state_.whisperDir), std::u16string::npos);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], trFormat(u"자막 %d개를 만들었습니다.", static_cast<int>(state_.texts.size())));
  EXPECT_TRUE(leftOvers().empty());
  // All captions of the run go with one undo.
  undo(state_);
  EXPECT_TRUE(state_.texts.empty());
}

TEST_F(AutoCaption, CancellingChannelsUseTheLeftOne) {
  useVideo(true);
  capfx::DialogRecorder dialogs;
  dialogs.questionAnswer = platform::kAnswerOk;
  autoCaptionCommand(&state_, false);
  ASSERT_EQ(state_.autoCapStage, kAutoCapDone);
  EXPECT_EQ(state_.autoCapLeftOnly, 1);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], trFormat(u"자막 %d개를 만들었습니다.\n\n(좌우 소리가 서로 지워지는 소재라 왼쪽 소리만 썼습니다.)",
                                       static_cast<int>(state_.texts.size())));
}

// Cues without sentence ends close together are joined; the message tells how many became how many.
TEST_F(AutoCaption, MergesTheToolsCues) {
  useVideo(false);
  const fs::path srt = home_->root / "fixed.srt";
  std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:01,500\n오늘은\n\n2\n00:00:01,600 --> 00:00:02,400\n날씨가 좋아서\n\n"
                        "3\n00:00:03,200 --> 00:00:03,500\n우리는\n\n4\n00:00:03,600 --> 00:00:04,000\n산에 갔습니다\n\n"
                        "5\n00:00:04,000 --> 00:00:04,000\n\n";
  ::setenv("KD_FAKE_WHISPER_MODE", "fixed", 1);
  ::setenv("KD_FAKE_WHISPER_SRT", srt.c_str(), 1);
  state_.whisperLang = u"ko";
  capfx::DialogRecorder dialogs;
  dialogs.questionAnswer = platform::kAnswerOk;
  autoCaptionCommand(&state_, false);
  ASSERT_EQ(state_.autoCapStage, kAutoCapDone);
  ASSERT_EQ(state_.texts.size(), 2u);
  EXPECT_EQ(state_.texts[0].text, u"오늘은 날씨가 좋아서");
  EXPECT_EQ(state_.texts[1].text, u"우리는 산에 갔습니다");
  EXPECT_EQ(state_.texts[1].end, 40'000'000);
  EXPECT_EQ(state_.autoCapCues, 5);
  EXPECT_EQ(state_.srtMergeOn, 1);
  EXPECT_EQ(state_.srtMergeIn, 5);
  EXPECT_EQ(state_.srtMergeOut, 2);
  EXPECT_EQ(state_.srtMergeUsed, 4);
  EXPECT_EQ(state_.srtMergeDrop, 1);
  EXPECT_EQ(state_.srtMergeMaxLine, 11);
  EXPECT_EQ(state_.srtMergeNl, 0);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], trFormat(u"자막 %d개를 만들었습니다.\n\n(받아쓴 토막 %d개를 문장 단위로 묶어 %d개로 합쳤습니다. 토막 "
                                       u"그대로 두려면 다시 만들 때 말씀해 주세요.)",
                                       2, 5, 2));
  EXPECT_TRUE(leftOvers().empty());
}

// The hanging tool would run for an hour: only the Escape ends it, as cancelled.
TEST_F(AutoCaption, EscapeStopsAHangingTool) {
  useVideo(false);
  ::setenv("KD_FAKE_WHISPER_MODE", "hang", 1);
  QWidget focus;
  bool pressed = false;
  // Pressed once the tool runs, that is once its log line is there.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!pressed && !capfx::toolLog(log_).empty()) {
      pressed = true;
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(&focus, &escape);
    }
  });
  poll.start(50);
  capfx::DialogRecorder dialogs;
  dialogs.questionAnswer = platform::kAnswerOk;
  autoCaptionCommand(&state_, false);
  ASSERT_TRUE(pressed);
  EXPECT_EQ(state_.autoCapStage, kAutoCapToolFailed);
  EXPECT_EQ(state_.autoCapExit, kStopCancelled);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], tr(u"자동 자막을 멈췄습니다."));
  EXPECT_TRUE(state_.texts.empty());
  EXPECT_TRUE(leftOvers().empty());
}

TEST_F(AutoCaption, ToolWithoutAResult) {
  useVideo(false);
  ::setenv("KD_FAKE_WHISPER_MODE", "nofile", 1);
  capfx::DialogRecorder dialogs;
  dialogs.questionAnswer = platform::kAnswerOk;
  autoCaptionCommand(&state_, false);
  EXPECT_EQ(state_.autoCapStage, kAutoCapToolFailed);
  EXPECT_EQ(state_.autoCapCues, 0);
  EXPECT_EQ(state_.autoCapExit, 0);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0],
            trFormat(u"자막을 하나도 만들지 못했습니다.\n\n소리에 말이 없거나, 받아쓰기 프로그램이 이 소리를 읽지 "
                     u"못했습니다.\n기존 자막은 그대로 두었습니다.%ls",
                     trFormat(u"\n\n(받아쓰기 프로그램 종료코드: %u)", 0u).c_str()));
  EXPECT_TRUE(leftOvers().empty());
}

// Before the tool: an empty main track, a missing tool in silent mode, the English-only question,
// and ESC or a quit during the audio phase, which end silently without running the tool.
TEST_F(AutoCaption, EndsBeforeTheTool) {
  capfx::DialogRecorder dialogs;
  state_.tracks.resize(1);  // sound on an overlay track does not count
  autoCaptionCommand(&state_, false);
  EXPECT_EQ(state_.autoCapStage, kAutoCapNotStarted);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  EXPECT_EQ(dialogs.boxes[0], tr(u"타임라인이 비어 있습니다."));

  useVideo(false);
  const std::u16string configured = state_.whisperDir;
  state_.whisperDir = utf8ToWide((home_->root / "nothing-here").string());
  dialogs.boxes.clear();
  autoCaptionCommand(&state_, true);
  EXPECT_EQ(state_.autoCapStage, kAutoCapNoTool);
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(dialogs.choices.empty());

  // An English-only model with the language "auto" is questioned; "No" ends the command.
  state_.whisperDir = utf8ToWide(capfx::toolFolder(home_->root / "english", "ggml-base.en.bin").string());
  state_.whisperLang = u"auto";
  dialogs.questionAnswer = platform::kAnswerNo;
  autoCaptionCommand(&state_, false);
  ASSERT_EQ(dialogs.questions.size(), 1u);
  EXPECT_NE(dialogs.questions[0].find(tr(u"자동 감지")), std::u16string::npos);
  EXPECT_TRUE(capfx::toolLog(log_).empty());

  state_.whisperDir = configured;
  state_.whisperLang = u"en";
  dialogs.questionAnswer = platform::kAnswerOk;
  QWidget focus;
  queueEscape(focus);  // taken by the first pass of the audio phase's pump
  autoCaptionCommand(&state_, false);
  EXPECT_EQ(state_.autoCapStage, kAutoCapAudioStopped);
  window::postQuit(9);
  autoCaptionCommand(&state_, false);
  EXPECT_EQ(state_.autoCapStage, kAutoCapAudioStopped);
  window::pumpPendingMessages();
  int code = 0;
  EXPECT_TRUE(window::quitRequested(&code));
  EXPECT_EQ(code, 9);
  window::clearQuitRequest();
  EXPECT_TRUE(dialogs.boxes.empty());  // none of these ends with a message
  EXPECT_TRUE(capfx::toolLog(log_).empty());
  EXPECT_TRUE(leftOvers().empty());
  EXPECT_TRUE(state_.texts.empty());
}

// With KD_CUT_NOMERGE the tool's cues come one for one. (A KD_CUT_ switch makes the process an
// automated run: its boxes are not looked at.)
TEST_F(AutoCaption, NoMergeSwitch) {
  useVideo(false);
  const fs::path srt = home_->root / "fixed.srt";
  std::ofstream(srt) << "1\n00:00:01,000 --> 00:00:01,500\n오늘은\n\n2\n00:00:01,600 --> 00:00:02,400\n날씨가 좋아서\n";
  ::setenv("KD_FAKE_WHISPER_MODE", "fixed", 1);
  ::setenv("KD_FAKE_WHISPER_SRT", srt.c_str(), 1);
  ::setenv("KD_CUT_NOMERGE", "1", 1);
  capfx::DialogRecorder dialogs;
  dialogs.questionAnswer = platform::kAnswerOk;
  autoCaptionCommand(&state_, false);
  ::unsetenv("KD_CUT_NOMERGE");
  EXPECT_EQ(state_.autoCapStage, kAutoCapDone);
  EXPECT_EQ(state_.texts.size(), 2u);
  EXPECT_EQ(state_.srtMergeOn, 0);
  EXPECT_TRUE(leftOvers().empty());
}


}  // namespace
