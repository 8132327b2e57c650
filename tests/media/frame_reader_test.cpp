// Frame reader: pictures, times and seeks against what the ffmpeg command decodes from the same file.
#include "media/frame_reader.h"
#include "tests/media/media_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr int64_t kFrame = 400000;  // 25 fps in 100-ns units

FrameReaderHandle openReader(const std::filesystem::path& p) {
  FrameReaderHandle r = newFrameReader();
  EXPECT_TRUE(openFrameReader(r, p, true)) << p;
  return r;
}

TEST(FrameReader, SequentialFramesMatchFfmpegAndCarryTheirTimes) {
  const auto file = fixtures::basicVideo();
  ASSERT_FALSE(file.empty());
  auto r = openReader(file);
  EXPECT_EQ(r->width, 320);
  EXPECT_EQ(r->height, 240);
  FrameBuffer fb;
  int64_t t = -1;
  ASSERT_TRUE(readNextFrame(r, fb, t));
  EXPECT_EQ(t, 0);
  EXPECT_EQ(fb.width, 320);
  EXPECT_EQ(fb.height, 240);
  EXPECT_EQ(fb.pixels.size(), 320u * 240u * 4u);
  EXPECT_LE(fixtures::maxDifference(fb, fixtures::ffmpegFrame({"-i", file.string()}, 320, 240)), 2);
  int count = 1;
  int64_t last = t;
  while (readNextFrame(r, fb, t)) {
    EXPECT_EQ(t, last + kFrame);
    last = t;
    ++count;
  }
  EXPECT_EQ(count, 50);
  EXPECT_EQ(frameReaderLastTime(r), 49 * kFrame);
}

TEST(FrameReader, ScrubLandsOnTheRequestedFrame) {
  const auto file = fixtures::basicVideo();
  auto r = openReader(file);
  bool incomplete = true;
  const FrameBuffer fb = scrubReadFrame(r, 30 * kFrame, 0, &incomplete, true);
  ASSERT_TRUE(fb.ok);
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(frameReaderLastTime(r), 30 * kFrame);
  EXPECT_LE(fixtures::maxDifference(fb, fixtures::ffmpegFrame({"-ss", "1.2", "-i", file.string()}, 320, 240)), 2);

  // The same target again is the cached picture.
  const FrameBuffer again = scrubReadFrame(r, 30 * kFrame, 0, &incomplete, true);
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(again.pixels, fb.pixels);

  // Backwards seeks and lands exactly too.
  const FrameBuffer back = scrubReadFrame(r, 7 * kFrame, 0, &incomplete, true);
  EXPECT_EQ(frameReaderLastTime(r), 7 * kFrame);
  EXPECT_LE(fixtures::maxDifference(back, fixtures::ffmpegFrame({"-ss", "0.28", "-i", file.string()}, 320, 240)), 2);
}

TEST(FrameReader, ScrubSeeksOnlyForFarOrBackwardTargets) {
  struct Case {
    int64_t from, to;
    bool seekAhead, seeks;
  };
  const Case cases[] = {
      {0, 10 * kFrame, true, false},      // 0.4 s ahead: decode forward
      {0, 15 * kFrame, true, true},       // 0.6 s ahead: seek
      {0, 15 * kFrame, false, false},     // never seek forward without seekAhead
      {20 * kFrame, 5 * kFrame, false, true},  // backwards always seeks
  };
  const auto file = fixtures::basicVideo();
  for (const Case& c : cases) {
    auto r = openReader(file);
    scrubReadFrame(r, c.from, 0, nullptr, true);
    ASSERT_EQ(frameReaderLastTime(r), c.from);
    const int64_t before = r->seekTarget;
    const FrameBuffer fb = scrubReadFrame(r, c.to, 0, nullptr, c.seekAhead);
    EXPECT_TRUE(fb.ok);
    EXPECT_EQ(frameReaderLastTime(r), c.to);
    EXPECT_EQ(r->seekTarget != before, c.seeks) << c.from << " -> " << c.to;
  }
}

TEST(FrameReader, BudgetCutScrubResumesWithoutSeekingAgain) {
  auto r = openReader(fixtures::basicVideo());
  scrubReadFrame(r, 0, 0, nullptr, true);
  const int64_t target = 48 * kFrame;
  bool incomplete = false;
  FrameBuffer fb = scrubReadFrame(r, target, 1, &incomplete, false);
  int calls = 1;
  const int64_t seekTarget = r->seekTarget;
  while (incomplete && calls < 200) {
    EXPECT_TRUE(fb.ok);
    EXPECT_LT(frameReaderLastTime(r), target);
    fb = scrubReadFrame(r, target, 1, &incomplete, false);
    ++calls;
    EXPECT_EQ(r->seekTarget, seekTarget);
  }
  EXPECT_GT(calls, 1);  // the 1 ms budget did cut the walk
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(frameReaderLastTime(r), target);
}

