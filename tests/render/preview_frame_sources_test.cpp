// The frame sources and the preview composer on numbered fixture videos: sequential decoding with
// its seeks, the preview's frame cache and its invalidation, slots per overlay track, and the
// composed frame at a timeline time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>


#include "render/frame_sources.h"
#include "render/preview_composer.h"
#include "shell/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {

int numberOf(const FrameBuffer& f) { return numberOfBlocks(blockMeans(f.pixels.data(), f.width, f.height, 4)); }

class FrameSources : public ::testing::Test {
 protected:
  void SetUp() override {
    video = numberedVideo("numbered25.mp4", 2, 25, 0, true);
    ASSERT_FALSE(video.empty());
    editor.media.push_back(mediaRecord(video));
  }
  fs::path video;
  EditorState editor;
};

TEST_F(FrameSources, SequentialSourceDecodesForwardAndSeeksOnlyBack) {
  SeqSource source(&editor);
  FrameBuffer out;
  ASSERT_TRUE(source.getFrame(2, 0, 0, &out));
  EXPECT_EQ(numberOf(out), 0);
  ASSERT_TRUE(source.getFrame(2, 0, 400'000, &out));
  ASSERT_TRUE(source.getFrame(2, 0, 800'000, &out));
  EXPECT_EQ(numberOf(out), 2);
  const SeqSlot& slot = *source.slots[2];
  EXPECT_EQ(slot.decodes, 3);
  EXPECT_EQ(slot.seeks, 0);

  ASSERT_TRUE(source.getFrame(2, 0, 400'000, &out));  // behind the held frame: one seek
  EXPECT_EQ(slot.seeks, 1);
  EXPECT_EQ(numberOf(out), 1);
  const int64_t decodes = slot.decodes;
  ASSERT_TRUE(source.getFrame(2, 0, 400'000, &out));  // the same time again: nothing decoded
  EXPECT_EQ(slot.decodes, decodes);
  ASSERT_TRUE(source.getFrame(2, 0, 200'000, &out));  // between frames: the frame at or after it
  EXPECT_EQ(numberOf(out), 1);

  ASSERT_TRUE(source.getFrame(2, 0, 90'000'000, &out));  // past the end: the last frame stays
  EXPECT_EQ(numberOf(out), 49);
  EXPECT_FALSE(source.getFrame(2, 5, 0, &out));
  EXPECT_FALSE(source.getFrame(-1, 0, 0, &out));
}

TEST_F(FrameSources, SequentialSourceWithoutPicturesGivesNothing) {
  const fs::path sound = fixtures::make("tone.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  MediaRecord m;
  m.path = sound;
  editor.media.push_back(m);
  SeqSource source(&editor);
  FrameBuffer out;
  EXPECT_FALSE(source.getFrame(2, 1, 0, &out));
}

TEST_F(FrameSources, ScrubSourceCachesUntilTheGenerationMoves) {
  ScrubSource source(&editor);
  FrameBuffer out;
  ASSERT_TRUE(source.getFrame(2, 0, 1'200'000, &out));
  ASSERT_GE(editor.freezeSlots.size(), 3u);
  ASSERT_TRUE(editor.freezeSlots[2]);
  // A decode cut short by its budget is cached as such and asks for refinement.
  EXPECT_EQ(editor.freezeSlots[2]->quality == 2, editor.refinePending != 0);

  // Mark the cached frame: a second request must come from the cache.
  std::fill(editor.freezeSlots[2]->frame.pixels.begin(), editor.freezeSlots[2]->frame.pixels.end(), 7);
  ASSERT_TRUE(source.getFrame(2, 0, 1'200'000, &out));
  EXPECT_EQ(out.pixels[1], 7);
  // While playing the cache is bypassed, and after an invalidating edit it no longer applies.
  editor.playing = 1;
  ASSERT_TRUE(source.getFrame(2, 0, 1'200'000, &out));
  EXPECT_NE(out.pixels[1], 7);
  editor.playing = 0;
  std::fill(editor.freezeSlots[2]->frame.pixels.begin(), editor.freezeSlots[2]->frame.pixels.end(), 7);
  ++editor.freezeGeneration;
  ASSERT_TRUE(source.getFrame(2, 0, 1'200'000, &out));
  EXPECT_NE(out.pixels[1], 7);
}

TEST_F(FrameSources, SlotsKeepTheirOwnDecodersAndForgetReplacedMedia) {
  ScrubSource source(&editor);
  FrameBuffer out;
  ASSERT_TRUE(source.getFrame(2, 0, 0, &out));
  ASSERT_TRUE(source.getFrame(3, 0, 800'000, &out));
  ASSERT_EQ(editor.sourceSlotReaders.size(), 4u);
  EXPECT_TRUE(frameReaderIsOpen(editor.sourceSlotReaders[2]));
  EXPECT_TRUE(frameReaderIsOpen(editor.sourceSlotReaders[3]));
  EXPECT_EQ(editor.sourceSlotMedia[2], 0);
  EXPECT_EQ(editor.sourceSlotMedia[3], 0);

  // Another project whose media 0 is another file: the slot reopens it.
  const fs::path other = numberedVideo("numbered25-plus100.mp4", 1, 25, 100, false);
  editor.media[0] = mediaRecord(other);
  resetPreviewDecoders(editor);
  EXPECT_EQ(editor.sourceSlotMedia[2], -1);
  ASSERT_TRUE(source.getFrame(2, 0, 800'000, &out));
  EXPECT_GE(numberOf(out), 100);  // the new file's pictures (a budgeted decode may stop short of 120)
  EXPECT_LE(numberOf(out), 120);
}

TEST_F(FrameSources, PreviewComposesTheClipUnderTheTimeAndTheGap) {
  Clip fast = clipOf(0, 0, 2000);
  fast.speed = 2.0;
  editor.clips = {fast};
  refreshPreview(editor, 4'000'000);  // 0.4 s at speed 2: source 0.8 s, frame 20
  ASSERT_TRUE(editor.previewFrame.ok);
  EXPECT_EQ(editor.previewFrameCount, 1);
  // A decode cut short by its budget is refined by further passes, as the refinement timer does.
  for (int pass = 0; pass < 10 && editor.refinePending; ++pass) {
    editor.refining = 1;
    refreshPreview(editor, 4'000'000);
    editor.refining = 0;
  }
  EXPECT_FALSE(editor.refinePending);
  EXPECT_EQ(numberOf(editor.previewFrame), 20);

  // Past the main track but inside a text's time: a black canvas of the first clip's size.
  OverlayTrack track;
  OverlayItem text;
  text.kind = kItemText;
  text.length = 30'000'000;
  track.items.push_back(text);
  editor.tracks.push_back(track);
  refreshPreview(editor, 20'000'000);
  EXPECT_EQ(editor.previewFrame.width, kWidth);
  EXPECT_EQ(editor.previewFrame.height, kHeight);
  EXPECT_EQ(editor.previewFrame.pixels[3], 255);

  // An empty main track leaves the previous frame.
  const int64_t serial = editor.previewSerial;
  editor.clips.clear();
  refreshPreview(editor, 0);
  EXPECT_EQ(editor.previewSerial, serial);

  // Nothing is composed while an export runs.
  editor.clips = {fast};
  editor.exporting = 1;
  refreshPreview(editor, 0);
  EXPECT_EQ(editor.previewSerial, serial);
}

TEST_F(FrameSources, PreviewDissolveAtAQuarterWeighsTheOutgoingClipThreeQuarters) {
  Clip first = clipOf(0, 0, 1200);
  first.transitionType = 3;
  first.transitionLength = 4'000'000;
  editor.clips = {first, clipOf(0, 1000, 2000)};  // overlap 0.8 s .. 1.2 s
  const int64_t t = 9'000'000;                    // a quarter into it
  refreshPreview(editor, t);
  for (int pass = 0; pass < 10 && editor.refinePending; ++pass) {
    editor.refining = 1;
    refreshPreview(editor, t);
    editor.refining = 0;
  }
  ASSERT_TRUE(editor.previewFrame.ok);
  // Every block is black, white, or a 192/256 mix of the outgoing over the incoming picture.
  const std::vector<double> blocks =
      blockMeans(editor.previewFrame.pixels.data(), editor.previewFrame.width, editor.previewFrame.height, 4);
  int mixed = 0;
  for (double v : blocks) {
    const double nearest[4] = {0.0, 255.0 * 64 / 256, 255.0 * 192 / 256, 255.0};
    double best = 1e9;
    for (double n : nearest) best = std::min(best, std::abs(v - n));
    EXPECT_LT(best, 12) << v;
    if (std::abs(v - nearest[1]) < 12 || std::abs(v - nearest[2]) < 12) ++mixed;
  }
  EXPECT_GT(mixed, 0);
}

TEST_F(FrameSources, PlaybackSkipsRefreshesInsideTheSameVideoFrame) {
  editor.clips = {clipOf(0, 0, 2000)};
  editor.playing = 1;
  for (int64_t t = 0; t < 10'000'000; t += 160'000) refreshPreview(editor, t);  // 16 ms ticks for 1 s
  // 63 ticks over 25 frames: everything beyond one refresh per frame is skipped.
  EXPECT_EQ(editor.previewFrameCount + editor.previewSkips, 63);
  EXPECT_NEAR(editor.previewFrameCount, 25, 1);
}

}  // namespace
