// Media import with files made by ffmpeg: the library records against ffprobe's values, the still
// picture's probe and 5 s on the main track, reuse of a record, placing video and sound, the first
// import into a project that already holds stickers, the dialogs, and refused names.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>

#include "editor/media_import.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/switches.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/media_assets.h"
#include "state/project_load.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/qt_test_app.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kS = kTicksPerSecond;

class MediaImport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testApplication();
    installSubsystemWiring();
  }
};

int64_t ffprobeTicks(const fs::path& file) {
  return std::llround(std::stod(fixtures::probeValue(file, "", "duration")) * 1e7);
}

double ffprobeRate(const fs::path& file) {
  const std::string rate = fixtures::probeValue(file, "v", "avg_frame_rate");
  const size_t slash = rate.find('/');
  return std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
}

TEST(MediaKinds, ByTheExtensionOfTheWholePath) {
  const struct {
    const char* path;
    bool image, audio;
  } cases[] = {{"/a/b.JPG", true, false},        {"/a/b.webp", true, false}, {"/x/song.Mp3", false, true},
               {"/x/voice.opus", false, true},   {"/x/clip.mp4", false, false},
               {"/photos.png/file", false, false},  // the only dot lies in a folder name
               {"/noext", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isImageFile(c.path), c.image) << c.path;
    EXPECT_EQ(isAudioFile(c.path), c.audio) << c.path;
  }
}

