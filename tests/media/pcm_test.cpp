// PCM reader, resampler and pull sources against the sound the ffmpeg command decodes.
#include "i18n/i18n.h"
#include "media/pcm_reader.h"
#include "media/pcm_source.h"
#include "tests/media/media_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Checks decoded sound by comparing it, sample by sample, with what the ffmpeg command gives for
// the same file. readAll drains a reader into a Decoded and maxSampleDifference gives the worst
// gap, which each test holds to its own tolerance; the seek and damage tests drive the reader
// chunk by chunk instead. The later tests cover the resampler with its error texts, then the pull
// sources, one reading real files and one replaying given chunks. Samples are interleaved 16-bit
// values, and times count 100 ns ticks, so 10,000,000 is one second.
struct Decoded {
  std::vector<int16_t> samples;
  std::vector<int64_t> times, durations;
  bool failed = false;
};

// Reads to the end of the sound or to the first error, with a cap on the chunks so that a reader
// that never finishes cannot hang the test.
Decoded readAll(const std::filesystem::path& file, int rate) {
  Decoded d;
  auto r = newPcmReader();
  EXPECT_TRUE(openPcmReader(r, file, rate)) << file;
  std::vector<uint8_t> bytes;
  int64_t t = 0, dur = 0;
  for (int i = 0; i < 100000 && readPcmChunk(r, bytes, t, dur); ++i) {
    // Four bytes are one stereo pair of 16-bit samples, so a chunk never splits a pair.
    EXPECT_EQ(bytes.size() % 4, 0u);
    const size_t old = d.samples.size();
    d.samples.resize(old + bytes.size() / 2);
    std::memcpy(d.samples.data() + old, bytes.data(), bytes.size());
    d.times.push_back(t);
    d.durations.push_back(dur);
  }
  // A false from readPcmChunk means the end or an error alike; this call tells them apart, so it
  // has to come after the loop.
  d.failed = pcmReaderFailed(r);
  return d;
}

// Looks only at the length both share: {5, 9} against {7} gives 2, and an empty side gives 0. A
// missing tail goes unseen here, so lengths need a check of their own.
int maxSampleDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t n = std::min(a.size(), b.size());
  int worst = 0;
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(int{a[i]} - int{b[i]}));
  return worst;
}

TEST(PcmReader, SoundMatchesFfmpegWithContiguousTimes) {
  const auto file = fixtures::basicVideo();
  const Decoded d = readAll(file, 48000);
  EXPECT_FALSE(d.failed);
  const std::vector<int16_t> ref = fixtures::ffmpegPcm(file, 48000, 2);
  ASSERT_FALSE(ref.empty());
  // The lengths may differ by 2048 interleaved samples, which is 1024 stereo pairs or one AAC
  // frame.
  EXPECT_NEAR(static_cast<double>(d.samples.size()), static_cast<double>(ref.size()), 2.0 * 1024);
  EXPECT_LE(maxSampleDifference(d.samples, ref), 1);
  ASSERT_FALSE(d.times.empty());
  EXPECT_EQ(d.times[0], 0);
  // One tick of slack absorbs rounding: 1024 pairs at 48000 last 213333.3 ticks, which is no whole
  // number.
  for (size_t i = 1; i < d.times.size(); ++i) EXPECT_NEAR(d.times[i], d.times[i - 1] + d.durations[i - 1], 1);
}

TEST(PcmReader, RatesOutsideTheRangeOpenAt48k) {
  const auto file = fixtures::make("tone-44k.wav", {"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=44100:duration=1",
                                                    "-ac", "2"});
  for (const int asked : {8000, 44100, 192000, 7999, 192001, 0}) {
    // Both ends of the range are accepted as asked; 7999, 192001 and 0 fall back to 48000.
    const int expected = (asked >= 8000 && asked <= 192000) ? asked : 48000;
    auto r = newPcmReader();
    ASSERT_TRUE(openPcmReader(r, file, asked));
    EXPECT_EQ(pcmReaderRate(r), expected);
    EXPECT_EQ(pcmReaderChannels(r), 2);
    const Decoded d = readAll(file, asked);
    // The tone lasts one second, so the count of pairs equals the rate, give or take 1%.
    EXPECT_NEAR(static_cast<double>(d.samples.size() / 2), expected, expected * 0.01) << asked;
    const std::vector<int16_t> ref = fixtures::ffmpegPcm(file, expected, 2);
    EXPECT_LE(maxSampleDifference(d.samples, ref), 2) << asked;
  }
}

