// Texts and stickers in an export at every resolution preset cover the share of the frame they
// cover in the preview and the export at the film's own size ("Original"), for portrait and
// landscape films.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "media/still_pictures.h"
#include "project/keyframes.h"
#include "render/export_audio_feed.h"
#include "render/export_composition.h"
#include "render/export_plan.h"
#include "render/export_runner.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/shown_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSecond = kTicksPerSecond;

// A film of one still picture of the first clip's size, one second long, with a white title over
// the film and a red star on an overlay track, both lasting two seconds: past the main track they
// are drawn on black, in the preview as in the export.
void buildFilm(EditorState& editor, const MediaRecord& first) {
  editor.media = {first};
  Clip still;
  still.asset = 0;
  still.srcOut = 5 * kSecond;
  still.fixedDuration = 1 * kSecond;
  editor.clips = {still};
  TextItem title;
  title.uid = 1;
  title.text = u"여름 Sun";
  title.size = 120;
  title.colour = 0;  // white
  title.y = 0.3;
  editor.texts = {title};
  OverlayItem star;
  star.kind = kItemSticker;
  star.length = 2 * kSecond;
  star.sticker.shape = 0;
  star.sticker.colour = 1;  // red
  star.sticker.size = 500;
  star.sticker.y = 0.65;
  star.sticker.uid = 2;
  editor.tracks.emplace_back();
  editor.tracks.back().items = {star};
}

// A still picture file made by ffmpeg from the lavfi `source` (its size added to its options) as the
// import records it.
MediaRecord stillFromSource(const std::string& name, const std::string& ext, const std::string& source, int width,
                            int height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  MediaRecord m;
  const std::string sized = source + (source.find('=') == std::string::npos ? "=s=" : ":s=") + size;
  m.path = fixtures::make(name + "-" + size + ext, {"-f", "lavfi", "-i", sized, "-frames:v", "1"});
  EXPECT_FALSE(m.path.empty());
  m.isImage = true;
  m.probe.ok = true;
  m.probe.width = width;
  m.probe.height = height;
  m.probe.duration = 5 * kSecond;
  return m;
}

// A dark grey still picture file as the import records it.
MediaRecord stillOfSize(int width, int height) { return stillFromSource("grey", ".png", "color=c=0x404040", width, height); }

// The title's height (rows holding white) and the star's width (columns holding red), in pixels
// of the picture.
struct Marks {
  int titleHeight = 0;
  int starWidth = 0;
};

Marks marksOf(const FrameBuffer& f) {
  int top = f.height, bottom = -1, left = f.width, right = -1;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) {
      const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) top = std::min(top, y), bottom = std::max(bottom, y);
      if (p[2] > 180 && p[1] < 120 && p[0] < 120) left = std::min(left, x), right = std::max(right, x);
    }
  return Marks{bottom >= top ? bottom - top + 1 : 0, right >= left ? right - left + 1 : 0};
}

// A length drawn in a picture of `size` pixels shows the share `expectedShare` of it: within 5 %,
// or one pixel where that is more.
void expectShare(int drawn, int size, double expectedShare, const char* what) {
  const double expected = expectedShare * size;
  EXPECT_NEAR(drawn, expected, std::max(0.05 * expected, 1.0))
      << what << ": " << drawn << " of " << size << " pixels, the preview shows " << expectedShare;
}

ExportSpec specAt(const EditorState& editor, int32_t resolution) {
  ExportSettingsInput settings;
  settings.resolution = resolution;
  settings.motionOff = true;
  ExportSpec spec;
  EXPECT_TRUE(computeExportSpec(snapshotMedia(editor.media), editor.clips, editor.tracks, editor.texts, settings, &spec));
  return spec;
}

// The export's picture at t (after the main track) at the preset's size.
FrameBuffer exportedAt(const EditorState& editor, const ExportSpec& spec, int64_t t) {
  ExportComposer composer(editor, timelineDuration(editor.clips, editor.tracks), spec.width, spec.height,
                          FrameGrid{25, 1}, nullptr);
  FrameBuffer picture;
  composeTailFrame(composer, t, picture);
  return picture;
}

