// Pictures as they are shown: turned by the display matrix of the track header and resampled to
// square pixels, by every read of the media layer, compared with the ffmpeg command's own
// display-correct rendering.
#include "media/frame_reader.h"
#include "media/media_probe.h"
#include "media/video_picture.h"
#include "project/display_size.h"
#include "tests/media/shown_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using shownfx::ShownCase;

constexpr int64_t kAt = 12'000'000;  // 1.2 s: frame 30, past the key frame at 1 s
constexpr double kFfmpegAt = 1.18;    // the first frame from here on is frame 30
constexpr double kMinPsnr = 30.0;

TEST(ShownPictures, TheProbeReportsTheStoredPictureAndItsShape) {
  for (const ShownCase& c : shownfx::shownCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const MediaProbe p = probeMedia(c.file);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.width, c.storedWidth);
    EXPECT_EQ(p.height, c.storedHeight);
    EXPECT_EQ(p.rotation, c.rotation);
    EXPECT_EQ(p.sampleAspectNum, c.sarNum);
    EXPECT_EQ(p.sampleAspectDen, c.sarDen);
    EXPECT_EQ(displayedSize(p), (PictureSize{c.shownWidth, c.shownHeight}));
    if (!c.likeFfmpeg) continue;
    const shownfx::Size theirs = shownfx::ffmpegShownSize(c.file);
    ASSERT_GT(theirs.height, 0);
    EXPECT_NEAR(static_cast<double>(c.shownWidth) / c.shownHeight, static_cast<double>(theirs.width) / theirs.height,
                0.01);
  }
}

TEST(ShownPictures, EveryReadHandsOutThePictureAsShown) {
  for (const ShownCase& c : shownfx::shownCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    const FrameBuffer first = shownfx::ffmpegShownFrame(c.file, 0, c.shownWidth, c.shownHeight);
    const FrameBuffer later = shownfx::ffmpegShownFrame(c.file, kFfmpegAt, c.shownWidth, c.shownHeight);
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(later.ok);

    // The poster.
    const FrameBuffer poster = grabFrameAt(c.file, 0);
    EXPECT_GE(shownfx::psnr(poster, first), kMinPsnr);

    // The preview's scrub read and the thumbnails' read near a time.
    FrameReaderHandle r = newFrameReader();
    ASSERT_TRUE(openFrameReader(r, c.file, true));
    EXPECT_EQ(r->width, c.shownWidth);
    EXPECT_EQ(r->height, c.shownHeight);
    bool incomplete = true;
    EXPECT_GE(shownfx::psnr(scrubReadFrame(r, kAt, 0, &incomplete, true), later), kMinPsnr);
    EXPECT_FALSE(incomplete);
    EXPECT_GE(shownfx::psnr(readFrameNear(r, 0), first), kMinPsnr);

    // The export's read: the decoded planes with their display, converted only when shown. Planes
    // that are not the picture as shown never pass as the encoder's own form.
    ASSERT_TRUE(seekFrameReader(r, 0));
    VideoPicture picture;
    ASSERT_TRUE(readNextPicture(r, picture));
    EXPECT_EQ(picture.width(), c.shownWidth);
    EXPECT_EQ(picture.height(), c.shownHeight);
    const bool plain = c.rotation == 0 && c.sarNum == c.sarDen;
    EXPECT_EQ(pictureIsExportYuv(picture, c.shownWidth, c.shownHeight), plain);
    EXPECT_EQ(pictureYuvPlanes(picture).y != nullptr, plain);
    FrameBuffer converted;
    ASSERT_TRUE(pictureToBgra(picture, converted, nullptr));
    EXPECT_GE(shownfx::psnr(converted, first), kMinPsnr);
    VideoPicture shared;
    ASSERT_TRUE(shareVideoPicture(picture, shared));
    EXPECT_EQ(shared.width(), c.shownWidth);
  }
}

}  // namespace
