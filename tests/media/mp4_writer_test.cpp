// MP4 writer: files that ffprobe accepts and that decode back to what was written.
#include "i18n/i18n.h"
#include "media/frame_reader.h"
#include "media/mp4_writer.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/planted_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

constexpr int kW = 320, kH = 240;

// The first byte is a ramp moved by 4 per picture, so a decoded picture can be told from its
// neighbours: at x = 0, picture 9 holds 36 and picture 10 holds 40. The ramp wraps at 256, the
// second byte follows the row, and the third steps from 200 to 40 at mid-width.
FrameBuffer pattern(int index) {
  FrameBuffer fb;
  fb.width = kW;
  fb.height = kH;
  fb.ok = true;
  fb.pixels.resize(static_cast<size_t>(kW) * kH * 4);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &fb.pixels[(static_cast<size_t>(y) * kW + x) * 4];
      p[0] = static_cast<uint8_t>((x + index * 4) & 0xff);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x < kW / 2 ? 200 : 40);
      p[3] = 255;
    }
  }
  return fb;
}

// Interleaved stereo with the same sample on both sides. `offset` is the position in the whole
// tone, so blocks made one after another join without a jump in phase: tone(960, 960) goes on
// where tone(960, 0) stopped.
std::vector<int16_t> tone(int frames, int offset) {
  std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * (i + offset) / 48000.0));
  }
  return s;
}

// Writes `frames` 25 fps pictures and 48 kHz sound, interleaved in time order. With `apart` the
// sound is encoded on a thread of its own and its packets are written where writeAudio would run.
bool writeClip(Mp4Writer& w, int frames, bool withAudio = true, bool apart = false) {
  // 48000 / 25 = 1920 sample frames of sound for each picture.
  const int totalAudio = frames * 1920;
  std::thread encoder;
  if (withAudio && apart) {
    encoder = std::thread([&w, totalAudio] {
      // A block of 960 frames is 20 ms, or 200000 ticks of 100 ns; the second one starts at 960 *
      // 10000000 / 48000 = 200000. Its size in bytes is 1920 samples times 2.
      for (int a = 0; a < totalAudio; a += 960) {
        const std::vector<int16_t> block = tone(960, a);
        if (!w.encodeAudioApart(block.data(), static_cast<uint32_t>(block.size() * 2), a * 10000000LL / 48000, 200000)) {
          break;
        }
      }
      // This also runs after a failed block, so the writing side learns that no further block will
      // come.
      w.endAudioApart();
    });
  }
  bool ok = true;
  int audioFrames = 0;
  for (int i = 0; ok && i < frames; ++i) {
    const FrameBuffer fb = pattern(i);
    ok = w.writeVideo(fb.pixels.data(), kW, kH, i * 400000LL, 400000);
    // After each picture the sound catches up to that picture's end, which takes two blocks of
    // 960. This keeps both streams interleaved, and the apart case makes exactly as many write
    // calls as the thread encodes blocks.
    while (ok && withAudio && audioFrames < (i + 1) * 1920) {
      const std::vector<int16_t> block = tone(960, audioFrames);
      ok = apart ? w.writeAudioApart()
                 : w.writeAudio(block.data(), static_cast<uint32_t>(block.size() * 2), audioFrames * 10000000LL / 48000,
                                200000);
      audioFrames += 960;
    }
  }
  // The thread uses `w`, and destroying a std::thread that is still joinable ends the process, so
  // the join happens on failure too.
  if (encoder.joinable()) encoder.join();
  return ok;
}

