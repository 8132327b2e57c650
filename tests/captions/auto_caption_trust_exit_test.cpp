// The auto-caption command's trust of the tool's exit code. Its switch is looked up once per
// process, the first time a run reaches it, so this test has a program of its own.
#include <gtest/gtest.h>

#include <cstdlib>

#include "captions/auto_caption_command.h"
#include "platform/dialogs.h"
#include "tests/captions/auto_caption_fixture.h"

namespace {

// With KD_CUT_ACTRUSTEXIT (even empty) an exit code of 0 is trusted: an empty result imports
// nothing and counts as done.
TEST_F(AutoCaption, TrustExitSwitch) {
  useVideo(false);
  ::setenv("KD_FAKE_WHISPER_MODE", "empty", 1);
  ::setenv("KD_CUT_ACTRUSTEXIT", "", 1);
  capfx::DialogRecorder dialogs;
  dialogs.questionAnswer = platform::kAnswerOk;
  autoCaptionCommand(&state_, false);
  ::unsetenv("KD_CUT_ACTRUSTEXIT");
  EXPECT_EQ(state_.autoCapStage, kAutoCapDone);
  EXPECT_EQ(state_.autoCapCues, 0);
  EXPECT_TRUE(state_.texts.empty());
  EXPECT_TRUE(leftOvers().empty());
}

}  // namespace
