// Cuts on the output's frame grid and off it, at the frame rates cameras and exports use, on
// numbered sources: each clip shows only pictures of its own [in, out) in the file written, each
// frame shows what the preview shows at the frame's start (so a clip cut in two is the whole clip's
// film), the film has its length times the rate frames rounded up, and each clip's first picture
// plays with its first sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "tests/render/export_fixtures.h"
#include "tests/render/export_runner_wiring.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {

struct Rate {
  int64_t num;
  int64_t den;
  double seconds() const { return static_cast<double>(den) / static_cast<double>(num); }
  // Whether a time of `ticks` lies on this rate's frame grid.
  bool onGrid(int64_t ticks) const { return ticks * num % (den * kTicksPerSecond) == 0; }
  // The first tick of frame k, where the export samples the timeline for it.
  int64_t frameStart(int64_t k) const { return (k * den * kTicksPerSecond + num - 1) / num; }
  // The first frame that starts at or after `ticks`.
  int64_t firstFrameFrom(int64_t ticks) const {
    return (ticks * num + den * kTicksPerSecond - 1) / (den * kTicksPerSecond);
  }
  // The picture (of a source at this rate) whose span holds `ticks`.
  int pictureAt(int64_t ticks) const { return static_cast<int>(ticks * num / (den * kTicksPerSecond)); }
  // Whether picture j's span meets [in, out).
  bool pictureMeets(int j, int64_t in, int64_t out) const {
    return j * den * kTicksPerSecond < out * num && (j + 1) * den * kTicksPerSecond > in * num;
  }
};

// A main clip of the source: its source range and direction.
struct Piece {
  int64_t inMs;
  int64_t outMs;
  bool reverse = false;
  int64_t in() const { return inMs * kTicksPerMs; }
  int64_t out() const { return outMs * kTicksPerMs; }
  int64_t length() const { return out() - in(); }
};

struct Layout {
  const char* name;
  Piece first;
  Piece second;
  bool acrossRates;  // also exported at a rate other than the source's
  bool beepAtCut;    // the second clip's first sound is a beep of the source
  bool continuous;   // one clip [0, 3 s) cut in two: the film of the whole clip
};

// The source's sound is silent but for a beep where the second clip begins: at 2.00 s playing
// forward, and just before 3.00 s, its first sound when it plays reversed.
const std::vector<std::pair<double, double>> kBeeps = {{2.0, 2.04}, {2.96, 3.0}};

constexpr size_t kLayoutCount = 7;
const Layout kLayouts[kLayoutCount] = {
    {"clips [0, 1 s) and [2, 3 s)", {0, 1000}, {2000, 3000}, true, true, false},
    {"a 3 s clip split at 2.000 s", {0, 2000}, {2000, 3000}, false, true, true},
    {"a cut off the grid at 1.01 s", {0, 1010}, {2000, 3000}, true, true, false},
    {"a cut at 1.001 s, on the grid of 29.97 fps", {0, 1001}, {2000, 3000}, false, true, false},
    {"the second clip reversed", {0, 1000}, {2000, 3000, true}, true, true, false},
    {"a 3 s clip split at 1.001 s, on the grid of n x 1000 / 1001 fps", {0, 1001}, {1001, 3000}, false, false, true},
    {"a 3 s clip split off the grid at 2.044 s", {0, 2044}, {2044, 3000}, true, false, true},
};

// A source at a rate, exported at its own rate ("Original") or at one of the export's rates, with
// the frames of each layout's film (-1: the layout is not exported at this rate).
struct RateCase {
  const char* name;
  Rate source;
  int32_t exportChoice;  // 0 the source's rate, else the export settings' choice
  Rate output;
  int64_t frames[kLayoutCount];
};

const RateCase kRateCases[] = {
    // "Original" keeps the rate as n x 1001 / 1001
    {"23.976 fps", {24000, 1001}, 0, {24000, 1001}, {48, -1, -1, -1, 48, 72, 72}},
    {"24 fps", {24, 1}, 0, {24024, 1001}, {48, 72, 49, 49, 48, -1, 72}},
    {"25 fps", {25, 1}, 0, {25025, 1001}, {50, 75, 51, 51, 50, -1, 75}},
    {"29.97 fps", {30000, 1001}, 0, {30000, 1001}, {60, -1, 61, 60, 60, 90, 90}},
    {"30 fps", {30, 1}, 0, {30030, 1001}, {60, 90, 61, 61, 60, -1, 90}},
    {"50 fps", {50, 1}, 0, {50050, 1001}, {100, 150, 101, 101, 100, -1, 150}},
    {"59.94 fps", {60000, 1001}, 0, {60000, 1001}, {120, -1, -1, -1, 120, 180, 180}},
    {"60 fps", {60, 1}, 0, {60060, 1001}, {120, 180, 121, 121, 120, -1, 180}},
    {"25 fps at 30", {25, 1}, 2, {30, 1}, {60, -1, 61, -1, 60, -1, 90}},
    {"30 fps at 24", {30, 1}, 1, {24, 1}, {48, -1, 49, -1, 48, -1, 72}},
    {"29.97 fps at 60", {30000, 1001}, 3, {60, 1}, {120, -1, 121, -1, 120, -1, 180}},
};