// A file that cannot be opened comes back as an empty string, so callers have to check the size
// before comparing.
std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Mp4Writer, VideoAndSoundFilePassesFfprobeAndDecodesBack) {
  const auto out = fixtures::freshFolder("writer-export") / "export.mp4";
  Mp4Writer w;
  RateControl rc;
  rc.failIfExists = true;
  ASSERT_TRUE(w.openWith(out, kW, kH, 25, 1, 1000000, 48000, 2, rc)) << wideToUtf8(w.error);
  EXPECT_TRUE(w.audioOk());
  ASSERT_TRUE(writeClip(w, 50));
  ASSERT_TRUE(w.finalize());
  // The counts are read after finalize, when the encoder has been drained, and before abort. All
  // three must equal the 50 pictures written.
  const Mp4WriterStats st = w.statistics();
  EXPECT_TRUE(st.valid);
  EXPECT_EQ(st.samplesReceived, 50u);
  EXPECT_EQ(st.samplesEncoded, 50u);
  EXPECT_EQ(st.samplesProcessed, 50u);
  // Calling abort after a successful finalize must leave the finished file in place; every probe
  // below reads it.
  w.abort();

  EXPECT_EQ(fixtures::probeValue(out, "v", "codec_name"), "h264");
  EXPECT_EQ(fixtures::probeValue(out, "v", "profile"), "High");
  EXPECT_EQ(fixtures::probeValue(out, "v", "pix_fmt"), "yuv420p");
  // At 320x240 the output carries the standard-definition matrix; the HD test below expects bt709
  // at 1280x720.
  EXPECT_EQ(fixtures::probeValue(out, "v", "color_space"), "smpte170m");
  EXPECT_EQ(fixtures::probeValue(out, "v", "color_range"), "tv");
  EXPECT_EQ(fixtures::probeValue(out, "v", "width"), "320");
  EXPECT_EQ(fixtures::probeValue(out, "v", "avg_frame_rate"), "25/1");
  EXPECT_EQ(fixtures::probeValue(out, "v", "nb_frames"), "50");
  EXPECT_EQ(fixtures::probeValue(out, "a", "codec_name"), "aac");
  EXPECT_EQ(fixtures::probeValue(out, "a", "sample_rate"), "48000");
  EXPECT_EQ(fixtures::probeValue(out, "a", "channels"), "2");
  EXPECT_NEAR(std::stod(fixtures::probeValue(out, "", "duration")), 2.0, 0.1);
  // Key frames at least every 2 seconds.
  const std::string keys = fixtures::capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-skip_frame",
                                              "nokey", "-show_entries", "frame=pts_time", "-of", "csv=p=0",
                                              out.string()});
  // ffprobe prints one line per key frame. The clip lasts just 2 seconds, so a single one
  // satisfies the interval.
  EXPECT_GE(std::count(keys.begin(), keys.end(), '\n'), 1);

  auto r = newFrameReader();
  ASSERT_TRUE(openFrameReader(r, out, false));
  FrameBuffer fb;
  int64_t t = 0;
  // Ten reads leave `fb` and `t` at picture 9, whose time is 9 * 400000 = 3600000 ticks.
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(readNextFrame(r, fb, t));
  EXPECT_EQ(t, 9 * 400000);
  // The coding is lossy, so the mean difference is bounded instead of asking for equal bytes.
  EXPECT_LT(fixtures::meanDifference(fb, pattern(9)), 4.0);

  // The sound decodes back to the tone.
  const std::vector<int16_t> back = fixtures::ffmpegPcm(out, 48000, 2);
  // Two seconds of 48 kHz stereo are 192000 samples. The slack of 4096 samples is two AAC frames
  // of 1024 per channel, room for the encoder's padding.
  EXPECT_NEAR(static_cast<double>(back.size()), 2.0 * 96000, 4096);
}

// The sound encoded on another thread reaches the file as the same bytes, in the same places; once
// that thread has ended, a block it never encoded is reported as not written.
TEST(Mp4Writer, SoundEncodedApartGivesTheSameFile) {
  const auto inLine = fixtures::folder() / "in-line.mp4";
  const auto apart = fixtures::folder() / "apart.mp4";
  // Both passes use the same settings and the same tone, so the thread that encodes the sound is
  // the one difference between the files.
  for (const bool isApart : {false, true}) {
    Mp4Writer w;
    ASSERT_TRUE(w.open(isApart ? apart : inLine, kW, kH, 25, 1, 1000000, 48000, 2, false)) << wideToUtf8(w.error);
    ASSERT_TRUE(writeClip(w, 40, true, isApart));
    if (isApart) {
      // All 80 blocks (40 pictures, two each) are already written. One more call has to return
      // false and not wait for a block that will never come.
      EXPECT_FALSE(w.writeAudioApart());
    }
    ASSERT_TRUE(w.finalize());
  }
  const std::string expected = fileBytes(inLine);
  // Two missing or nearly empty files would also compare equal, so the size is checked first.
  ASSERT_GT(expected.size(), 10000u);
  // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole binary files.
  EXPECT_TRUE(fileBytes(apart) == expected);
}

