// The mask commands of the inspector's mask page: the size steps of each shape and their limits,
// the rotation and centre wraps and bounds, the shape cells and the two sliders, each committed as
// one undo step only when a mask value changed.
#include <gtest/gtest.h>

#include <tuple>

#include "editor/mask_commands.h"
#include "state/editor_state.h"

namespace {

// One row of the size table: the mask before the command, the command code, and the mask and undo
// step expected after it.
struct MaskCase {
  const char* name;
  // uniform 1 locks width and height together. In the rows, codes 1 and 2 narrow and widen, 11 and
  // 12 lower and raise the height.
  int32_t shape, uniform, width, height, code;
  // expectSize is the smaller of the expected width and height in every row.
  int32_t expectWidth, expectHeight, expectSize;
  bool committed;
};

// Appends a one-second clip with no media behind it (asset -1) and selects it; on a fresh state it
// is clip 0, the index the tests pass.
void withClip(EditorState& st, int32_t shape) {
  Clip c;
  c.asset = -1;
  c.srcOut = 10'000'000;
  c.maskShape = shape;
  st.clips.push_back(c);
  st.selectedClip = 0;
  }

TEST(MaskCommands, SizeStepsByShape) {
  // A step is 50, within 10 to 2000. A locked shape scales the other side by the same factor: the
  // heart goes from 600 to 550, so 300 becomes 275, even with uniform 0. From 1990 only 10 is left
  // to the limit, so the factor is 2000/1990 and 1000 becomes 1005. Shrinking 30 by 50 would go
  // below zero; it stops at 10, a third, and 600 becomes 200.
  const MaskCase cases[] = {
      {"straight edge has no size", 1, 0, 600, 600, 2, 600, 600, 600, false},
      {"mirrored band: width steps do nothing", 2, 0, 600, 600, 2, 600, 600, 600, false},
      {"mirrored band: height", 2, 0, 600, 600, 12, 600, 650, 600, true},
      {"unlocked ellipse widens alone", 3, 0, 600, 600, 2, 650, 600, 600, true},
      {"locked ellipse grows both", 3, 1, 600, 600, 2, 650, 650, 650, true},
      {"heart always both", 5, 0, 600, 300, 1, 550, 275, 275, true},
      {"locked: width limit cuts the factor", 4, 1, 1990, 1000, 2, 2000, 1005, 1005, true},
      {"locked: factor raised, then the width floor", 4, 1, 30, 600, 1, 10, 200, 10, true},
      {"unlocked height at its floor", 4, 0, 600, 10, 11, 600, 10, 10, false},
  };
  for (const MaskCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState st;
    withClip(st, c.shape);
    Clip& clip = st.clips[0];
    clip.maskUniform = c.uniform;
    clip.maskWidth = c.width;
    clip.maskHeight = c.height;
    // The size starts as the smaller side, so rows where nothing changes can expect it unchanged.
    clip.maskSize = std::min(c.width, c.height);
    nudgeMaskCommand(st, 0, c.code);
    EXPECT_EQ(std::tie(clip.maskWidth, clip.maskHeight, clip.maskSize),
              std::make_tuple(c.expectWidth, c.expectHeight, c.expectSize));
    // Each row has a fresh state, so the stack holds only what this command pushed.
    EXPECT_EQ(st.undoStack.size(), c.committed ? 1u : 0u);
  }
}

TEST(MaskCommands, RotationAndCentreWrapAndStop) {
  // Codes 4 and 3 turn by 15 degrees and wrap by 360: 170 + 15 = 185 becomes -175, and -170 - 15 =
  // -185 becomes 175. Code 17 takes 180 to -180, the same angle with the other sign.
  const std::tuple<int32_t, int32_t, int32_t> rotations[] = {{170, 4, -175}, {-170, 3, 175}, {180, 17, -180}, {0, 3, -15}};
  for (const auto& [from, code, to] : rotations) {
    EditorState st;
    withClip(st, 3);
    st.clips[0].maskRotation = from;
    nudgeMaskCommand(st, 0, code);
    EXPECT_EQ(st.clips[0].maskRotation, to) << from << " code " << code;
  }
  EditorState st;
    withClip(st, 3);
  // Starting just short of the bound, the first step is cut to end exactly at -1. It still changes
  // the value, so it takes the one undo step counted below.
  st.clips[0].maskCenterX = -0.999;
  nudgeMaskCommand(st, 0, 7);
  EXPECT_DOUBLE_EQ(st.clips[0].maskCenterX, -1.0);
  nudgeMaskCommand(st, 0, 7);
  EXPECT_EQ(st.undoStack.size(), 1u) << "the centre at -1 moves no further and takes no step";
  // Code 15 toggles the inversion. Two presses restore the value, yet each is a change with its
  // own step, giving 1 + 2 = 3.
  nudgeMaskCommand(st, 0, 15);
  nudgeMaskCommand(st, 0, 15);
  EXPECT_EQ(st.clips[0].maskInvert, 0);
  EXPECT_EQ(st.undoStack.size(), 3u);
}

TEST(MaskCommands, ResetAndShapeChoice) {
  EditorState st;
    withClip(st, 0);
  nudgeMaskCommand(st, 0, 16);
  EXPECT_TRUE(st.undoStack.empty()) << "reset of a mask already reset";
  setClipMaskShape(st, 0, 4);
  EXPECT_EQ(std::tie(st.clips[0].maskShape, st.clips[0].maskWidth, st.clips[0].maskHeight, st.clips[0].maskSize),
            std::make_tuple(4, 960, 600, 600));
  setClipMaskShape(st, 0, 4);  // the active shape again removes the mask, geometry kept
  EXPECT_EQ(st.clips[0].maskShape, 0);
  EXPECT_EQ(st.clips[0].maskWidth, 960);
  // Choosing no shape when there is none, or the number 7, takes no step, so the two counted are
  // the choice of shape 4 and its removal.
  setClipMaskShape(st, 0, 0);
  setClipMaskShape(st, 0, 7);
  EXPECT_EQ(st.undoStack.size(), 2u);
  // These fields are written directly, past the commands and the undo stack, to give the reset
  // something to clear; the width is still 960 from shape 4.
  st.clips[0].maskShape = 6;
  st.clips[0].maskFeather = 30;
  st.clips[0].maskUniform = 0;
  nudgeMaskCommand(st, 0, 16);
  EXPECT_EQ(std::tie(st.clips[0].maskShape, st.clips[0].maskWidth, st.clips[0].maskFeather, st.clips[0].maskUniform),
            std::make_tuple(0, 600, 0, 0));
  // Shape 4 got 960 for a size of 600, a ratio of 1.6; 1500 at that ratio would be 2400, so the
  // width limit of 2000 applies.
  EXPECT_EQ(maskWidthFromSize(1500), 2000);
}

TEST(MaskCommands, SlidersMapThePointerForMainClipsAndOverlayItems) {
  EditorState st;
    withClip(st, 4);
  // Both sliders are 100 px wide from x = 100, so the percentage is x - 100. Pointers at 40 and
  // 260 lie outside and are held at 0 and 100.
  st.maskSliderRects = {Rect{100, 0, 200, 24}, Rect{100, 30, 200, 54}};
  const std::pair<int, int32_t> points[] = {{100, 0}, {200, 100}, {150, 50}, {40, 0}, {260, 100}};
  for (const auto& [x, value] : points) {
    setMaskSliderPercent(st, 0, 0, x, false);
    EXPECT_EQ(st.clips[0].maskFeather, value) << x;
  }
  EXPECT_TRUE(st.undoStack.empty()) << "the slider drag takes the snapshot, not the slider";

  OverlayTrack track;
  OverlayItem item;
  item.clip.srcOut = 10'000'000;
  track.items.push_back(item);
  st.tracks.push_back(track);
  // Index -2 below stands for the selected overlay item, so the track and item selection must be
  // set first.
  st.selectedTrack = st.selectedItem = 0;
  setMaskSliderPercent(st, -2, 1, 175, false);
  EXPECT_EQ(st.tracks[0].items[0].clip.maskRound, 75);
  // With left equal to right there is no width to divide by. The value has to stay 75, where the
  // full-width slider would have given 90.
  st.maskSliderRects[1] = Rect{100, 30, 100, 54};  // no width: nothing
  setMaskSliderPercent(st, -2, 1, 190, true);
  EXPECT_EQ(st.tracks[0].items[0].clip.maskRound, 75);
}

}  // namespace
