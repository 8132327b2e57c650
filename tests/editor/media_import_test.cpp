// Media import with files made by ffmpeg: the library records against ffprobe's values, the still
// picture's probe and 5 s on the main track, reuse of a record, placing video and sound, the first
// import into a project that already holds stickers, the dialogs, and refused names.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QTimer>

#include "editor/media_import.h"
#include "editor/preview_canvas.h"
#include "i18n/i18n.h"
#include "media/picture_files.h"
#include "media/still_pictures.h"
#include "platform/dialogs.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "platform/window_messages.h"
#include "project/lengths.h"
#include "render/export_job.h"
#include "render/preview_composer.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/media_assets.h"
#include "state/project_load.h"
#include "state/project_save.h"
#include "tests/editor/editor_fixtures.h"
#include "tests/editor/main_window_fixture.h"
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

// A painted page as a picture record, for the marks' colours where the page shows a picture.
FrameBuffer framed(const QImage& page) {
  const QImage rgb = page.convertToFormat(QImage::Format_RGB32);
  FrameBuffer f;
  f.width = rgb.width();
  f.height = rgb.height();
  f.pixels.resize(static_cast<size_t>(f.width) * f.height * 4);
  for (int y = 0; y < f.height; ++y) std::memcpy(f.row(y), rgb.constScanLine(y), static_cast<size_t>(f.width) * 4);
  f.ok = true;
  return f;
}

// A phone stores its photos as the sensor reads them and says in the header how they are turned.
// The editor shows such a photo upright wherever it shows it, at the size it is shown at: the
// library's record, the bin's poster, the timeline's tiles, the preview and the export; its whole
// picture is decoded once for all of them.
TEST_F(MediaImport, PhonePhotosShowUprightWhereverTheEditorShowsThem) {
  constexpr int kStoredW = 480, kStoredH = 360;
  for (const int orientation : {1, 3, 6, 8}) {
    const fixtures::OrientedMarks& o = fixtures::kOrientedMarks[orientation - 1];
    SCOPED_TRACE("orientation " + std::to_string(orientation));
    const fs::path photo = fixtures::orientedPhoto(orientation, kStoredW, kStoredH);
    ASSERT_FALSE(photo.empty());
    const int shownW = o.turned ? kStoredH : kStoredW, shownH = o.turned ? kStoredW : kStoredH;
    EditorState st;
    editorfx::UiScale scale(st, 96);
    const int64_t decodesBefore = stillPictures().counts().decodes;
    addMediaFile(st, photo, true);
    ASSERT_EQ(st.media.size(), 1u);
    const MediaRecord& m = st.media[0];
    EXPECT_EQ(m.probe.width, shownW);
    EXPECT_EQ(m.probe.height, shownH);

    ASSERT_TRUE(st.previewFrame.ok);
    EXPECT_EQ(st.previewFrame.width, shownW);
    EXPECT_EQ(fixtures::cornerMark(st.previewFrame, o.red), 'r');
    EXPECT_EQ(fixtures::cornerMark(st.previewFrame, o.green), 'g');

    // On the painted page: the bin item's picture (its cell less 4 px, 16:9) and the preview box.
    const FrameBuffer page = framed(editorfx::paintPage(st, 1360, 820));
    ASSERT_EQ(st.binItemRects.size(), 1u);
    const Rect cell = st.binItemRects[0];
    const Rect binBox{cell.left + 4, cell.top + 4, cell.right - 4, cell.top + 4 + (cell.right - cell.left) * 9 / 16};
    const Rect bin = fitRect(binBox, m.poster.width, m.poster.height);
    const Rect preview = st.rcVideo;
    // The clip's first tile on the timeline (56 px from 2 px inside the clip, over the film band),
    // whose top the clip's name covers: its bottom corners show a mark or the grey between them.
    ASSERT_EQ(st.clipRects.size(), 1u);
    const int tileLeft = st.clipRects[0].left + 2;
    const Rect tile = fitRect(Rect{tileLeft, st.filmTop, tileLeft + 56, st.filmBottom}, m.poster.width, m.poster.height);
    for (const fixtures::Corner corner : {fixtures::Corner::bottomLeft, fixtures::Corner::bottomRight}) {
      const char want = o.red == corner ? 'r' : o.green == corner ? 'g' : '.';
      EXPECT_EQ(fixtures::cornerMarkIn(page, tile.left, tile.top, tile.right, tile.bottom, corner), want) << "timeline";
    }
    for (const auto& [where, r] : {std::pair{"bin", bin}, std::pair{"preview", preview}}) {
      // The bin draws the medium's length over its picture's bottom right corner.
      const bool inBin = std::string(where) == "bin";
      if (!inBin || o.red != fixtures::Corner::bottomRight) {
        EXPECT_EQ(fixtures::cornerMarkIn(page, r.left, r.top, r.right, r.bottom, o.red), 'r') << where;
      }
      if (!inBin || o.green != fixtures::Corner::bottomRight) {
        EXPECT_EQ(fixtures::cornerMarkIn(page, r.left, r.top, r.right, r.bottom, o.green), 'g') << where;
      }
    }

    st.clips[0].fixedDuration = kS / 2;  // a short film is enough
    const fs::path film = fixtures::freshFolder("upright-" + std::to_string(orientation)) / "film.mp4";
    std::u16string error;
    ASSERT_TRUE(renderExport(st, film, &error, nullptr)) << wideToUtf8(error);
    const FrameBuffer first = fixtures::ffmpegFrame({"-i", film.string()}, shownW, shownH, "format=bgra");
    EXPECT_EQ(fixtures::cornerMark(first, o.red), 'r') << "export";
    EXPECT_EQ(fixtures::cornerMark(first, o.green), 'g') << "export";
    // Decoded whole once: for the preview; the exported frames took it from the cache.
    EXPECT_EQ(stillPictures().counts().decodes, decodesBefore + 1);
  }
}

