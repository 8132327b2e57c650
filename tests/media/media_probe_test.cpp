// Probe and poster frame: the values a file reports and the texts of files that cannot be used.
#include "i18n/i18n.h"
#include "media/ffmpeg_handles.h"
#include "media/media_probe.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/non_regular_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

TEST(MediaProbe, VideoWithSound) {
  const auto file = fixtures::basicVideo();
  const MediaProbe p = probeMedia(file);
  EXPECT_TRUE(p.ok);
  EXPECT_TRUE(p.error.empty());
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 240);
  EXPECT_NEAR(p.duration, 20000000, 300000);
  EXPECT_DOUBLE_EQ(p.fps, 25.0);
  EXPECT_EQ(p.rotation, 0u);
  EXPECT_TRUE(p.hasAudio);
  EXPECT_GT(p.videoBitRate, 0);
  EXPECT_GT(p.audioBitRate, 0);
  EXPECT_EQ(p.fileSize, static_cast<int64_t>(std::filesystem::file_size(file)));
}

TEST(MediaProbe, RotationIsReportedAndThePosterStandsUpright) {
  // The ffmpeg command's "rotate=90" tag comes out as a display turn of 270 degrees clockwise; the
  // probe keeps the stored size, and the poster is the picture as shown.
  const auto file = fixtures::make("rotated.mp4", {"-i", fixtures::videoOnly().string(), "-c", "copy",
                                                   "-metadata:s:v:0", "rotate=90"});
  const MediaProbe p = probeMedia(file);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.rotation, 270u);
  EXPECT_EQ(p.width, 320);
  EXPECT_EQ(p.height, 240);
  const FrameBuffer poster = grabFrameAt(file, 0);
  ASSERT_TRUE(poster.ok);
  // (The reference converts before it turns, as the editor does, so chroma keeps its siting.)
  const FrameBuffer shown = fixtures::ffmpegFrame({"-noautorotate", "-i", file.string()}, 240, 320,
                                                  fixtures::exactBgraFilter("470bg") + ",transpose=cclock");
  EXPECT_LE(fixtures::maxDifference(poster, shown), 2);
}

TEST(MediaProbe, DerivesTheVideoRateWhenTheContainerGivesNone) {
  // Matroska carries no per-stream bit rates, and its sound's rate is unknown: 128 kbit/s assumed.
  const auto file = fixtures::make("norate.mkv", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                                                  "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-preset",
                                                  "ultrafast", "-c:a", "libvorbis", "-shortest"});
  const MediaProbe p = probeMedia(file);
  ASSERT_TRUE(p.ok);
  ASSERT_TRUE(p.hasAudio);
  EXPECT_EQ(p.audioBitRate, 0);
  const double seconds = static_cast<double>(p.duration) / 1e7;
  const double expected = static_cast<double>(p.fileSize) * 8.0 / seconds - 128000.0;
  if (expected > 1000.0) {
    EXPECT_EQ(p.videoBitRate, static_cast<int32_t>(expected));
  } else {
    EXPECT_EQ(p.videoBitRate, 0);
  }
}

// Beside many sound streams, the picture's rate is its own, not the file's less one sound's:
// Matroska gives no stream a rate, so the probe derives it.
TEST(MediaProbe, ThePictureRateBesideManySoundStreamsIsThePictures) {
  const auto tone = fixtures::make("tone-96k.mka", {"-f", "lavfi", "-i", "sine=duration=4", "-c:a", "libvorbis", "-b:a", "96k"});
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=4", "-i", tone.string(),
                                   "-map", "0:v"};
  for (int i = 0; i < 12; ++i) args.insert(args.end(), {"-map", "1:a"});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-b:v", "150k", "-c:a", "copy"});
  const auto file = fixtures::make("many-sounds.mkv", args);
  // The picture's own rate: its packets' bytes over the file's length.
  int64_t pictureBytes = 0;
  std::istringstream sizes(fixtures::capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                              "packet=size", "-of", "csv=p=0", file.string()}));
  for (int64_t size = 0; sizes >> size;) pictureBytes += size;
  const MediaProbe p = probeMedia(file);
  ASSERT_TRUE(p.ok);
  ASSERT_GT(pictureBytes, 0);
  const double own = static_cast<double>(pictureBytes) * 8.0 / (static_cast<double>(p.duration) / 1e7);
  EXPECT_NEAR(p.videoBitRate, own, own * 0.15) << "the file's rate is " << p.fileSize * 8 / (p.duration / 10000000) << " bit/s";
}

