// Whole exports of tiny fixture projects through the runner: what ffprobe reads back, which source
// frame every output frame shows, and what happens to the target when the export fails, is
// cancelled, or another file takes the target's name meanwhile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "i18n/i18n.h"
#include "media/picture_files.h"
#include "platform/utf.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/export_audio_feed.h"
#include "render/export_job.h"
#include "render/export_runner.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"
#include "tests/render/export_runner_wiring.h"
#include "tests/support/short_file_text.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
// Every file of the folder other than the given one (left-over temporary files).
std::vector<fs::path> othersIn(const fs::path& folder, const fs::path& except) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() != except) out.push_back(entry.path());
  }
  return out;
}

// Runs an action on every pass of the runner's pump while it lives: a zero timer fires once each
// time the pump serves the event queue.
class EachPumpPass {
 public:
  explicit EachPumpPass(std::function<void()> action) {
    QObject::connect(&timer_, &QTimer::timeout, std::move(action));
    timer_.start(0);
  }

 private:
  QTimer timer_;
};

class ExportJob : public ::testing::Test {
 protected:
  void SetUp() override {
    wireExportRunner();
    video = numberedVideo("numbered25.mp4", 2, 25, 0, true);
    ASSERT_FALSE(video.empty());
    editor.media.push_back(mediaRecord(video));
    ASSERT_TRUE(editor.media[0].probe.ok);
  }
  void TearDown() override { exportRunnerServices() = ExportRunnerServices(); }

  int run(const fs::path& target, bool existed = false, const FileIdentity& agreed = FileIdentity()) {
    error.clear();
    leftOver.clear();
    return runExportJob(editor, target, existed, agreed, &error, &leftOver);
  }

  fs::path video;
  EditorState editor;
  std::u16string error;
  fs::path leftOver;
};

TEST_F(ExportJob, SpeedReverseAndFixedLengthShowTheRightSourceFrames) {
  Clip fast = clipOf(0, 0, 2000);
  fast.speed = 2.0;  // 1 s: output frame k shows source frame 2k
  Clip back = clipOf(0, 400, 1200);
  back.reverse = true;  // 0.8 s: frames 29 down to 10
  Clip held = clipOf(0, 1000, 2000);
  held.fixedDuration = 4'000'000;  // 0.4 s of frame 25
  editor.clips = {fast, back, held};

  const fs::path folder = freshFolder("speed");
  const fs::path target = folder / "out.mp4";
  ASSERT_EQ(run(target), kExportDone) << std::string(error.begin(), error.end());
  EXPECT_TRUE(othersIn(folder, target).empty());

  EXPECT_EQ(probe(target, "v", "codec_name"), "h264");
  EXPECT_EQ(probe(target, "v", "width"), std::to_string(kWidth));
  EXPECT_EQ(probe(target, "v", "height"), std::to_string(kHeight));
  EXPECT_EQ(probe(target, "v", "avg_frame_rate"), "25/1");
  EXPECT_EQ(probe(target, "a", "codec_name"), "aac");
  EXPECT_EQ(probe(target, "a", "sample_rate"), "48000");
  EXPECT_EQ(probe(target, "a", "channels"), "2");
  EXPECT_EQ(countVideoFrames(target), 55);  // ceil(2.2 s / 40 ms)

  std::vector<int> want;
  for (int k = 0; k < 25; ++k) want.push_back(2 * k);
  for (int a = 0; a < 20; ++a) want.push_back(29 - a);
  for (int a = 0; a < 10; ++a) want.push_back(25);
  EXPECT_EQ(frameNumbers(target), want);
}

