// Turned and non-square videos through the preview, the frame sources of overlay items and the
// export: what the user sees and the file written show the source as the ffmpeg command does.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/export_audio_feed.h"
#include "render/export_runner.h"
#include "render/frame_sources.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/shown_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;

namespace {

using shownfx::ShownCase;

constexpr int64_t kAt = 12'000'000;  // 1.2 s: frame 30
constexpr double kFfmpegAt = 1.18;    // the first frame from here on is frame 30
constexpr double kMinPsnr = 30.0;

// The preview at t once the decodes it asked for are complete.
void refinedPreview(EditorState& editor, int64_t t) {
  refreshPreview(editor, t);
  for (int pass = 0; pass < 10 && editor.refinePending; ++pass) {
    editor.refining = 1;
    refreshPreview(editor, t);
    editor.refining = 0;
  }
}

TEST(ShownExport, PreviewOverlaysAndExportShowThePictureAsShown) {
  bindExportMixer();
  constexpr int64_t kOverlayStart = 20'000'000;  // 2 s: over the black second clip, from the file's 1 s on
  for (const ShownCase& c : shownfx::shownCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const int W = c.shownWidth;
    const int H = c.shownHeight;
    const FrameBuffer expected = shownfx::ffmpegShownFrame(c.file, kFfmpegAt, W, H);
    ASSERT_TRUE(expected.ok);
    const fs::path black =
        fixtures::make("shown-black-" + c.name + ".mp4", {"-f", "lavfi", "-i", "color=c=black:r=25:d=1:s=" +
                                                          std::to_string(W) + "x" + std::to_string(H), "-c:v",
                                                          "libx264", "-pix_fmt", "yuv420p"});
    EditorState editor;
    editor.media = {exportfx::mediaRecord(c.file), exportfx::mediaRecord(black)};
    // The file as the first main clip, then a black clip with the file over it as a video item of
    // an overlay track, which covers the whole picture.
    editor.clips = {exportfx::clipOf(0, 0, 2000), exportfx::clipOf(1, 0, 1000)};
    OverlayItem overItem;
    overItem.start = kOverlayStart;
    overItem.clip = exportfx::clipOf(0, 1000, 2000);
    editor.tracks.emplace_back();
    editor.tracks.back().items = {overItem};

    refinedPreview(editor, kAt);
    EXPECT_EQ(editor.previewFrame.width, W);
    EXPECT_EQ(editor.previewFrame.height, H);
    EXPECT_GE(shownfx::psnr(editor.previewFrame, expected), kMinPsnr);

    // The pictures of a video item on an overlay track, from the export's frame source and
    // composed into the preview's frame.
    FrameBuffer item;
    SeqSource sequential(&editor);
    ASSERT_TRUE(sequential.getFrame(2, 0, kAt, &item));
    EXPECT_GE(shownfx::psnr(item, expected), kMinPsnr);
    refinedPreview(editor, kOverlayStart + kAt - 10'000'000);
    EXPECT_GE(shownfx::psnr(editor.previewFrame, expected), kMinPsnr) << "the overlay in the preview";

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
    EXPECT_GE(shownfx::psnr(shownfx::ffmpegShownFrame(target, 1 + kFfmpegAt, W, H), expected), kMinPsnr)
        << "the overlay in the export";
  }
}

// The light pixels' bounding box: where a white caption lies in a darker picture.
Rect lightBox(const FrameBuffer& f) {
  Rect box{f.width, f.height, 0, 0};
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
      if (p[0] > 200 && p[1] > 200 && p[2] > 200)
        box = Rect{std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  return box;
}

bool blackAt(const FrameBuffer& f, int x, int y) {
  const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
  return p[0] < 24 && p[1] < 24 && p[2] < 24;
}

// A portrait clip after a landscape first clip, with a caption over it and nothing else: the
// preview fits the frame into the first clip's size with black bars, as the export writes it, so
// the caption has the size it has in the file.
TEST(ShownExport, APortraitClipAfterALandscapeOneIsPreviewedAsExported) {
  bindExportMixer();
  auto colourClip = [](const std::string& name, const std::string& colourAndSize) {
    return fixtures::make(name, {"-f", "lavfi", "-i", "color=c=" + colourAndSize + ":r=25:d=2", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p"});
  };
  EditorState editor;
  editor.media = {exportfx::mediaRecord(colourClip("fit-landscape.mp4", "0x203040:s=320x180")),
                  exportfx::mediaRecord(colourClip("fit-portrait.mp4", "0x808080:s=180x320"))};
  editor.clips = {exportfx::clipOf(0, 0, 2000), exportfx::clipOf(1, 0, 2000)};
  TextItem caption;
  caption.uid = 1;
  caption.text = u"KD";
  caption.size = 200;
  caption.y = 0.5;
  editor.texts = {caption};
  constexpr int64_t kInPortrait = 30'000'000;  // 3 s: 1 s into the second clip

  refinedPreview(editor, kInPortrait);
  const FrameBuffer& preview = editor.previewFrame;
  ASSERT_TRUE(preview.ok);
  ASSERT_EQ(preview.width, 320);
  ASSERT_EQ(preview.height, 180);

  const fs::path target = exportfx::freshFolder("fit-portrait") / "out.mp4";
  std::u16string error;
  fs::path leftOver;
  ASSERT_EQ(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver), kExportDone);
  const FrameBuffer exported = shownfx::ffmpegShownFrame(target, 3.0, 320, 180);
  ASSERT_TRUE(exported.ok);

  for (const FrameBuffer* f : {&preview, &exported}) {
    SCOPED_TRACE(f == &preview ? "preview" : "export");
    EXPECT_TRUE(blackAt(*f, 4, 90));    // the bar left of the picture
    EXPECT_TRUE(blackAt(*f, 315, 90));  // and right of it
    EXPECT_FALSE(blackAt(*f, 160, 20));
  }
  const Rect shown = lightBox(preview), written = lightBox(exported);
  EXPECT_NEAR(shown.right - shown.left, written.right - written.left, 3);
  EXPECT_NEAR(shown.bottom - shown.top, written.bottom - written.top, 3);
  EXPECT_GE(shownfx::psnr(preview, exported), kMinPsnr);
}

}  // namespace