// The widest run of colour along a row that is neither of the two colours met at an edge: about a
// pixel where the picture was scaled down from the photo, tens where a small copy was blown up.
int blurredWidth(const FrameBuffer& f, int y, int x0, int x1) {
  int widest = 0, run = 0;
  for (int x = std::max(x0, 0); x < std::min(x1, f.width); ++x) {
    const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
    const bool red = p[2] > 200 && p[1] < 60 && p[0] < 60;
    const bool grey = std::abs(p[2] - p[1]) < 12 && std::abs(p[1] - p[0]) < 12 && p[1] > 100 && p[1] < 160;
    run = red || grey ? 0 : run + 1;
    widest = std::max(widest, run);
  }
  return widest;
}

// Phones take photos of 48 and 50 megapixels, and a PNG may hold 16 bits a channel: every picture
// within the program's limits imports, shows sharp in the preview and exports as itself (a JPEG read
// at a reduced scale for the export's frames, a PNG whole); one past the limits is refused at import
// for its size. The pictures are flat grey with a red and a green block, cheap to make and read.
TEST_F(MediaImport, PhotosOfEveryPhonesSizeImportShowAndExport) {
  const auto marked = [](const std::string& name, int w, int h, std::vector<std::string> format) {
    std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=gray:s=" + std::to_string(w) + "x" + std::to_string(h),
                                     "-vf",
                                     "drawbox=x=0:y=0:w=" + std::to_string(w / 4) + ":h=" + std::to_string(h / 4) +
                                         ":color=red:t=fill,drawbox=x=" + std::to_string(w - w / 4) +
                                         ":y=0:w=" + std::to_string(w / 4) + ":h=" + std::to_string(h / 4) + ":color=green:t=fill",
                                     "-frames:v", "1"};
    args.insert(args.end(), format.begin(), format.end());
    return fixtures::make(name, args);
  };
  struct Case {
    const char* name;
    fs::path file;
    int width, height;  // 0: refused
  } cases[] = {
      {"48 MP JPEG", fixtures::orientedPhoto(1, 8000, 6000), 8000, 6000},
      {"40 MP PNG of 16 bits", marked("wide-40mp.png", 7740, 5160, {"-pix_fmt", "rgb48be"}), 7740, 5160},
      {"16400 wide", marked("past-side.jpg", 16400, 400, {"-q:v", "5"}), 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.file.empty());
    EditorState st;
    editorfx::UiScale scale(st, 96);
    addMediaFile(st, c.file, true);
    ASSERT_EQ(st.media.size(), 1u);
    const MediaRecord& m = st.media[0];
    if (c.width == 0) {
      EXPECT_FALSE(m.probe.ok);
      EXPECT_EQ(m.probe.error, tr(u"영상 크기가 너무 큽니다.")) << "refused for its size, not as unreadable";
      EXPECT_TRUE(st.clips.empty());
      continue;
    }
    ASSERT_TRUE(m.isImage);
    EXPECT_EQ(m.probe.width, c.width);
    EXPECT_EQ(m.probe.height, c.height);
    ASSERT_EQ(st.clips.size(), 1u);

    ASSERT_TRUE(st.previewFrame.ok);
    const FrameBuffer& preview = st.previewFrame;
    EXPECT_EQ(fixtures::cornerMark(preview, fixtures::Corner::topLeft), 'r');
    EXPECT_EQ(fixtures::cornerMark(preview, fixtures::Corner::topRight), 'g');
    // Across the red block's right edge, on the preview's own scale.
    EXPECT_LE(blurredWidth(preview, preview.height / 8, 0, preview.width / 2), 3) << "the preview is the photo, sharp";

    // The export decodes the picture for its own frames (the cache is emptied, as after a reopen).
    stillPictures().clear();
    st.clips[0].fixedDuration = kS / 5;  // a short film is enough
    st.exportResolution = 2;            // 720P
    const fs::path film = fixtures::freshFolder("large-photo") / "film.mp4";
    std::u16string error;
    ASSERT_TRUE(renderExport(st, film, &error, nullptr)) << wideToUtf8(error);
    const int filmW = c.width * 720 / c.height;
    const FrameBuffer first = fixtures::ffmpegFrame({"-i", film.string()}, filmW, 720, "format=bgra");
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(fixtures::cornerMark(first, fixtures::Corner::topLeft), 'r') << "the picture, not black";
    EXPECT_EQ(fixtures::cornerMark(first, fixtures::Corner::topRight), 'g');
    EXPECT_EQ(fixtures::cornerMark(first, fixtures::Corner::bottomLeft), '.');
  }
}