// A rate case is named by its name in test output.
void PrintTo(const RateCase& rc, std::ostream* os) { *os << rc.name; }

class FrameGridExport : public ::testing::Test {
 protected:
  void SetUp() override {
    wireExportRunner();
  }
  void TearDown() override { exportRunnerServices() = ExportRunnerServices(); }

  // A numbered source at a rate as the editor's only medium.
  bool useSource(const Rate& rate, int seconds = 4) {
    const std::string fileName = "numbered-beeps-" + std::to_string(rate.num) + "-" + std::to_string(rate.den) + "-" +
                                 std::to_string(seconds) + ".mp4";
    const fs::path source = numberedBeepVideo(fileName, seconds, static_cast<int>(rate.num),
                                              static_cast<int>(rate.den), kBeeps);
    if (source.empty()) return false;
    editor.media = {mediaRecord(source)};
    resetPreviewDecoders(editor);  // the media library was replaced
    return editor.media[0].probe.ok;
  }

  // The pictures of the film exported as it stands.
  std::vector<ShownPicture> exported(std::string* problem) {
    const fs::path target = freshFolder("grid") / "out.mp4";
    std::u16string error;
    fs::path leftOver;
    if (runExportJob(editor, target, false, FileIdentity(), &error, &leftOver) != kExportDone) {
      *problem = "the export failed";
      return {};
    }
    lastExport = target;
    return shownPictures(target, problem);
  }

  // The number the preview shows at timeline time t, refined until its decoder reached the time.
  int previewNumberAt(int64_t t) {
    refreshPreview(editor, t);
    for (int pass = 0; pass < 10 && editor.refinePending; ++pass) {
      editor.refining = 1;
      refreshPreview(editor, t);
      editor.refining = 0;
    }
    const FrameBuffer& f = editor.previewFrame;
    if (!f.ok) return -1;
    return numberOfBlocks(blockMeans(f.pixels.data(), f.width, f.height, 4));
  }

  // Each exported picture is what the preview shows at its frame's start, and the preview at rest
  // on the film's end, or past it, shows the film's last frame.
  void expectPreviewShowsEveryFrame(const std::vector<ShownPicture>& shown, const Rate& out, int64_t length) {
    std::string differ;
    for (size_t k = 0; k < shown.size(); ++k) {
      const int previewed = previewNumberAt(out.frameStart(static_cast<int64_t>(k)));
      if (previewed != shown[k].number)
        differ += " frame " + std::to_string(k) + ": " + std::to_string(shown[k].number) + " previewed " +
                  std::to_string(previewed) + ";";
    }
    EXPECT_TRUE(differ.empty()) << "exported pictures the preview does not show at their frames' starts:" << differ;
    if (shown.empty()) return;
    EXPECT_EQ(previewNumberAt(length), shown.back().number) << "the preview at rest on the film's end";
    EXPECT_EQ(previewNumberAt(length + kTicksPerSecond), shown.back().number) << "the preview past the film's end";
  }

  EditorState editor;
  fs::path lastExport;
};

Clip clipOfPiece(const Piece& p) {
  Clip c = clipOf(0, p.inMs, p.outMs);
  c.reverse = p.reverse;
  return c;
}

// The source picture the preview shows at `offset` into a clip of the piece, as the timeline
// places it: the picture whose span holds its source position.
int previewedPicture(const Rate& source, const Piece& p, int64_t offset) {
  const int64_t at = p.reverse ? std::max(p.in(), p.out() - 1 - offset) : std::min(p.in() + offset, p.out() - 1);
  return source.pictureAt(at);
}

// "29.97 fps at 60" as a test name: 29_97_fps_at_60.
std::string testName(const char* name) {
  std::string out;
  for (const char* c = name; *c != '\0'; ++c) out += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return out;
}

