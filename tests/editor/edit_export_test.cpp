// Split, freeze frame and trims made by the editing commands, exported through the export job:
// every output frame shows the source frame the edited timeline puts there (the fixture's frames
// carry their number in their pixels).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/clip_trim.h"
#include "editor/split_freeze.h"
#include "editor/timeline_commands.h"
#include "render/export_audio_feed.h"
#include "render/export_files.h"
#include "render/export_runner.h"
#include "state/editor_state.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFrame = 400'000;  // 40 ms at 25 fps

class EditExport : public ::testing::Test {
 protected:
  void SetUp() override {
    bindExportMixer();
    const fs::path video = exportfx::numberedVideo("edit-numbered.mp4", 2, 25, 0, true);
    ASSERT_FALSE(video.empty());
    st.media.push_back(exportfx::mediaRecord(video));
    ASSERT_TRUE(st.media[0].probe.ok);
    st.clips.push_back(exportfx::clipOf(0, 0, 2000));  // frames 0..49
  }

  std::vector<int> exported(const std::string& name) {
    const fs::path target = exportfx::freshFolder(name) / "out.mp4";
    std::u16string error;
    fs::path leftOver;
    EXPECT_EQ(runExportJob(st, target, false, FileIdentity(), &error, &leftOver), kExportDone)
        << std::string(error.begin(), error.end());
    return exportfx::frameNumbers(target);
  }

  static std::vector<int> range(int from, int to) {  // from..to inclusive
    std::vector<int> out;
    for (int n = from; n <= to; ++n) out.push_back(n);
    return out;
  }
  static std::vector<int> joined(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const std::vector<int>& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  EditorState st;
};

TEST_F(EditExport, SplitPiecesPlayTheirOwnFrames) {
  // Split at frame 20 and play the second piece first.
  st.playhead = 20 * kFrame;
  splitAtPlayhead(st);
  ASSERT_EQ(st.clips.size(), 2u);
  moveClipBy(st, 1, -1);
  EXPECT_EQ(exported("edit-split"), joined({range(20, 49), range(0, 19)}));
}

TEST_F(EditExport, FreezeFrameHoldsThePictureAtTheCut) {
  st.playhead = 25 * kFrame;
  insertFreezeFrame(st);
  ASSERT_EQ(st.clips.size(), 3u);
  EXPECT_EQ(exported("edit-freeze"), joined({range(0, 24), std::vector<int>(75, 25), range(25, 49)}));
}

TEST_F(EditExport, TrimsAtThePlayheadCutTheRightFrames) {
  st.selectedClip = 0;
  st.playhead = 10 * kFrame;
  runTimelineCommand(st, kCommandTrimStart);
  st.playhead = 30 * kFrame;  // source frame 40
  runTimelineCommand(st, kCommandTrimEnd);
  EXPECT_EQ(st.clips[0].srcIn, 10 * kFrame);
  EXPECT_EQ(exported("edit-trim"), range(10, 39));
}

}  // namespace
