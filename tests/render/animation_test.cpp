/*
 * Checks the arithmetic that turns a time inside a clip or text item into scale, offset, rotation,
 * opacity and sound gain, and the point lists of the sticker outlines. Times and lengths are in
 * ticks of 100 ns, while animation durations are set in milliseconds. Clip animations are checked
 * alone, then combined and limited, then on top of keyframes through clipStateAt. Text items use
 * their own steps, whose numbers differ from those of clips. Each test builds its own inputs, so
 * none relies on another having run.
 */
#include "project/clip_animation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "project/clip_state.h"
#include "project/sticker_shapes.h"

namespace {

// One second in ticks, so the 500 ms of a default entrance is 5'000'000.
constexpr int64_t kSecond = 10'000'000;

TEST(ClipAnimation, EntranceExitAndCombinedCurves) {
  struct Case {
    const char* name;
    int animIn, animOut, combo;
    int64_t t, L;
    double scale, panX, panY, opacity;
    int rotation;
  } cases[] = {
      {"fade in at 0", 1, 0, 0, 0, 10 * kSecond, 1, 0.2, 0, 0, 0},
      {"zoom in at 0", 2, 0, 0, 0, 10 * kSecond, 0.4, 0.2, 0, 1, 0},
      {"from the left at 0", 4, 0, 0, 0, 10 * kSecond, 1, -0.8, 0, 1, 0},
      {"from the left half way", 4, 0, 0, 2'500'000, 10 * kSecond, 1, -0.3, 0, 1, 0},
      {"fade out at the end", 0, 1, 0, 10 * kSecond, 10 * kSecond, 1, 0.2, 0, 0, 0},
      {"zoom-out exit at the end", 0, 3, 0, 10 * kSecond, 10 * kSecond, 1.8, 0.2, 0, 1, 0},
      {"downward exit past the end", 0, 7, 0, 20 * kSecond, 10 * kSecond, 1, 0.2, 1, 1, 0},
      {"slow turn half way", 0, 0, 5, 5 * kSecond, 10 * kSecond, 1, 0.2, 0, 1, 9},
      {"slow turn at the end", 0, 0, 5, 10 * kSecond, 10 * kSecond, 1, 0.2, 0, 1, 18},
      {"slow zoom at the start", 0, 0, 1, 0, 10 * kSecond, 1, 0.2, 0, 1, 0},
      {"after the entrance", 1, 0, 0, 6'000'000, 10 * kSecond, 1, 0.2, 0, 1, 0},
      {"longer than the clip", 1, 0, 0, 2'000'000, 4'000'000, 1, 0.2, 0, 0.5, 0},  // D = L
  };
  // Every row starts at panX 0.2, which shows that a slide is added to the clip's own pan: half
  // way from the left gives 0.2 - 1 * (1 - 0.5) = -0.3.
  for (const Case& c : cases) {
    Clip clip;
    clip.panX = 0.2;
    clip.animIn = c.animIn;
    clip.animOut = c.animOut;
    clip.animCombo = c.combo;
    // The 5000 ms entrance is cut to the clip's 400 ms, so 200 ms is half way and the opacity 0.5.
    // Uncut, it would be 200 / 5000 = 0.04.
    if (c.L == 4'000'000) clip.animInMs = 5000;
    const Clip out = animationTransformAt(clip, c.t, c.L);
    EXPECT_NEAR(out.scale, c.scale, 1e-12) << c.name;
    EXPECT_NEAR(out.scaleY, c.scale, 1e-12) << c.name;
    EXPECT_NEAR(out.panX, c.panX, 1e-12) << c.name;
    EXPECT_NEAR(out.panY, c.panY, 1e-12) << c.name;
    EXPECT_NEAR(out.opacity, c.opacity, 1e-12) << c.name;
    EXPECT_EQ(out.rotation, c.rotation) << c.name;
  }
}

TEST(ClipAnimation, CombinationsAndLimits) {
  Clip both;
  both.animIn = 1, both.animOut = 1, both.animInMs = 800, both.animOutMs = 800;
  // A 1 s clip: at 0.5 s the entrance gives 5/8 and the exit 5/8; the two ramps multiply.
  EXPECT_NEAR(animationTransformAt(both, 5'000'000, kSecond).opacity, 0.625 * 0.625, 1e-12);

  Clip big;
  big.scale = 7, big.scaleY = 3.5, big.animCombo = 1;  // s = 1.2 at the end, limited so that 7 * s = 8
  const Clip out = animationTransformAt(big, 10 * kSecond, 10 * kSecond);
  // The limit acts on the shared factor, not on each axis: s becomes 8 / 7, giving 7 * 8 / 7 = 8
  // and 3.5 * 8 / 7 = 4, so the 2:1 ratio survives.
  EXPECT_NEAR(out.scale, 8, 1e-12);
  EXPECT_NEAR(out.scaleY, 4, 1e-12);

  Clip turned;
  turned.rotation = 350, turned.animCombo = 5;
  // The turn adds 18 degrees by the end; 350 + 18 = 368 wraps to 8.
  EXPECT_EQ(animationTransformAt(turned, 10 * kSecond, 10 * kSecond).rotation, 8);

  Clip still;
  still.panX = 0.3, still.scale = 2;
  EXPECT_EQ(animationTransformAt(still, 3, 100), still);
  Clip anything;
  anything.animIn = 2;
  EXPECT_EQ(animationTransformAt(anything, 0, 0), anything) << "no length, no animation";
}

TEST(ClipAnimation, TextStepsAndFadeEnvelope) {
  ItemAnimation zoom;
  // The second argument is the progress: 0 is fully animated, 1 is at rest. Style 2 also fades
  // here, whereas the same style on a clip keeps opacity 1.
  applyAnimationToTransform(2, 0.0, zoom);
  EXPECT_NEAR(zoom.scale, 0.4, 1e-12);
  EXPECT_EQ(zoom.opacity, 0.0);
  ItemAnimation left;
  applyAnimationToTransform(4, 0.0, left);
  // Text slides in from 0.6 away, a clip from 1.
  EXPECT_NEAR(left.offsetX, -0.6, 1e-12);
  EXPECT_EQ(left.opacity, 1.0);
  ItemAnimation shrink;
  applyAnimationToTransform(3, 0.5, shrink);
  // 1 + 0.8 * (1 - 0.5) = 1.4.
  EXPECT_NEAR(shrink.scale, 1.4, 1e-12);
  EXPECT_NEAR(shrink.opacity, 0.5, 1e-12);
  ItemAnimation none;
  applyAnimationToTransform(9, 0.0, none);
  EXPECT_EQ(none.scale, 1.0);

  // The arguments are time, fade-in length, fade-out length and total length. A fade length of 0
  // means full gain, with no ramp to divide by.
  EXPECT_EQ(fadeGainAt(123, 0, 0, 1000), 1.0);
  EXPECT_NEAR(fadeGainAt(2'500'000, kSecond, 0, 10 * kSecond), 0.25, 1e-12);
  EXPECT_EQ(fadeGainAt(10 * kSecond, 0, kSecond, 10 * kSecond), 0.0);
  EXPECT_EQ(fadeGainAt(-5, kSecond, 0, 10 * kSecond), 0.0);
}

TEST(MotionQueries, ClipStateEvaluatesKeysThenAnimations) {
  Clip clip;
  EXPECT_FALSE(clipHasMotion(clip));
  clip.keyframes = {Keyframe{0, 1.0, 1.0, 0.0, 0.0, 1.0, 0}, Keyframe{kSecond, 2.0, 2.0, 0.5, 0.0, 1.0, 0}};
  EXPECT_TRUE(clipHasMotion(clip));
  clip.animIn = 1;  // fade in over 500 ms
  const Clip at = clipStateAt(clip, 2'500'000, 4 * kSecond);
  // A quarter of the way between the keys gives 1 + 0.25 * 1 and 0.25 * 0.5. The fade has run 250
  // of its 500 ms, hence 0.5.
  EXPECT_NEAR(at.scale, 1.25, 1e-9);
  EXPECT_NEAR(at.panX, 0.125, 1e-9);
  EXPECT_NEAR(at.opacity, 0.5, 1e-9);
  EXPECT_EQ(clip.scale, 1.0) << "the input is not changed";
  Clip plain;
  plain.animCombo = 2;
  EXPECT_TRUE(clipHasMotion(plain));
}

TEST(MotionQueries, ItemAnimationAppliesEntranceAndExit) {
  TextItem text;
  text.animIn = 2, text.animInMs = 500, text.animOut = 2, text.animOutMs = 500;
  // A 400 ms item: at its start the entrance gives scale 0.4 and the exit (progress 0.8) 0.88.
  const ItemAnimation start = itemAnimationAt(text, 0, 4'000'000);
  // Unlike a clip's entrance, the exit is not shortened to the item: 400 of 500 ms remain, so 0.4
  // + 0.6 * 0.8 = 0.88, and the two scales multiply.
  EXPECT_NEAR(start.scale, 0.4 * 0.88, 1e-12);
  EXPECT_EQ(start.opacity, 0.0);
  text.animIn = 3, text.animOut = 0;
  TextItem tiny = text;
  tiny.animIn = 2;
  EXPECT_NEAR(itemAnimationAt(tiny, -100, 4'000'000).scale, 0.4, 1e-12) << "time clamped to the item";
  TextItem zero;
  zero.animOut = 2, zero.animOutMs = 500;
  ItemAnimation end = itemAnimationAt(zero, 10 * kSecond, 10 * kSecond);
  EXPECT_NEAR(end.scale, 0.4, 1e-12);
  zero.animOut = 3;
  EXPECT_NEAR(itemAnimationAt(zero, 10 * kSecond, 10 * kSecond).scale, 1.8, 1e-12);
  EXPECT_EQ(itemAnimationAt(zero, 5, 0).scale, 1.0);
}

TEST(StickerShapes, OutlinesOfEveryKind) {
  double xs[kMaxStickerShapePoints], ys[kMaxStickerShapePoints];
  const int counts[] = {10, 48, 7, 48, 4, 3, 39, 12};
  for (int kind = 0; kind < 8; ++kind) {
    const int n = stickerShapePoints(kind, xs, ys, kMaxStickerShapePoints);
    EXPECT_EQ(n, counts[kind]) << "kind " << kind;
    for (int i = 0; i < n; ++i) {
      EXPECT_LE(std::abs(xs[i]), 1.0 + 1e-9);
      EXPECT_LE(std::abs(ys[i]), 1.0 + 1e-9);
    }
  }
  // Kind 0 has 10 points; the capacity stops it at 5, and the points already written stay usable.
  EXPECT_EQ(stickerShapePoints(0, xs, ys, 5), 5);
  EXPECT_NEAR(xs[0], 0, 1e-12);
  // y grows downwards, so -1 is the top.
  EXPECT_NEAR(ys[0], -1, 1e-12);
  EXPECT_NEAR(std::hypot(xs[1], ys[1]), 0.42, 1e-12);
  EXPECT_EQ(stickerShapePoints(8, xs, ys, 80), 0);
  EXPECT_EQ(stickerShapePoints(-1, xs, ys, 80), 0);
  stickerShapePoints(6, xs, ys, 80);  // the bubble's tail is its lowest point
  EXPECT_NEAR(xs[28], -0.35, 1e-12);
  EXPECT_NEAR(ys[28], 1, 1e-12);
  stickerShapePoints(1, xs, ys, 80);  // the heart's dip and point lie on the centre line
  EXPECT_NEAR(xs[0], 0, 1e-12);
  EXPECT_NEAR(ys[0], -5.0 / 17.0, 1e-12);
  // Index 24 is half way round the 48 points, opposite the dip at index 0.
  EXPECT_NEAR(ys[24], 1.0, 1e-12);
}

}  // namespace
