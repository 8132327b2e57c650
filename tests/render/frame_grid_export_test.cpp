// Cuts on the output's frame grid and off it, at the frame rates cameras and exports use, on
// numbered sources: each clip shows only pictures of its own [in, out) in the file written and in
// the preview, the film has its length times the rate frames rounded up, and each clip's first
// picture plays with its first sound.
#include <gtest/gtest.h>

#include <cmath>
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
  // Frames that start before `ticks`: its length times the rate, rounded up.
  int64_t framesBefore(int64_t ticks) const {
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
};

// The source's sound is silent but for a beep where the second clip begins: at 2.00 s playing
// forward, and just before 3.00 s, its first sound when it plays reversed.
const std::vector<std::pair<double, double>> kBeeps = {{2.0, 2.04}, {2.96, 3.0}};

const Layout kLayouts[] = {
    {"clips [0, 1 s) and [2, 3 s)", {0, 1000}, {2000, 3000}, true},
    {"a 3 s clip split at 2.000 s", {0, 2000}, {2000, 3000}, false},
    {"a cut off the grid at 1.01 s", {0, 1010}, {2000, 3000}, true},
    {"a cut at 1.001 s, on the grid of 29.97 fps", {0, 1001}, {2000, 3000}, false},
    {"the second clip reversed", {0, 1000}, {2000, 3000, true}, true},
};

// A source at a rate, exported at its own rate ("Original") or at one of the export's rates.
struct RateCase {
  const char* name;
  Rate source;
  int32_t exportChoice;  // 0 the source's rate, else the export settings' choice
  Rate output;
};

const RateCase kRateCases[] = {
    {"24 fps", {24, 1}, 0, {24024, 1001}},          // "Original" keeps the rate as n x 1001 / 1001
    {"25 fps", {25, 1}, 0, {25025, 1001}},
    {"29.97 fps", {30000, 1001}, 0, {30000, 1001}},
    {"30 fps", {30, 1}, 0, {30030, 1001}},
    {"50 fps", {50, 1}, 0, {50050, 1001}},
    {"60 fps", {60, 1}, 0, {60060, 1001}},
    {"25 fps at 30", {25, 1}, 2, {30, 1}},
    {"30 fps at 24", {30, 1}, 1, {24, 1}},
    {"29.97 fps at 60", {30000, 1001}, 3, {60, 1}},
};

class FrameGridExport : public ::testing::Test {
 protected:
  void SetUp() override {
    wireExportRunner();
  }
  void TearDown() override { exportRunnerServices() = ExportRunnerServices(); }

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