TEST(FrameReader, ScrubPastTheEndGivesTheLastFrameAsComplete) {
  auto r = openReader(fixtures::basicVideo());
  scrubReadFrame(r, 40 * kFrame, 0, nullptr, true);
  bool incomplete = true;
  const FrameBuffer fb = scrubReadFrame(r, 100 * kFrame, 0, &incomplete, false);
  EXPECT_TRUE(fb.ok);
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(frameReaderLastTime(r), 49 * kFrame);
}

TEST(FrameReader, SeekAndNearReads) {
  auto r = openReader(fixtures::basicVideo());
  bool ended = false;
  // The first decodable frame after a seek is the key frame at or before the time.
  FrameBuffer fb;
  EXPECT_TRUE(seekAndReadFrame(r, 37 * kFrame, &ended, fb));
  EXPECT_TRUE(fb.ok);
  EXPECT_FALSE(ended);
  EXPECT_EQ(frameReaderLastTime(r), 25 * kFrame);
  EXPECT_EQ(r->seekTarget, 37 * kFrame);

  EXPECT_TRUE(readFrameNear(r, 55 * kFrame).ok);  // just past the end
  EXPECT_TRUE(readFrameNear(r, -5).ok);
  EXPECT_EQ(frameReaderLastTime(r), 0);

  EXPECT_TRUE(seekFrameReader(r, -10));
  EXPECT_EQ(r->seekTarget, 0);
  EXPECT_EQ(frameReaderLastTime(r), -1);
  FrameBuffer next;
  int64_t t = -1;
  EXPECT_TRUE(readNextFrame(r, next, t));
  EXPECT_EQ(t, 0);
}

// A video coded with runs of three B-frames (the middle one a reference, the outer two not), the
// loop filter on and a key frame every 25 frames: the shape in which leaving a picture out or
// decoding one from the wrong references shows in its bytes.
std::filesystem::path bFrameVideo(const std::string& size) {
  return fixtures::make("bframes-" + size + ".mp4",
                        {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25:duration=3", "-c:v", "libx264",
                         "-preset", "veryfast", "-g", "25", "-pix_fmt", "yuv420p", "-x264-params",
                         "bframes=3:b-adapt=0:b-pyramid=normal:scenecut=0"});
}

// Frame `index` as a plain reading from the start gives it.
FrameBuffer plainFrame(const std::filesystem::path& file, int index) {
  auto r = openReader(file);
  FrameBuffer fb;
  int64_t t = 0;
  for (int i = 0; i <= index; ++i) {
    if (!readNextFrame(r, fb, t)) return {};
  }
  return fb;
}

TEST(FrameReader, KeyFrameGlancesLeaveTheReaderWhereASeekWould) {
  const auto file = bFrameVideo("320x240");
  ASSERT_FALSE(file.empty());
  auto r = openReader(file);
  FrameBuffer fb;
  // The key frame before the time, and again (decoded once) for another time before the next one.
  for (const int64_t at : {37 * kFrame, 49 * kFrame}) {
    ASSERT_TRUE(readFrameNear(r, at, fb));
    EXPECT_EQ(frameReaderLastTime(r), 25 * kFrame);
    EXPECT_TRUE(fb.pixels == plainFrame(file, 25).pixels);
  }
  // Reading on gives the frames after it, in order.
  int64_t t = 0;
  for (const int next : {26, 27, 28}) {
    ASSERT_TRUE(readNextFrame(r, fb, t));
    EXPECT_EQ(t, next * kFrame);
    EXPECT_TRUE(fb.pixels == plainFrame(file, next).pixels) << next;
  }
  // A scrub read close after a glance decodes on from the key frame without a seek of its own.
  ASSERT_TRUE(readFrameNear(r, 60 * kFrame, fb));
  EXPECT_EQ(frameReaderLastTime(r), 50 * kFrame);
  bool incomplete = true;
  ASSERT_TRUE(scrubReadFrame(r, 61 * kFrame, 0, &incomplete, true, fb));
  EXPECT_FALSE(incomplete);
  EXPECT_EQ(r->seekTarget, 60 * kFrame);
  EXPECT_EQ(frameReaderLastTime(r), 61 * kFrame);
  EXPECT_TRUE(fb.pixels == plainFrame(file, 61).pixels);
  // Back to the first stretch.
  EXPECT_TRUE(readFrameNear(r, 10 * kFrame, fb));
  EXPECT_EQ(frameReaderLastTime(r), 0);
}