// The preview pane composes a photo larger than its box at the box's size, once the page has been
// laid out, while a text over it keeps its place and size in the photo's own pixels: a press on
// the text where it is drawn picks it.
TEST_F(MediaImport, APhotoLargerThanThePreviewIsComposedAtItsBox) {
  const fs::path photo = fixtures::orientedPhoto(1, 1920, 1080);
  ASSERT_FALSE(photo.empty());
  EditorState st;
  editorfx::UiScale scale(st, 96);
  addMediaFile(st, photo, true);
  TextItem title;
  title.uid = 7;
  title.text = u"KD";
  title.size = 200;
  title.x = 0.7;
  title.y = 0.3;
  st.texts = {title};
  refreshPreview(st, 0);
  ASSERT_EQ(st.previewFrame.width, 1920) << "the page was never laid out: the frame's own size";
  ASSERT_EQ(st.render.previewBoxes.size(), 1u);
  const PreviewBox whole = st.render.previewBoxes[0];

  editorfx::paintPage(st, 1360, 820);
  ASSERT_GT(st.previewDrawnWidth, 0);
  ASSERT_LT(st.previewDrawnWidth, 1920);
  refreshPreview(st, 0);
  ASSERT_TRUE(st.previewFrame.ok);
  EXPECT_LE(st.previewFrame.width, st.previewDrawnWidth);
  EXPECT_LE(st.previewFrame.height, st.previewDrawnHeight);
  EXPECT_EQ(st.previewFrame.width * 1080 / 1920, st.previewFrame.height);
  EXPECT_EQ(st.previewCanvasWidth, 1920);
  EXPECT_EQ(st.previewCanvasHeight, 1080);
  ASSERT_EQ(st.render.previewBoxes.size(), 1u);
  const PreviewBox& drawn = st.render.previewBoxes[0];
  const int slack = 1920 / st.previewFrame.width + 6;
  EXPECT_NEAR(drawn.left, whole.left, slack);
  EXPECT_NEAR(drawn.right, whole.right, slack);
  EXPECT_NEAR(drawn.top, whole.top, slack);
  EXPECT_NEAR(drawn.bottom, whole.bottom, slack);

  editorfx::paintPage(st, 1360, 820);
  Rect onScreen;
  ASSERT_TRUE(videoRectToPreview(st, Rect{drawn.left, drawn.top, drawn.right, drawn.bottom}, onScreen));
  int32_t kind = -1;
  int64_t uid = 0;
  ASSERT_TRUE(frontOverlayAt(st, Point{(onScreen.left + onScreen.right) / 2, (onScreen.top + onScreen.bottom) / 2}, kind, uid));
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(uid, 7);
}

