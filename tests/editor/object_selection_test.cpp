// The clip whose mask the preview edits: only on the editor page's mask inspector with no library
// item previewed, the selected overlay item's clip before the selected main clip, and only when
// that clip has a mask.
#include <gtest/gtest.h>

#include "state/editor_state.h"
#include "state/object_selection.h"

namespace {

TEST(MaskEditClip, FollowsThePageTheSelectionAndTheMask) {
  EditorState st;
  st.clips.resize(2);
  st.clips[1].maskShape = 3;
  OverlayTrack track;
  OverlayItem video, text;
  video.clip.maskShape = 1;
  text.kind = kItemText;
  text.clip.maskShape = 1;
  track.items = {video, text};
  st.tracks.push_back(track);
  const Clip* mainClip = &st.clips[1];
  const Clip* itemClip = &st.tracks[0].items[0].clip;

  struct Case {
    const char* what;
    int32_t page, preview, inspector, selectedClip, item;
    bool locked;
    int32_t itemMask;
    const Clip* expected;
  } cases[] = {
      {"main clip with a mask", 2, -1, 2, 1, -1, false, 1, mainClip},
      {"main clip without a mask", 2, -1, 2, 0, -1, false, 1, nullptr},
      {"overlay item first", 2, -1, 2, 1, 0, false, 1, itemClip},
      {"overlay item without a mask", 2, -1, 2, 1, 0, false, 0, nullptr},
      {"locked overlay track: the main clip", 2, -1, 2, 1, 0, true, 1, mainClip},
      {"a text item has no clip: the main clip", 2, -1, 2, 1, 1, false, 1, mainClip},
      {"home page", 1, -1, 2, 1, -1, false, 1, nullptr},
      {"library item previewed", 2, 0, 2, 1, -1, false, 1, nullptr},
      {"another inspector page", 2, -1, 0, 1, -1, false, 1, nullptr},
      {"nothing selected", 2, -1, 2, -1, -1, false, 1, nullptr},
  };
  for (const Case& c : cases) {
    st.page = c.page;
    st.assetPreview = c.preview;
    st.inspectorTab = c.inspector;
    st.selectedClip = c.selectedClip;
    st.selectedTrack = c.item >= 0 ? 0 : -1;
    st.selectedItem = c.item;
    st.tracks[0].locked = c.locked;
    st.tracks[0].items[0].clip.maskShape = c.itemMask;
    EXPECT_EQ(maskEditClip(st), c.expected) << c.what;
  }
}

}  // namespace