// A reversed clip off the output's frame grid (it starts 10 ms into a frame and lasts 1.01 s) runs
// its source from the picture at its out point down to the one at its in point, frame 0, in the
// file written and in the preview at the same times, whose last moments show frame 0 too.
TEST_F(ExportJob, AReversedClipEndsOnItsInPointsPicture) {
  Clip back = clipOf(0, 0, 1010);  // source frames 0 to 25 (1.00 s)
  back.reverse = true;
  editor.clips = {clipOf(0, 0, 410), back};  // the reversed clip from 0.41 s to 1.42 s

  const fs::path target = freshFolder("reversed") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone) << std::string(error.begin(), error.end());
  std::vector<int> want;
  for (int k = 0; k <= 10; ++k) want.push_back(k);  // the first clip's frames at 0 .. 0.40 s
  for (int k = 24; k >= 0; --k) want.push_back(k);  // 25 frames from 0.44 s to 1.40 s
  const std::vector<int> written = frameNumbers(target);
  EXPECT_EQ(written, want);
  ASSERT_FALSE(written.empty());
  EXPECT_EQ(written.back(), 0) << "the reversed clip's last frame";

  struct Moment {
    int64_t t;
    int number;
  };
  for (const Moment m : {Moment{4'150'000, 25},    // 5 ms in: the picture at 1.00 s, the last before the out point
                         Moment{14'000'000, 0},    // the export's last frame
                         Moment{14'100'000, 0}}) {  // 10 ms before the clip's end
    refreshPreview(editor, m.t);
    for (int pass = 0; pass < 10 && editor.refinePending; ++pass) {
      editor.refining = 1;
      refreshPreview(editor, m.t);
      editor.refining = 0;
    }
    ASSERT_TRUE(editor.previewFrame.ok);
    const FrameBuffer& f = editor.previewFrame;
    EXPECT_EQ(numberOfBlocks(blockMeans(f.pixels.data(), f.width, f.height, 4)), m.number) << "preview at " << m.t;
  }
}

TEST_F(ExportJob, DissolveBlendsTheNextClipIn) {
  Clip first = clipOf(0, 0, 1200);
  first.transitionType = 3;
  first.transitionLength = 4'000'000;
  editor.clips = {first, clipOf(0, 1000, 2000)};  // the second starts at 0.8 s

  const fs::path target = freshFolder("dissolve") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);
  const std::vector<std::vector<double>> blocks = frameBlocks(target);
  ASSERT_EQ(blocks.size(), 45u);  // 1.8 s
  for (int k = 0; k < 20; ++k) EXPECT_EQ(numberOfBlocks(blocks[k]), k) << k;
  for (int k = 30; k < 45; ++k) EXPECT_EQ(numberOfBlocks(blocks[k]), 25 + (k - 20)) << k;
  // Black and white as this export codes them: frame 0 spells 0, frame 15 has bit 0 set.
  const double black = blocks[0][0];
  const double white = blocks[15][0];
  ASSERT_GT(white - black, 150);
  // Inside the 10-frame overlap the incoming clip's weight rises as (j + 0.5) / 10: measured on
  // the blocks whose bit differs between the outgoing frame k and the incoming frame 25 + j.
  for (int j = 0; j < 10; ++j) {
    const int out = 20 + j;
    const int in = 25 + j;
    double weight = 0;
    int differing = 0;
    for (int b = 0; b < kBlocks; ++b) {
      const double outLuma = (out >> b) & 1 ? white : black;
      const double inLuma = (in >> b) & 1 ? white : black;
      if (outLuma == inLuma) {
        EXPECT_NEAR(blocks[20 + j][b], outLuma, 12) << j << " block " << b;
        continue;
      }
      weight += (blocks[20 + j][b] - outLuma) / (inLuma - outLuma);
      ++differing;
    }
    ASSERT_GT(differing, 0);
    EXPECT_NEAR(weight / differing, (j + 0.5) / 10.0, 0.07) << "overlap frame " << j;
  }
}

TEST_F(ExportJob, FailedExportLeavesTheOldTargetAndNoTemporaryFile) {
  const fs::path folder = freshFolder("failed");
  const fs::path target = folder / "out.mp4";
  writeText(target, "old export");
  // The second clip's media vanished after import: its decoder cannot open it.
  const fs::path doomed = folder / "doomed.mp4";
  fs::copy_file(video, doomed);
  editor.media.push_back(mediaRecord(doomed));
  fs::remove(doomed);
  editor.clips = {clipOf(0, 0, 1000), clipOf(1, 0, 1000)};

  EXPECT_EQ(run(target, true, fileIdentity(target)), kExportFailed);
  EXPECT_EQ(error, tr(u"디코더를 열 수 없습니다."));
  EXPECT_EQ(shortFileText(target), "old export");
  EXPECT_TRUE(othersIn(folder, target).empty());
  EXPECT_EQ(editor.exporting, 0);
  EXPECT_EQ(activeExport.load(), nullptr);
  EXPECT_EQ(editor.busyShown, 0);
}