// A library of hundreds of photos must fit in memory: each record keeps a poster small enough for
// the bin and the timeline, never the decoded photo.
TEST_F(MediaImport, PhotosAreKeptAsSmallPostersInTheLibrary) {
  const fs::path photo = fixtures::orientedPhoto(1, 1600, 1200);
  ASSERT_FALSE(photo.empty());
  EditorState st;
  std::vector<fs::path> photos;
  for (int i = 0; i < 4; ++i) {
    photos.push_back(fixtures::folder() / ("held-" + std::to_string(i) + ".jpg"));
    fs::copy_file(photo, photos.back(), fs::copy_options::overwrite_existing);
  }
  addMediaFiles(st, photos, true);
  ASSERT_EQ(st.media.size(), 4u);
  ASSERT_EQ(st.clips.size(), 4u);
  for (const MediaRecord& m : st.media) {
    EXPECT_EQ(m.probe.width, 1600);
    EXPECT_EQ(m.probe.height, 1200);
    ASSERT_TRUE(m.poster.ok);
    EXPECT_LE(m.poster.pixels.size(), 320u * 180u * 4u) << "a decoded 1600 x 1200 photo is 7.7 MB";
  }
  // The preview shows the last photo placed, at its full size.
  EXPECT_EQ(st.selectedClip, 3);
  ASSERT_TRUE(st.previewFrame.ok);
  EXPECT_EQ(st.previewFrame.width, 1600);
}

// An import of many files runs while the window paints its progress and answers: a timer of the
// window's own thread sees the busy overlay with the count, a file dropped meanwhile is refused with
// a note, and ESC leaves the files not yet imported.
class ManyFilesImport : public editorfx::MainWindowTest {};

TEST_F(ManyFilesImport, ShowsItsProgressWhileTheWindowAnswers) {
  openWith({});
  const fs::path photo = fixtures::orientedPhoto(1, 640, 480);
  ASSERT_FALSE(photo.empty());
  std::vector<fs::path> photos;
  for (int i = 0; i < 8; ++i) {
    photos.push_back(fixtures::folder() / ("many-" + std::to_string(i) + ".jpg"));
    fs::copy_file(photo, photos.back(), fs::copy_options::overwrite_existing);
  }
  const fs::path late = fixtures::folder() / "dropped-meanwhile.jpg";
  fs::copy_file(photo, late, fs::copy_options::overwrite_existing);

  struct Seen {
    int passes = 0;
    int overlays = 0;
    std::u16string status, note;
    int64_t paints = 0;
  } seen;
  bool dropped = false;
  size_t escapedAt = 0;
  QObject receiver;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    ++seen.passes;
    if (!st->busyShown) return;
    ++seen.overlays;
    seen.status = st->busyStatus;
    seen.paints = st->busyPaintCount;
    if (!dropped) {
      dropped = true;
      DroppedFiles drop{{late}, Point{700, 400}};
      window::sendWindowMessage(w, wm::kDropFiles, 0, reinterpret_cast<LParam>(&drop));
      seen.note = st->busyNote;
    }
    if (escapedAt == 0 && st->media.size() >= 5) {
      escapedAt = st->media.size();
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(&receiver, &press);
    }
  });
  timer.start();
  DroppedFiles drop{photos, Point{700, 400}};
  window::sendWindowMessage(w, wm::kDropFiles, 0, reinterpret_cast<LParam>(&drop));
  timer.stop();

  ASSERT_GT(seen.overlays, 0) << "the window's timer ran only after the import";
  EXPECT_GT(seen.paints, 0);
  bool counted = false;
  for (int k = 1; k <= 8; ++k) counted |= seen.status == trFormat(u"파일 %d / %d", k, 8);
  EXPECT_TRUE(counted) << wideToUtf8(seen.status);
  EXPECT_EQ(seen.note, tr(u"가져오는 중에는 파일을 넣을 수 없습니다"));
  ASSERT_GE(escapedAt, 5u);
  EXPECT_EQ(st->media.size(), escapedAt) << "ESC stops before the next file";
  for (const MediaRecord& m : st->media) EXPECT_NE(m.path, late);
  EXPECT_FALSE(st->busyShown);
  EXPECT_EQ(st->importing, 0);
  EXPECT_EQ(st->currentMedia, static_cast<int32_t>(escapedAt) - 1);

  // The window takes input again: a drop now is imported.
  drop.files = {late};
  window::sendWindowMessage(w, wm::kDropFiles, 0, reinterpret_cast<LParam>(&drop));
  EXPECT_EQ(st->media.size(), escapedAt + 1);
}