TEST(FrameReader, AWalkCutShortThenAskedForANearerFrameStillLandsExactly) {
  // Frames large enough that a 1 ms budget stops a walk after its first picture.
  const auto file = bFrameVideo("1280x720");
  ASSERT_FALSE(file.empty());
  int cut = 0;
  for (const int from : {0, 25, 50}) {
    auto r = openReader(file);
    ASSERT_TRUE(scrubReadFrame(r, from * kFrame, 0, nullptr, true).ok);
    bool incomplete = false;
    // Towards the last frame of the stretch; pictures before it that nothing refers to are passed
    // over undecoded, so the walk leaves some behind it when the budget stops it.
    const FrameBuffer partial = scrubReadFrame(r, (from + 24) * kFrame, 1, &incomplete, false);
    if (!incomplete) continue;
    ++cut;
    ASSERT_TRUE(partial.ok);
    const int reached = static_cast<int>(frameReaderLastTime(r) / kFrame);
    // The first unreferenced frame past where it stopped: the odd frames after a key frame.
    const int offset = reached + 1 - from;
    const int nearer = from + (offset % 2 == 1 ? offset : offset + 1);
    if (nearer >= from + 24) continue;
    bool again = true;
    const FrameBuffer fb = scrubReadFrame(r, nearer * kFrame, 0, &again, true);
    EXPECT_FALSE(again);
    EXPECT_EQ(frameReaderLastTime(r), nearer * kFrame) << from;
    EXPECT_TRUE(fb.pixels == plainFrame(file, nearer).pixels) << from << " -> " << nearer;
  }
  EXPECT_GT(cut, 0);
}

TEST(FrameReader, HdStreamKeepsItsVisibleRowsAndBt709Colours) {
  // x264 codes 1080 rows as 1088 with cropping; the untagged file must read as BT.709 HD video.
  const auto untagged = fixtures::make("hd.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=0.2",
                                                  "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  const auto tagged = fixtures::make("hd709.mp4",
                                     {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=0.2", "-c:v",
                                      "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-colorspace", "bt709",
                                      "-color_primaries", "bt709", "-color_trc", "bt709"});
  for (const auto& file : {untagged, tagged}) {
    auto r = openReader(file);
    FrameBuffer fb;
    int64_t t = 0;
    ASSERT_TRUE(readNextFrame(r, fb, t));
    EXPECT_EQ(fb.width, 1920);
    EXPECT_EQ(fb.height, 1080);
    const FrameBuffer ref =
        fixtures::ffmpegFrame({"-i", file.string()}, 1920, 1080, fixtures::exactBgraFilter("709"));
    EXPECT_LE(fixtures::maxDifference(fb, ref), 2) << file;
  }
}

TEST(FrameReader, RefusesWhatIsNotAPlainFile) {
  const auto dir = fixtures::folder() / "a-folder.mp4";
  std::filesystem::create_directories(dir);
  const auto fifo = fixtures::folder() / "fifo.mp4";
  mkfifo(fifo.c_str(), 0600);
  const auto basic = fixtures::basicVideo();
  const std::filesystem::path refused[] = {
      "relative/clip.mp4", dir, fifo, "concat:" + basic.string() + "|" + basic.string(), "pipe:0",
      "file:" + basic.string(), fixtures::folder() / "missing.mp4"};
  for (const auto& p : refused) {
    auto r = newFrameReader();
    EXPECT_FALSE(openFrameReader(r, p, false)) << p;
    EXPECT_FALSE(frameReaderIsOpen(r));
  }
}

TEST(FrameReader, DamagedFilesEndReadsInsteadOfHanging) {
  const auto basic = fixtures::basicVideo();
  const auto fast = fixtures::make("faststart.mp4", {"-i", basic.string(), "-c", "copy", "-movflags", "+faststart"});
  std::vector<uint8_t> bytes = fixtures::readFile(fast);
  const auto truncated = fixtures::folder() / "truncated.mp4";
  fixtures::writeFile(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2));
  const auto garbled = fixtures::folder() / "garbled.mp4";
  for (size_t i = bytes.size() / 3; i < bytes.size(); i += 7) bytes[i] ^= 0x5a;
  fixtures::writeFile(garbled, bytes);

  for (const auto& file : {truncated, garbled}) {
    auto r = newFrameReader();
    if (!openFrameReader(r, file, false)) continue;
    FrameBuffer fb;
    int64_t t = 0;
    int reads = 0;
    while (reads < 1000 && readNextFrame(r, fb, t)) ++reads;
    EXPECT_LT(reads, 1000) << file;
    scrubReadFrame(r, 45 * kFrame, 0, nullptr, true);
    readFrameNear(r, 30 * kFrame);
  }
}

TEST(FrameReader, ClosedReaderIsTolerated) {
  FrameReaderHandle none;
  EXPECT_FALSE(frameReaderIsOpen(none));
  EXPECT_EQ(frameReaderLastTime(none), -1);
  auto r = newFrameReader();
  FrameBuffer fb;
  int64_t t = 0;
  EXPECT_FALSE(readNextFrame(r, fb, t));
  EXPECT_FALSE(seekFrameReader(r, 0));
  EXPECT_FALSE(scrubReadFrame(r, 0, 10, nullptr, true).ok);
  EXPECT_FALSE(readFrameNear(r, 0).ok);
  deleteFrameReader(r);
  EXPECT_FALSE(r);
}

}  // namespace