TEST(ExportPresetSizes, EveryPresetShowsWhatThePreviewShows) {
  constexpr int64_t kAt = 1 * kSecond + kSecond / 2;
  struct Film {
    const char* name;
    int width, height;
  };
  for (const Film film : {Film{"portrait", 1080, 1920}, Film{"landscape", 1920, 1080}}) {
    SCOPED_TRACE(film.name);
    EditorState editor;
    buildFilm(editor, stillOfSize(film.width, film.height));

    // The preview composes at the first clip's size and the Original export draws the same picture.
    refreshPreview(editor, kAt);
    ASSERT_TRUE(editor.previewFrame.ok);
    ASSERT_EQ(editor.previewFrame.height, film.height);
    const ExportSpec original = specAt(editor, 0);
    ASSERT_EQ(original.height, film.height);
    const FrameBuffer originalFrame = exportedAt(editor, original, kAt);
    EXPECT_TRUE(originalFrame.pixels == editor.previewFrame.pixels) << "the Original export is the preview's picture";
    const Marks shown = marksOf(editor.previewFrame);
    ASSERT_GT(shown.titleHeight, 0);
    ASSERT_GT(shown.starWidth, 0);
    const double titleShare = static_cast<double>(shown.titleHeight) / film.height;
    const double starShare = static_cast<double>(shown.starWidth) / film.width;

    for (int32_t preset = 1; preset <= 5; ++preset) {
      SCOPED_TRACE(std::to_string(kExportHeights[preset]) + "P");
      const ExportSpec spec = specAt(editor, preset);
      ASSERT_EQ(spec.height, kExportHeights[preset]);
      const Marks drawn = marksOf(exportedAt(editor, spec, kAt));
      expectShare(drawn.titleHeight, spec.height, titleShare, "title height");
      expectShare(drawn.starWidth, spec.width, starShare, "star width");
    }
  }
}

// Which edges of a picture are black bars: the whole first or last row or column dark.
struct Bars {
  bool top = false, bottom = false, left = false, right = false;
  bool operator==(const Bars&) const = default;
};

Bars barsOf(const FrameBuffer& f) {
  auto dark = [&](int x, int y) {
    const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
    return p[0] < 0x10 && p[1] < 0x10 && p[2] < 0x10;
  };
  auto darkRow = [&](int y) {
    for (int x = 0; x < f.width; ++x)
      if (!dark(x, y)) return false;
    return true;
  };
  auto darkColumn = [&](int x) {
    for (int y = 0; y < f.height; ++y)
      if (!dark(x, y)) return false;
    return true;
  };
  return Bars{darkRow(0), darkRow(f.height - 1), darkColumn(0), darkColumn(f.width - 1)};
}

std::string describe(const Bars& b) {
  return std::string("bars:") + (b.top ? " top" : "") + (b.bottom ? " bottom" : "") + (b.left ? " left" : "") +
         (b.right ? " right" : "") + (b.top || b.bottom || b.left || b.right ? "" : " none");
}

// A film of two grey stills of one second each, the first of the film's size.
void buildTwoStills(EditorState& editor, const MediaRecord& first, const MediaRecord& second) {
  editor.media = {first, second};
  Clip still;
  still.srcOut = 5 * kSecond;
  still.fixedDuration = 1 * kSecond;
  editor.clips = {still, still};
  editor.clips[1].asset = 1;
}

// The export's picture of main clip `index` (a still) at the spec's size.
FrameBuffer exportedClipFrame(const EditorState& editor, const ExportSpec& spec, int32_t index) {
  ExportComposer composer(editor, timelineDuration(editor.clips, editor.tracks), spec.width, spec.height,
                          FrameGrid{25, 1}, nullptr);
  ExportDissolve none;
  MainFrameRequest request;
  request.clips = &editor.clips;
  request.index = index;
  request.clipStart = index * kSecond;
  request.clipLength = kSecond;
  request.now = request.clipStart;
  // Decoded for the frame, as the export's clip reader asks for it.
  request.still = stillPictures().picture(
      editor.media[static_cast<size_t>(editor.clips[static_cast<size_t>(index)].asset)].path, spec.width, spec.height);
  request.dissolve = &none;
  FrameSlot slot;
  composeMainFrame(composer, request, slot);
  return slot.picture;
}