// Opening a project of many photos shows the progress an import shows, the window painting between
// its files, and ESC pressed on the window cancels it: the project on show stays as it was, no box
// says the project could not be opened, and nothing is written. Opened again, it loads.
class ManyFilesProjectOpen : public editorfx::MainWindowTest {};

TEST_F(ManyFilesProjectOpen, ShowsItsProgressAndEscLeavesTheProjectOnShow) {
  openWith({});
  const fs::path photo = fixtures::orientedPhoto(1, 640, 480);
  ASSERT_FALSE(photo.empty());
  const fs::path folder = fixtures::freshFolder("open-many");
  EditorState other;
  for (int i = 0; i < 8; ++i) {
    const fs::path copy = folder / ("photo-" + std::to_string(i) + ".jpg");
    fs::copy_file(photo, copy);
    addMediaFile(other, copy, true);
  }
  ASSERT_EQ(other.clips.size(), 8u);
  const fs::path project = folder / "many.kdcut";
  ASSERT_TRUE(saveProjectFile(other, project));
  const auto written = fs::last_write_time(project);

  // The project on show: one photo, saved as it is.
  const fs::path shown = folder / "shown.jpg";
  fs::copy_file(photo, shown);
  shellSeams().addMediaFile(*st, shown, true);
  ASSERT_EQ(st->clips.size(), 1u);
  st->dirty = 0;
  QWidget* window = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (static_cast<void*>(top) == w) window = top;
  ASSERT_NE(window, nullptr);

  struct Seen {
    int overlays = 0;
    std::u16string title, status;
    int64_t paints = 0;
    bool escaped = false;
  } seen;
  QTimer timer;
  timer.setInterval(0);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!st->busyShown) return;
    ++seen.overlays;
    seen.title = st->busyTitle;
    seen.status = st->busyStatus;
    seen.paints = st->busyPaintCount;
    if (!seen.escaped) {
      seen.escaped = true;
      QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    }
  });
  const int32_t boxes = suppressedBoxCount.load();
  timer.start();
  EXPECT_FALSE(shellSeams().openProjectFile(*st, project));
  timer.stop();

  ASSERT_GT(seen.overlays, 0) << "the window's timer ran only after the load";
  EXPECT_GT(seen.paints, 0);
  EXPECT_EQ(seen.title, tr(u"프로젝트를 여는 중입니다…"));
  bool counted = false;
  for (int k = 1; k <= 8; ++k) counted |= seen.status == trFormat(u"파일 %d / %d", k, 8);
  EXPECT_TRUE(counted) << wideToUtf8(seen.status);
  EXPECT_EQ(suppressedBoxCount.load(), boxes) << "a cancelled open is no failure to report";
  ASSERT_EQ(st->media.size(), 1u);
  EXPECT_EQ(st->media[0].path, shown);
  ASSERT_EQ(st->clips.size(), 1u);
  EXPECT_EQ(st->clips[0].asset, 0);
  EXPECT_TRUE(st->projectPath.empty());
  EXPECT_EQ(st->page, 2);
  EXPECT_FALSE(st->busyShown);
  EXPECT_EQ(st->importing, 0);
  EXPECT_TRUE(st->previewFrame.ok);
  EXPECT_EQ(fs::last_write_time(project), written);

  // Without ESC the project loads, and the window takes input again.
  EXPECT_TRUE(shellSeams().openProjectFile(*st, project));
  EXPECT_EQ(st->media.size(), 8u);
  EXPECT_EQ(st->clips.size(), 8u);
  EXPECT_EQ(st->projectPath, project);
  EXPECT_FALSE(st->busyShown);
  EXPECT_EQ(st->importing, 0);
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