std::string listed(const std::vector<ShownPicture>& shown, size_t from, size_t to) {
  std::string s;
  for (size_t k = from; k < to && k < shown.size(); ++k) s += std::to_string(shown[k].number) + " ";
  return s;
}

// One source rate and export rate: every layout's film.
class FrameGridRates : public FrameGridExport, public ::testing::WithParamInterface<RateCase> {};

TEST_P(FrameGridRates, EveryClipShowsItsOwnPicturesAndStartsWithItsSound) {
  const RateCase& rc = GetParam();
  ASSERT_TRUE(useSource(rc.source)) << rc.name;
  editor.exportFps = rc.exportChoice;
  const Rate& out = rc.output;
  const bool sameRate = rc.source.num * out.den == out.num * rc.source.den;

  for (size_t l = 0; l < kLayoutCount; ++l) {
    const Layout& layout = kLayouts[l];
    if (rc.frames[l] < 0) continue;
    SCOPED_TRACE(std::string(rc.name) + ", " + layout.name);
    const Piece pieces[2] = {layout.first, layout.second};
    editor.clips = {clipOfPiece(layout.first), clipOfPiece(layout.second)};
    std::string problem;
    const std::vector<ShownPicture> shown = exported(&problem);
    const int64_t cut = layout.first.length();  // the second clip's start on the timeline
    const int64_t length = cut + layout.second.length();
    ASSERT_EQ(static_cast<int64_t>(shown.size()), rc.frames[l]) << listed(shown, 0, shown.size()) << problem;

    // A clip cut in two is the film of the whole clip: every picture once, where the rates match.
    if (layout.continuous && sameRate) {
      std::string wrong;
      for (size_t k = 0; k < shown.size(); ++k)
        if (shown[k].number != static_cast<int>(k))
          wrong += " frame " + std::to_string(k) + ": " + std::to_string(shown[k].number);
      EXPECT_TRUE(wrong.empty()) << "not the whole clip's pictures:" << wrong << "\n" << listed(shown, 0, shown.size());
    }

    // The frames that start inside each clip show its pictures: forward from the in point's,
    // reversed from the out point's; every picture once where the rates match.
    const size_t firstOfSecond = static_cast<size_t>(out.firstFrameFrom(cut));
    ASSERT_LT(firstOfSecond, shown.size());
    const int64_t starts[2] = {0, cut};
    for (int c = 0; c < 2; ++c) {
      const Piece& p = pieces[c];
      const size_t from = c == 0 ? 0 : firstOfSecond;
      const size_t to = c == 0 ? firstOfSecond : shown.size();
      const std::string numbers = listed(shown, from, to);
      for (size_t k = from; k < to; ++k) {
        EXPECT_TRUE(rc.source.pictureMeets(shown[k].number, p.in(), p.out()))
            << "frame " << k << " shows picture " << shown[k].number << " from outside clip " << c << ": " << numbers;
        if (k == from) continue;
        const int step = p.reverse ? shown[k - 1].number - shown[k].number : shown[k].number - shown[k - 1].number;
        if (sameRate) {
          EXPECT_EQ(step, 1) << "frame " << k << " of clip " << c << ": " << numbers;
        } else {
          EXPECT_GE(step, 0) << "frame " << k << " of clip " << c << ": " << numbers;
        }
      }
      if (out.onGrid(starts[c])) {
        EXPECT_EQ(shown[from].number, rc.source.pictureAt(p.reverse ? p.out() - 1 : p.in()))
            << "clip " << c << ": " << numbers;
      }
    }

    // The second clip's first picture is played with its first sound: on the grid within half a
    // frame, off it on the first frame after the cut.
    if (layout.beepAtCut) {
      const double cutSeconds = static_cast<double>(cut) / kTicksPerSecond;
      const double beep = soundOnsetAt(lastExport, cutSeconds - 0.02, &problem);
      EXPECT_NEAR(beep, cutSeconds, 0.003) << "the sound of the second clip's start; " << problem;
      const double late = shown[firstOfSecond].time - beep;
      if (out.onGrid(cut)) {
        EXPECT_LE(std::abs(late), out.seconds() / 2) << "picture at " << shown[firstOfSecond].time << " s";
      } else {
        EXPECT_GT(late, -0.002) << "picture at " << shown[firstOfSecond].time << " s";
        EXPECT_LT(late, out.seconds()) << "picture at " << shown[firstOfSecond].time << " s";
      }
    }

    // The preview at each clip's ends and half a source picture from them shows the picture whose
    // span holds the time, never one from outside the clip.
    for (int c = 0; c < 2; ++c) {
      const Piece& p = pieces[c];
      const int64_t half = rc.source.den * kTicksPerSecond / rc.source.num / 2;
      for (const int64_t offset : {int64_t{0}, half, p.length() - half, p.length() - 1}) {
        const int64_t t = starts[c] + offset;
        EXPECT_EQ(previewNumberAt(t), previewedPicture(rc.source, p, offset)) << "preview at " << t;
      }
    }
    expectPreviewShowsEveryFrame(shown, out, length);
  }
}

