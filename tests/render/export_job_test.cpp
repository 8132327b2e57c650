// Whole exports of tiny fixture projects through the runner: what ffprobe reads back, which source
// frame every output frame shows, and what happens to the target when the export fails, is
// cancelled, or another file takes the target's name meanwhile.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "i18n/i18n.h"
#include "media/picture_files.h"
#include "render/export_audio_feed.h"
#include "render/export_job.h"
#include "render/export_runner.h"
#include "shell/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;
using namespace exportfx;

namespace {

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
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
    exportRunnerServices() = ExportRunnerServices();
    bindExportMixer();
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
  const std::vector<int> got = frameNumbers(target);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1) << "output frame " << k;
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
  for (int k = 0; k < 20; ++k) EXPECT_NEAR(numberOfBlocks(blocks[k]), k, 1) << k;
  for (int k = 30; k < 45; ++k) EXPECT_NEAR(numberOfBlocks(blocks[k]), 25 + (k - 20), 1) << k;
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
  EXPECT_EQ(readText(target), "old export");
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
  EXPECT_EQ(readText(target), "someone else");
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
  EXPECT_EQ(readText(target), "a different file");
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
  EXPECT_EQ(countVideoFrames(target), exportFramesTotal(15'000'000, exportFrameDuration(30000, 1001)));
  EXPECT_EQ(exportFrameDuration(30000, 1001), 333'666);
  EXPECT_EQ(exportFrameDuration(30030, 1001), 333'333);
  EXPECT_EQ(exportFramesTotal(50'000'000, 333'333), 151);
}

TEST_F(ExportJob, FlashAndBeepStayTogether) {
  // A white flash and a 1 kHz beep, both at 1.00 s for 80 ms, in the middle of a clip that starts
  // 0.4 s into its source at speed 1, after a first clip of 0.6 s: both land at 1.2 s.
  const fs::path sync = fixtures::make(
      "flash-beep.mp4",
      {"-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=2", "-f", "lavfi", "-i",
       "aevalsrc='if(between(t,1,1.08),0.5*sin(2*PI*1000*t),0)':s=48000:d=2", "-vf",
       "geq=lum='if(between(T,1,1.079),235,16)':cb=128:cr=128", "-c:v", "libx264", "-preset", "ultrafast", "-crf",
       "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest"});
  ASSERT_FALSE(sync.empty());
  editor.media.push_back(mediaRecord(sync));
  editor.clips = {clipOf(0, 0, 600), clipOf(1, 400, 2000)};
  const fs::path target = freshFolder("sync") / "out.mp4";
  ASSERT_EQ(run(target), kExportDone);

  const std::vector<std::vector<double>> blocks = frameBlocks(target);
  int flashFrame = -1;
  for (size_t k = 16; k < blocks.size() && flashFrame < 0; ++k) {  // after the numbered clip
    if (blocks[k][0] > 128 && blocks[k][7] > 128) flashFrame = static_cast<int>(k);
  }
  ASSERT_GE(flashFrame, 0);
  const double flashAt = flashFrame * 0.04;

  const std::vector<int16_t> pcm = fixtures::ffmpegPcm(target, 48000, 2);
  int64_t beepFrame = -1;
  for (size_t i = static_cast<size_t>(0.7 * 48000) * 2; i < pcm.size() && beepFrame < 0; ++i) {
    if (std::abs(pcm[i]) > 4000) beepFrame = static_cast<int64_t>(i / 2);
  }
  ASSERT_GE(beepFrame, 0);
  const double beepAt = static_cast<double>(beepFrame) / 48000.0;
  EXPECT_NEAR(flashAt, 1.2, 0.04);
  EXPECT_NEAR(beepAt, flashAt, 0.04) << "flash " << flashAt << " s, beep " << beepAt << " s";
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
  EXPECT_EQ(readText(folder / "slow.mp4"), readText(folder / "prompt.mp4"));
}

}  // namespace

// The worker must never make a sticker picture's first load (the slots carry no lock), so the
// runner tries all of them on this thread first, even for a project without a picture sticker and
// a job that fails at once.
TEST_F(ExportJob, EveryStickerPictureIsTriedBeforeTheWorkerRuns) {
  ASSERT_EQ(stickerLoadMisses(), 0);  // a fresh process: nothing was tried yet
  int64_t missingFiles = 0;
  for (int32_t i = 0; i < kStickerPictureCount; ++i) {
    missingFiles += !fs::exists(elementsFolder() / (std::string(kStickerPictureNames[i]) + ".png"));
  }
  ASSERT_EQ(run(freshFolder("stickers") / "out.mp4"), kExportFailed);  // no clips
  EXPECT_EQ(stickerLoadMisses(), missingFiles);
  for (int32_t i = 0; i < kStickerPictureCount; ++i) loadStickerImage(i);
  EXPECT_EQ(stickerLoadMisses(), missingFiles);  // nothing was left untried
}