// Rounding a preset's width to an even number of pixels changes the film's aspect by less than a
// pixel: its pictures still fill the frame, in the export and in the preview, which fits a clip of
// another size into the first clip's the same way. A clip of a really different aspect keeps its
// bars.
TEST(ExportPresetSizes, PicturesFillEveryPresetsFrameToItsEdges) {
  struct Film {
    const char* name;
    int width, height;
  };
  const Bars none;
  const Bars sides{false, false, true, true};
  for (const Film film : {Film{"portrait", 1080, 1920}, Film{"landscape", 1920, 1080}}) {
    SCOPED_TRACE(film.name);
    const MediaRecord source = stillOfSize(film.width, film.height);
    // The second clip is 4:3 where the film is wide, 3:4 where it is tall.
    const MediaRecord other = film.width > film.height ? stillOfSize(1440, 1080) : stillOfSize(1080, 1440);
    const Bars otherBars = film.width > film.height ? sides : Bars{true, true, false, false};
    EditorState editor;
    buildTwoStills(editor, source, other);
    for (int32_t preset = 1; preset <= 5; ++preset) {
      const ExportSpec spec = specAt(editor, preset);
      SCOPED_TRACE(std::to_string(kExportHeights[preset]) + "P, " + std::to_string(spec.width) + "x" +
                   std::to_string(spec.height));
      EXPECT_EQ(barsOf(exportedClipFrame(editor, spec, 0)), none)
          << "export: " << describe(barsOf(exportedClipFrame(editor, spec, 0)));
      EXPECT_EQ(barsOf(exportedClipFrame(editor, spec, 1)), otherBars)
          << "export of the other aspect: " << describe(barsOf(exportedClipFrame(editor, spec, 1)));

      // The preview composes at the first clip's size: a first clip of the preset's size with the
      // film's picture after it.
      EditorState preview;
      buildTwoStills(preview, stillOfSize(spec.width, spec.height), source);
      refreshPreview(preview, kSecond + kSecond / 2);
      ASSERT_TRUE(preview.previewFrame.ok);
      ASSERT_EQ(preview.previewFrame.width, spec.width);
      EXPECT_EQ(barsOf(preview.previewFrame), none) << "preview: " << describe(barsOf(preview.previewFrame));
    }
  }
}

// The issue as the user met it, through a whole export: a portrait film exported at 480P shows
// its title and star at the preview's share of the frame in the file written.
TEST(ExportPresetSizes, APortraitFilmAt480PShowsThePreviewsShares) {
  bindExportMixer();
  EditorState editor;
  buildFilm(editor, stillOfSize(1080, 1920));
  constexpr int64_t kAt = kSecond / 2;  // over the picture
  refreshPreview(editor, kAt);
  ASSERT_TRUE(editor.previewFrame.ok);
  ASSERT_EQ(editor.previewFrame.height, 1920);
  const Marks shown = marksOf(editor.previewFrame);

  editor.exportResolution = 1;  // 480P
  const fs::path target = exportfx::freshFolder("preset-480p") / "out.mp4";
  std::u16string error;
  fs::path leftOver;
  ASSERT_EQ(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver), kExportDone);
  ASSERT_EQ(exportfx::probe(target, "v", "height"), "480");
  const int width = std::stoi(exportfx::probe(target, "v", "width"));
  const FrameBuffer written = shownfx::ffmpegShownFrame(target, 0.5, width, 480);
  ASSERT_TRUE(written.ok);
  const Marks drawn = marksOf(written);
  expectShare(drawn.titleHeight, 480, shown.titleHeight / 1920.0, "title height");
  expectShare(drawn.starWidth, width, shown.starWidth / 1080.0, "star width");
}

}  // namespace

