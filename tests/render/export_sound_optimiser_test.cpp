// The sound-only export and the size optimiser on fixture media: what ffprobe reads back, what
// is refused, and that the open project comes back exactly as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <vector>

#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "render/export_audio_feed.h"
#include "render/export_runner.h"
#include "render/size_optimiser.h"
#include "render/sound_export.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The editor page's import as far as the optimiser needs it: a library entry and, when placing,
// a main clip of the whole video.
void importForTest(EditorState& e, const fs::path& path, bool place) {
  e.media.push_back(mediaRecord(path));
  const MediaRecord& m = e.media.back();
  if (place && m.probe.ok) {
    Clip c;
    c.asset = static_cast<int32_t>(e.media.size() - 1);
    c.srcOut = m.probe.duration;
    if (m.isImage) c.fixedDuration = 5 * kTicksPerSecond;
    e.clips.push_back(c);
  }
}

// A lossless noisy video: far above the rate the plan gives it, so the optimiser keeps its result.
fs::path noisyVideo() {
  return fixtures::make("noisy.mp4", {"-f", "lavfi", "-i", "color=c=gray:s=320x240:r=25:d=1,noise=alls=60:allf=t", "-f",
                                      "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=1", "-c:v", "libx264",
                                      "-preset", "ultrafast", "-qp", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
}

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

class SoundAndOptimiser : public ::testing::Test {
 protected:
  void SetUp() override {
    exportRunnerServices() = ExportRunnerServices();
    sizeOptimiserServices() = SizeOptimiserServices();
    sizeOptimiserServices().addMediaFile = importForTest;
    bindExportMixer();
  }
  void TearDown() override {
    sizeOptimiserServices() = SizeOptimiserServices();
    exportRunnerServices() = ExportRunnerServices();  // a case's hooks must not outlive it
  }
  EditorState editor;
};

TEST_F(SoundAndOptimiser, ProposedSoundFileName) {
  EXPECT_EQ(proposedSoundFileName(editor), tr(u"소리.m4a"));
  MediaRecord m;
  m.displayName = u"interview.part1.wav";
  editor.media.push_back(m);
  EXPECT_EQ(proposedSoundFileName(editor), u"interview.part1.m4a");
  editor.media[0].displayName = std::u16string(200, u'가');
  EXPECT_EQ(proposedSoundFileName(editor), std::u16string(120, u'가') + u".m4a");
}

TEST_F(SoundAndOptimiser, SoundOnlyExportWritesAacInStepAndReplacesOnlyWhenDone) {
  // A 1 kHz beep at 1.00 s of a clip that starts 0.4 s into its source, after a first clip of
  // 0.6 s: a player plays it at 1.2 s.
  const fs::path video = numberedVideo("numbered25.mp4", 2, 25, 0, true);
  const fs::path sync = flashBeepVideo();
  ASSERT_FALSE(sync.empty());
  editor.media = {mediaRecord(video), mediaRecord(sync)};
  editor.clips = {clipOf(0, 0, 600), clipOf(1, 400, 2000)};
  const fs::path folder = freshFolder("sound");
  const fs::path target = folder / "sound.m4a";
  writeText(target, "old sound");
  std::u16string error;
  ASSERT_TRUE(writeAudioOnly(&editor, target, fileIdentity(target), &error)) << wideToUtf8(error);
  EXPECT_EQ(probe(target, "a", "codec_name"), "aac");
  EXPECT_EQ(probe(target, "a", "sample_rate"), "48000");
  EXPECT_EQ(probe(target, "a", "channels"), "2");
  EXPECT_EQ(probe(target, "v", "codec_name"), "");
  EXPECT_NEAR(std::stod(probe(target, "", "duration")), 2.2, 0.1);
  EXPECT_TRUE(playedTogetherAt(target, 0.7, 1.2));  // after the first clip's tone
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary file left
}

TEST_F(SoundAndOptimiser, SoundOnlyExportRefusesWithoutSound) {
  std::u16string error;
  const fs::path folder = freshFolder("nosound");
  EXPECT_FALSE(writeAudioOnly(&editor, folder / "a.m4a", FileIdentity(), &error));
  EXPECT_EQ(error, tr(u"타임라인이 비어 있습니다."));

  const fs::path silent = numberedVideo("numbered25-silent.mp4", 1, 25, 0, false);
  editor.media.push_back(mediaRecord(silent));
  editor.clips = {clipOf(0, 0, 1000)};
  error.clear();
  EXPECT_FALSE(writeAudioOnly(&editor, folder / "a.m4a", FileIdentity(), &error));
  EXPECT_EQ(error, tr(u"이 프로젝트에는 뽑을 소리가 없습니다(소재에 소리가 없습니다)."));
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(SoundAndOptimiser, OutputNamesAndResultText) {
  const fs::path folder = freshFolder("names");
  const fs::path source = folder / "a.mp4";
  auto named = [&](const char16_t* suffix) {
    return folder / wideToUtf8(trFormat(u"%ls%ls_용량최적화%ls.mp4", u"", u"a", suffix));
  };
  EXPECT_EQ(optimizedOutputName(source), named(u""));
  writeText(named(u""), "x");
  writeText(named(u" (2)"), "x");
  EXPECT_EQ(optimizedOutputName(source), named(u" (3)"));

  const std::u16string text = optimiseResultText(kOptimiseDone, "/v/out.mp4", 12'345'678, 6'000'000, u"");
  const std::string utf8 = wideToUtf8(text);
  EXPECT_NE(utf8.find("12.3"), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("6.0"), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("51%"), std::string::npos) << utf8;
}

TEST_F(SoundAndOptimiser, OptimiserWritesASmallerCopyAndRestoresTheProject) {
  const fs::path big = noisyVideo();
  ASSERT_FALSE(big.empty());
  const fs::path folder = freshFolder("optimise");
  const fs::path source = folder / "lecture.mp4";
  fs::copy_file(big, source);

  // An open project with history, selection and its own export choices.
  const fs::path other = numberedVideo("numbered25.mp4", 2, 25, 0, true);
  importForTest(editor, other, true);
  editor.texts.push_back(TextItem());
  editor.undoStack.push_back(UndoSnapshot());
  editor.projectPath = "/p/mine.kdcut";
  editor.dirty = 1;
  editor.selectedClip = 0;
  editor.playhead = 12345;
  editor.timelineZoom = 33.0;
  editor.exportQuality = 3;
  editor.exportKbps = 777;
  const std::vector<Clip> clipsBefore = editor.clips;
  const std::vector<TextItem> textsBefore = editor.texts;

  fs::path output;
  int64_t before = 0, after = 0;
  std::u16string error;
  ASSERT_EQ(optimizeVideoFile(&editor, source, &output, &before, &after, &error), kOptimiseDone)
      << wideToUtf8(error);
  EXPECT_EQ(output.filename().string(), "lecture" + wideToUtf8(trFormat(u"%ls%ls_용량최적화%ls.mp4", u"", u"", u"")));
  EXPECT_LT(after, before);
  EXPECT_EQ(after, static_cast<int64_t>(fs::file_size(output)));
  EXPECT_TRUE(fixtures::run({"ffmpeg", "-v", "error", "-xerror", "-i", output.string(), "-f", "null", "-"}));
  EXPECT_EQ(probe(output, "v", "width"), "320");

  EXPECT_EQ(editor.clips, clipsBefore);
  EXPECT_EQ(editor.texts, textsBefore);
  ASSERT_EQ(editor.media.size(), 1u);
  EXPECT_EQ(editor.media[0].path, other);
  EXPECT_EQ(editor.undoStack.size(), 1u);
  EXPECT_EQ(editor.projectPath, fs::path("/p/mine.kdcut"));
  EXPECT_EQ(editor.dirty, 1);
  EXPECT_EQ(editor.selectedClip, 0);
  EXPECT_EQ(editor.playhead, 12345);
  EXPECT_EQ(editor.timelineZoom, 33.0);
  EXPECT_EQ(editor.exportQuality, 3);
  EXPECT_EQ(editor.exportKbps, 777);
  EXPECT_EQ(editor.exportRateFactor, 0);
  EXPECT_EQ(editor.optimizing, 0);
}

// A source whose name is legal but leaves no room for the added word: the name is cut between two
// characters so that it fits the 255 bytes of a name, and the result is where it says it is.
TEST_F(SoundAndOptimiser, ALongSourceNameIsCutToFitAndTheResultIsInPlace) {
  const fs::path big = noisyVideo();
  ASSERT_FALSE(big.empty());
  const struct {
    const char* label;
    std::u16string stem;  // 243 bytes; with ".mp4" a name of 247
  } rows[] = {{"letters", std::u16string(243, u'a')},
              {"Korean", std::u16string(81, u'가')},  // cut inside a three-byte character
              {"emoji", u"a" + [] {
                 std::u16string pairs;
                 for (int i = 0; i < 60; ++i) pairs += u"😀";
                 return pairs;
               }() + u"bc"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const std::string stem = wideToUtf8(row.stem);
    ASSERT_EQ(stem.size(), 243u);
    const fs::path folder = freshFolder(std::string("long-") + row.label);
    const fs::path source = folder / (stem + ".mp4");
    fs::copy_file(big, source);
    // Each candidate: a cut of the stem, on a character boundary, with the added text whole.
    auto expectFitted = [&](const fs::path& name, const char16_t* suffix) {
      const std::string file = name.filename().string();
      const std::string added = wideToUtf8(trFormat(u"%ls%ls_용량최적화%ls.mp4", u"", u"", suffix));
      EXPECT_LE(file.size(), 255u);
      EXPECT_GT(file.size(), 255u - 4) << "more than one character was cut";
      EXPECT_TRUE(isValidUtf8(file));
      ASSERT_GT(file.size(), added.size());
      EXPECT_EQ(file.substr(file.size() - added.size()), added);
      EXPECT_EQ(stem.compare(0, file.size() - added.size(), file, 0, file.size() - added.size()), 0) << file;
    };
    const fs::path expected = optimizedOutputName(source);
    expectFitted(expected, u"");

    fs::path output;
    int64_t before = 0, after = 0;
    std::u16string error;
    ASSERT_EQ(optimizeVideoFile(&editor, source, &output, &before, &after, &error), kOptimiseDone)
        << wideToUtf8(error);
    EXPECT_EQ(output, expected);
    EXPECT_EQ(filesIn(folder), (std::vector<fs::path>{std::min(source, output), std::max(source, output)}));
    EXPECT_EQ(after, static_cast<int64_t>(fs::file_size(output)));
    // The next free name fits as well.
    expectFitted(optimizedOutputName(source), u" (2)");
  }
}

// A finished result that cannot be moved into place (a file took its name meanwhile) leaves nothing
// of the optimiser's behind, and the other file is untouched.
TEST_F(SoundAndOptimiser, AResultThatCannotBeMovedIntoPlaceLeavesNoFileBehind) {
  const fs::path folder = freshFolder("not-moved");
  const fs::path source = folder / "lecture.mp4";
  fs::copy_file(noisyVideo(), source);
  const fs::path taken = optimizedOutputName(source);
  exportRunnerServices().expireBusyNote = [&](EditorState&, uint32_t) {
    if (!fs::exists(taken)) writeText(taken, "someone else's");
  };
  fs::path output;
  int64_t before = 0, after = 0;
  std::u16string error;
  EXPECT_EQ(optimizeVideoFile(&editor, source, &output, &before, &after, &error), kOptimiseFailed);
  EXPECT_EQ(error, tr(u"그 사이에 같은 이름의 파일이 생겼습니다. 덮어쓰지 않았습니다."));
  EXPECT_EQ(filesIn(folder), (std::vector<fs::path>{source, taken}));
  std::string kept;
  ASSERT_TRUE(platform::readWholeFile(taken, kept));
  EXPECT_EQ(kept, "someone else's");
}

// The result names the file it wrote: the box is told where that path stands in its text, so the
// path reads left to right in a right-to-left message.
TEST_F(SoundAndOptimiser, TheResultBoxMarksTheWrittenFileAsAPath) {
  const fs::path big = noisyVideo();
  ASSERT_FALSE(big.empty());
  const fs::path folder = freshFolder("optimise-box");
  const fs::path source = folder / "lecture.mp4";
  fs::copy_file(big, source);
  std::u16string text, marked;
  platform::dialogServices().messageBox = [&](void*, const std::u16string& shown, const std::u16string&,
                                              platform::MessageIcon) {
    text = shown;
    const LeftToRightRun run = platform::shownMessagePathRun();
    marked = run.start + run.length <= shown.size() ? shown.substr(run.start, run.length) : u"(outside the text)";
  };
  optimizeVideoCommand(editor, source);
  platform::dialogServices() = platform::DialogServices{};
  const fs::path output = folder / ("lecture" + wideToUtf8(trFormat(u"%ls%ls_용량최적화%ls.mp4", u"", u"", u"")));
  ASSERT_TRUE(fs::exists(output)) << wideToUtf8(text);
  EXPECT_EQ(marked, utf8ToWide(output.string()));
}

TEST_F(SoundAndOptimiser, OptimiserRefusals) {
  importForTest(editor, numberedVideo("numbered25.mp4", 2, 25, 0, true), true);
  const std::vector<Clip> clipsBefore = editor.clips;
  const fs::path folder = freshFolder("refusals");
  fs::path output;
  int64_t before = 0, after = 0;
  std::u16string error;

  // Not a video: a sound file.
  const fs::path tone = fixtures::make("tone.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  EXPECT_EQ(optimizeVideoFile(&editor, tone, &output, &before, &after, &error), kOptimiseNotVideo);
  EXPECT_EQ(editor.clips, clipsBefore);

  // Already small: the tiny numbered video is below the plan's lowest rate; no file is left.
  const fs::path small = folder / "small.mp4";
  fs::copy_file(numberedVideo("numbered25.mp4", 2, 25, 0, true), small);
  EXPECT_EQ(optimizeVideoFile(&editor, small, &output, &before, &after, &error), kOptimiseAlreadySmall);
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // Another long job runs.
  editor.exporting = 1;
  EXPECT_EQ(optimizeVideoFile(&editor, small, &output, &before, &after, &error), kOptimiseBusy);
  editor.exporting = 0;
  EXPECT_EQ(editor.clips, clipsBefore);
}

}  // namespace