// The user's locale decides nothing about extensions: in Turkish the C library lowers 'I' to a
// dotless i, which once made GIF, TIF(F) and AIF(F) files unknown there.
TEST_F(MediaImport, ExtensionsAreKnownInATurkishLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  // scripts/install-deps.sh generates the locale; without it this test proves nothing.
  ASSERT_NE(std::setlocale(LC_ALL, "tr_TR.UTF-8"), nullptr) << "the tr_TR.UTF-8 locale is missing";
  const struct {
    const char* path;
    bool image, audio;
  } cases[] = {{"/a/LOGO.GIF", true, false}, {"/a/SCAN.TIF", true, false},  {"/a/SCAN.TIFF", true, false},
               {"/x/TAKE.AIF", false, true}, {"/x/TAKE.AIFF", false, true}, {"/x/CLIP.MP4", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(isImageFile(c.path), c.image) << c.path;
    EXPECT_EQ(isAudioFile(c.path), c.audio) << c.path;
  }
  const fs::path logo = fixtures::make("LOGO.GIF", {"-f", "lavfi", "-i", "testsrc2=size=64x48", "-frames:v", "1"});
  ASSERT_FALSE(logo.empty());
  EditorState st;
  addMediaFile(st, logo, true);
  std::setlocale(LC_ALL, before.c_str());
  ASSERT_EQ(st.media.size(), 1u);
  EXPECT_TRUE(st.media[0].isImage);
  EXPECT_EQ(st.media[0].probe.width, 64);
  EXPECT_EQ(st.clips.size(), 1u);
}

TEST_F(MediaImport, RecordsHoldWhatFfprobeReads) {
  EditorState st;
  const fs::path video = editorfx::videoWithSound();
  const fs::path sound = editorfx::soundFile();
  ASSERT_EQ(addMediaAsset(st, video), 0);
  ASSERT_EQ(addMediaAsset(st, sound), 1);
  const MediaRecord& v = st.media[0];
  EXPECT_TRUE(v.probe.ok);
  EXPECT_EQ(v.probe.width, std::stoi(fixtures::probeValue(video, "v", "width")));
  EXPECT_EQ(v.probe.height, std::stoi(fixtures::probeValue(video, "v", "height")));
  EXPECT_NEAR(static_cast<double>(v.probe.duration), static_cast<double>(ffprobeTicks(video)), 10.0);
  EXPECT_DOUBLE_EQ(v.probe.fps, ffprobeRate(video));
  EXPECT_TRUE(v.probe.hasAudio);
  EXPECT_EQ(v.displayName, u"swell.mp4");
  EXPECT_TRUE(v.poster.ok);
  EXPECT_EQ(v.poster.width, v.probe.width);
  EXPECT_FALSE(v.isImage || v.audioOnly);

  const MediaRecord& a = st.media[1];
  EXPECT_TRUE(a.audioOnly);
  EXPECT_FALSE(a.probe.ok);  // no picture to be had
  EXPECT_TRUE(a.probe.hasAudio);
  EXPECT_TRUE(a.probe.error.empty());
  EXPECT_NEAR(static_cast<double>(a.probe.duration), static_cast<double>(ffprobeTicks(sound)), 10.0);
  EXPECT_FALSE(a.poster.ok);

  // The same path again finds its record; the library does not grow and is not marked dirty.
  EXPECT_EQ(addMediaAsset(st, video), 0);
  EXPECT_EQ(st.media.size(), 2u);
  EXPECT_FALSE(st.dirty);
}

TEST_F(MediaImport, StillPicturesLastFiveSecondsOnTheMainTrack) {
  EditorState st;
  const fs::path upper = fixtures::folder() / "PHOTO.JPG";
  fs::copy_file(editorfx::stillPicture(), upper, fs::copy_options::overwrite_existing);
  addMediaFile(st, upper, true);
  ASSERT_EQ(st.media.size(), 1u);
  const MediaRecord& m = st.media[0];
  EXPECT_TRUE(m.isImage);
  EXPECT_TRUE(m.probe.ok);
  EXPECT_EQ(m.probe.width, 640);
  EXPECT_EQ(m.probe.height, 360);
  EXPECT_EQ(m.probe.duration, 6000 * kS);
  EXPECT_EQ(m.probe.fps, 30.0);
  EXPECT_FALSE(m.probe.hasAudio);
  ASSERT_EQ(st.clips.size(), 1u);
  EXPECT_EQ(st.clips[0].srcOut, 5 * kS);
  EXPECT_EQ(st.clips[0].fixedDuration, 5 * kS);
  EXPECT_EQ(clipDuration(st.clips[0]), 5 * kS);
}

TEST_F(MediaImport, PlacingVideosOnTheMainTrack) {
  EditorState st;
  st.timelineZoom = 33;
  addMediaFile(st, editorfx::videoWithSound(), true);
  ASSERT_EQ(st.clips.size(), 1u);
  EXPECT_EQ(st.selectedClip, 0);
  EXPECT_EQ(st.playhead, 0);
  EXPECT_NE(st.timelineZoom, 33);  // fitted to the first clip
  EXPECT_EQ(st.timelineScroll, 0);
  EXPECT_TRUE(st.undoStack.empty());
  EXPECT_TRUE(st.dirty);
  EXPECT_EQ(st.lastImportPath, editorfx::videoWithSound());
  const double fitted = st.timelineZoom;

  addMediaFile(st, editorfx::secondVideo(), true);
  ASSERT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(st.selectedClip, 1);
  EXPECT_EQ(st.playhead, clipDuration(st.clips[0]));  // the playhead jumps to the new clip
  EXPECT_EQ(st.timelineZoom, fitted);
  EXPECT_EQ(st.undoStack.size(), 1u);

  // A sound file with placing asked for only goes into the library.
  addMediaFile(st, editorfx::soundFile(), true);
  EXPECT_EQ(st.clips.size(), 2u);
  EXPECT_TRUE(st.tracks.empty());
  EXPECT_EQ(st.currentMedia, 2);

  // Undo takes the clips back but leaves the library as it is.
  undo(st);
  EXPECT_EQ(st.clips.size(), 2u);  // the sound import's own snapshot
  undo(st);
  EXPECT_EQ(st.clips.size(), 1u);
  EXPECT_EQ(st.media.size(), 3u);
}

TEST_F(MediaImport, AFileThatCannotBeReadIsKeptButNeverPlaced) {
  EditorState st;
  const fs::path fake = fixtures::folder() / "not-a-video.mp4";
  fixtures::writeFile(fake, {'h', 'e', 'l', 'l', 'o'});
  addMediaFile(st, fake, true);
  ASSERT_EQ(st.media.size(), 1u);
  EXPECT_FALSE(st.media[0].probe.ok);
  EXPECT_FALSE(st.media[0].probe.error.empty());
  EXPECT_TRUE(st.clips.empty());
  EXPECT_EQ(st.selectedClip, -1);
  addMediaToTimeline(st, 0);
  EXPECT_TRUE(st.clips.empty());
  EXPECT_EQ(st.currentMedia, 0);
}

// An undo back to an empty timeline leaves no picture of the clip it took away (as deleting the
// last clip leaves none); a redo shows the clip again.
TEST_F(MediaImport, AnUndoBackToAnEmptyTimelineLeavesNoPictureOfTheClip) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  addMediaFile(st, editorfx::videoWithSound(), false);
  ASSERT_TRUE(st.clips.empty());
  addMediaToTimeline(st, 0);
  ASSERT_EQ(st.clips.size(), 1u);
  refreshPreview(st, 2 * kS);
  ASSERT_TRUE(st.previewFrame.ok);
  undo(st);
  ASSERT_TRUE(st.clips.empty());
  EXPECT_FALSE(st.previewFrame.ok);
  redo(st);
  ASSERT_EQ(st.clips.size(), 1u);
  EXPECT_TRUE(st.previewFrame.ok);
}