TEST_F(ExportJob, TargetTakenDuringTheExportIsNeverOverwritten) {
  editor.clips = {clipOf(0, 0, 2000)};
  const fs::path folder = freshFolder("taken");
  const fs::path target = folder / "out.mp4";

  // A new target that another program creates meanwhile.
  auto appears = std::make_unique<EachPumpPass>([&] {
    if (!fs::exists(target)) writeText(target, "someone else");
  });
  EXPECT_EQ(run(target), kExportFailed);
  appears.reset();
  EXPECT_EQ(error, tr(u"그 사이에 같은 이름의 파일이 생겼습니다. 덮어쓰지 않았습니다."));
  EXPECT_EQ(shortFileText(target), "someone else");
  ASSERT_FALSE(leftOver.empty());
  EXPECT_EQ(probe(leftOver, "v", "codec_name"), "h264");  // the finished export is kept for the user
  fs::remove(leftOver);

  // An agreed overwrite whose file is replaced by a different one meanwhile.
  const FileIdentity agreed = fileIdentity(target);
  bool replaced = false;
  auto swapped = std::make_unique<EachPumpPass>([&] {
    if (replaced) return;
    replaced = true;
    writeText(folder / "swap", "a different file");
    fs::rename(folder / "swap", target);
  });
  EXPECT_EQ(run(target, true, agreed), kExportFailed);
  swapped.reset();
  EXPECT_EQ(error, tr(u"덮어써도 좋다고 하신 그 파일이 아닙니다. 덮어쓰지 않았습니다."));
  EXPECT_EQ(shortFileText(target), "a different file");
  ASSERT_FALSE(leftOver.empty());
  fs::remove(leftOver);

  // The agreed file itself is replaced by the export.
  EXPECT_EQ(run(target, true, fileIdentity(target)), kExportDone);
  EXPECT_EQ(probe(target, "v", "codec_name"), "h264");
  EXPECT_TRUE(othersIn(folder, target).empty());
}

TEST_F(ExportJob, EscapeCancelsAndLeavesNothing) {
  for (int i = 0; i < 20; ++i) editor.clips.push_back(clipOf(0, 0, 2000));
  const fs::path folder = freshFolder("cancel");
  const fs::path target = folder / "out.mp4";
  QObject receiver;
  EachPumpPass escape([&] {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &press);
  });
  EXPECT_EQ(run(target), kExportCancelled);
  EXPECT_EQ(error, tr(u"내보내기를 취소했습니다."));
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(othersIn(folder, target).empty());
}

// A sound item at the largest time a project may hold (about 24.8 days): the export of that film
// runs and Escape cancels it with nothing left behind, its sound never held whole in memory.
TEST_F(ExportJob, AFilmOfTheLargestTimeExportsAndEscapeCancelsIt) {
  editor.clips = {clipOf(0, 0, 1000)};
  OverlayTrack track;
  OverlayItem far;
  far.kind = kItemSound;
  far.start = kLargestSwitchTime - kTicksPerSecond;
  far.clip = clipOf(0, 0, 1000);
  track.items.push_back(far);
  editor.tracks = {track};
  ASSERT_EQ(timelineDuration(editor.clips, editor.tracks), kLargestSwitchTime);
  const fs::path folder = freshFolder("far");
  QObject receiver;
  int pumps = 0;
  EachPumpPass escape([&] {
    // Some passes first, so that the sound thread is well into the film when the cancel comes.
    if (++pumps < 20) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &press);
  });
  EXPECT_EQ(run(folder / "out.mp4"), kExportCancelled) << wideToUtf8(error);
  EXPECT_TRUE(fs::is_empty(folder));
}

