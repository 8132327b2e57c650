// The frame sources and the preview composer on numbered fixture videos: sequential decoding with
// its seeks, the preview's frame cache and its invalidation, slots per overlay track, and the
// composed frame at a timeline time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>


#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "render/frame_sources.h"
#include "render/overlay_compositor.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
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
  ASSERT_TRUE(source.getFrame(2, 0, 200'000, &out));  // between frames: the one whose span holds it
  EXPECT_EQ(numberOf(out), 0);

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
  // Thumbnails and peaks cached under media 0 describe the old file and must go with the swap.
  editor.filmstrip = std::make_shared<filmstrip::State>();
  editor.wave = wave::makeWaveCacheState();
  enqueueFilmstripRequest(*editor.filmstrip, 0, 0, video);
  editor.filmstrip->results[filmstrip::ThumbKey{0, 0}] = filmstrip::ThumbResult{};
  editor.wave->peaks[0] = std::vector<uint8_t>(16, 7);
  const uint64_t thumbGeneration = editor.filmstrip->generation;
  const int32_t peakGeneration = editor.wave->generation;
  resetPreviewDecoders(editor);
  EXPECT_EQ(editor.sourceSlotMedia[2], -1);
  EXPECT_TRUE(editor.filmstrip->results.empty());
  EXPECT_TRUE(editor.filmstrip->queue.empty());
  EXPECT_GT(editor.filmstrip->generation, thumbGeneration);
  EXPECT_TRUE(editor.wave->peaks.empty());
  EXPECT_GT(editor.wave->generation, peakGeneration);
  std::vector<uint8_t> thumb;
  EXPECT_FALSE(filmstripCacheGet(*editor.filmstrip, 0, 0, thumb));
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

// Every picture of a video decoded in order from its start: what a plain reading gives.
std::vector<FrameBuffer> plainDecode(const fs::path& video) {
  std::vector<FrameBuffer> frames;
  FrameReaderHandle r = newFrameReader();
  if (!openFrameReader(r, video, false)) return frames;
  FrameBuffer f;
  int64_t t = 0;
  while (readNextFrame(r, f, t)) frames.push_back(f);
  return frames;
}

// The refinement passes the main window's timer runs once the playhead is at rest.
void refineUntilExact(EditorState& editor, int64_t t) {
  for (int pass = 0; pass < 20 && editor.refinePending; ++pass) {
    editor.refining = 1;
    refreshPreview(editor, t);
    editor.refining = 0;
  }
}

// A drag shows the key frame the seek lands on (a drag within one stretch between key frames keeps
// showing it); the playhead at rest shows, once refined, exactly the frame a plain reading from the
// start gives at that time. The video has referenced and unreferenced B-frames and the loop filter
// on, so a frame decoded from anything but the full chain of its references would differ in bytes.
TEST(PreviewScrub, DragShowsKeyFramesAndTheRestingPlayheadTheExactFrame) {
  constexpr int64_t kFrame = 400'000;  // 25 fps; a key frame every 25 frames
  const fs::path video = numberedVideo("numbered-bframes.mp4", 4, 25, 0, false, true);
  ASSERT_FALSE(video.empty());
  const std::vector<FrameBuffer> plain = plainDecode(video);
  ASSERT_EQ(plain.size(), 100u);
  EditorState editor;
  editor.media.push_back(mediaRecord(video));
  editor.clips = {clipOf(0, 0, 4000)};

  const struct {
    int64_t t;
    int shown;  // the frame of the resting playhead
    const char* what;
  } stops[] = {
      {38 * kFrame, 38, "an unreferenced B-frame inside the second stretch"},
      {39 * kFrame, 39, "the referenced B-frame after it"},
      {37 * kFrame, 37, "the P-frame before them"},
      {25 * kFrame, 25, "a key frame itself"},
      {24 * kFrame + 1, 24, "between frames: the one whose span holds the time"},
      {25 * kFrame - 1, 24, "the last tick before a key frame"},
      {26 * kFrame - 1, 25, "just before the B-frame that follows a key frame"},
      {38 * kFrame + kFrame / 2, 38, "inside an unreferenced B-frame's span"},
      {74 * kFrame, 74, "the last frame before a key frame"},
      {kFrame / 2, 0, "inside the first stretch"},
      {99 * kFrame + 3 * kFrame / 4, 99, "past the last frame: the last one"},
  };
  for (const auto& stop : stops) {
    editor.scrubbingPlayhead = 1;
    for (const int64_t at : {80 * kFrame, stop.t - 3 * kFrame, stop.t}) {
      const int64_t t = std::max<int64_t>(0, at);
      refreshPreview(editor, t);
      ASSERT_TRUE(editor.previewFrame.ok) << stop.what;
      EXPECT_EQ(numberOf(editor.previewFrame), static_cast<int>(t / kFrame) / 25 * 25) << stop.what << " dragged";
    }
    editor.scrubbingPlayhead = 0;
    refreshPreview(editor, stop.t);
    refineUntilExact(editor, stop.t);
    EXPECT_FALSE(editor.refinePending) << stop.what;
    EXPECT_EQ(numberOf(editor.previewFrame), stop.shown) << stop.what;
    EXPECT_TRUE(editor.previewFrame.pixels == plain[static_cast<size_t>(stop.shown)].pixels) << stop.what;
  }
}

}  // namespace

namespace {

// A picture file of one colour, as the import records it.
MediaRecord solidPicture(uint8_t b, uint8_t g, uint8_t r) {
  char colour[16];
  std::snprintf(colour, sizeof colour, "0x%02X%02X%02X", r, g, b);
  MediaRecord m;
  m.path = fixtures::make(std::string("solid-") + (colour + 2) + ".png",
                          {"-f", "lavfi", "-i", "color=c=" + std::string(colour) + ":s=" + std::to_string(kWidth) + "x" +
                                                    std::to_string(kHeight),
                           "-frames:v", "1"});
  EXPECT_FALSE(m.path.empty());
  m.isImage = true;
  m.probe.ok = true;
  m.probe.width = kWidth;
  m.probe.height = kHeight;
  return m;
}

OverlayItem pictureItem(int32_t asset) {
  OverlayItem item;
  item.kind = kItemVideo;
  item.clip.asset = asset;
  item.clip.srcOut = 20'000'000;
  return item;
}

// Red, green, white pixels of the shown frame.
struct Colours {
  int red = 0, green = 0, white = 0;
};
Colours coloursOf(const FrameBuffer& f) {
  Colours c;
  for (size_t i = 0; i + 3 < f.pixels.size(); i += 4) {
    const int b = f.pixels[i], g = f.pixels[i + 1], r = f.pixels[i + 2];
    c.red += r > 200 && g < 60 && b < 60;
    c.green += g > 200 && r < 60 && b < 60;
    c.white += r > 200 && g > 200 && b > 200;
  }
  return c;
}

}  // namespace

// An overlay item whose mask is edited is lifted above the media overlays of higher tracks, but
// stays below the stickers; anything else (another item, a hidden track, a time outside the item)
// leaves the ordinary layer order.
TEST(PreviewMaskEdit, OverlayItemUnderMaskEditingShowsAboveMediaAndBelowStickers) {
  EditorState editor;
  editor.media = {solidPicture(60, 60, 60), solidPicture(0, 0, 255), solidPicture(0, 255, 0)};
  editor.clips = {clipOf(0, 0, 2000)};
  OverlayTrack redTrack, greenTrack, stickerTrack;
  redTrack.items.push_back(pictureItem(1));
  greenTrack.items.push_back(pictureItem(2));
  OverlayItem sticker;
  sticker.kind = kItemSticker;
  sticker.length = 20'000'000;
  sticker.sticker.shape = 4;
  sticker.sticker.fillColour = 0xFFFFFF;  // white
  sticker.sticker.lineColour = -2;
  sticker.sticker.size = 20;
  sticker.sticker.uid = 3;
  stickerTrack.items.push_back(sticker);
  editor.tracks = {redTrack, greenTrack, stickerTrack};

  refreshPreview(editor, 5'000'000);
  ASSERT_TRUE(editor.previewFrame.ok);
  const Colours plain = coloursOf(editor.previewFrame);
  ASSERT_GT(plain.green, 0);
  ASSERT_EQ(plain.red, 0);  // the green track covers the red one

  int32_t maskClip = -2;
  // -1 none, -2 the selected overlay item's clip, else that main clip.
  previewServices().maskEditClip = [&maskClip](const EditorState& e) -> const Clip* {
    if (maskClip == -2) return &e.tracks[static_cast<size_t>(e.selectedTrack)].items[static_cast<size_t>(e.selectedItem)].clip;
    return maskClip >= 0 ? &e.clips[static_cast<size_t>(maskClip)] : nullptr;
  };
  editor.selectedTrack = 0;
  editor.selectedItem = 0;
  refreshPreview(editor, 5'000'000);
  const Colours edited = coloursOf(editor.previewFrame);
  EXPECT_EQ(edited.red, plain.green);  // the edited item is drawn where the green one showed
  EXPECT_EQ(edited.green, 0);
  EXPECT_EQ(edited.white, plain.white);  // the sticker still shows above it
  EXPECT_EQ(excludedOverlayItem.load(), nullptr);

  struct Case {
    const char* what;
    int32_t maskClip, track;
    bool visible;
    int64_t t;
  };
  const Case ordinary[] = {
      {"no mask edit", -1, 0, true, 5'000'000},
      {"a main clip is edited", 0, 0, true, 5'000'000},
      {"the track is hidden", -2, 0, false, 5'000'000},
      {"the green item is the one edited", -2, 1, true, 5'000'000},
      {"t past the item", -2, 0, true, 25'000'000},
  };
  editor.clips = {clipOf(0, 0, 3000)};
  for (const Case& c : ordinary) {
    SCOPED_TRACE(c.what);
    maskClip = c.maskClip;
    editor.selectedTrack = c.track;
    editor.tracks[0].visible = c.visible;
    refreshPreview(editor, c.t);
    EXPECT_EQ(coloursOf(editor.previewFrame).red, 0);
  }
  previewServices().maskEditClip = nullptr;
}