INSTANTIATE_TEST_SUITE_P(AtEachRate, FrameGridRates, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& rate) { return testName(rate.param.name); });

// Films at ordinary times: reversed clips of footage at n x 1000 / 1001 frames a second cut off the
// grid, and main tracks that end before an overlay or the music does. The numbers of the film's
// first frame, of the second clip's first frame (-1: one clip) and of the film's last frame are the
// pictures the timeline shows at those frames' starts.
struct Film {
  const char* name;
  Rate source;  // exported at its own rate
  std::vector<Piece> pieces;
  int32_t overlayKind;  // -1 none, else an item of the source from 0.5 s (or 0.51 s) to 2.5 s (2.51 s)
  int64_t overlayStartMs;
  int64_t frames;
  int first;
  int firstOfSecond;
  int last;
};

const Film kFilms[] = {
    {"23.976 fps, a clip [2, 3 s) reversed", {24000, 1001}, {{2000, 3000, true}}, -1, 0, 24, 71, -1, 48},
    {"23.976 fps, [0, 0.777 s) then [1.234, 2.345 s) reversed",
     {24000, 1001}, {{0, 777}, {1234, 2345, true}}, -1, 0, 46, 0, 55, 29},
    {"29.97 fps, [0, 0.777 s) then [1.234, 2.345 s) reversed",
     {30000, 1001}, {{0, 777}, {1234, 2345, true}}, -1, 0, 57, 0, 69, 37},
    {"30 fps, an overlay to 2.5 s over a main track of 1 s", {30, 1}, {{0, 1000}}, kItemVideo, 500, 75, 0, -1, 89},
    {"23.976 fps, an overlay to 2.51 s over a main track of 1 s", {24000, 1001}, {{0, 1000}}, kItemVideo, 510, 61, 0, -1, 71},
    {"30 fps, music to 2 s under a main track of 1 s", {30, 1}, {{0, 1000}}, kItemSound, 0, 60, 0, -1, 0},
};

TEST_F(FrameGridExport, ReversedClipsAndOverlaysPastTheMainTrackAreExportedAsPreviewed) {
  for (const Film& film : kFilms) {
    SCOPED_TRACE(film.name);
    ASSERT_TRUE(useSource(film.source));
    editor.exportFps = 0;
    editor.clips.clear();
    for (const Piece& p : film.pieces) editor.clips.push_back(clipOfPiece(p));
    editor.tracks.clear();
    int64_t length = 0;
    for (const Piece& p : film.pieces) length += p.length();
    if (film.overlayKind >= 0) {
      OverlayItem item;
      item.kind = film.overlayKind;
      item.start = film.overlayStartMs * kTicksPerMs;
      item.clip = film.overlayKind == kItemSound ? clipOf(0, 0, 2000) : clipOf(0, 1000, 3000);
      editor.tracks.push_back(OverlayTrack{});
      editor.tracks.back().items.push_back(item);
      length = std::max(length, item.start + item.clip.srcOut - item.clip.srcIn);
    }
    std::string problem;
    const std::vector<ShownPicture> shown = exported(&problem);
    const std::string numbers = listed(shown, 0, shown.size());
    ASSERT_EQ(static_cast<int64_t>(shown.size()), film.frames) << numbers << problem;
    EXPECT_EQ(shown.front().number, film.first) << numbers;
    EXPECT_EQ(shown.back().number, film.last) << numbers;
    if (film.pieces.size() == 2) {
      const size_t second = static_cast<size_t>(film.source.firstFrameFrom(film.pieces[0].length()));
      EXPECT_EQ(shown[second].number, film.firstOfSecond) << numbers;
      const Piece& p = film.pieces[1];
      for (size_t k = second; k < shown.size(); ++k) {
        EXPECT_TRUE(film.source.pictureMeets(shown[k].number, p.in(), p.out())) << "frame " << k << ": " << numbers;
        if (k > second) {
          EXPECT_EQ(shown[k - 1].number - shown[k].number, 1) << "frame " << k << ": " << numbers;
        }
      }
    }
    expectPreviewShowsEveryFrame(shown, film.source, length);
  }
  editor.tracks.clear();
}