TEST(PcmReader, MonoGivesTwoEqualChannelsAndSurroundIsMixedDown) {
  const auto mono = fixtures::make("mono.wav", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=0.5", "-ac", "1"});
  const Decoded m = readAll(mono, 48000);
  const std::vector<int16_t> monoRef = fixtures::ffmpegPcm(mono, 48000, 1);
  ASSERT_EQ(m.samples.size(), monoRef.size() * 2);
  for (size_t i = 0; i < monoRef.size(); ++i) {
    ASSERT_EQ(m.samples[2 * i], m.samples[2 * i + 1]);
    ASSERT_NEAR(m.samples[2 * i], monoRef[i], 1);
  }
  const auto surround = fixtures::make(
      "surround.wav", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=0.5", "-af", "pan=5.1|c0=c0|c1=0.5*c0|c2=c0|c4=0.3*c0"});
  const Decoded s = readAll(surround, 48000);
  EXPECT_LE(maxSampleDifference(s.samples, fixtures::ffmpegPcm(surround, 48000, 2)), 1);
  // Half a second is 24000 pairs, hence 48000 samples once six channels are mixed down to two.
  EXPECT_NEAR(static_cast<double>(s.samples.size()), 48000.0, 100.0);
}

TEST(PcmReader, EndOfStreamIsNotAFailureButDamageIsAndStays) {
  EXPECT_FALSE(readAll(fixtures::basicVideo(), 48000).failed);

  auto silent = newPcmReader();
  EXPECT_FALSE(openPcmReader(silent, fixtures::videoOnly(), 48000));
  std::vector<uint8_t> bytes;
  int64_t t = 0, d = 0;
  // A reader whose open was refused can still be asked for a chunk: it gives none and reports no
  // failure.
  EXPECT_FALSE(readPcmChunk(silent, bytes, t, d));
  EXPECT_FALSE(pcmReaderFailed(silent));

  // FLAC frames carry checksums, so garbled bytes are a decode error rather than noise.
  const auto flac = fixtures::make("tone.flac", {"-f", "lavfi", "-i", "anoisesrc=duration=3:seed=7", "-ac", "2"});
  std::vector<uint8_t> data = fixtures::readFile(flac);
  // The first quarter stays intact so the file still opens; after it every 13th byte is changed.
  for (size_t i = data.size() / 4; i < data.size(); i += 13) data[i] ^= 0xa5;
  const auto damaged = fixtures::folder() / "damaged.flac";
  fixtures::writeFile(damaged, data);
  auto r = newPcmReader();
  ASSERT_TRUE(openPcmReader(r, damaged, 48000));
  int reads = 0;
  while (reads < 100000 && readPcmChunk(r, bytes, t, d)) ++reads;
  // Staying below the cap shows that the reader itself stopped the loop.
  EXPECT_LT(reads, 100000);
  EXPECT_TRUE(pcmReaderFailed(r));
  // Going back to the undamaged start does not clear the failure.
  seekPcmReader(r, 0);
  EXPECT_TRUE(pcmReaderFailed(r));
}

TEST(PcmReader, SeekMovesToTheTime) {
  const auto file = fixtures::make("tone-1s.wav", {"-f", "lavfi", "-i", "sine=duration=2", "-ac", "2"});
  auto r = newPcmReader();
  ASSERT_TRUE(openPcmReader(r, file, 48000));
  EXPECT_TRUE(seekPcmReader(r, 10000000));
  std::vector<uint8_t> bytes;
  int64_t t = 0, d = 0;
  ASSERT_TRUE(readPcmChunk(r, bytes, t, d));
  // The slack is 100,000 ticks, or 10 ms.
  EXPECT_NEAR(t, 10000000, 1000000 / 10);
  // A time before the start is taken as the start, so the next chunk is at 0.
  EXPECT_TRUE(seekPcmReader(r, -5));
  ASSERT_TRUE(readPcmChunk(r, bytes, t, d));
  EXPECT_EQ(t, 0);
}

TEST(PcmReader, SeekIntoAacSoundDecodesItAsAPlainReadDoes) {
  // AAC frames overlap and the file opens with the encoder's priming: a seek that started decoding
  // at the target itself would give silence and a sound out of phase for its first milliseconds.
  const auto file = fixtures::basicVideo();
  const Decoded whole = readAll(file, 48000);
  // One second of stereo is 96000 samples, which leaves room for the chunk compared after the seek
  // to half a second.
  ASSERT_GT(whole.samples.size(), 96000u);
  auto r = newPcmReader();
  ASSERT_TRUE(openPcmReader(r, file, 48000));
  std::vector<uint8_t> bytes;
  int64_t t = 0, d = 0;
  // The second 0 seeks backwards on a reader that has already decoded further on.
  for (const int64_t target : {int64_t{0}, int64_t{5'000'000}, int64_t{0}}) {
    ASSERT_TRUE(seekPcmReader(r, target));
    ASSERT_TRUE(readPcmChunk(r, bytes, t, d));
    EXPECT_EQ(t, target);
    // Multiplying before dividing keeps the fraction of a second: 5,000,000 ticks give pair 24000,
    // hence sample 48000.
    const size_t first = static_cast<size_t>(target * 48000 / 10'000'000) * 2;
    std::vector<int16_t> got(bytes.size() / 2);
    std::memcpy(got.data(), bytes.data(), bytes.size());
    const std::vector<int16_t> want(whole.samples.begin() + static_cast<std::ptrdiff_t>(first),
                                    whole.samples.begin() + static_cast<std::ptrdiff_t>(first + got.size()));
    // The decoder's state after its run-in matches a plain read to within a few levels (the fault
    // this guards against differs by thousands).
    EXPECT_LE(maxSampleDifference(got, want), 16) << "after a seek to " << target;
  }
}

TEST(Resample, ConvertsRateAndChannels) {
  std::vector<int16_t> in(48000 * 2);
  for (size_t i = 0; i < 48000; ++i) {
    in[2 * i] = in[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 48000));
  }
  std::vector<int16_t> out;
  std::u16string error;
  ASSERT_TRUE(resampleAudio(in, 48000, 2, 16000, 1, out, &error));
  EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 64.0);
  double peak = 0;
  for (int16_t s : out) peak = std::max(peak, std::abs(static_cast<double>(s)));
  EXPECT_NEAR(peak, 8000.0, 400.0);

  struct Case {
    std::vector<int16_t> input;
    int inRate, inCh, outRate, outCh;
    const char16_t* error;
  };
  // The first three cases have no samples or an impossible channel count and share one message;
  // the zero rate gets the resampler's own refusal.
  const Case bad[] = {
      {{}, 48000, 2, 16000, 1, u"바꿀 소리가 없습니다."},
      {{1, 2}, 48000, 0, 16000, 1, u"바꿀 소리가 없습니다."},
      {{1, 2}, 48000, 2, 16000, -1, u"바꿀 소리가 없습니다."},
      {{1, 2}, 0, 2, 16000, 1, u"소리 형식을 리샘플러가 받지 않았습니다."},
  };
  for (const Case& c : bad) {
    // Filled beforehand, so that finding it empty proves a failed call clears old output.
    out.assign(5, 1);
    EXPECT_FALSE(resampleAudio(c.input, c.inRate, c.inCh, c.outRate, c.outCh, out, &error));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(error, tr(c.error));
  }
}