TEST(Mp4Writer, HdOutputIsTaggedBt709) {
  const auto out = fixtures::folder() / "hd.mp4";
  Mp4Writer w;
  // A sample rate and channel count of 0 open the file without a sound stream.
  ASSERT_TRUE(w.open(out, 1280, 720, 30, 1, 2000000, 0, 0, false));
  EXPECT_FALSE(w.audioOk());
  std::vector<uint8_t> grey(1280 * 720 * 4, 128);
  // 333333 ticks is one picture at 30 fps, rounded down.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(w.writeVideo(grey.data(), 1280, 720, i * 333333LL, 333333));
  EXPECT_FALSE(w.writeVideo(grey.data(), 640, 360, 4 * 333333LL, 333333));  // not the opened size
  EXPECT_FALSE(w.writeAudio(grey.data(), 64, 0, 0));                       // no sound stream
  ASSERT_TRUE(w.finalize());
  EXPECT_EQ(fixtures::probeValue(out, "v", "color_space"), "bt709");
  EXPECT_EQ(fixtures::probeValue(out, "v", "color_primaries"), "bt709");
  EXPECT_EQ(fixtures::probeValue(out, "a", "codec_name"), "");
}

TEST(Mp4Writer, SoundOnlyFile) {
  const auto out = fixtures::folder() / "sound.m4a";
  Mp4Writer w;
  // Width and height of 0 open the file without a picture stream, so writeVideo must refuse
  // whatever it is given.
  ASSERT_TRUE(w.open(out, 0, 0, 25, 1, 0, 48000, 2, false)) << wideToUtf8(w.error);
  std::vector<uint8_t> pixels(16, 0);
  EXPECT_FALSE(w.writeVideo(pixels.data(), 2, 2, 0, 0));
  for (int i = 0; i < 10; ++i) {
    const std::vector<int16_t> block = tone(4800, i * 4800);
    // 4800 frames at 48 kHz are 0.1 s, or 1000000 ticks; ten blocks make the 1 second checked at
    // the end.
    ASSERT_TRUE(w.writeAudio(block.data(), static_cast<uint32_t>(block.size() * 2), i * 1000000LL, 1000000));
  }
  // The statistics describe the picture encoder, so they are not valid in a file that has sound
  // only.
  EXPECT_FALSE(w.statistics().valid);
  ASSERT_TRUE(w.finalize());
  EXPECT_EQ(fixtures::probeValue(out, "a", "codec_name"), "aac");
  EXPECT_EQ(fixtures::probeValue(out, "v", "codec_name"), "");
  EXPECT_NEAR(std::stod(fixtures::probeValue(out, "", "duration")), 1.0, 0.05);
}