TEST(MediaProbe, FilesThatAreNotVideo) {
  const auto wav = fixtures::make("tone.wav", {"-f", "lavfi", "-i", "sine=duration=1.5"});
  const auto mp3 = fixtures::make("tone.mp3", {"-f", "lavfi", "-i", "sine=duration=1.5"});
  const auto text = fixtures::folder() / "notes.mp4";
  std::ofstream(text) << "this is a text file, not a video\n";
  const auto empty = fixtures::folder() / "empty.mp4";
  std::ofstream{empty};
  const auto srt = fixtures::folder() / "subs.srt";
  std::ofstream(srt) << "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
  const auto subsOnly = fixtures::make("subs-only.mp4", {"-i", srt.string(), "-c:s", "mov_text"});
  const auto huge = fixtures::make("huge.mkv", {"-f", "lavfi", "-i", "color=size=16400x16:duration=0.04",
                                               "-c:v", "ffv1"});
  const auto fifo = fixtures::folder() / "fifo.wav";
  mkfifo(fifo.c_str(), 0600);
  // An MP4 whose video sample entry names a codec no decoder knows: only the codec fails.
  const auto unknownCodec = fixtures::folder() / "unknown-codec.mp4";
  ASSERT_TRUE(fixtures::copyWithBoxBytes(fixtures::videoOnly(), unknownCodec, "stsd", "avc1", 0, {'k', 'd', 'x', '1'}));
  const std::u16string cannotOpen = tr(u"이 파일을 열 수 없습니다(코덱 미지원일 수 있습니다).");
  const std::u16string noRgb = tr(u"이 영상 형식을 RGB 로 바꿀 수 없습니다(HEVC 등 · 확장이 필요할 수 있습니다).");
  const std::u16string tooLarge = tr(u"영상 크기가 너무 큽니다.");
  struct Case {
    std::filesystem::path file;
    bool hasAudio;
    std::u16string error;
    bool hasDuration;
    bool codecUndecodable = false;
  };
  const Case cases[] = {
      {wav, true, u"", true},           {mp3, true, u"", true},          {text, false, cannotOpen, false},
      {empty, false, cannotOpen, false}, {subsOnly, false, noRgb, false}, {huge, false, tooLarge, false},
      {unknownCodec, false, noRgb, false, true},
      {fixtures::folder() / "gone.mp4", false, cannotOpen, false},
      // Names the one media opener refuses before FFmpeg sees them.
      {"relative/tone.wav", false, cannotOpen, false},
      {fixtures::folder(), false, cannotOpen, false},
      {fifo, false, cannotOpen, false},
      {"concat:" + wav.string() + "|" + wav.string(), false, cannotOpen, false},
      {"pipe:0", false, cannotOpen, false},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.file.empty());
    const MediaProbe p = probeMedia(c.file);
    EXPECT_FALSE(p.ok) << c.file;
    EXPECT_EQ(p.hasAudio, c.hasAudio) << c.file;
    EXPECT_EQ(p.error, c.error) << c.file;
    EXPECT_EQ(p.codecUndecodable, c.codecUndecodable) << c.file;
    if (c.hasDuration) {
      EXPECT_NEAR(p.duration, 15000000, 600000) << c.file;
    }
    EXPECT_FALSE(grabFrameAt(c.file, 0).ok) << c.file;
  }
}