// Home -> New project -> import by the menu: the preview shows the medium imported into the new
// project, not the last frame (with its title) of the project left.
TEST_F(MediaImport, ANewProjectShowsItsOwnMediumNotTheProjectLeft) {
  EditorState st;
  editorfx::UiScale scale(st, 96);
  addMediaFile(st, editorfx::videoWithSound(), true);
  TextItem title;
  title.text = u"지난 프로젝트";
  title.size = 60;
  st.texts = {title};
  refreshPreview(st, 2 * kS);
  ASSERT_TRUE(st.previewFrame.ok);

  clearProject(&st);
  EXPECT_FALSE(st.previewFrame.ok) << "the frame of the project left";
  addMediaFile(st, editorfx::secondVideo(), false);
  ASSERT_EQ(st.media.size(), 1u);
  const FrameBuffer& poster = st.media[0].poster;
  ASSERT_TRUE(poster.ok);
  const QImage page = editorfx::paintPage(st, 1360, 820);
  // Inside the third colour bar, well away from its edges, and across the old title's line.
  for (const auto& [fx, fy] : {std::pair{0.35, 0.3}, std::pair{0.35, 0.82}}) {
    const uint8_t* want = poster.pixels.data() +
                          (static_cast<size_t>(fy * poster.height) * poster.width + static_cast<size_t>(fx * poster.width)) * 4;
    const QRgb got = page.pixel(st.rcVideo.left + static_cast<int>(fx * (st.rcVideo.right - st.rcVideo.left)),
                                st.rcVideo.top + static_cast<int>(fy * (st.rcVideo.bottom - st.rcVideo.top)));
    EXPECT_NEAR(qBlue(got), want[0], 12) << fx << ", " << fy;
    EXPECT_NEAR(qGreen(got), want[1], 12) << fx << ", " << fy;
    EXPECT_NEAR(qRed(got), want[2], 12) << fx << ", " << fy;
  }
}

// Sound goes to the first overlay track that is neither locked nor muted and holds nothing
// overlapping it, else to a new track "소리", never past 17 tracks.
TEST_F(MediaImport, SoundFindsTheFirstFreeTrack) {
  EditorState st;
  addMediaFile(st, editorfx::soundFile(), false);
  ASSERT_EQ(st.media.size(), 1u);
  const int64_t L = st.media[0].probe.duration;
  auto trackWith = [](int64_t start, int64_t length, bool locked, bool muted) {
    OverlayTrack t;
    OverlayItem item;
    item.kind = kItemSticker;
    item.start = start;
    item.length = length;
    t.items = {item};
    t.locked = locked;
    t.muted = muted;
    return t;
  };
  st.playhead = 10 * kS;
  st.tracks = {trackWith(10 * kS + L - 1, kS, false, false),  // overlaps the sound's last tick
               trackWith(0, kS, true, false), trackWith(0, kS, false, true),
               trackWith(10 * kS + L, kS, false, false)};  // starts exactly where the sound ends
  addMediaToTimeline(st, 0);
  ASSERT_EQ(st.tracks.size(), 4u);
  EXPECT_EQ(st.tracks[3].items.size(), 2u);
  EXPECT_EQ(st.selectedTrack, 3);
  EXPECT_EQ(st.tracks[3].items[static_cast<size_t>(st.selectedItem)].kind, kItemSound);
  EXPECT_EQ(st.tracks[3].items[0].start, 10 * kS);  // kept in start order
  EXPECT_EQ(st.selectedClip, -1);
  EXPECT_EQ(st.undoStack.size(), 1u);

  addMediaToTimeline(st, 0);  // every track is taken now: a new one
  ASSERT_EQ(st.tracks.size(), 5u);
  EXPECT_EQ(st.tracks[4].name, tr(u"소리"));
  EXPECT_EQ(st.tracks[4].items[0].clip.srcOut, L);

  st.tracks.resize(17, st.tracks[4]);
  const size_t undoBefore = st.undoStack.size();
  addMediaToTimeline(st, 0);
  EXPECT_EQ(st.tracks.size(), 17u);
  EXPECT_EQ(st.undoStack.size(), undoBefore);
  EXPECT_FALSE(st.toastText.empty());
}