// A reversed clip of footage at 2000 frames a second, slowed to a tenth: each frame shows the
// picture the timeline shows at its start, read from a window of the source's own pictures around
// it, never one from outside the clip.
TEST_F(FrameGridExport, AReversedClipOfFootageAbove1000FpsShowsItsOwnPictures) {
  const Rate source{2000, 1};
  ASSERT_TRUE(useSource(source, 1));
  EXPECT_DOUBLE_EQ(editor.media[0].probe.fps, 2000.0);
  editor.exportFps = 2;  // 30 fps
  Clip back = clipOf(0, 50, 100);  // pictures 100 to 199
  back.reverse = true;
  back.speed = 0.1;  // 0.5 s
  editor.clips = {back};
  std::string problem;
  const std::vector<ShownPicture> shown = exported(&problem);
  std::vector<int> numbers;
  for (const ShownPicture& p : shown) numbers.push_back(p.number);
  EXPECT_EQ(numbers, (std::vector<int>{199, 193, 186, 179, 173, 166, 159, 153, 146, 139, 133, 126, 119, 113, 106}))
      << problem;
  expectPreviewShowsEveryFrame(shown, Rate{30, 1}, 5'000'000);
}
// A fade through black at a cut off the grid dims each frame as the preview dims the timeline at
// the frame's start: the fade is timed from the clip's start, not from its first frame.
TEST_F(FrameGridExport, AFadeAtACutOffTheGridDimsEachFrameAsThePreviewDoes) {
  const Rate rate{30, 1};
  ASSERT_TRUE(useSource(rate));
  editor.exportFps = 0;
  Clip first = clipOf(0, 0, 1010);
  first.transitionType = 1;               // through black
  first.transitionLength = 2 * 1'000'000;  // dark from 0.91 s to 1.11 s
  editor.clips = {first, clipOf(0, 2000, 3000)};
  std::string problem;
  ASSERT_EQ(exported(&problem).size(), 61u) << problem;
  const std::vector<std::vector<double>> blocks = frameBlocks(lastExport);
  ASSERT_EQ(blocks.size(), 61u);
  // Black and white as this export codes them: picture 0 is black, picture 15 has blocks 0-3 white.
  const double black = *std::min_element(blocks[0].begin(), blocks[0].end());
  const double white = *std::max_element(blocks[15].begin(), blocks[15].end());
  ASSERT_GT(white - black, 150);
  for (size_t k = 26; k <= 36; ++k) {
    // Every picture around the cut has a white block: the brightest block is the fade's level.
    const double exportedLevel = (*std::max_element(blocks[k].begin(), blocks[k].end()) - black) / (white - black);
    previewNumberAt(rate.frameStart(static_cast<int64_t>(k)));
    const FrameBuffer& f = editor.previewFrame;
    ASSERT_TRUE(f.ok);
    const std::vector<double> shownBlocks = blockMeans(f.pixels.data(), f.width, f.height, 4);
    const double previewedLevel = *std::max_element(shownBlocks.begin(), shownBlocks.end()) / 255.0;
    EXPECT_NEAR(exportedLevel, previewedLevel, 0.08) << "frame " << k;
  }
}

}  // namespace

namespace {

// While playing, a refresh that would show the picture already on show is skipped; a picture that
// begins on the very tick asked for is a new one, at any distance from the start of the clip.
TEST_F(FrameGridExport, PlaybackShowsEachPictureFromItsFirstTick) {
  ASSERT_TRUE(useSource(Rate{30, 1}));
  editor.clips = {clipOf(0, 0, 4000)};
  ASSERT_EQ(previewNumberAt(9'999'995), 29);  // stopped there, then played on
  editor.playing = 1;
  struct Step {
    int64_t t;
    int shown;
    bool skipped;
  };
  const Step steps[] = {
      {9'999'999, 29, true},    // the last tick of picture 29: the picture on show
      {10'000'000, 30, false},  // picture 30 begins: a frame length cut to 333,333 ticks puts it with 29
      {10'100'000, 30, true},
  };
  for (const Step& s : steps) {
    const int64_t skips = editor.previewSkips;
    refreshPreview(editor, s.t);
    const FrameBuffer& f = editor.previewFrame;
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(numberOfBlocks(blockMeans(f.pixels.data(), f.width, f.height, 4)), s.shown) << "at " << s.t;
    EXPECT_EQ(editor.previewSkips > skips, s.skipped) << "at " << s.t;
  }
}

}  // namespace