TEST(PcmSource, DecodeErrorSwitchParsing) {
  struct Case {
    const char* value;
    int32_t count;
  };
  // Digits are gathered and other characters skipped, so "a1b2" gives 12 and "-3" gives 3; a
  // number too long for the count gives 0.
  const Case cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"2", 2}, {"a1b2", 12}, {"-3", 3}, {"1234567890123456", 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(parseDecodeErrorCount(c.value), c.count) << (c.value ? c.value : "(unset)");
  }
}

TEST(PcmSource, MediaSourceInjectedFailureAndPlainEnd) {
  const auto file = fixtures::basicVideo();
  {
    setenv("KD_CUT_DECERR", "2", 1);
    auto factory = PcmSourceFactory(mfPcmSourceFactory);
    auto src = factory("ignored");
    // The switch is removed before the file is opened, yet the failure still comes: the source
    // took its count when the factory made it.
    unsetenv("KD_CUT_DECERR");
    ASSERT_TRUE(src->open(file));
    std::vector<uint8_t> bytes;
    int64_t t = 0, d = 0;
    EXPECT_TRUE(src->readChunk(bytes, t, d));
    EXPECT_TRUE(src->readChunk(bytes, t, d));
    EXPECT_FALSE(src->isEnded());
    EXPECT_FALSE(src->readChunk(bytes, t, d));
    // isEnded turns true on the injected failure, while running out of sound normally leaves it
    // false, as the second block checks.
    EXPECT_TRUE(src->isEnded());
  }
  {
    auto src = createMfPcmSource();
    EXPECT_EQ(src->failAfter, -1);
    ASSERT_TRUE(src->open(file));
    std::vector<uint8_t> bytes;
    int64_t t = 0, d = 0;
    int chunks = 0;
    while (chunks < 10000 && src->readChunk(bytes, t, d)) ++chunks;
    EXPECT_GT(chunks, 10);
    EXPECT_FALSE(src->isEnded());
    EXPECT_FALSE(createMfPcmSource()->open(fixtures::videoOnly()));
  }
}

TEST(PcmSource, FakeSourceReplaysAndRewinds) {
  FakePcmSource fake({{0, 100, {1, 2, 3, 4}}, {100, 50, {5, 6}}});
  ASSERT_TRUE(fake.open("anything"));
  // Longer than the first chunk, so a size of 8 afterwards shows the old bytes are replaced, not
  // added to.
  std::vector<uint8_t> bytes = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  int64_t t = -1, d = -1;
  ASSERT_TRUE(fake.readChunk(bytes, t, d));
  EXPECT_EQ(bytes.size(), 8u);
  EXPECT_EQ(t, 0);
  EXPECT_EQ(d, 100);
  ASSERT_TRUE(fake.readChunk(bytes, t, d));
  // Each sample comes out as two bytes, low byte first.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 0, 6, 0}));
  EXPECT_FALSE(fake.readChunk(bytes, t, d));
  // The time lies far past both chunks, yet the replay restarts at the first one: this source
  // rewinds on a seek whatever the target.
  fake.seek(50000000);
  ASSERT_TRUE(fake.readChunk(bytes, t, d));
  EXPECT_EQ(t, 0);
  EXPECT_FALSE(fake.isEnded());
}

}  // namespace
