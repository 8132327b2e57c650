// With KD_CUT_AVORDER=o an export mixes and writes all of its sound after the last frame. The file
// must still hold both streams, whole and in step. The switch is read once per process, hence a
// program of its own.
#include <gtest/gtest.h>

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "render/export_audio_feed.h"
#include "render/export_job.h"
#include "render/export_runner.h"
#include "state/editor_state.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {

const bool kSoundAfterFrames = [] {
  ::setenv("KD_CUT_AVORDER", "o", 1);
  return true;
}();

TEST(ExportAvOrder, SoundWrittenAfterTheFramesStaysInStep) {
  ASSERT_TRUE(kSoundAfterFrames);
  bindExportMixer();
  const fs::path numbered = numberedVideo("numbered25.mp4", 2, 25, 0, true);
  const fs::path sync = flashBeepVideo();
  ASSERT_FALSE(numbered.empty());
  ASSERT_FALSE(sync.empty());
  EditorState editor;
  editor.media = {mediaRecord(numbered), mediaRecord(sync)};
  editor.clips = {clipOf(0, 0, 600), clipOf(1, 400, 2000)};  // the flash and beep land at 1.2 s

  // What the job is doing, at every pass of the runner's pump (a zero timer fires once a pass).
  std::vector<int32_t> phases;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (ExportProgress* p = activeExport.load()) {
      const int32_t phase = p->phase.load();
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    }
  });
  watch.start(0);
  const fs::path target = freshFolder("avorder") / "out.mp4";
  std::u16string error;
  fs::path leftOver;
  ASSERT_EQ(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver), kExportDone);
  watch.stop();

  ASSERT_NE(std::find(phases.begin(), phases.end(), 1), phases.end());  // the frames were seen being made
  for (size_t i = 1; i < phases.size(); ++i) EXPECT_GE(phases[i], phases[i - 1]) << "frames come before the sound";
  EXPECT_EQ(probe(target, "a", "codec_name"), "aac");
  EXPECT_EQ(countVideoFrames(target), 55);
  EXPECT_NEAR(std::stod(probe(target, "a", "duration")), 2.2, 0.05);  // the whole timeline's sound
  double flashAt = 0;
  double beepAt = 0;
  flashAndBeepTimes(target, 0.7, flashAt, beepAt);
  EXPECT_NEAR(flashAt, 1.2, 0.04);
  EXPECT_NEAR(beepAt, flashAt, 0.04) << "flash " << flashAt << " s, beep " << beepAt << " s";
}

}  // namespace