// An exception on the export's sound thread (memory running out, say) fails the export with its
// message and removes its file; the program goes on, and the next export runs.
TEST_F(ExportJob, AnExceptionInTheSoundMixFailsTheExportNotTheProgram) {
  editor.clips = {clipOf(0, 0, 2000)};
  const fs::path folder = freshFolder("throws");
  ::setenv("KD_EXPORTTEST_MIX_THROWS", "1", 1);
  const int outcome = run(folder / "out.mp4");
  ::unsetenv("KD_EXPORTTEST_MIX_THROWS");
  EXPECT_EQ(outcome, kExportFailed);
  EXPECT_EQ(error, tr(u"메모리가 모자라 내보내기를 멈췄습니다."));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(run(folder / "out.mp4"), kExportDone) << wideToUtf8(error);
}

TEST_F(ExportJob, OverlayCancelButtonCancelsOtherClicksDoNot) {
  for (int i = 0; i < 20; ++i) editor.clips.push_back(clipOf(0, 0, 2000));
  const fs::path folder = freshFolder("button");
  editor.busyCancelRect = Rect{100, 100, 200, 140};
  QObject receiver;
  int pumps = 0;
  EachPumpPass clicks([&] {
    ++pumps;
    // First a click beside the button (swallowed, nothing happens), then one on it.
    const QPointF at = pumps == 1 ? QPointF(90, 120) : QPointF(150, 120);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&receiver, &press);
    if (pumps == 1) {
      EXPECT_EQ(editor.busyCancelClicked, 0);
    }
  });
  EXPECT_EQ(run(folder / "out.mp4"), kExportCancelled);
  EXPECT_GE(pumps, 2);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ExportJob, QuitDuringTheExportCancelsAndIsPostedAgain) {
  for (int i = 0; i < 20; ++i) editor.clips.push_back(clipOf(0, 0, 2000));
  const fs::path folder = freshFolder("quit");
  int asked = 0;
  int reposted = -1;
  exportRunnerServices().quitSeen = [&](int* code) {
    ++asked;
    *code = 7;
    return true;
  };
  exportRunnerServices().repostQuit = [&](int code) { reposted = code; };
  EXPECT_EQ(run(folder / "out.mp4"), kExportCancelled);
  EXPECT_EQ(asked, 1);  // the pump stops taking messages after the quit
  EXPECT_EQ(reposted, 7);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(ExportJob, TailOfOverlaysAndFrameCountAtNtscRate) {
  // A text past the end of the only clip: black frames with the text up to the timeline's end.
  editor.clips = {clipOf(0, 0, 1000)};
  editor.media[0].probe.fps = 30000.0 / 1001.0;  // plan at 30000/1001
  OverlayTrack track;
  OverlayItem text;
  text.kind = kItemText;
  text.start = 0;
  text.length = 15'000'000;
  text.text.text = u"T";
  track.items.push_back(text);
  editor.tracks.push_back(track);
  const fs::path target = freshFolder("tail") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);
  EXPECT_EQ(countVideoFrames(target), 45);  // 1.5 s x 29.97 = 44.96, rounded up
  // A 5 s still at 30030/1001 is 150 frames, not the 151 a frame length cut to 333,333 ticks gives.
  EXPECT_EQ(exportFramesTotal(50'000'000, FrameGrid{30030, 1001}), 150);
}

TEST_F(ExportJob, OverlaysKeepTheirRowsAndTheRestKeepsTheSource) {
  // A small sticker at the top for the whole clip and one at the centre from 1 s: the export
  // converts only the rows the last frame's overlays wrote, so the frame where the second appears
  // is the one that must not lose it. The number blocks lie outside both stickers.
  editor.clips = {clipOf(0, 0, 2000)};
  auto sticker = [](double y, int size, int64_t start) {
    OverlayItem item;
    item.kind = kItemSticker;
    item.start = start;
    item.length = 20'000'000 - start;
    item.sticker.shape = 4;
    item.sticker.colour = 2;
    item.sticker.lineColour = -2;
    item.sticker.x = 0.5;
    item.sticker.y = y;
    item.sticker.size = size;
    return item;
  };
  OverlayTrack track;
  track.items = {sticker(0.04, 4, 0), sticker(0.5, 8, 10'000'000)};
  editor.tracks.push_back(track);
  const fs::path target = freshFolder("overlay-rows") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);
  const std::vector<int> numbers = frameNumbers(target);
  ASSERT_EQ(numbers.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i);
  const std::vector<std::array<int, 3>> centres = frameCentres(target);
  ASSERT_EQ(centres.size(), 50u);
  for (size_t i = 0; i < centres.size(); ++i) {
    const auto& [b, g, r] = centres[i];
    const bool teal = b > 150 && g > 150 && r < 100;  // sticker colour 2
    EXPECT_EQ(teal, i >= 25) << "frame " << i << ": " << b << " " << g << " " << r;
  }
}

