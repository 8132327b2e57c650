/*
 * Checks the values a new editor state and its records start with, the order in which the state's
 * destructor stops its workers, and the preset tables that labels and sliders are read from. The
 * teardown case replaces the shared stop hooks with lambdas that log their calls, lets a state go
 * out of scope, then compares the log. The other cases build plain values and compare them
 * directly, so they depend on no order between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "project/presets.h"
#include "state/editor_state.h"

namespace {

TEST(EditorState, StartsOnTheHomePageWithAnEmptyCleanProject) {
  EditorState st;
  EXPECT_EQ(st.page, 1);
  EXPECT_EQ(st.dpi, 96);
  EXPECT_EQ(st.timelineZoom, 90);
  for (int32_t sel : {st.selectedClip, st.selectedText, st.selectedTrack, st.selectedItem, st.currentMedia,
                      st.objectKind, st.assetPreview})
    EXPECT_EQ(sel, -1);
  EXPECT_TRUE(st.media.empty() && st.clips.empty() && st.texts.empty() && st.tracks.empty());
  EXPECT_EQ(st.dirty, 0);
  EXPECT_EQ(st.exportQuality, 1);
  EXPECT_EQ(st.exportAudio, 1);
  EXPECT_EQ(st.busyPercent, -1);
  EXPECT_EQ(st.adjustDragClip, INT32_MIN);
  ASSERT_EQ(st.libraryTabLabels.size(), 7u);
  EXPECT_EQ(st.libraryTabLabels[0], tr(u"가져오기"));
  EXPECT_TRUE(st.scrubReader && st.previewReader);
  EXPECT_EQ(st.lastCycleClickPoint.x, -9999);
}

// The workers must be stopped while the state they were given still exists: waveform worker,
// then filmstrip worker, then the audio output, before any member is destroyed.
TEST(EditorState, DestructionStopsWorkersFirstInOrder) {
  std::vector<std::string> order;
  EditorStateSeams& seams = editorStateSeams();
  seams.stopWaveWorker = [&](EditorState& st) {
    order.push_back("wave");
    EXPECT_EQ(st.clips.size(), 1u);  // members still alive
    // A std::thread destroyed while still joinable calls std::terminate, so the hook has to join
    // it before the members go.
    if (st.waveThread.joinable()) st.waveThread.join();
  };
  seams.stopFilmstripWorker = [&](EditorState& st) {
    order.push_back("filmstrip");
    if (st.filmstripThread.joinable()) st.filmstripThread.join();
  };
  seams.stopAudioOutput = [&](EditorState& st) {
    order.push_back("audio");
    // Holds only because the wave hook ran earlier and joined the thread.
    EXPECT_FALSE(st.waveThread.joinable());
  };
  {
    EditorState st;
    st.clips.resize(1);
    // An empty body ends at once, yet the thread stays joinable until a hook joins it.
    st.waveThread = std::thread([] {});
    st.filmstripThread = std::thread([] {});
  }
  // The hooks outlive this test and capture the local log by reference; left in place, a later
  // state's destructor would write to a dead vector.
  seams = {};
  EXPECT_EQ(order, (std::vector<std::string>{"wave", "filmstrip", "audio"}));
}

TEST(Presets, TablesFollowTheirRowsAndDefaults) {
  const PresetTables& t = presetTables();
  EXPECT_EQ(std::u16string(t.filterLabels[0]), tr(u"원본"));
  EXPECT_EQ(std::u16string(t.exportFpsLabels[0]), tr(u"원본"));
  EXPECT_EQ(std::u16string(t.exportFpsLabels[2]), u"30fps");
  EXPECT_EQ(std::u16string(t.exportResolutionLabels[5]), u"4K");
  for (size_t i = 0; i < t.adjustmentSliders.size(); ++i) {
    // Rows 0 to 6 run both ways from zero, -100 to 100; from row 7 on they run 0 to 100.
    EXPECT_EQ(t.adjustmentSliders[i].minimum, i < 7 ? -100 : 0) << i;
    EXPECT_EQ(t.adjustmentSliders[i].maximum, 100);
  }
  Clip c;
  c.grain = 7;
  // Each row reaches its clip value through a member pointer, so this pins row 9 to grain: moving
  // a row would make the slider edit another field.
  EXPECT_EQ(c.*(t.adjustmentSliders[9].field), 7);
  EXPECT_EQ(t.chromaPresets[0].red, c.keyRed);
  EXPECT_EQ(t.chromaPresets[0].green, c.keyGreen);
  EXPECT_EQ(t.chromaPresets[0].blue, c.keyBlue);
  for (size_t i = 0; i < t.chromaPresets.size(); ++i) EXPECT_EQ(t.chromaPresetLabels[i], t.chromaPresets[i].label);
  for (size_t i = 0; i < t.stickerShapes.size(); ++i) EXPECT_EQ(t.stickerShapes[i].kind, static_cast<int32_t>(i));
  // A row past the end or below zero falls back to row 0.
  EXPECT_EQ(presetRow(t.blendModeLabels, 99), t.blendModeLabels[0]);
  EXPECT_EQ(presetRow(t.blendModeLabels, -1), t.blendModeLabels[0]);
}

TEST(Records, DefaultsAndDeepCopies) {
  Clip c;
  EXPECT_EQ(c.cropRight, 1000);
  EXPECT_EQ(c.maskSize, 600);
  EXPECT_EQ(c.keyGreen, 255);
  EXPECT_EQ(c.animInMs, 500);
  Clip copy = c;
  copy.keyframes.push_back(Keyframe{});
  EXPECT_TRUE(c.keyframes.empty());
  TextItem t;
  EXPECT_EQ(t.text, tr(u"텍스트"));
  EXPECT_EQ(t.end, kOpenEnd);
  EXPECT_EQ(t.outlineWidth, -1);
  EXPECT_EQ(t.bubbleTail, 1);
  OverlayItem item;
  EXPECT_EQ(item.length, 3 * kTicksPerSecond);
  EXPECT_EQ(item.sticker.size, 220);
  EXPECT_EQ(item.sticker.elementIndex, -1);

  std::vector<MediaRecord> media(1);
  media[0].path = "/a.mp4";
  const std::vector<MediaSourceRef> snap = snapshotMedia(media);
  // Growing from 1 to 50 records may move the storage, so the snapshot must own its path and keep
  // its single entry.
  media.resize(50);
  media[0].path = "/changed.mp4";
  ASSERT_EQ(snap.size(), 1u);
  EXPECT_EQ(snap[0].path, "/a.mp4");
}

}  // namespace