// Stickers and texts can come before any media: the first import keeps them and their history, and
// one undo then removes just the import.
TEST_F(MediaImport, FirstImportKeepsEarlierStickersAndTheirHistory) {
  EditorState st;
  OverlayTrack track;
  track.name = u"오버레이 1";
  OverlayItem sticker;
  sticker.kind = kItemSticker;
  track.items = {sticker};
  pushUndoSnapshot(st);
  st.tracks = {track};
  addMediaFile(st, editorfx::videoWithSound(), true);
  ASSERT_EQ(st.tracks.size(), 1u);
  EXPECT_EQ(st.tracks[0].items.size(), 1u);
  ASSERT_EQ(st.undoStack.size(), 2u);
  undo(st);
  EXPECT_TRUE(st.clips.empty());
  EXPECT_EQ(st.tracks.size(), 1u);
  EXPECT_EQ(st.media.size(), 1u);

  // Without anything on the timeline the first import starts a fresh history and track list.
  EditorState fresh;
  fresh.tracks.resize(2);
  pushUndoSnapshot(fresh);
  addMediaFile(fresh, editorfx::videoWithSound(), false);
  EXPECT_TRUE(fresh.tracks.empty());
  EXPECT_TRUE(fresh.undoStack.empty());
  EXPECT_EQ(fresh.selectedClip, -1);
  EXPECT_EQ(fresh.currentMedia, 0);
}

TEST_F(MediaImport, DialogFilesAreAddedInOrderEachWithItsSnapshot) {
  EditorState st;
  const std::vector<fs::path> chosen = {editorfx::videoWithSound(), editorfx::secondVideo(), editorfx::stillPicture()};
  platform::FileDialogRequest seen;
  auto& services = platform::dialogServices();
  const auto saved = services.openFiles;
  services.openFiles = [&](const platform::FileDialogRequest& request) {
    seen = request;
    return chosen;
  };
  addMediaFile(st, editorfx::tenSecondVideo(), true);
  importMediaDialog(st);
  services.openFiles = saved;
  EXPECT_TRUE(seen.multiple);
  EXPECT_TRUE(seen.mustExist);
  ASSERT_EQ(seen.filters.size(), 3u);
  EXPECT_EQ(seen.filters[1].pattern, u"*.png;*.jpg;*.jpeg;*.bmp;*.gif;*.webp");
  ASSERT_EQ(st.media.size(), 4u);
  for (size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ(st.media[i + 1].path, chosen[i]);
  EXPECT_EQ(st.undoStack.size(), 3u);
  EXPECT_EQ(st.clips.size(), 1u);  // the dialog adds to the library only
  EXPECT_EQ(st.currentMedia, 3);
}

TEST_F(MediaImport, NamesThatWouldBreakTheProjectFileAreRefused) {
  EditorState st;
  for (const std::string& name : {std::string("line\nbreak.mp4"), std::string("tab\tname.wav"),
                                  std::string("bad\xff\xfe.mp4")}) {
    const int32_t boxes = suppressedBoxCount.load();
    addMediaFile(st, fixtures::folder() / name, true);
    EXPECT_TRUE(st.media.empty()) << name;
    EXPECT_EQ(suppressedBoxCount.load(), boxes + 1) << name;  // the warning (not shown in automation mode)
    EXPECT_FALSE(st.dirty);
  }
}

}  // namespace