  EditorState editor;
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

std::string listed(const std::vector<ShownPicture>& shown, size_t from, size_t to) {
  std::string s;
  for (size_t k = from; k < to && k < shown.size(); ++k) s += std::to_string(shown[k].number) + " ";
  return s;
}

TEST_F(FrameGridExport, EveryClipShowsItsOwnPicturesAndStartsWithItsSound) {
  for (const RateCase& rc : kRateCases) {
    const std::string fileName = "numbered-beeps-" + std::to_string(rc.source.num) + "-" +
                                 std::to_string(rc.source.den) + ".mp4";
    const fs::path source = numberedBeepVideo(fileName, 4, static_cast<int>(rc.source.num),
                                              static_cast<int>(rc.source.den), kBeeps);
    ASSERT_FALSE(source.empty()) << rc.name;
    editor.media = {mediaRecord(source)};
    resetPreviewDecoders(editor);  // the media library was replaced
    ASSERT_TRUE(editor.media[0].probe.ok) << rc.name;
    editor.exportFps = rc.exportChoice;
    const Rate& out = rc.output;
    const bool sameRate = rc.source.num * out.den == out.num * rc.source.den;

    for (const Layout& layout : kLayouts) {
      if (!sameRate && !layout.acrossRates) continue;
      SCOPED_TRACE(std::string(rc.name) + ", " + layout.name);
      const Piece pieces[2] = {layout.first, layout.second};
      editor.clips = {clipOfPiece(layout.first), clipOfPiece(layout.second)};
      const fs::path target = freshFolder("grid") / "out.mp4";
      std::u16string error;
      fs::path leftOver;
      ASSERT_EQ(runExportJob(editor, target, false, FileIdentity(), &error, &leftOver), kExportDone);

      std::string problem;
      const std::vector<ShownPicture> shown = shownPictures(target, &problem);
      const int64_t cut = layout.first.length();  // the second clip's start on the timeline
      const int64_t length = cut + layout.second.length();
      EXPECT_EQ(static_cast<int64_t>(shown.size()), out.framesBefore(length))
          << listed(shown, 0, shown.size()) << problem;

      // The frames that start inside each clip show its pictures: forward from the in point's,
      // reversed down to it; every picture once where the rates match.
      const size_t firstOfSecond = static_cast<size_t>(out.framesBefore(cut));
      if (firstOfSecond >= shown.size()) continue;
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
        EXPECT_EQ(shown[p.reverse ? to - 1 : from].number, rc.source.pictureAt(p.in())) << "clip " << c << ": " << numbers;
      }

      // The second clip's first picture is played with its first sound: on the grid within half a
      // frame, off it on the first frame after the cut.
      const double cutSeconds = static_cast<double>(cut) / kTicksPerSecond;
      const double beep = soundOnsetAt(target, cutSeconds - 0.02, &problem);
      EXPECT_NEAR(beep, cutSeconds, 0.003) << "the sound of the second clip's start; " << problem;
      const double late = shown[firstOfSecond].time - beep;
      if (out.onGrid(cut)) {
        EXPECT_LE(std::abs(late), out.seconds() / 2) << "picture at " << shown[firstOfSecond].time << " s";
      } else {
        EXPECT_GT(late, -0.002) << "picture at " << shown[firstOfSecond].time << " s";
        EXPECT_LT(late, out.seconds()) << "picture at " << shown[firstOfSecond].time << " s";
      }

      // The preview at each clip's ends and half a source picture from them shows the picture whose
      // span holds the time, never one from outside the clip; at the timeline's end, where the
      // playhead rests after playing to it, the last clip's last picture.
      const int64_t starts[2] = {0, cut};
      for (int c = 0; c < 2; ++c) {
        const Piece& p = pieces[c];
        const int64_t half = rc.source.den * kTicksPerSecond / rc.source.num / 2;
        for (const int64_t offset : {int64_t{0}, half, p.length() - half, p.length() - 1, p.length()}) {
          if (c == 0 && offset == p.length()) continue;  // the second clip's start
          const int64_t t = starts[c] + offset;
          EXPECT_EQ(previewNumberAt(t), previewedPicture(rc.source, p, offset)) << "preview at " << t;
        }
      }
      // Where the rates match and a clip starts on the grid, the preview at a frame's time shows
      // the picture the export wrote there.
      if (sameRate) {
        for (const size_t k : {firstOfSecond - 1, firstOfSecond, shown.size() - 1}) {
          if (k >= firstOfSecond && !out.onGrid(cut)) continue;
          const int64_t t = (static_cast<int64_t>(k) * out.den * kTicksPerSecond + out.num - 1) / out.num;
          EXPECT_EQ(previewNumberAt(t), shown[k].number) << "preview at the time of frame " << k;
        }
      }
    }
  }
}

}  // namespace

namespace {

// While playing, a refresh that would show the picture already on show is skipped; a picture that
// begins on the very tick asked for is a new one, at any distance from the start of the clip.
TEST_F(FrameGridExport, PlaybackShowsEachPictureFromItsFirstTick) {
  const fs::path source = numberedBeepVideo("numbered-beeps-30-1.mp4", 4, 30, 1, kBeeps);
  ASSERT_FALSE(source.empty());
  editor.media = {mediaRecord(source)};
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
