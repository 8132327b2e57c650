// The timeline's sound plan: which clips and items sound, where they sit and how dissolves overlap.
#include <gtest/gtest.h>

#include "media/audio_mix_plan.h"

namespace {

// Builds media references, clips and overlay items by hand, passes them to buildAudioMixPlan and
// checks the segments that come back. Clips name their media by index into each test's `lib`, so
// reordering that vector changes which file a clip means. Times are in ticks, S of them to a
// second.
constexpr int64_t S = 10'000'000;

MediaSourceRef media(const char* path, bool hasAudio) {
  MediaSourceRef m;
  m.ok = true;
  m.hasAudio = hasAudio;
  m.path = path;
  return m;
}

Clip clip(int32_t asset, int64_t seconds) {
  Clip c;
  c.asset = asset;
  c.srcOut = seconds * S;
  return c;
}

// Each item lasts 2 s, which the expected total length of the overlay test relies on.
OverlayItem item(int32_t kind, int32_t asset, int64_t start) {
  OverlayItem it;
  it.kind = kind;
  it.start = start;
  it.clip = clip(asset, 2);
  return it;
}

}  // namespace

TEST(AudioMixPlan, EmptyProjectHasNoSegmentsAndNoLength) {
  const AudioMixPlan plan = buildAudioMixPlan({}, {}, {});
  EXPECT_TRUE(plan.main.empty());
  EXPECT_TRUE(plan.tracks.empty());
  EXPECT_EQ(plan.totalLength, 0);
  EXPECT_EQ(plan.sampleRate, 48000);
  EXPECT_EQ(plan.channels, 2);
}

TEST(AudioMixPlan, PictureClipIsSilentButMovesLaterClips) {
  std::vector<MediaSourceRef> lib = {media("/a.mp4", true), media("/p.png", false)};
  Clip picture = clip(1, 0);
  // The picture's source range is empty (srcOut is 0), so its 5 s on the timeline can come only
  // from fixedDuration.
  picture.fixedDuration = 5 * S;
  Clip second = clip(0, 3);
  second.volume = 0.5;
  second.fadeIn = S / 2;
  second.reverse = true;
  const AudioMixPlan plan = buildAudioMixPlan(lib, {clip(0, 4), picture, second}, {});
  ASSERT_EQ(plan.main.size(), 2u);
  EXPECT_EQ(plan.main[0].timelineStart, 0);
  // 4 s of the first clip plus 5 s of the picture; the 3 s clip placed here then ends the plan at
  // 12 s.
  EXPECT_EQ(plan.main[1].timelineStart, 9 * S);
  EXPECT_EQ(plan.main[1].path, "/a.mp4");
  EXPECT_DOUBLE_EQ(plan.main[1].volume, 0.5);
  EXPECT_EQ(plan.main[1].fadeIn, S / 2);
  EXPECT_TRUE(plan.main[1].reverse);
  EXPECT_EQ(plan.totalLength, 12 * S);
}

TEST(AudioMixPlan, DissolveGivesBothNeighboursTheOverlap) {
  std::vector<MediaSourceRef> lib = {media("/a.mp4", true)};
  Clip first = clip(0, 4);
  first.transitionType = 3;
  first.transitionLength = S;
  Clip shortFirst = clip(0, 1);  // the overlap is limited to half of the shorter clip
  shortFirst.transitionType = 3;
  shortFirst.transitionLength = S;
  const AudioMixPlan plan = buildAudioMixPlan(lib, {first, clip(0, 4)}, {});
  ASSERT_EQ(plan.main.size(), 2u);
  EXPECT_EQ(plan.main[0].overlapBefore, 0);
  EXPECT_EQ(plan.main[0].overlapAfter, S);
  EXPECT_EQ(plan.main[1].overlapBefore, S);
  // The second clip is pulled forward by the overlap: 4 s - 1 s = 3 s.
  EXPECT_EQ(plan.main[1].timelineStart, 3 * S);
  const AudioMixPlan limited = buildAudioMixPlan(lib, {shortFirst, clip(0, 4)}, {});
  // A 1 s dissolve is asked for, but half of the 1 s clip allows only 0.5 s.
  EXPECT_EQ(limited.main[0].overlapAfter, S / 2);
  EXPECT_EQ(limited.main[1].overlapBefore, S / 2);
}

TEST(AudioMixPlan, MainClipsWithoutSoundOrMediaAreHandledApart) {
  std::vector<MediaSourceRef> lib = {media("/silent.mp4", false)};
  const AudioMixPlan plan = buildAudioMixPlan(lib, {clip(0, 2), clip(7, 2), clip(-1, 2)}, {});
  ASSERT_EQ(plan.main.size(), 1u);  // out-of-range indexes give nothing
  EXPECT_FALSE(plan.main[0].hasAudio);  // a silent file still gets its (skipped) segment
}

TEST(AudioMixPlan, OverlayTracksFollowMuteAndKind) {
  std::vector<MediaSourceRef> lib = {media("/v.mp4", true), media("/mute.mp4", false), media("/s.wav", false)};
  OverlayTrack muted;
  muted.muted = true;
  // The same media sounds in the `hidden` track below, so only the mute can silence this item.
  muted.items = {item(kItemVideo, 0, 0)};
  OverlayTrack hidden;
  // Hiding a track does not silence it; only `muted` does.
  hidden.visible = false;
  // Two of the five survive: the video at 1 s and the sound at 6 s. The silent video, the text
  // item and index 9, outside the library, give no segment.
  hidden.items = {item(kItemVideo, 0, S), item(kItemVideo, 1, 3 * S), item(kItemText, 0, 0), item(kItemSound, 2, 6 * S),
                  item(kItemSound, 9, 0)};
  OverlayTrack nothing;
  nothing.items = {item(kItemVideo, 1, 0)};
  const AudioMixPlan plan = buildAudioMixPlan(lib, {}, {muted, nothing, hidden});
  ASSERT_EQ(plan.tracks.size(), 1u);  // muted and soundless tracks add no list
  // List positions do not match track positions: this is the third track passed in.
  const std::vector<MixSegment>& list = plan.tracks[0];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "/v.mp4");
  EXPECT_EQ(list[0].timelineStart, S);
  EXPECT_EQ(list[1].path, "/s.wav");  // a sound item sounds whatever the probe said
  EXPECT_TRUE(list[1].hasAudio);
  EXPECT_EQ(list[1].overlapBefore, 0);
  // The last sound starts at 6 s and runs 2 s; with no main clips, the overlay alone sets the
  // length.
  EXPECT_EQ(plan.totalLength, 8 * S);
}
