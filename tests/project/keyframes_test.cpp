/*
 * Checks the timeline arithmetic: interpolating and editing keys, the lengths of clips, overlay
 * items and the whole film, where clips lie and which source time they show, and changes to clip
 * settings. Times are ticks, 10,000,000 to the second. The length and geometry tests call plain
 * functions on records built by small helpers. The setting tests go through an EditorState
 * instead, because one setting can also move the playhead, mark the project dirty or push later
 * overlay items along.
 */
#include <gtest/gtest.h>

#include <limits>

#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "state/clip_params.h"
#include "state/editor_state.h"

namespace {

constexpr int64_t kSec = kTicksPerSecond;

// Only the out point is set, so the length in seconds holds while the in point and speed keep
// their defaults.
Clip clipOf(double seconds) {
  Clip c;
  c.srcOut = static_cast<int64_t>(seconds * kSec);
  return c;
}

Keyframe key(int64_t time, double scale, int32_t rotation = 0) {
  Keyframe k;
  k.time = time;
  k.scale = scale;
  k.rotation = rotation;
  return k;
}

TEST(Keyframes, LinearBetweenHeldOutside) {
  Clip c;
  c.keyframes = {key(0, 1.0, 90), key(2 * kSec, 2.0, 0)};
  // One second is halfway between the keys: scale 1.0 to 2.0 gives 1.5 and rotation 90 to 0 gives
  // 45. Outside the keys the nearest one holds, with no extrapolation.
  EXPECT_DOUBLE_EQ(evaluateKeyframes(c, kSec).scale, 1.5);
  EXPECT_EQ(evaluateKeyframes(c, kSec).rotation, 45);
  EXPECT_EQ(evaluateKeyframes(c, kSec / 2).rotation, 68);  // 67.5 rounds away from zero
  EXPECT_EQ(evaluateKeyframes(c, 0).rotation, 90);
  EXPECT_DOUBLE_EQ(evaluateKeyframes(c, 3 * kSec).scale, 2.0);
  EXPECT_DOUBLE_EQ(evaluateKeyframes(c, -kSec).scale, 1.0);
  Clip plain;
  plain.scale = 3;
  // Without keys the clip's own values stand, so the whole record comes back equal.
  EXPECT_EQ(evaluateKeyframes(plain, kSec), plain);
}

TEST(Keyframes, SetHereUpdatesANearKeyOrInsertsInOrder) {
  Clip c;
  // A clip that has no keys yet gets null back. With keys present, the call writes the clip's
  // current values into a key, here scale 3.0.
  EXPECT_EQ(setKeyframeHere(c, 0), nullptr);
  c.keyframes = {key(0, 1.0), key(kSec, 2.0)};
  c.scale = 3.0;
  setKeyframeHere(c, kSec + 300'000);  // 30 ms away
  ASSERT_EQ(c.keyframes.size(), 2u);
  EXPECT_DOUBLE_EQ(c.keyframes[1].scale, 3.0);
  c.scale = 4.0;
  setKeyframeHere(c, kSec / 2 + 500'000);  // 50 ms from nothing: a new key between the two
  ASSERT_EQ(c.keyframes.size(), 3u);
  EXPECT_EQ(c.keyframes[1].time, kSec / 2 + 500'000);
  EXPECT_DOUBLE_EQ(c.keyframes[1].scale, 4.0);
  // The insertion moved the key at 1 s from index 1 to 2. Its time stayed 1 s when it was updated
  // from 30 ms away, or the next lookup would still find it. The tolerance excludes its own limit:
  // 399,999 ticks match, 400,000 do not.
  EXPECT_EQ(keyframeIndexNear(c, kSec + 399'999, kKeyframeTolerance), 2);
  EXPECT_EQ(keyframeIndexNear(c, kSec + 400'000, kKeyframeTolerance), -1);
}

TEST(Lengths, ClipItemTimelineAndOverlap) {
  Clip c = clipOf(10);
  c.speed = 3;
  // 100,000,000 ticks at speed 3 are 33,333,333.3, cut to whole ticks. A fixed duration then
  // overrides both source range and speed.
  EXPECT_EQ(clipDuration(c), 33'333'333);
  c.fixedDuration = 2 * kSec;
  EXPECT_EQ(clipDuration(c), 2 * kSec);

  Clip a = clipOf(3);
  a.transitionType = 3;
  a.transitionLength = 2 * kSec;
  // The overlap is at most half the shorter neighbour: 2 s asked, clips of 3 s and 1 s, so 0.5 s.
  // The last clip has nothing to overlap, and type 1 takes no overlap at all.
  EXPECT_EQ(transitionOverlap({a, clipOf(1)}, 0), kSec / 2);
  EXPECT_EQ(transitionOverlap({a, clipOf(1)}, 1), 0);
  a.transitionType = 1;
  EXPECT_EQ(transitionOverlap({a, clipOf(1)}, 0), 0);

  OverlayItem sound;
  sound.kind = kItemSound;
  sound.clip.asset = 0;
  OverlayItem video = sound;
  video.kind = kItemVideo;
  std::vector<MediaSourceRef> silent(1);
  // A sound item counts as audible even if its source is not flagged so, while a video item needs
  // the flag. An asset index past the source list gives false for either.
  EXPECT_TRUE(overlayItemHasAudio(silent, sound));
  EXPECT_FALSE(overlayItemHasAudio(silent, video));
  silent[0].hasAudio = true;
  EXPECT_TRUE(overlayItemHasAudio(silent, video));
  sound.clip.asset = 1;
  EXPECT_FALSE(overlayItemHasAudio(silent, sound));

  OverlayTrack t;
  OverlayItem text;
  text.kind = kItemText;
  text.start = 20 * kSec;
  t.items = {text};
  // The text keeps its default length of 3 s, so it ends at 23 s, well after the 4 s main track.
  EXPECT_EQ(timelineDuration({clipOf(4)}, {t}), 23 * kSec);
  EXPECT_EQ(timelineDuration({}, {}), 0);
}

// A switch's milliseconds too large for the ticks (or beyond 2^31 - 1 ms) are the largest time, in
// both directions, so that they mean "the end" and stay safe to add.
TEST(Lengths, SwitchMillisecondsHoldToTheLargestTime) {
  // Each row gives milliseconds and the expected ticks, 10,000 to one: 1500 ms become 15,000,000.
  // Limits have to be tested before multiplying, since the product itself can overflow.
  const struct {
    int64_t ms;
    int64_t ticks;
  } cases[] = {
      {0, 0},
      {1500, 15'000'000},
      {-1500, -15'000'000},
      {INT32_MAX, kLargestSwitchTime},
      {int64_t{INT32_MAX} + 1, kLargestSwitchTime},
      {INT64_MAX / kTicksPerMs + 1, kLargestSwitchTime},  // the first that would overflow
      {INT64_MAX, kLargestSwitchTime},
      {INT64_MIN, -kLargestSwitchTime},
  };
  for (const auto& c : cases) EXPECT_EQ(switchMsToTicks(c.ms), c.ticks) << c.ms;
}

// The length goes into both the item and its clip's out point, because kinds measure themselves
// differently: sound and video by the clip, text and sticker by the item's own length.
OverlayItem itemOf(int32_t kind, int64_t start, int64_t length, double speed = 1) {
  OverlayItem item;
  item.kind = kind;
  item.start = start;
  item.length = length;
  item.clip.srcOut = length;
  item.clip.speed = speed;
  return item;
}

// No item ends past the largest time, whatever its start, length or speed, and no film is longer:
// a sound item at speed 0.1 over the largest range would last 497 days, a text at the largest start
// with the largest length 49.7.
TEST(Lengths, EveryEndAndTheFilmAreHeldToTheLargestTime) {
  constexpr int64_t L = kLargestSwitchTime;
  const struct {
    const char* name;
    OverlayItem item;
    int64_t end;
  } cases[] = {
      {"sound at speed 0.1 over the largest range", itemOf(kItemSound, 0, L, 0.1), L},
      {"sound at speed 0.1 at the largest start", itemOf(kItemSound, L, L, 0.1), L},
      {"text at the largest start, largest length", itemOf(kItemText, L, L), L},
      {"sticker a second before the end, a minute long", itemOf(kItemSticker, L - kSec, 60 * kSec), L},
      {"video ending a second before the end", itemOf(kItemVideo, L - 2 * kSec, kSec), L - kSec},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(overlayItemEnd(c.item), c.end);
    // The duration itself is shortened, not just the end, so start plus duration stays within the
    // limit. Sound starting at the largest time therefore lasts 0.
    EXPECT_EQ(c.item.start + overlayItemDuration(c.item), c.end);
    OverlayTrack t;
    t.items = {c.item};
    EXPECT_EQ(timelineDuration({clipOf(4)}, {t}), c.end);
  }
  Clip slow;
  // The range is 2L long and would last 20L at speed 0.1. The hold applies to a single clip and
  // again to the sum of two.
  slow.srcIn = -L;
  slow.srcOut = L;
  slow.speed = 0.1;
  EXPECT_EQ(clipDuration(slow), L);
  EXPECT_EQ(mainTrackDuration({slow, slow}), L);
  EXPECT_EQ(timelineDuration({slow, slow}, {}), L);
}

// A project file's item that would end past the largest time is cut to end there, in the field its
// kind keeps its length in; one starting too late for a millisecond starts a millisecond before.
TEST(Lengths, HoldItemEndCutsTheRecord) {
  constexpr int64_t L = kLargestSwitchTime;
  OverlayItem text = itemOf(kItemText, L, L);
  holdItemEnd(text);
  EXPECT_EQ(text.start, L - kTicksPerMs);
  EXPECT_EQ(text.length, kTicksPerMs);

  OverlayItem sound = itemOf(kItemSound, 0, L, 0.1);
  holdItemEnd(sound);
  EXPECT_EQ(sound.start, 0);
  // The cut is made in source time: L / 10 of source at speed 0.1 lasts exactly L.
  EXPECT_EQ(sound.clip.srcOut, L / 10);
  EXPECT_EQ(clipDuration(sound.clip), L);

  OverlayItem odd = itemOf(kItemSound, kSec, L, 0.3);  // a product that rounds
  holdItemEnd(odd);
  // The division is written out because clipDuration applies a hold of its own. One source tick
  // lasts 3.33 timeline ticks at speed 0.3, so rounding down may lose up to 4.
  EXPECT_LE(kSec + static_cast<int64_t>(static_cast<double>(odd.clip.srcOut) / 0.3), L);
  EXPECT_GE(kSec + clipDuration(odd.clip), L - 4);

  OverlayItem picture = itemOf(kItemVideo, kSec, kSec);
  picture.clip.fixedDuration = L;
  holdItemEnd(picture);
  // With a fixed duration that field is the one cut; the source range stays as it was.
  EXPECT_EQ(picture.clip.fixedDuration, L - kSec);
  EXPECT_EQ(picture.clip.srcOut, kSec);

  // One second of source at half speed lasts 2 s and ends exactly at the limit, so nothing may
  // change.
  const OverlayItem inside = itemOf(kItemSound, L - 2 * kSec, kSec, 0.5);
  OverlayItem held = inside;
  holdItemEnd(held);
  EXPECT_EQ(held, inside);
}

TEST(TimelineGeometry, DissolvesEndsAndSourcePositions) {
  Clip a = clipOf(4);
  a.transitionType = 3;
  a.transitionLength = kSec;
  const std::vector<Clip> clips = {a, clipOf(4)};
  EXPECT_EQ(clipTimelineStart(clips, 1), 3 * kSec);
  EXPECT_EQ(mainTrackDuration(clips), 7 * kSec);
  int64_t src = 0;
  // 3.2 s lies in the dissolve from 3 to 4 s, where both clips show. The incoming clip wins, 0.2 s
  // into its source.
  EXPECT_EQ(clipIndexAtTime(clips, 3'200'000 * 10, &src), 1);
  EXPECT_EQ(src, kSec / 5);
  EXPECT_EQ(clipIndexAtTime(clips, -5, &src), 0);
  EXPECT_EQ(clipIndexAtTime(clips, 9 * kSec, &src), 1);
  EXPECT_EQ(src, 6 * kSec);  // past the out point: callers check
  EXPECT_EQ(clipIndexAtTime({}, 0), -1);
  EXPECT_EQ(mainTrackDuration({}), 0);

  a.transitionLength = 3 * kSec;  // limited to half a clip
  EXPECT_EQ(clipTimelineStart({a, clipOf(4)}, 1), 2 * kSec);

  Clip fixed = clipOf(10);
  fixed.srcIn = 123;
  fixed.fixedDuration = 3 * kSec;
  // A fixed duration marks a still: every moment shows the in point.
  EXPECT_EQ(clipSourceTime(fixed, 2 * kSec), 123);
  Clip rev = clipOf(10);
  rev.reverse = true;
  // The out point is exclusive, so a reversed clip begins one tick before it. Times past the
  // clip's length stay at the in point.
  EXPECT_EQ(clipSourceTime(rev, 0), 10 * kSec - 1);
  EXPECT_EQ(clipSourceTime(rev, 20 * kSec), 0);
}

TEST(TimelineGeometry, FadeThroughColourAndTimecodes) {
  Clip a = clipOf(4);
  a.transitionType = 2;
  a.transitionLength = 2 * kSec;
  const std::vector<Clip> clips = {a, clipOf(4)};
  bool white = false;
  // Half of the 2 s lies on each side of the cut. Clip 0 fades over its last second, so 0.5 s
  // before its end the factor is 0.5; clip 1 rises over its first second.
  EXPECT_DOUBLE_EQ(fadeThroughColorFactor(clips, 0, 3 * kSec + kSec / 2, &white), 0.5);
  EXPECT_TRUE(white);
  EXPECT_DOUBLE_EQ(fadeThroughColorFactor(clips, 1, kSec / 4, &white), 0.25);
  EXPECT_DOUBLE_EQ(fadeThroughColorFactor(clips, 1, 2 * kSec, &white), 1.0);
  EXPECT_FALSE(white);
  EXPECT_DOUBLE_EQ(fadeThroughColorFactor(clips, 5, 0, &white), 1.0);

  EXPECT_EQ(formatTimecodeCs(-5), u"00:00:00.00");
  // Hours run past 99 without wrapping, and 250,000 ticks are 25 ms, cut to 2 hundredths.
  EXPECT_EQ(formatTimecodeCs(100LL * 3600 * kSec + 61 * kSec + 250'000), u"100:01:01.02");
  // 28 fits a rate cut to 29 whole frames: 0.9999999 × 29 is just under 29. The rates 0 and 1000.5
  // below count as 30.
  EXPECT_EQ(formatTimecodeFrames(kSec - 1, 29.97), u"00:00:00:28");
  EXPECT_EQ(formatTimecodeFrames(kSec / 2, 0), u"00:00:00:15");
  EXPECT_EQ(formatTimecodeFrames(kSec / 2, 1000.5), u"00:00:00:15");
}

// One 4 s clip and four slider rectangles given as left, top, right, bottom, one for each setting.
// The last has no width.
struct ParamFixture : ::testing::Test {
  EditorState st;
  void SetUp() override {
    st.clips = {clipOf(4)};
    st.paramSliderRects = {{100, 0, 400, 10}, {100, 0, 300, 10}, {0, 0, 500, 10}, {0, 0, 0, 10}};
  }
  Clip& clip() { return st.clips[0]; }
};

TEST_F(ParamFixture, SpeedSnapsClampsAndIgnoresNoChange) {
  setClipParam(st, 0, kParamSpeed, 1.02);
  EXPECT_EQ(clip().speed, 1.0);
  EXPECT_EQ(st.dirty, 0);  // equal to the present speed: nothing changed
  setClipParam(st, 0, kParamSpeed, 9);
  EXPECT_EQ(clip().speed, 8.0);
  EXPECT_EQ(st.dirty, 1);
  st.playhead = 100 * kSec;
  setClipParam(st, 0, kParamSpeed, 2);
  // At speed 2 the 4 s clip lasts 2 s.
  EXPECT_EQ(st.playhead, 2 * kSec);  // kept inside the shorter main track
  setClipParam(st, 5, kParamSpeed, 2);  // no such clip: nothing
  setClipParam(st, 0, 4, 2);
}

// NaN passes every clamp; a setter given one changes nothing.
TEST_F(ParamFixture, NotANumberChangesNothing) {
  const Clip before = clip();
  for (int32_t which : {kParamSpeed, kParamVolume, kParamFadeIn, kParamFadeOut})
    setClipParam(st, 0, which, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(clip(), before);
  EXPECT_EQ(st.dirty, 0);
}

TEST_F(ParamFixture, FadesFitTheClip) {
  setClipParam(st, 0, kParamFadeOut, 3);
  setClipParam(st, 0, kParamFadeIn, 2);
  // The fade set later gives way: with 3 s of fade-out in a 4 s clip, only 1 s is left of the 2 s
  // asked.
  EXPECT_EQ(clip().fadeIn, kSec);
  EXPECT_EQ(clip().fadeOut, 3 * kSec);
  setClipParam(st, 0, kParamVolume, 7);
  EXPECT_EQ(clip().volume, 2.0);
}

TEST_F(ParamFixture, StepsAndSlider) {
  nudgeClipParam(st, 0, kParamSpeed, -1);
  EXPECT_DOUBLE_EQ(clip().speed, 0.9);
  clip().speed = 1.25;
  nudgeClipParam(st, 0, kParamSpeed, 1);
  // Steps land on tenths, so 1.25 goes to 1.3 rather than 1.35, and a fade of 0.25 s goes down to
  // 0.1 s.
  EXPECT_DOUBLE_EQ(clip().speed, 1.3);
  clip().fadeIn = 2'500'000;
  nudgeClipParam(st, 0, kParamFadeIn, -1);
  EXPECT_EQ(clip().fadeIn, 1'000'000);

  setClipParamFromSlider(st, 0, kParamSpeed, 100);
  EXPECT_DOUBLE_EQ(clip().speed, 0.1);
  setClipParamFromSlider(st, 0, kParamSpeed, 400);
  EXPECT_DOUBLE_EQ(clip().speed, 8.0);
  setClipParamFromSlider(st, 0, kParamSpeed, 200);
  // The speed slider is not linear: a third of the way along, an even scale from 0.1 to 8 would
  // give about 2.7.
  EXPECT_DOUBLE_EQ(clip().speed, 1.0);
  setClipParamFromSlider(st, 0, kParamVolume, 200);
  EXPECT_DOUBLE_EQ(clip().volume, 1.0);
  clip().fadeOut = 7;
  setClipParamFromSlider(st, 0, kParamFadeOut, 200);  // zero-width slider: nothing
  EXPECT_EQ(clip().fadeOut, 7);
}

TEST_F(ParamFixture, SpeedOfAnOverlayItemResolvesItsTrack) {
  OverlayTrack t;
  OverlayItem first;
  first.clip = clipOf(2);
  OverlayItem second;
  second.start = 2 * kSec;
  second.clip = clipOf(2);
  t.items = {first, second};
  st.tracks = {t};
  st.selectedTrack = 0;
  st.selectedItem = 0;
  // Index -2 means the selected overlay item. At half speed it lasts 4 s and so pushes its
  // neighbour from 2 s to 4 s.
  setClipParam(st, -2, kParamSpeed, 0.5);
  EXPECT_EQ(overlapMoveCount, 1);
  EXPECT_EQ(st.tracks[0].items[1].start, 4 * kSec);
  st.tracks[0].locked = true;
  setClipParam(st, -2, kParamSpeed, 2);
  EXPECT_EQ(st.tracks[0].items[0].clip.speed, 0.5);  // locked tracks are not edited

  // Slowed down near the largest time, the item ends there and pushes the next one no further.
  st.tracks[0].locked = false;
  st.tracks[0].items[0].start = kLargestSwitchTime - kSec;
  st.tracks[0].items[1].start = kLargestSwitchTime - kSec / 2;
  setClipParam(st, -2, kParamSpeed, 0.1);
  for (const OverlayItem& item : st.tracks[0].items) EXPECT_LE(overlayItemEnd(item), kLargestSwitchTime);
  EXPECT_EQ(st.tracks[0].items[1].start, kLargestSwitchTime);
}

TEST(Transition, WindowInsideADissolve) {
  EditorState st;
  Clip a = clipOf(4);
  a.transitionType = 3;
  a.transitionLength = kSec;
  st.clips = {a, clipOf(4)};
  TransitionWindow w;
  ASSERT_TRUE(transitionAt(st, 3 * kSec + kSec / 4, &w));
  EXPECT_EQ(w.clip, 0);
  EXPECT_EQ(w.nextClip, 1);
  EXPECT_EQ(w.start, 3 * kSec);
  EXPECT_DOUBLE_EQ(w.progress, 0.25);
  // The window excludes its end, where the first clip is over.
  EXPECT_FALSE(transitionAt(st, 4 * kSec, nullptr));
}

}  // namespace
