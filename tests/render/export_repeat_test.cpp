// The same project exported again with the same settings gives the same file, byte for byte. The
// exports run on two processors (so the encoder's own thread count stays fixed and every stage
// competes for them) with the pool of composing threads at its full size and at one thread: the
// composed frames must not depend on how the work was split, nor the coded ones on its timing.
#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "media/motion_estimate.h"
#include "render/export_audio_feed.h"
#include "render/export_runner.h"
#include "render/parallel.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Restricts this thread, and every thread it starts from now on, to the first two processors it
// may use; the former set comes back at the end of the scope.
class TwoProcessors {
 public:
  TwoProcessors() {
    if (sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
      if (!CPU_ISSET(cpu, &before_)) continue;
      CPU_SET(cpu, &two);
      ++taken;
    }
    restricted_ = taken == 2 && sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TwoProcessors() {
    if (restricted_) sched_setaffinity(0, sizeof before_, &before_);
  }
  TwoProcessors(const TwoProcessors&) = delete;
  TwoProcessors& operator=(const TwoProcessors&) = delete;

 private:
  cpu_set_t before_{};
  bool restricted_ = false;
};

// Waits for the motion estimate the export plan reads, so that the plan (and with it the bit
// rate) cannot depend on whether the measurement finished within the export's own wait.
bool motionEstimated(const MediaRecord& m) {
  estimateMotionAsync(m.path, m.probe.duration);
  MotionCache& cache = motionCache();
  std::unique_lock<std::mutex> lock(cache.mutex);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
  const int64_t deadlineNs =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  return waitMotionEstimate(lock, deadlineNs, m.path);
}

MediaRecord videoRecord(const std::string& name, const std::string& source, bool sound) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", source};
  if (sound) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=3"});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "16", "-g", "30", "-pix_fmt", "yuv420p"});
  if (sound) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  return exportfx::mediaRecord(fixtures::make(name, args));
}

}  // namespace

TEST(ExportRepeat, SameProjectGivesTheSameBytesOnEveryRunAndThreadCount) {
  // First, so that no thread of this program (the composing pool's included) starts outside it.
  TwoProcessors two;
  bindExportMixer();
  EditorState editor;
  editor.media.push_back(videoRecord("moving-a.mp4", "testsrc2=s=320x240:r=30:d=3", true));
  editor.media.push_back(videoRecord("moving-b.mp4", "mandelbrot=s=320x240:r=30,trim=duration=3", true));
  editor.media.push_back(videoRecord("inset.mp4", "testsrc=s=160x120:r=25:d=2", false));
  for (const MediaRecord& m : editor.media) {
    ASSERT_TRUE(m.probe.ok) << m.path;
    ASSERT_TRUE(motionEstimated(m)) << m.path;
  }

  // A dissolve into a filtered second clip, with a text, a drawn sticker and a video inset over it.
  Clip first = exportfx::clipOf(0, 0, 3000);
  first.transitionType = 3;
  first.transitionLength = 5'000'000;
  Clip second = exportfx::clipOf(1, 0, 3000);
  second.filter = 4;
  editor.clips = {first, second};
  const int64_t secondStart = 25'000'000;
  TextItem text;
  text.text = u"같은 바이트 every run";
  text.start = secondStart;
  text.end = secondStart + 25'000'000;
  editor.texts.push_back(text);
  OverlayItem sticker;
  sticker.kind = kItemSticker;
  sticker.start = secondStart;
  sticker.length = 25'000'000;
  sticker.sticker.shape = 1;
  sticker.sticker.x = 0.75;
  sticker.sticker.y = 0.3;
  sticker.sticker.size = 60;
  OverlayItem inset;
  inset.kind = kItemVideo;
  inset.start = 10'000'000;
  inset.clip = exportfx::clipOf(2, 0, 2000);
  inset.clip.scale = 0.4;
  inset.clip.panX = -0.3;
  inset.clip.panY = -0.3;
  editor.tracks.resize(2);
  editor.tracks[0].items = {inset};
  editor.tracks[1].items = {sticker};

  const fs::path folder = exportfx::freshFolder("repeat");
  const int32_t poolThreads = render::renderThreads();
  std::vector<std::string> files;
  for (const int32_t threads : {poolThreads, 1, poolThreads}) {
    render::setRenderThreads(threads);
    const fs::path target = folder / ("run" + std::to_string(files.size()) + ".mp4");
    std::u16string error;
    fs::path leftOver;
    const int outcome = runExportJob(editor, target, false, FileIdentity(), &error, &leftOver);
    render::setRenderThreads(poolThreads);
    ASSERT_EQ(outcome, kExportDone) << std::string(error.begin(), error.end());
    files.push_back(readBytes(target));
  }

  ASSERT_GT(files[0].size(), 10'000u);
  EXPECT_GE(exportfx::countVideoFrames(folder / "run0.mp4"), 165);  // 5.5 s at 30 fps
  // Compared as whole files: the first differing byte is enough to know, and a mismatch prints
  // only the sizes rather than megabytes of bytes.
  for (size_t k = 1; k < files.size(); ++k) {
    EXPECT_TRUE(files[k] == files[0]) << "run " << k << " differs from run 0 (" << files[k].size() << " and "
                                      << files[0].size() << " bytes)";
  }
}
