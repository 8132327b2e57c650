// The sticker inspector's commands on a selected sticker item: the step table with its limits, the
// width command that keeps the drawn height (refused when it cannot), the height command on a
// picture sticker, palette and tint choices, the item length, locked tracks, and the eyedropper's
// arming; the lookups by uid and of a picture's proportions. Runs beside the sticker pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/sticker_commands.h"
#include "media/picture_files.h"
#include "state/editor_state.h"
#include "state/object_selection.h"

namespace {

// Sends numeric command codes to a state holding one selected sticker and reads back the sticker,
// its item, the undo stack or the eyedropper's fields. Selected builds that state: one track, one
// item, both indices 0, and a uid forced to 7 whatever the spec carried, so lookups have a known
// answer. Its accessors index into the state again at each call, so they show what the last
// command left there. The cases check limits, paired changes of width and height, and the commands
// that must do nothing.
struct Selected {
  EditorState st;
  explicit Selected(const StickerSpec& sticker, int64_t length = 30'000'000) {
    OverlayTrack track;
    OverlayItem item;
    item.kind = kItemSticker;
    item.sticker = sticker;
    item.sticker.uid = 7;
    item.length = length;
    track.items.push_back(item);
    st.tracks.push_back(track);
    st.selectedTrack = st.selectedItem = 0;
  }
  StickerSpec& sticker() { return st.tracks[0].items[0].sticker; }
  OverlayItem& item() { return st.tracks[0].items[0]; }
};

// The drawn height is size x aspect x heightPerMille / 1000, so 1000 keeps the picture's own
// proportions.
StickerSpec shape(int32_t size = 220, int32_t heightPerMille = 1000) {
  StickerSpec s;
  s.size = size;
  s.heightPerMille = heightPerMille;
  return s;
}

TEST(StickerCommands, StepTable) {
  struct Case {
    const char* name;
    StickerSpec before;
    int32_t code;
    // A pointer to member lets a row check another field than the one it set up: the tint row
    // starts with a custom fill and reads the tint.
    int32_t StickerSpec::*field;
    int32_t expected;
  };
  auto with = [](int32_t StickerSpec::*field, int32_t value) {
    StickerSpec s;
    s.*field = value;
    return s;
  };
  // Rows near a limit land on it and do not overshoot: rotation at 180 and -180, size at 16 and
  // 4000, opacity at 1000. The colour wraps instead, from 5 to 0 and from 0 to 5.
  const Case cases[] = {
      {"rotation + from 170", with(&StickerSpec::rotation, 170), 6, &StickerSpec::rotation, 180},
      {"rotation + at 180 stays", with(&StickerSpec::rotation, 180), 6, &StickerSpec::rotation, 180},
      {"rotation - from -170", with(&StickerSpec::rotation, -170), 5, &StickerSpec::rotation, -180},
      {"size - from 30", with(&StickerSpec::size, 30), 3, &StickerSpec::size, 16},
      {"size + from 3990", with(&StickerSpec::size, 3990), 4, &StickerSpec::size, 4000},
      {"opacity + at 950", with(&StickerSpec::opacity, 950), 8, &StickerSpec::opacity, 1000},
      {"stacking - at -1000", with(&StickerSpec::stackOrder, -1000), 9, &StickerSpec::stackOrder, -1000},
      {"next colour after 5", with(&StickerSpec::colour, 5), 2, &StickerSpec::colour, 0},
      {"previous colour before 0", with(&StickerSpec::colour, 0), 1, &StickerSpec::colour, 5},
      {"palette 45 clears a custom fill", with(&StickerSpec::fillColour, 0x123456), 45, &StickerSpec::fillColour, -1},
      {"tint 63", with(&StickerSpec::fillColour, 0x123456), 63, &StickerSpec::tint, 2},
      {"no outline", StickerSpec{}, 84, &StickerSpec::lineColour, -2},
      {"white outline", StickerSpec{}, 86, &StickerSpec::lineColour, 0xFFFFFF},
      {"own proportions", with(&StickerSpec::heightPerMille, 400), 94, &StickerSpec::heightPerMille, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selected s(c.before);
    runStickerCommand(s.st, c.code);
    EXPECT_EQ(s.sticker().*c.field, c.expected);
    EXPECT_EQ(s.st.undoStack.size(), 1u) << "every step takes its snapshot, a limit reached too";
  }
  Selected moved(StickerSpec{});
  // The position is a double, so it cannot be a row of the int32_t table above.
  moved.sticker().x = 1.49;
  runStickerCommand(moved.st, 14);
  EXPECT_DOUBLE_EQ(moved.sticker().x, 1.5);
}

TEST(StickerCommands, WidthKeepsTheDrawnHeightOrIsRefused) {
  Selected wide(shape(1990, 1000));
  runStickerCommand(wide.st, 91);
  EXPECT_EQ(wide.sticker().size, 2010);
  EXPECT_EQ(wide.sticker().heightPerMille, 990);  // 1990 x 1000 / 2010
  // 200 x 100 / 220 is 90.9 per mille, which is refused; the size must not grow alone, so both
  // fields keep their values.
  Selected flat(shape(200, 100));
  runStickerCommand(flat.st, 91);  // would need 91 per mille
  EXPECT_EQ(flat.sticker().size, 200);
  EXPECT_EQ(flat.sticker().heightPerMille, 100);
  // A full step of 20 would leave 10, but the width stops at 16. The height is worked out from the
  // width reached: 30 x 1000 / 16 = 1875.
  Selected narrow(shape(30, 1000));
  runStickerCommand(narrow.st, 90);
  EXPECT_EQ(narrow.sticker().size, 16);
  EXPECT_EQ(narrow.sticker().heightPerMille, 1875);
}

TEST(StickerCommands, HeightStepsTheDrawnHeightOfAPicture) {
  StickerSpec s = shape(200, 1000);
  s.elementId = u"banner-wave-sky";
  s.elementIndex = stickerPictureIndexOf(s.elementId);
  ASSERT_NE(loadStickerImage(s.elementIndex), nullptr) << "the sticker pictures lie beside the test";
  const double aspect = stickerPictureAspect(s);
  // With an aspect of 1.0 a command that ignored the picture's proportions would pass the check
  // below as well.
  EXPECT_NE(aspect, 1.0);
  Selected sel(s);
  runStickerCommand(sel.st, 93);
  const double drawn = sel.sticker().size * aspect * sel.sticker().heightPerMille / 1000.0;
  // The height is stored in whole per mille, and one per mille of a 200 wide sticker is 0.2 x
  // aspect pixels, so the 20 pixel step can only be met to within that.
  EXPECT_NEAR(drawn, 200 * aspect + 20, 0.2 * aspect + 0.1);
  EXPECT_EQ(stickerPictureAspect(shape()), 1.0);
  StickerSpec unknown = s;
  // The element id still names a picture here; the index alone decides, and -1 gives square
  // proportions.
  unknown.elementIndex = -1;
  EXPECT_EQ(stickerPictureAspect(unknown), 1.0);
}

TEST(StickerCommands, LengthLockedTracksAndLookups) {
  Selected sel(shape(), 7'000'000);
  runStickerCommand(sel.st, 70);
  EXPECT_EQ(sel.item().length, 5'000'000);
  runStickerCommand(sel.st, 70);
  EXPECT_EQ(sel.item().length, 5'000'000);
  // The longest length allowed is beyond 32 bits, so the step and its limit must be reckoned in
  // int64_t.
  sel.item().length = 36'000'000'000;
  runStickerCommand(sel.st, 71);
  EXPECT_EQ(sel.item().length, 36'000'000'000);

  const size_t steps = sel.st.undoStack.size();
  sel.st.tracks[0].locked = true;
  runStickerCommand(sel.st, 4);
  EXPECT_EQ(sel.st.undoStack.size(), steps) << "a locked track's sticker takes no command and no snapshot";
  // The lookup returns the sticker inside the state, not a copy, and finds it on a locked track
  // too. Uid 0 matches nothing.
  EXPECT_EQ(findStickerByUid(sel.st, 7), &sel.sticker());
  EXPECT_EQ(findStickerByUid(sel.st, 0), nullptr);
  EXPECT_EQ(findStickerByUid(sel.st, 8), nullptr);
}

TEST(StickerCommands, EyedropperArmedTwiceIsDisarmedWithoutColouring) {
  Selected sel(shape());
  runStickerCommand(sel.st, 80);
  EXPECT_TRUE(sel.st.eyedropperActive);
  EXPECT_EQ(sel.st.pickTarget, 0);
  EXPECT_EQ(sel.st.eyedropperUid, 7);
  EXPECT_EQ(sel.st.pickColor, -1);
  // Code 81 while code 80 has the eyedropper armed switches it off and does not change the target;
  // arming and disarming take no snapshot.
  runStickerCommand(sel.st, 81);
  EXPECT_FALSE(sel.st.eyedropperActive);
  EXPECT_TRUE(sel.st.undoStack.empty());
  EXPECT_EQ(sel.sticker().lineColour, -1);
  // A release without a press while armed changes nothing.
  runStickerCommand(sel.st, 81);
  // The release counts as handled, yet the eyedropper stays armed for the press that is still to
  // come.
  EXPECT_TRUE(eyedropperRelease(sel.st, Point{1, 1}));
  EXPECT_TRUE(sel.st.eyedropperActive);
}

}  // namespace
