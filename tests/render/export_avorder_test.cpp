// With KD_CUT_AVORDER=o an export mixes and writes all of its sound after the last frame. The file
// must still hold both streams, whole and in step. The switch is read once per process, hence a
// program of its own.
#include <gtest/gtest.h>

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

  // The job as the mixer finds it at each of its calls, on the export's own thread: with the sound
  // ordered after the pictures, every frame is in the file before the first mix begins.
  struct AtMix {
    int32_t phase;
    int64_t framesWritten;
    int64_t framesTotal;
  };
  std::vector<AtMix> atMix;  // filled on the export's thread, read after the job has ended
  const auto mix = exportMixService().mix;
  exportMixService().mix = [&atMix, mix](auto&&... args) {
    if (const ExportProgress* p = activeExport.load()) {
      atMix.push_back({p->phase.load(), p->framesWritten.load(), p->framesTotal.load()});
    }
    mix(args...);
  };
  const fs::path target = freshFolder("avorder") / "out.mp4";
  std::u16string error;
  fs::path leftOver;
  ASSERT_EQ(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver), kExportDone);
  exportMixService().mix = mix;

  ASSERT_FALSE(atMix.empty());
  for (const AtMix& at : atMix) {
    EXPECT_EQ(at.phase, 2) << "mixing";
    EXPECT_EQ(at.framesTotal, 55);
    EXPECT_EQ(at.framesWritten, 55) << "every frame comes before the sound";
  }
  EXPECT_EQ(probe(target, "a", "codec_name"), "aac");
  EXPECT_EQ(countVideoFrames(target), 55);
  EXPECT_NEAR(std::stod(probe(target, "a", "duration")), 2.2, 0.05);  // the whole timeline's sound
  EXPECT_TRUE(playedTogetherAt(target, 0.7, 1.2));
}

}  // namespace