namespace {

// A photo of fine detail (a JPEG, which is decoded at a reduced scale for a smaller frame) as the
// import records it.
MediaRecord photoOfSize(int width, int height) { return stillFromSource("detail", ".jpg", "testsrc2", width, height); }

ExportSpec specOfSize(int32_t width, int32_t height) {
  ExportSpec spec;
  spec.width = width;
  spec.height = height;
  return spec;
}

// The preview composes at most at the size it is drawn: a film of a large photo, with a title and a
// star, drawn in a box smaller than the film is composed at the box's size from the photo decoded
// for it, and shows the picture an export of that size writes; the boxes of the title and the star
// stay in the pixels of the film's own frame, where the editor hit-tests and sizes them.
TEST(ExportPresetSizes, ThePreviewComposesAtTheSizeItIsDrawn) {
  struct Film {
    const char* name;
    int width, height;
    int drawnWidth, drawnHeight;  // in a box of 480 x 480
  };
  for (const Film film : {Film{"portrait", 1080, 1920, 270, 480}, Film{"landscape", 1920, 1080, 480, 270}}) {
    SCOPED_TRACE(film.name);
    EditorState editor;
    buildFilm(editor, photoOfSize(film.width, film.height));
    const ExportSpec drawnSpec = specOfSize(film.drawnWidth, film.drawnHeight);
    for (const int64_t t : {int64_t{0}, kSecond + kSecond / 2}) {  // over the photo, then after it
      SCOPED_TRACE(t == 0 ? "over the photo" : "after it");
      editor.previewDrawnWidth = 0;
      editor.previewDrawnHeight = 0;
      refreshPreview(editor, t);
      ASSERT_EQ(editor.previewFrame.width, film.width);
      const std::vector<PreviewBox> whole = editor.render.previewBoxes;
      ASSERT_EQ(whole.size(), 2u);

      stillPictures().clear();
      editor.previewDrawnWidth = 480;
      editor.previewDrawnHeight = 480;
      refreshPreview(editor, t);
      ASSERT_TRUE(editor.previewFrame.ok);
      ASSERT_EQ(editor.previewFrame.width, film.drawnWidth);
      ASSERT_EQ(editor.previewFrame.height, film.drawnHeight);
      EXPECT_EQ(editor.previewCanvasWidth, film.width);
      EXPECT_EQ(editor.previewCanvasHeight, film.height);
      if (t == 0) {
        EXPECT_LE(stillPictures().counts().heldBytes, uint64_t{2} * film.drawnWidth * film.drawnHeight * 4)
            << "the photo decoded whole for a preview of a quarter of its size";
      }

      // The same boxes, give or take the four frame pixels of one preview pixel and the text's own
      // layout at a smaller size.
      const std::vector<PreviewBox>& drawn = editor.render.previewBoxes;
      ASSERT_EQ(drawn.size(), whole.size());
      for (size_t i = 0; i < whole.size(); ++i) {
        SCOPED_TRACE(i == 0 ? "title" : "star");
        EXPECT_EQ(drawn[i].kind, whole[i].kind);
        EXPECT_EQ(drawn[i].uid, whole[i].uid);
        const int slack = 8 + (whole[i].right - whole[i].left) / 25;
        EXPECT_NEAR(drawn[i].left, whole[i].left, slack);
        EXPECT_NEAR(drawn[i].right, whole[i].right, slack);
        EXPECT_NEAR(drawn[i].top, whole[i].top, slack);
        EXPECT_NEAR(drawn[i].bottom, whole[i].bottom, slack);
      }

      const FrameBuffer exported = t == 0 ? exportedClipFrame(editor, drawnSpec, 0) : exportedAt(editor, drawnSpec, t);
      ASSERT_EQ(exported.width, film.drawnWidth);
      EXPECT_TRUE(exported.pixels == editor.previewFrame.pixels) << "the export's picture at the preview's size";
    }
  }
}

// While playing, the next photo is read ahead for the size the preview composes, as the export
// reads the next one ahead for its frames: the cut to it does not wait for its decode.
TEST(ExportPresetSizes, PlayingReadsTheNextPhotoAheadForThePreviewsSize) {
  EditorState editor;
  buildTwoStills(editor, photoOfSize(1920, 1080), photoOfSize(1440, 1080));
  editor.previewDrawnWidth = 640;
  editor.previewDrawnHeight = 360;
  stillPictures().clear();
  editor.playing = 1;
  refreshPreview(editor, kSecond / 2);
  editor.playing = 0;
  ASSERT_TRUE(editor.previewFrame.ok);
  ASSERT_EQ(editor.previewFrame.width, 640);
  // Decoded on the cache's own thread: waited for here, with a bound only for a read never asked.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!stillPictures().holds(editor.media[1].path, 640, 360) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(stillPictures().holds(editor.media[1].path, 640, 360)) << "the next photo was not read ahead";
  EXPECT_FALSE(stillPictures().holds(editor.media[1].path)) << "read whole for a preview of a third of its size";
}

}  // namespace