TEST(Mp4Writer, FailIfExistsLeavesTheOldFileAlone) {
  const auto out = fixtures::folder() / "taken.mp4";
  fixtures::writeFile(out, {1, 2, 3});
  Mp4Writer w;
  RateControl rc;
  rc.failIfExists = true;
  EXPECT_FALSE(w.openWith(out, kW, kH, 25, 1, 1000000, 48000, 2, rc));
  EXPECT_EQ(w.error, tr(u"그 이름의 파일이 이미 있습니다."));
  // The refusal has to come before the file is opened for writing, or these three bytes would
  // already be truncated.
  EXPECT_EQ(fixtures::readFile(out), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(w.finalize());  // nothing was opened
  w.abort();

  // Without the flag the file is replaced.
  Mp4Writer again;
  ASSERT_TRUE(again.open(out, kW, kH, 25, 1, 1000000, 48000, 2, false));
  ASSERT_TRUE(writeClip(again, 5));
  ASSERT_TRUE(again.finalize());
  EXPECT_EQ(fixtures::probeValue(out, "v", "codec_name"), "h264");

  Mp4Writer nowhere;
  // The writer does not create missing folders; open fails with its own message.
  EXPECT_FALSE(nowhere.open(fixtures::folder() / "no-such-dir" / "x.mp4", kW, kH, 25, 1, 0, 0, 0, false));
  EXPECT_EQ(nowhere.error, tr(u"출력 파일을 만들 수 없습니다."));
}

TEST(Mp4Writer, FinalizeTwiceReportsNotWriting) {
  const auto out = fixtures::folder() / "twice.mp4";
  Mp4Writer w;
  ASSERT_TRUE(w.open(out, kW, kH, 25, 1, 500000, 0, 0, false));
  ASSERT_TRUE(writeClip(w, 3, false));
  ASSERT_TRUE(w.finalize());
  // The first finalize closes the writing state, so a second one reports an error instead of
  // success, and later pictures are refused as well.
  EXPECT_FALSE(w.finalize());
  EXPECT_EQ(w.lastError(), kMp4WriterNotWriting);
  EXPECT_FALSE(w.writeVideo(pattern(0).pixels.data(), kW, kH, 0, 0));
}

TEST(Mp4Writer, RateControlModes) {
  // Returns the finished file's bytes, or an empty vector if the writer would not open. The file
  // is read only after finalize and abort.
  auto encode = [](const std::string& name, RateControl rc, int bitRate, Mp4Writer& w) {
    const auto out = fixtures::folder() / name;
    if (!w.openWith(out, kW, kH, 25, 1, bitRate, 0, 0, rc)) return std::vector<uint8_t>{};
    writeClip(w, 25, false);
    w.finalize();
    w.abort();
    return fixtures::readFile(out);
  };
  // Quality is clamped to 1..100: 0 encodes as 1 and 150 as 100, byte for byte.
  struct Clamp {
    int asked, same;
  };
  // In RateControl the first value picks the mode, 2 for quality and 1 for constant bit rate; the
  // second is the quality. The bit rate passed is 0, since quality mode does without one.
  for (const Clamp c : {Clamp{0, 1}, Clamp{150, 100}}) {
    Mp4Writer a, b;
    const auto x = encode("q" + std::to_string(c.asked) + ".mp4", RateControl{2, c.asked, false}, 0, a);
    const auto y = encode("q" + std::to_string(c.same) + ".mp4", RateControl{2, c.same, false}, 0, b);
    // Two failed opens would give two empty vectors that compare equal, so an empty result stops
    // the test first.
    ASSERT_FALSE(x.empty());
    EXPECT_EQ(x, y) << c.asked;
  }
  Mp4Writer lo, hi;
  const size_t low = encode("low.mp4", RateControl{2, 1, false}, 0, lo).size();
  const size_t high = encode("high.mp4", RateControl{2, 100, false}, 0, hi).size();
  // High quality must be more than a quarter larger: if the low file has 40000 bytes, the high one
  // needs over 50000. A quality setting that is accepted but ignored would fail here.
  EXPECT_GT(high, low + low / 4);

  {
    Mp4Writer w;
    ASSERT_TRUE(w.openWith(fixtures::folder() / "qa.mp4", kW, kH, 25, 1, 0, 0, 0, RateControl{2, 50, false}));
    EXPECT_TRUE(w.qualityApplied());
    // The environment belongs to the whole process, so the variable is set just around this open.
    // Opening still succeeds with it; the writer only reports that quality was not applied.
    setenv("KD_CUT_NOQUALITY", "", 1);
    Mp4Writer n;
    ASSERT_TRUE(n.openWith(fixtures::folder() / "qn.mp4", kW, kH, 25, 1, 0, 0, 0, RateControl{2, 50, false}));
    unsetenv("KD_CUT_NOQUALITY");
    EXPECT_FALSE(n.qualityApplied());
  }

  // Constant bit rate lands near the asked rate; without a rate it is refused.
  Mp4Writer cbr;
  const auto out = fixtures::folder() / "cbr.mp4";
  ASSERT_TRUE(cbr.openWith(out, kW, kH, 25, 1, 400000, 0, 0, RateControl{1, 0, false}));
  EXPECT_TRUE(cbr.cbrApplied());
  ASSERT_TRUE(writeClip(cbr, 50, false));
  ASSERT_TRUE(cbr.finalize());
  // The allowed band is 20 percent either way, 320000 to 480000 bit/s, as rate control settles
  // only roughly in a 2 second clip.
  EXPECT_NEAR(std::stod(fixtures::probeValue(out, "v", "bit_rate")), 400000.0, 80000.0);
  Mp4Writer noRate;
  EXPECT_FALSE(noRate.openWith(fixtures::folder() / "cbr0.mp4", kW, kH, 25, 1, 0, 0, 0, RateControl{1, 0, false}));
  EXPECT_EQ(noRate.error,
            tr(u"이 PC 의 인코더가 «고정 비트 전송률(CBR)»을 받지 않습니다.\n«가변(VBR)»으로 다시 시도해 주십시오."));
}

TEST(Mp4Writer, PcmDumpHoldsEveryBlockWithItsHeader) {
  const auto folder = fixtures::freshFolder("writer-dump");
  const auto dump = folder / "dump.pcm";
  // The dump is made anew: a link planted at its name is replaced, never written through.
  const PlantedLink planted(dump);
  // The variable stays set until both blocks are written and is removed before finalize, so later
  // tests write no dump.
  setenv("KD_CUT_EXPORTPCM", dump.c_str(), 1);
  Mp4Writer w;
  ASSERT_TRUE(w.open(folder / "dumped.m4a", 0, 0, 25, 1, 0, 48000, 2, false));
  const std::vector<int16_t> a = tone(480, 0), b = tone(960, 480);
  ASSERT_TRUE(w.writeAudio(a.data(), static_cast<uint32_t>(a.size() * 2), 0, 100000));
  // The length of 0 is deliberate: the header must record the value as passed, not one worked out
  // from the block size.
  ASSERT_TRUE(w.writeAudio(b.data(), static_cast<uint32_t>(b.size() * 2), 100000, 0));
  unsetenv("KD_CUT_EXPORTPCM");
  ASSERT_TRUE(w.finalize());
  w.abort();
  // The link's target keeps its content and the link itself is gone, so the dump is a new file
  // under that name.
  EXPECT_TRUE(planted.victimKept());
  EXPECT_FALSE(planted.linkStands());
  const std::vector<uint8_t> bytes = fixtures::readFile(dump);
  // Each block is a 24-byte header followed by its samples: 24 + 1920 + 24 + 3840 = 5808 bytes.
  // Nothing else may be in the file.
  ASSERT_EQ(bytes.size(), 24 + a.size() * 2 + 24 + b.size() * 2);
  int64_t header[3];
  // The header is three int64 values: start time, length and byte count. memcpy reads them without
  // relying on the alignment of the byte buffer.
  std::memcpy(header, bytes.data(), 24);
  EXPECT_EQ(header[0], 0);
  EXPECT_EQ(header[1], 100000);
  EXPECT_EQ(header[2], static_cast<int64_t>(a.size() * 2));
  EXPECT_EQ(std::memcmp(bytes.data() + 24, a.data(), a.size() * 2), 0);
  // The second header starts right after the first block, at 24 + 1920 = 1944.
  std::memcpy(header, bytes.data() + 24 + a.size() * 2, 24);
  EXPECT_EQ(header[0], 100000);
  EXPECT_EQ(header[1], 0);
  EXPECT_EQ(header[2], static_cast<int64_t>(b.size() * 2));
}

TEST(Mp4Writer, DecodedPicturesGoInAsTheyAreButNotTheirFrameTypes) {
  // A source with a key frame every 5 pictures: written picture by picture without conversion, the
  // output keeps the writer's own rhythm (one key frame in these 50 pictures), not the source's.
  const auto src = fixtures::make("gop5.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=2",
                                               "-c:v", "libx264", "-preset", "ultrafast", "-g", "5", "-bf", "0",
                                               "-pix_fmt", "yuv420p"});
  auto r = newFrameReader();
  ASSERT_TRUE(openFrameReader(r, src, false));
  const auto out = fixtures::folder() / "as-is.mp4";
  Mp4Writer w;
  ASSERT_TRUE(w.open(out, 320, 240, 25, 1, 4000000, 0, 0, false));
  VideoPicture picture;
  int written = 0;
  while (readNextPicture(r, picture)) {
    ASSERT_TRUE(pictureIsExportYuv(picture, 320, 240));
    // Times come from the count of written pictures, not from the source, which gives an even 25
    // fps.
    ASSERT_TRUE(w.writeVideoPicture(picture, written * 400000LL, 400000));
    ++written;
  }
  EXPECT_EQ(written, 50);
  EXPECT_FALSE(pictureIsExportYuv(picture, 640, 480));
  ASSERT_TRUE(w.finalize());
  const std::string keys = fixtures::capture({"ffprobe", "-v", "error", "-select_streams", "v", "-skip_frame", "nokey",
                                              "-show_entries", "frame=pts", "-of", "csv=p=0", out.string()});
  std::istringstream lines(keys);
  int keyFrames = 0;
  for (std::string line; std::getline(lines, line);) keyFrames += !line.empty();
  // Had the decoder's frame types been passed on, the encoder would have made ten key frames, one
  // for every 5 of the 50 pictures.
  EXPECT_EQ(keyFrames, 1) << keys;
  // The samples went in as decoded: the output's first picture is the source's, within the coding.
  auto back = newFrameReader();
  ASSERT_TRUE(openFrameReader(back, out, false));
  FrameBuffer a, b;
  int64_t t = 0;
  ASSERT_TRUE(readNextFrame(back, a, t));
  // The first reader has been read to its end, so the source is opened afresh to get its first
  // picture.
  auto again = newFrameReader();
  ASSERT_TRUE(openFrameReader(again, src, false));
  ASSERT_TRUE(readNextFrame(again, b, t));
  EXPECT_LT(fixtures::meanDifference(a, b), 2.0);
}

}  // namespace
