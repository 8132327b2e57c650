// The clip property commands on a project in memory (no media is decoded: the preview refresh finds
// nothing to open): the case tables of the transform, crop, keyframe, fade, transition, chroma,
// fill-frame, zoom-slider and speed-slider rules, the undo steps they take, and the adjustment drag.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "editor/clip_commands.h"
#include "editor/mask_commands.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "state/editor_state.h"

namespace {

constexpr int64_t kSec = kTicksPerSecond;

// A state whose main track holds clips of the given source lengths (seconds); clip 0 selected.
struct Project {
  // Tests write clip fields directly, which takes no undo step, so steps() counts only what the
  // commands under test recorded.
  EditorState st;
  explicit Project(std::initializer_list<double> seconds = {10}) {
    for (double length : seconds) {
      Clip c;
      // No media record stands behind the clip, so its length comes from the source range alone.
      c.asset = -1;
      c.srcOut = static_cast<int64_t>(length * kSec);
      st.clips.push_back(c);
    }
    st.selectedClip = 0;
  }
  Clip& clip(size_t i = 0) { return st.clips[i]; }
  size_t steps() const { return st.undoStack.size(); }
};

TEST(TransformSteps, CaseTable) {
  auto scaled = [](double scale) {
    Clip c;
    c.scale = c.scaleY = scale;
    return c;
  };
  // Each row gives the clip before, the step number, the direction, and the one field checked.
  // Aligning moves the picture by half of what its scale differs from 1: (2 - 1) / 2 = 0.5 for
  // left at scale 2, (0.5 - 1) / 2 = -0.25 at scale 0.5, with the sign turned for right and
  // bottom. The last row starts close enough to the limit that a full step would pass 2.0.
  const std::tuple<const char*, Clip, int32_t, int32_t, double Clip::*, double> cases[] = {
      {"align left at scale 2", scaled(2), 10, 0, &Clip::panX, 0.5},
      {"align left at scale 0.5", scaled(0.5), 10, 0, &Clip::panX, -0.25},
      {"align right at scale 2", scaled(2), 12, 0, &Clip::panX, -0.5},
      {"align bottom at scale 2", scaled(2), 15, 0, &Clip::panY, -0.5},
      {"zoom up", scaled(1), 0, 1, &Clip::scale, 1.1},
      {"opacity down", scaled(1), 4, -1, &Clip::opacity, 0.9},
      {"pan x at its limit", [] { Clip c; c.panX = 1.98; return c; }(), 1, 1, &Clip::panX, 2.0},
  };
  for (const auto& [name, before, step, direction, field, expected] : cases) {
    SCOPED_TRACE(name);
    Project p;
    p.clip() = before;
    // Assigning the row's clip also replaced the length set by the constructor, so it is set
    // again.
    p.clip().srcOut = 10 * kSec;
    stepTransformProperty(p.st, 0, step, direction);
    EXPECT_NEAR(p.clip().*field, expected, 1e-9);
    EXPECT_EQ(p.steps(), 1u);
    EXPECT_TRUE(p.st.dirty);
  }
}

TEST(TransformSteps, RotationWrapsAndLimitsTakeNoStep) {
  // A step is 15 degrees and the result stays within 0 to 359: 350 + 15 = 365 becomes 5, 0 - 15
  // becomes 345, and 345 + 15 gives 0 rather than 360.
  const std::tuple<int32_t, int32_t, int32_t> rotations[] = {{350, 1, 5}, {0, -1, 345}, {345, 1, 0}};
  for (const auto& [from, direction, to] : rotations) {
    Project p;
    p.clip().rotation = from;
    stepTransformProperty(p.st, 0, 3, direction);
    EXPECT_EQ(p.clip().rotation, to) << from;
  }
  Project p;
  // The zoom runs from 0.1 to 4.0, and both ends are tried with a step outward.
  p.clip().scale = p.clip().scaleY = 4.0;
  stepTransformProperty(p.st, 0, 0, 1);
  EXPECT_EQ(p.steps(), 0u) << "a step at the limit changes nothing and takes no snapshot";
  p.clip().scale = p.clip().scaleY = 0.1;
  stepTransformProperty(p.st, 0, 0, -1);
  EXPECT_EQ(p.steps(), 0u);
  // Step 6 does nothing while the zoom is uniform; step 7 turning it on copies the zoom.
  stepTransformProperty(p.st, 0, 6, 1);
  EXPECT_EQ(p.steps(), 0u);
  stepTransformProperty(p.st, 0, 7, 0);
  EXPECT_EQ(p.clip().uniformScale, 0);
  stepTransformProperty(p.st, 0, 6, 1);
  // Leaving uniform zoom copied 0.1 into the height, and the step then added 0.1 to it alone.
  EXPECT_NEAR(p.clip().scaleY, 0.2, 1e-9);
  // Going back to uniform zoom drops the separate height: 0.2 returns to the 0.1 of the width.
  stepTransformProperty(p.st, 0, 7, 0);
  EXPECT_EQ(p.clip().uniformScale, 1);
  EXPECT_DOUBLE_EQ(p.clip().scaleY, 0.1);
}

TEST(TransformSteps, KeyframedClipStepsFromTheShownValueIntoTheKeyHere) {
  Project p;
  // The first key keeps its defaults, time 0 and scale 1, so halfway to the second key the
  // interpolated zoom is 1.5.
  Keyframe a, b;
  b.time = 2 * kSec;
  b.scale = b.scaleY = 2.0;
  p.clip().keyframes = {a, b};
  p.st.playhead = kSec;  // the preview shows 1.5 here
  stepTransformProperty(p.st, 0, 0, 1);
  // The step adds 0.1 to the shown 1.5 and stores 1.6 in a new key at the playhead, placed between
  // the two others to keep the keys in time order.
  ASSERT_EQ(p.clip().keyframes.size(), 3u);
  EXPECT_NEAR(p.clip().keyframes[1].scale, 1.6, 1e-9);
  EXPECT_EQ(p.clip().keyframes[1].time, kSec);

  // Where the keys already show the limit, a further step changes nothing: no snapshot, no key.
  Project top;
  // A single key holds its value after its own time too, so the zoom shown at 1 s is already the
  // maximum.
  Keyframe full;
  full.scale = full.scaleY = 4.0;
  top.clip().keyframes = {full};
  top.st.playhead = kSec;
  stepTransformProperty(top.st, 0, 0, 1);
  EXPECT_EQ(top.steps(), 0u);
  EXPECT_EQ(top.clip().keyframes.size(), 1u);
  EXPECT_FALSE(top.st.dirty);
}

TEST(CropSteps, KeepTwentyPerMilleAndCommitOnlyChanges) {
  // Crop edges are in thousandths of the picture and move by 10, with at least 20 left between
  // opposite edges. In the first row 980 + 10 = 990 would pass 1000 - 20 = 980, so the edge stays
  // and no undo step is taken.
  const struct {
    int32_t left, top, right, bottom, id;
    int32_t expectLeft, expectRight;
    bool committed;
  } cases[] = {
      {980, 0, 1000, 1000, 11, 980, 1000, false},  // left +10 cannot pass right - 20
      {0, 0, 20, 1000, 14, 0, 20, false},          // right -10 cannot pass left + 20
      {0, 0, 1000, 1000, 10, 0, 1000, false},      // left -10 at 0
      {0, 0, 1000, 1000, 11, 10, 1000, true},
      {100, 0, 1000, 1000, 18, 0, 1000, true},     // reset
  };
  for (const auto& c : cases) {
    Project p;
    p.clip().cropLeft = c.left;
    p.clip().cropRight = c.right;
    clipOrTextCommand(p.st, c.id);
    EXPECT_EQ(p.clip().cropLeft, c.expectLeft) << c.id;
    EXPECT_EQ(p.clip().cropRight, c.expectRight) << c.id;
    EXPECT_EQ(p.steps(), c.committed ? 1u : 0u) << c.id;
  }
  Clip c;
  EXPECT_TRUE(isClipCropIdentity(c));
  // One thousandth on a single edge is enough to make the crop count.
  c.cropTop = 1;
  EXPECT_FALSE(isClipCropIdentity(c));
}

TEST(KeyframeToggle, ThirtyNineMillisecondsAwayRemovesFortyAdds) {
  // A key less than 40 ms from the playhead counts as being here, so the toggle removes it and
  // none is left. At exactly 40 ms it is another key, and a second one is added. Either way the
  // toggle takes one undo step.
  for (const auto& [offsetMs, keysAfter] : {std::pair{39, 0u}, std::pair{40, 2u}}) {
    Project p;
    p.clip().keyframes = {Keyframe{}};
    p.clip().keyframes[0].time = kSec;
    p.st.playhead = kSec + offsetMs * kTicksPerMs;
    clipOrTextCommand(p.st, 1);
    EXPECT_EQ(p.clip().keyframes.size(), keysAfter) << offsetMs;
    EXPECT_EQ(p.steps(), 1u);
  }
}

TEST(CyclingButtons, FadeCycleFollowsTheSourceRange) {
  // A press goes to the next longer fade in the cycle, up to 2 s, and back to 0 when there is none
  // or it would exceed the source range. So 0.5 s on a 0.7 s clip returns to 0, as 1 s does not
  // fit, while a 10 s clip goes from 1.5 s to 2 s. A length outside the cycle, such as 0.7 s,
  // moves up to 1 s.
  const struct {
    double sourceSeconds;
    int64_t from, to;
  } cases[] = {{0.7, 0, 5'000'000}, {0.7, 5'000'000, 0},          {10, 15'000'000, 20'000'000},
               {1.8, 15'000'000, 0}, {10, 20'000'000, 0},         {10, 25'000'000, 0},
               {10, 7'000'000, 10'000'000}};
  for (const auto& c : cases) {
    Project p({c.sourceSeconds});
    p.clip().fadeOut = c.from;
    // The last argument picks the end of the clip: false is the fade-out.
    setClipFadeCycle(p.st, 0, false);
    EXPECT_EQ(p.clip().fadeOut, c.to) << c.sourceSeconds << " " << c.from;
    EXPECT_EQ(p.steps(), 1u);
  }
}

TEST(CyclingButtons, TransitionCycleSkipsRowsLongerThanTheClip) {
  // The 0.8 s clip has room for the half-second transitions only. The presses therefore go through
  // types 1, 2 and 3 at that length, then to none, and the fifth starts over.
  Project p({0.8, 5});
  std::vector<std::pair<int64_t, int32_t>> seen;
  for (int i = 0; i < 5; ++i) {
    nextTransitionChoice(p.st, 0);
    seen.emplace_back(p.clip().transitionLength, p.clip().transitionType);
  }
  const std::vector<std::pair<int64_t, int32_t>> expected = {
      {5'000'000, 1}, {5'000'000, 2}, {5'000'000, 3}, {0, 0}, {5'000'000, 1}};
  EXPECT_EQ(seen, expected);
  const size_t before = p.steps();
  nextTransitionChoice(p.st, 1);  // the last clip has no next one
  EXPECT_EQ(p.clip(1).transitionType, 0);
  EXPECT_EQ(p.steps(), before);
}

TEST(CyclingButtons, BlendOnlyForOverlayItemsFilterWraps) {
  Project p;
  // A main track clip has no blend mode to cycle, so nothing is recorded.
  cycleBlendMode(p.st, 0);
  EXPECT_EQ(p.steps(), 0u);
  p.clip().filter = 5;
  cycleClipFilter(p.st, 0);
  EXPECT_EQ(p.clip().filter, 0);
  OverlayTrack track;
  OverlayItem item;
  item.clip.blendMode = 10;
  item.clip.srcOut = kSec;
  track.items.push_back(item);
  p.st.tracks.push_back(track);
  // The main clip stays selected as well. The overlay item takes precedence and is named by the
  // target -2; once its track is locked, the target falls back to main clip 0.
  p.st.selectedTrack = p.st.selectedItem = 0;
  EXPECT_EQ(inspectedClipTarget(p.st), -2);
  cycleBlendMode(p.st, -2);
  EXPECT_EQ(p.st.tracks[0].items[0].clip.blendMode, 0);
  p.st.tracks[0].locked = true;  // a locked track's item is not a target
  EXPECT_EQ(inspectedClipTarget(p.st), 0);
}

TEST(Chroma, PresetStepsFromACustomColourToBlueScreen) {
  Project p;
  p.clip().keyRed = 10;
  p.clip().keyGreen = 20;
  p.clip().keyBlue = 30;
  // A colour that matches no preset reports index 0, so the next step lands on index 1, blue.
  EXPECT_EQ(chromaPresetIndex(p.clip()), 0);
  chromaKeyCommand(p.st, 0, 2);
  EXPECT_EQ(std::tie(p.clip().keyRed, p.clip().keyGreen, p.clip().keyBlue), std::make_tuple(0, 0, 255));
  EXPECT_EQ(chromaPresetIndex(p.clip()), 1);
  p.clip().keySimilarity = 100;
  // The similarity is already at 100, so this command changes nothing and the single step counted
  // below is the colour change.
  chromaKeyCommand(p.st, 0, 4);
  EXPECT_EQ(p.clip().keySimilarity, 100);
  EXPECT_EQ(p.steps(), 1u);
}

TEST(FillFrame, PortraitAfterLandscapeZoomsToTheLongerRatio) {
  // A portrait picture stored upright, and one stored on its side with a quarter turn in its track
  // header (as phones write it): both are portrait on screen.
  MediaRecord upright, turned;
  upright.probe.ok = turned.probe.ok = true;
  upright.probe.width = 1080;
  upright.probe.height = 1920;
  turned.probe.width = 1920;
  turned.probe.height = 1080;
  // The quarter turn swaps width and height. If it were ignored, this clip would have the frame's
  // own aspect and the fill would do nothing.
  turned.probe.rotation = 90;
  for (const MediaRecord& portrait : {upright, turned}) {
    SCOPED_TRACE(portrait.probe.rotation);
    Project p({5, 5});
    MediaRecord landscape;
    landscape.probe.ok = true;
    landscape.probe.width = 1920;
    landscape.probe.height = 1080;
    p.st.media = {landscape, portrait};
    p.clip(0).asset = 0;
    p.clip(1).asset = 1;
    fillFrameWithClip(p.st, 1);
    // A 9:16 picture fitted into a 16:9 frame needs (16/9) / (9/16) = 3.1605 to cover it; the
    // command stores that rounded to two decimals.
    EXPECT_DOUBLE_EQ(p.clip(1).scale, 3.16);
    EXPECT_DOUBLE_EQ(p.clip(1).scaleY, 3.16);
    EXPECT_EQ(p.steps(), 1u);
    fillFrameWithClip(p.st, 0);  // the same aspect as the frame: nothing
    EXPECT_EQ(p.steps(), 1u);
    // The factor itself is not rounded, and it does not depend on the zoom the clip already has.
    EXPECT_NEAR(fillFrameFactor(p.st, p.clip(1)), 3.1605, 1e-4);
  }
}

TEST(Sliders, ZoomSliderEndsAndMiddleSpeedSliderSteps) {
  Project p;
  p.st.zoomSliderRect = Rect{100, 0, 300, 22};
  // The 200 pixels of the slider span 0.10 to 4.00 evenly, so the middle gives 0.10 + 3.90 / 2 =
  // 2.05. A position left of the slider counts as its left end.
  const std::pair<int, double> zooms[] = {{100, 0.10}, {300, 4.00}, {200, 2.05}, {50, 0.10}};
  for (const auto& [x, zoom] : zooms) {
    setClipZoomFromSlider(p.st, 0, x, false);
    EXPECT_NEAR(p.clip().scale, zoom, 1e-9) << x;
  }
  EXPECT_EQ(p.steps(), 0u) << "the drag takes the snapshot, not the slider";
  // The knob scale has twelve equal intervals that cover unequal speed ranges: half an interval is
  // 0.125 just above speed 1 but a full 1 just below speed 8. Speeds under 0.1 sit at the left
  // end.
  const std::pair<double, double> speeds[] = {{1, 4.0 / 12}, {1.125, 4.5 / 12}, {0.05, 0}, {8, 1}, {0.1, 0}, {7, 11.5 / 12}};
  for (const auto& [speed, knob] : speeds) EXPECT_NEAR(speedToSlider(speed), knob, 1e-12) << speed;
}

TEST(Setters, SpeedMovesThePlayheadAndReResolvesOverlayOverlaps) {
  Project p({10});
  p.st.playhead = 9 * kSec;
  setClipSpeed(p.st, 0, 2);
  // At double speed the 10 s clip lasts 5 s, so a playhead at 9 s is brought back to the new end.
  EXPECT_EQ(p.st.playhead, 5 * kSec);
  setClipSpeed(p.st, 0, 9);  // outside 0.1..8
  // A speed out of range is refused, not cut to 8, and takes no step.
  EXPECT_EQ(p.clip().speed, 2);
  EXPECT_EQ(p.steps(), 1u);

  OverlayTrack track;
  OverlayItem first, second;
  first.clip.srcOut = 2 * kSec;
  // The second item starts exactly where the first ends, so any lengthening of the first makes
  // them overlap.
  second.start = 2 * kSec;
  second.clip.srcOut = kSec;
  track.items = {first, second};
  p.st.tracks.push_back(track);
  p.st.selectedTrack = p.st.selectedItem = 0;
  setClipSpeed(p.st, -2, 0.5);  // the first item now lasts 4 s and pushes the second
  EXPECT_EQ(p.st.tracks[0].items[1].start, 4 * kSec);

  setClipVolume(p.st, 0, 0.5);
  // Setting the same volume again records nothing, so the total is three: two speed changes and
  // one volume change.
  setClipVolume(p.st, 0, 0.5);
  EXPECT_EQ(p.clip().volume, 0.5);
  EXPECT_EQ(p.steps(), 3u);
}

TEST(Adjustments, StepsLimitsResetAndQuickLooks) {
  Project p;
  p.clip().sharpen = 90;
  stepAdjustment(p.st, 0, 7, 25);
  // 90 + 25 would be 115; the value stops at 100, and because it still changed, the step is
  // recorded.
  EXPECT_EQ(p.clip().sharpen, 100);
  stepAdjustment(p.st, 0, 7, 25);
  EXPECT_EQ(p.steps(), 1u) << "at its maximum a step changes nothing";
  stepAdjustment(p.st, 0, 10, 0);
  EXPECT_EQ(p.clip().sharpen, 0);
  stepAdjustment(p.st, 0, 10, 0);
  EXPECT_EQ(p.steps(), 2u) << "reset of neutral adjustments takes no step";
  p.clip().tint = 7;
  setClipColorAdjust(p.st, 0, 30, 0, 140);
  // The saturation of 140 is cut to 100, and the tint, which this setter does not take, keeps its
  // 7.
  EXPECT_EQ(std::tie(p.clip().brightness, p.clip().saturation, p.clip().tint), std::make_tuple(30, 100, 7));
  setClipFilter(p.st, 0, 3);
  setClipFilter(p.st, 0, 3);
  // Filter 6 is past the last one, so it is refused and 3 stays. With the repeated 3 ignored too,
  // the three filter calls add a single undo step.
  setClipFilter(p.st, 0, 6);
  EXPECT_EQ(p.clip().filter, 3);
  EXPECT_EQ(p.steps(), 4u);
}

TEST(Adjustments, ADragIsOneUndoStepAndRendersOnlyWhenFinal) {
  Project p;
  p.st.adjustSliderRects.assign(10, Rect{});
  // With this rectangle the contrast is x - 100, which makes the positions below easy to read: 100
  // gives 0 and 190 gives 90. The drag looks up its row's rectangle here, so it must be stored
  // before the drag begins.
  p.st.adjustSliderRects[1] = Rect{0, 0, 200, 24};  // contrast, -100..100
  beginAdjustmentDrag(p.st, 0, 1, 100);
  EXPECT_EQ(p.clip().contrast, 0);
  for (int x = 110; x <= 190; x += 10) dragAdjustmentSlider(p.st, x, false);
  EXPECT_EQ(p.clip().contrast, 90);
  EXPECT_TRUE(p.st.adjustDragRefreshPending) << "queued steps store without rendering";
  // A pointer beyond the end of the slider gives the maximum, not a larger value.
  dragAdjustmentSlider(p.st, 400, false);
  EXPECT_EQ(p.clip().contrast, 100);
  endAdjustmentDrag(p.st);
  EXPECT_EQ(p.st.adjustDrag, -1);
  EXPECT_FALSE(p.st.adjustDragRefreshPending);
  EXPECT_EQ(p.steps(), 1u);
  EXPECT_EQ(p.st.adjustDragArms, 1);
  // Nine moves from 110 to 190 and the one at 400 make ten; the press at 100, which left the
  // contrast at 0, is not among them.
  EXPECT_EQ(p.st.adjustDragSets, 10);
  // The snapshot dates from before the first move, so one undo takes back the whole drag.
  EXPECT_EQ(p.st.undoStack.back().clips[0].contrast, 0);
}

TEST(Animations, CyclesLengthsAndReset) {
  Project p;
  stepAnimationProperty(p.st, 0, 1);
  // A step back from no animation wraps round to 7, the far end of the list.
  EXPECT_EQ(p.clip().animIn, 7);
  stepAnimationProperty(p.st, 0, 5);
  EXPECT_EQ(p.clip().animCombo, 5);
  p.clip().animOutMs = 9950;
  stepAnimationProperty(p.st, 0, 10);
  // The length stops at 10,000 ms even though a full step from 9,950 would pass it.
  EXPECT_EQ(p.clip().animOutMs, 10000);
  stepAnimationProperty(p.st, 0, 11);
  // Reset clears the animations but sets the length to 500 ms, not to 0.
  EXPECT_EQ(std::tie(p.clip().animIn, p.clip().animCombo, p.clip().animOutMs), std::make_tuple(0, 0, 500));
  EXPECT_EQ(p.steps(), 4u);
}

TEST(ClipCommandTargets, TargetsThatNameNoClipDoNothing) {
  Project p;
  // With no clips left, 0 and 3 are both out of range, and -2 has no selected overlay item behind
  // it. Each command must check its target before it takes a snapshot, or the undo stack would not
  // stay empty.
  p.st.clips.clear();
  p.st.selectedClip = -1;
  EXPECT_EQ(inspectedClipTarget(p.st), -1);
  stepTransformProperty(p.st, 0, 0, 1);
  stepAdjustment(p.st, 3, 0, 25);
  setClipSpeed(p.st, -2, 2);
  nudgeMaskCommand(p.st, 0, 2);
  clipOrTextCommand(p.st, 20);
  EXPECT_TRUE(p.st.undoStack.empty());
  EXPECT_FALSE(p.st.dirty);
}

}  // namespace
