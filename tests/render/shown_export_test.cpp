// Turned and non-square videos through the preview, the frame sources of overlay items and the
// export: what the user sees and the file written show the source as the ffmpeg command does.
#include <gtest/gtest.h>

#include "render/export_audio_feed.h"
#include "render/export_runner.h"
#include "render/frame_sources.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "tests/media/shown_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;

namespace {

using shownfx::ShownCase;

constexpr int64_t kAt = 12'000'000;  // 1.2 s: frame 30
constexpr double kFfmpegAt = 1.18;    // the first frame from here on is frame 30
constexpr double kMinPsnr = 30.0;

TEST(ShownExport, PreviewOverlaysAndExportShowThePictureAsShown) {
  bindExportMixer();
  for (const ShownCase& c : shownfx::shownCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const int W = c.shownWidth;
    const int H = c.shownHeight;
    const FrameBuffer expected = shownfx::ffmpegShownFrame(c.file, kFfmpegAt, W, H);
    ASSERT_TRUE(expected.ok);
    EditorState editor;
    editor.media = {exportfx::mediaRecord(c.file)};
    editor.clips = {exportfx::clipOf(0, 0, 2000)};

    refreshPreview(editor, kAt);
    for (int pass = 0; pass < 10 && editor.refinePending; ++pass) {
      editor.refining = 1;
      refreshPreview(editor, kAt);
      editor.refining = 0;
    }
    EXPECT_EQ(editor.previewFrame.width, W);
    EXPECT_EQ(editor.previewFrame.height, H);
    EXPECT_GE(shownfx::psnr(editor.previewFrame, expected), kMinPsnr);

    // The pictures of a video item on an overlay track, in the export and in the preview.
    FrameBuffer item;
    SeqSource sequential(&editor);
    ASSERT_TRUE(sequential.getFrame(2, 0, kAt, &item));
    EXPECT_GE(shownfx::psnr(item, expected), kMinPsnr);

    const fs::path target = exportfx::freshFolder("shown-" + c.name) / "out.mp4";
    std::u16string error;
    fs::path leftOver;
    ASSERT_EQ(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver), kExportDone);
    // Square pixels, no turn asked of the player: ffmpeg shows the file at its stored size.
    const shownfx::Size written = shownfx::ffmpegShownSize(target);
    EXPECT_EQ(written.width, W);
    EXPECT_EQ(written.height, H);
    EXPECT_EQ(exportfx::probe(target, "v", "width"), std::to_string(W));
    if (c.likeFfmpeg) {
      const shownfx::Size source = shownfx::ffmpegShownSize(c.file);
      ASSERT_GT(source.height, 0);
      EXPECT_NEAR(static_cast<double>(W) / H, static_cast<double>(source.width) / source.height, 0.01);
    }
    EXPECT_GE(shownfx::psnr(shownfx::ffmpegShownFrame(target, kFfmpegAt, W, H), expected), kMinPsnr);
  }
}

}  // namespace