TEST_F(ExportJob, FlashAndBeepStayTogether) {
  // A white flash and a 1 kHz beep, both at 1.00 s for 80 ms, in the middle of a clip that starts
  // 0.4 s into its source at speed 1, after a first clip of 0.6 s: both land at 1.2 s.
  const fs::path sync = flashBeepVideo();
  ASSERT_FALSE(sync.empty());
  editor.media.push_back(mediaRecord(sync));
  editor.clips = {clipOf(0, 0, 600), clipOf(1, 400, 2000)};
  const fs::path target = freshFolder("sync") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);

  EXPECT_TRUE(playedTogetherAt(target, 0.7, 1.2));  // after the numbered clip and its sound
}

TEST_F(ExportJob, TwoSoundsAtOnceArePlayedEachInPlaceAndAtItsLevel) {
  // Two tones on two overlay tracks, over a clip without sound: 440 Hz from 0.4 s and 1 kHz, at
  // half its volume, from 0.8 s, each for 1 s, so both play from 0.8 s to 1.4 s. Each is played
  // where it lies, for its length and at its own level, alone and with the other.
  const fs::path silent = numberedVideo("numbered25-silent.mp4", 2, 25, 0, false);
  const auto tone = [](const std::string& name, int hz) {
    const std::string wave = "0.3*sin(2*PI*" + std::to_string(hz) + "*t)";
    return fixtures::make(name, {"-f", "lavfi", "-i", "aevalsrc=" + wave + "|" + wave + ":c=stereo:s=48000:d=1", "-c:a",
                                 "pcm_s16le"});
  };
  const fs::path low = tone("tone-440.wav", 440);
  const fs::path high = tone("tone-1000.wav", 1000);
  ASSERT_FALSE(silent.empty() || low.empty() || high.empty());
  editor.media = {mediaRecord(silent), mediaRecord(low), mediaRecord(high)};
  editor.clips = {clipOf(0, 0, 2000)};
  const auto sound = [](int32_t asset, int64_t startMs, double volume) {
    OverlayItem item;
    item.kind = kItemSound;
    item.start = startMs * kTicksPerMs;
    item.clip = clipOf(asset, 0, 1000);
    item.clip.volume = volume;
    return item;
  };
  editor.tracks = {OverlayTrack{}, OverlayTrack{}};
  editor.tracks[0].items = {sound(1, 400, 1.0)};
  editor.tracks[1].items = {sound(2, 800, 0.5)};
  const fs::path target = freshFolder("two-sounds") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);

  struct Case {
    double hz;
    double from;
    double level;
  };
  const double full = 0.3 * 32767;
  for (const Case& c : {Case{440, 0.4, full}, Case{1000, 0.8, full / 2}}) {
    const ToneHeard heard = toneHeard(target, c.hz, c.level);
    ASSERT_TRUE(heard.problem.empty()) << heard.problem;
    const std::string due = "due from " + std::to_string(c.from) + " s for 1 s at " + std::to_string(c.level);
    if (heard.from < 0) {
      ADD_FAILURE() << static_cast<int>(c.hz) << " Hz never played at half its level, " << due;
      continue;
    }
    const std::string played = std::to_string(static_cast<int>(c.hz)) + " Hz played from " +
                               std::to_string(heard.from) + " s to " + std::to_string(heard.to) + " s at " +
                               std::to_string(heard.lowest) + ".." + std::to_string(heard.highest) + ", " + due;
    EXPECT_NEAR(heard.from, c.from, kSyncTolerance) << played;
    EXPECT_NEAR(heard.to, c.from + 1.0, kSyncTolerance) << played;
    EXPECT_NEAR(heard.lowest, c.level, c.level * 0.03) << played;
    EXPECT_NEAR(heard.highest, c.level, c.level * 0.03) << played;
  }
}

