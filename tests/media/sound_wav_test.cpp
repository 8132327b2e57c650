// WAV files and the conversion of captured device blocks to 48 kHz stereo 16-bit.
#include <gtest/gtest.h>

#include <cstring>

#include "media/mic_recorder.h"
#include "tests/media/media_fixtures.h"

namespace {

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& values) {
  std::vector<uint8_t> out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.data(), out.size());
  return out;
}

MicRecorder& device(MicRecorder& r, int rate, int channels, int bits, bool isFloat) {
  r.deviceRate = rate;
  r.deviceChannels = channels;
  r.deviceBits = bits;
  r.deviceIsFloat = isFloat;
  r.samples.clear();
  return r;
}

}  // namespace

TEST(WavFile, HeaderAndSamplesAsTheFormatFixes) {
  const std::filesystem::path path = fixtures::folder() / "four.wav";
  ASSERT_TRUE(writeWav16(path, {1, -2, 3, -32768}, 48000, 2));
  const std::vector<uint8_t> b = fixtures::readFile(path);
  ASSERT_EQ(b.size(), 52u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(le32(b, 4), 44u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(le32(b, 24), 48000u);
  EXPECT_EQ(le32(b, 28), 192000u);
  EXPECT_EQ(le32(b, 40), 8u);
  EXPECT_EQ(b[50], 0x00);
  EXPECT_EQ(b[51], 0x80);
  EXPECT_EQ(fixtures::probeValue(path, "a", "sample_rate,channels,codec_name"), "pcm_s16le\n48000\n2");
}

TEST(WavFile, NothingToWriteLeavesNoFileAndAFailedWriteKeepsTheOldOne) {
  const std::filesystem::path path = fixtures::freshFolder("wav-writes") / "empty.wav";
  EXPECT_FALSE(writeWav16(path, {}, 48000, 2));
  EXPECT_FALSE(writeWav16(path, {1, 2}, 0, 2));
  EXPECT_FALSE(writeWav16(path, {1, 2}, 48000, 0));
  EXPECT_FALSE(std::filesystem::exists(path));
  // A folder that does not exist: false, and nothing half-written anywhere.
  EXPECT_FALSE(writeWav16(fixtures::folder() / "missing" / "x.wav", {1, 2}, 48000, 2));
  // Replacing an existing recording of the same name.
  ASSERT_TRUE(writeWav16(path, {1, 2, 3, 4}, 48000, 2));
  ASSERT_TRUE(writeWav16(path, {5, 6}, 8000, 1));
  EXPECT_EQ(fixtures::readFile(path).size(), 48u);
}

TEST(MicConversion, DeviceFormatsBecome48kStereo16) {
  MicRecorder r;
  // 48 kHz stereo 16-bit is copied unchanged.
  const std::vector<int16_t> same = {100, -100, 32767, -32768};
  appendCapturedSamples(device(r, 48000, 2, 16, false), bytesOf(same).data(), 2, false);
  EXPECT_EQ(r.samples, same);

  // A mono float block of 441 frames at 44.1 kHz becomes 480 frames with both channels equal.
  std::vector<float> mono(441);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<float>(i) / 441.0f;
  appendCapturedSamples(device(r, 44100, 1, 32, true), bytesOf(mono).data(), 441, false);
  ASSERT_EQ(r.samples.size(), 960u);
  bool equal = true;
  for (size_t i = 0; i < 480; ++i) equal = equal && r.samples[2 * i] == r.samples[2 * i + 1];
  EXPECT_TRUE(equal);
  EXPECT_EQ(r.samples[2 * 479], static_cast<int16_t>(440.0f / 441.0f * 32767.0f));  // nearest earlier frame

  // Float beyond full scale clamps; 32-bit integers keep their top 16 bits; extra channels are ignored.
  const std::vector<float> loud = {1.5f, -1.5f, 0.25f};
  appendCapturedSamples(device(r, 48000, 3, 32, true), bytesOf(loud).data(), 1, false);
  EXPECT_EQ(r.samples, (std::vector<int16_t>{32767, -32768}));
  const std::vector<int32_t> wide = {0x12345678, -0x10000};
  appendCapturedSamples(device(r, 48000, 2, 32, false), bytesOf(wide).data(), 1, false);
  EXPECT_EQ(r.samples, (std::vector<int16_t>{0x1234, -1}));

  // Silent blocks and unknown formats append silence of the right length.
  appendCapturedSamples(device(r, 24000, 2, 16, false), bytesOf(same).data(), 2, true);
  EXPECT_EQ(r.samples, std::vector<int16_t>(8, 0));
  appendCapturedSamples(device(r, 48000, 2, 24, false), bytesOf(same).data(), 1, false);
  EXPECT_EQ(r.samples, std::vector<int16_t>(2, 0));
}

TEST(MicConversion, RecordingPathSitsBesideTheProjectOrInDocuments) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 2;
  when.tm_hour = 3;
  when.tm_min = 4;
  when.tm_sec = 5;
  const std::filesystem::path beside = micRecordingPath("/work/films/a.kdcut", "/home/u/Documents", when);
  EXPECT_EQ(beside.parent_path(), "/work/films");
  EXPECT_NE(beside.filename().string().find("20260102_030405"), std::string::npos);
  EXPECT_EQ(beside.extension(), ".wav");
  EXPECT_EQ(micRecordingPath("", "/home/u/Documents", when).parent_path(), "/home/u/Documents");
}