// The file the opener checks is the file FFmpeg reads: a FIFO put under the name between the check
// and the read (the opener pauses there in a test build) is never opened, so nothing waits on it.
TEST(MediaProbe, ANameSwappedAfterTheCheckIsNotOpenedAgain) {
  const auto file = fixtures::folder() / "swapped.mp4";
  const auto pause = fixtures::folder() / "opener-pause";
  std::filesystem::remove(file);
  std::filesystem::remove(pause);
  std::filesystem::copy_file(fixtures::basicVideo(), file);
  ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
  ::setenv("KD_MEDIATEST_PAUSE", pause.c_str(), 1);
  MediaProbe probe;
  {
    const FifoRelease guard({file}, std::chrono::seconds(20));
    std::thread prober([&] { probe = probeMedia(file); });
    // The writing end opens once the opener waits at its pause, after its check.
    const int writer = ::open(pause.c_str(), O_WRONLY | O_CLOEXEC);
    ::unsetenv("KD_MEDIATEST_PAUSE");
    std::filesystem::remove(file);
    const bool swapped = ::mkfifo(file.c_str(), 0600) == 0;
    if (writer >= 0) ::close(writer);
    prober.join();
    ASSERT_TRUE(swapped && writer >= 0);
    EXPECT_FALSE(guard.fired()) << "the opener opened the name again and waited on the FIFO";
  }
  EXPECT_TRUE(probe.ok) << "the checked file is read";
  EXPECT_EQ(probe.width, 320);
  std::filesystem::remove(file);
  std::filesystem::remove(pause);
}

// A file of many streams is read through the streams the editor uses, the first picture stream
// and the first sound stream: the look at the file leaves every other one unprobed (no decoder
// opened for it, so its sample or pixel format stays unknown) and keeps its own description.
TEST(MediaProbe, AFileOfManyStreamsIsReadThroughTheStreamsTheEditorUses) {
  const auto tone = fixtures::make("many-tone.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
  const auto picture = fixtures::make("many-picture.mp4", {"-f", "lavfi", "-i", "testsrc=size=64x48:duration=1",
                                                           "-c:v", "libx264", "-preset", "ultrafast"});
  auto maps = [](std::vector<std::string> args, const std::string& stream, int count) {
    for (int i = 0; i < count; ++i) args.insert(args.end(), {"-map", stream});
    return args;
  };
  const auto sounds = fixtures::make("many-sounds.mp4", maps({"-i", tone.string(), "-c", "copy"}, "0:a", 40));
  const auto mixed = fixtures::make("many-mixed.mp4", maps(maps({"-i", picture.string(), "-i", tone.string(), "-c",
                                                                 "copy"}, "0:v", 12), "1:a", 12));
  struct Case {
    std::filesystem::path file;
    unsigned streams;
    bool ok;  // a picture was found; else the file is sound only
    int video, audio;  // the streams used
  };
  for (const Case& c : {Case{sounds, 40, false, -1, 0}, Case{mixed, 24, true, 0, 12}}) {
    SCOPED_TRACE(c.file.filename().string());
    const MediaProbe p = probeMedia(c.file);
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_TRUE(p.hasAudio);
    EXPECT_TRUE(p.error.empty());
    EXPECT_NEAR(p.duration, 10'000'000, 600'000);
    if (c.ok) {
      EXPECT_EQ(p.width, 64);
    }

    const kdff::FormatInput fmt = kdff::openMediaInput(c.file);
    ASSERT_TRUE(fmt);
    ASSERT_EQ(fmt->nb_streams, c.streams);
    for (unsigned i = 0; i < c.streams; ++i) {
      const AVCodecParameters* par = fmt->streams[i]->codecpar;
      const bool used = static_cast<int>(i) == c.video || static_cast<int>(i) == c.audio;
      EXPECT_EQ(par->format >= 0, used) << "stream " << i << (used ? " was not probed" : " was probed");
      EXPECT_EQ(par->codec_type, c.video >= 0 && static_cast<int>(i) < c.audio ? AVMEDIA_TYPE_VIDEO
                                                                               : AVMEDIA_TYPE_AUDIO)
          << "stream " << i;
      EXPECT_NE(par->codec_id, AV_CODEC_ID_NONE) << "stream " << i;
    }
  }
}

TEST(MediaProbe, PosterIsTheFirstFrameOrTheKeyFrameBeforeTheTime) {
  const auto file = fixtures::basicVideo();
  const FrameBuffer first = grabFrameAt(file, 0);
  ASSERT_TRUE(first.ok);
  EXPECT_LE(fixtures::maxDifference(first, fixtures::ffmpegFrame({"-i", file.string()}, 320, 240)), 2);
  const FrameBuffer later = grabFrameAt(file, 13000000);
  EXPECT_LE(fixtures::maxDifference(later, fixtures::ffmpegFrame({"-ss", "1.0", "-i", file.string()}, 320, 240)), 2);
}

}  // namespace