TEST_F(ExportJob, SoundMixedAfterThePicturesRanAheadGivesTheSameFile) {
  // The sound is mixed beside the pictures; when the mix is slow the pictures run ahead of it (up
  // to their limit) and the sound follows later. The file must not depend on which came first.
  editor.clips = {clipOf(0, 0, 2000), clipOf(0, 0, 2000), clipOf(0, 0, 2000)};
  const fs::path folder = freshFolder("slow-mix");
  ASSERT_EQ(run(folder / "prompt.mp4"), kExportDone);
  const auto mix = exportMixService().mix;
  exportMixService().mix = [mix](auto&&... args) {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    mix(args...);
  };
  ASSERT_EQ(run(folder / "slow.mp4"), kExportDone);
  const std::vector<uint8_t> slow = fixtures::readFile(folder / "slow.mp4");
  const std::vector<uint8_t> prompt = fixtures::readFile(folder / "prompt.mp4");
  EXPECT_TRUE(slow == prompt) << slow.size() << " and " << prompt.size() << " bytes";
}

TEST_F(ExportJob, ASoundThatFailsToDecodeFailsTheExport) {
  // A sound file on an overlay track whose middle third is damaged: its decoder gives up there,
  // so the export's sound would have a hole. The export fails and the old file stays.
  const fs::path folder = freshFolder("bad-sound");
  const fs::path good = fixtures::make(
      "voice.m4a", {"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=2", "-ac", "2", "-c:a", "aac",
                    "-b:a", "128k"});
  ASSERT_FALSE(good.empty());
  const fs::path bad = folder / "voice-damaged.m4a";
  std::vector<uint8_t> bytes = fixtures::readFile(good);
  std::mt19937 noise(7);
  for (size_t i = bytes.size() / 3; i < 2 * bytes.size() / 3; ++i) bytes[i] = static_cast<uint8_t>(noise());
  fixtures::writeFile(bad, bytes);

  struct Case {
    const char* name;
    fs::path sound;
    int wantResult;
  };
  const Case cases[] = {{"intact", good, kExportDone}, {"damaged", bad, kExportFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.media.resize(1);
    editor.media.push_back(mediaRecord(c.sound));
    ASSERT_TRUE(editor.media[1].probe.hasAudio);
    editor.clips = {clipOf(0, 0, 2000)};
    OverlayItem voice;
    voice.kind = kItemSound;
    voice.clip = clipOf(1, 0, 2000);
    editor.tracks = {OverlayTrack{}};
    editor.tracks[0].items = {voice};
    const fs::path target = folder / "out.mp4";
    writeText(target, "old export");
    EXPECT_EQ(run(target, true, fileIdentity(target)), c.wantResult);
    if (c.wantResult == kExportFailed) {
      EXPECT_EQ(error, tr(u"일부 프레임을 기록하지 못했습니다."));
      EXPECT_EQ(shortFileText(target), "old export");
    } else {
      EXPECT_EQ(probe(target, "a", "codec_name"), "aac");
    }
    std::vector<fs::path> left = othersIn(folder, target);
    std::erase(left, bad);
    EXPECT_TRUE(left.empty());
  }
}

TEST_F(ExportJob, AClipShortOfFramesRepeatsItsLastUpToTwoAndFailsAtThree) {
  // 25 frames (0 .. 0.96 s) under clips that ask for frames up to 1.00, 1.04 and 1.08 s.
  const fs::path oneSecond = numberedVideo("numbered25-1s.mp4", 1, 25, 0, false);
  ASSERT_FALSE(oneSecond.empty());
  editor.media.push_back(mediaRecord(oneSecond));
  struct Case {
    const char* name;
    int64_t outMs;
    int wantResult;
    int repeats;  // of frame 24 after itself
  };
  const Case cases[] = {
      {"one media frame short", 1040, kExportDone, 1},
      {"two media frames short", 1080, kExportDone, 2},
      {"three media frames short", 1120, kExportFailed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    editor.clips = {clipOf(1, 0, c.outMs)};
    const fs::path folder = freshFolder("short");
    const fs::path target = folder / "out.mp4";
    ASSERT_EQ(run(target), c.wantResult);
    if (c.wantResult == kExportFailed) {
      EXPECT_EQ(error, tr(u"소재를 끝까지 읽지 못했습니다(디코드 실패) — 파일이 손상되었을 수 있습니다."));
      EXPECT_TRUE(fs::is_empty(folder));
      continue;
    }
    std::vector<int> want;
    for (int k = 0; k < 25; ++k) want.push_back(k);
    want.insert(want.end(), static_cast<size_t>(c.repeats), 24);
    EXPECT_EQ(frameNumbers(target), want);
  }
}

TEST_F(ExportJob, FadesThroughBlackAndThroughWhite) {
  // A (1.2 s) fades through black into B (1 s), which fades through white into C (0.8 s); each
  // fade takes 0.4 s on either side of its cut. No fade overlaps the clips.
  Clip a = clipOf(0, 0, 1200);
  a.transitionType = 1;
  a.transitionLength = 8'000'000;
  Clip b = clipOf(0, 1000, 2000);
  b.transitionType = 2;
  b.transitionLength = 8'000'000;
  editor.clips = {a, b, clipOf(0, 0, 800)};
  const fs::path target = freshFolder("fades") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);
  const std::vector<std::vector<double>> blocks = frameBlocks(target);
  ASSERT_EQ(blocks.size(), 75u);  // 3 s

  struct Expected {
    int number;     // source frame shown
    double factor;  // brightness kept, 1 without a fade
    bool white;
  };
  // Frame k, at k * 0.04 s: which clip, how far into it, and the fade of that moment.
  auto expected = [](int k) {
    const int64_t frame = 400'000;
    const int64_t half = 4'000'000;
    if (k < 30) {
      const int64_t t = k * frame;
      return Expected{k, t > 12'000'000 - half ? static_cast<double>(12'000'000 - t) / half : 1.0, false};
    }
    if (k < 55) {
      const int64_t t = (k - 30) * frame;
      if (t < half) return Expected{25 + k - 30, static_cast<double>(t) / half, false};
      return Expected{25 + k - 30, t > 10'000'000 - half ? static_cast<double>(10'000'000 - t) / half : 1.0, true};
    }
    const int64_t t = (k - 55) * frame;
    return Expected{k - 55, t < half ? static_cast<double>(t) / half : 1.0, true};
  };
  const double black = blocks[0][0];   // frame 0 spells 0
  const double white = blocks[15][0];  // frame 15 has bit 0 set
  ASSERT_GT(white - black, 150);
  int faded = 0;
  for (int k = 0; k < 75; ++k) {
    const Expected e = expected(k);
    if (e.factor >= 1.0) {
      EXPECT_EQ(numberOfBlocks(blocks[k]), e.number) << "frame " << k;
      continue;
    }
    ++faded;
    for (int bit = 0; bit < kBlocks; ++bit) {
      const bool on = (e.number >> bit) & 1;
      // Toward black every level is scaled by the factor; toward white the rest is lifted to white.
      const double want = e.white ? (on ? 1.0 : 1.0 - e.factor) : (on ? e.factor : 0.0);
      EXPECT_NEAR((blocks[k][bit] - black) / (white - black), want, 0.06) << "frame " << k << " block " << bit;
    }
  }
  EXPECT_EQ(faded, 9 + 10 + 9 + 10);  // the frames strictly inside each half of each fade
}

TEST_F(ExportJob, ColourFilterAndSeveralAdjustmentsTogether) {
  // One flat colour through five clips, each with several adjustments at once, most with a colour
  // filter too. The expected colours follow the documented formulas, computed here on their own:
  // the filter, then temperature, tint, brightness, contrast, shadows and saturation, so a chain
  // that runs them in another order (where the order matters) gives other colours.
  const fs::path flat = fixtures::make("flat-colour.mp4", {"-f", "lavfi", "-i", "color=c=0xAA8C5A:s=64x48:r=25:d=1",
                                                           "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                                                           "-pix_fmt", "yuv444p"});
  ASSERT_FALSE(flat.empty());
  editor.media = {mediaRecord(flat)};
  ASSERT_TRUE(editor.media[0].poster.ok);
  const uint8_t* in = editor.media[0].poster.pixels.data() + ((kHeight / 2) * kWidth + kWidth / 2) * 4;
  struct Case {
    const char* name;
    int32_t filter, temperature, tint, brightness, contrast, shadows, saturation;
  };
  const Case cases[] = {
      {"temperature, tint, contrast, saturation", 0, -40, 60, 0, 60, 0, 70},
      {"vivid, tint, brightness, contrast", 4, 0, 60, -40, -40, 0, 0},
      {"warm, brightness, contrast, shadows", 2, 0, 0, -40, 30, -50, 0},
      {"vintage, temperature, contrast, saturation", 5, 60, 0, 0, -50, 0, 60},
      {"black and white, temperature, tint, brightness", 1, 70, -70, -30, 0, 0, 0},
  };
  editor.clips.clear();
  for (const Case& c : cases) {
    Clip clip = clipOf(0, 0, 400);
    clip.filter = c.filter;
    clip.temperature = c.temperature;
    clip.tint = c.tint;
    clip.brightness = c.brightness;
    clip.contrast = c.contrast;
    clip.shadows = c.shadows;
    clip.saturation = c.saturation;
    editor.clips.push_back(clip);
  }
  const fs::path target = freshFolder("adjust") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);
  const std::vector<std::array<int, 3>> centres = frameCentres(target);
  ASSERT_EQ(centres.size(), 50u);

  auto store = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v + 0.5); };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    double B = in[0], G = in[1], R = in[2];
    const double Y = 0.114 * B + 0.587 * G + 0.299 * R;
    switch (c.filter) {
      case 1: B = G = R = store(Y); break;
      case 2: B = store(B * 0.88); R = store(R * 1.12); break;
      case 4: {
        const double b = (B - 128) * 1.3 + 128, g = (G - 128) * 1.3 + 128, r = (R - 128) * 1.3 + 128;
        const double y = 0.587 * g + 0.114 * b + 0.299 * r;
        B = store((b - y) * 1.4 + y);
        G = store((g - y) * 1.4 + y);
        R = store((r - y) * 1.4 + y);
        break;
      }
      case 5: B = store(Y * 0.72); G = store(Y * 0.94 + 12); R = store(Y * 1.07 + 20); break;
      default: break;
    }
    R += c.temperature * 0.4;
    B -= c.temperature * 0.4;
    R += c.tint * 0.3 / 2;
    B += c.tint * 0.3 / 2;
    G -= c.tint * 0.3;
    B += c.brightness * 1.28;
    G += c.brightness * 1.28;
    R += c.brightness * 1.28;
    const double k = 1 + c.contrast / 100.0;
    B = (B - 128) * k + 128;
    G = (G - 128) * k + 128;
    R = (R - 128) * k + 128;
    const double luma = std::clamp(0.587 * G + 0.114 * B + 0.299 * R, 0.0, 255.0);
    const double lift = luma < 128 ? c.shadows * 0.6 * (128 - luma) / 128 : 0.0;
    B += lift;
    G += lift;
    R += lift;
    const double y = 0.587 * G + 0.114 * B + 0.299 * R;
    const double s = 1 + c.saturation / 100.0;
    const std::array<int, 3> want = {store((B - y) * s + y), store((G - y) * s + y), store((R - y) * s + y)};
    const std::array<int, 3>& got = centres[10 * i + 5];  // the middle of the clip
    for (size_t ch = 0; ch < 3; ++ch) EXPECT_NEAR(got[ch], want[ch], 5) << "channel " << ch;
  }
}

}  // namespace

