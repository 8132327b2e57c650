// The audio self-check on the production mixer, and the project sound dump against ffmpeg's own
// measurement (astats) of the same mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <string>

#include "automation/audio_selfcheck.h"
#include "platform/files.h"
#include "tests/media/media_fixtures.h"

namespace {

// Reads the whole number after " name=" in a report line. The leading space makes the name match
// from its start, and the 2 skips that space and the equals sign. A missing field gives INT32_MIN,
// which no expected value here comes near.
int field(const std::string& line, const std::string& name) {
  const std::size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return INT32_MIN;
  return std::stoi(line.substr(at + name.size() + 2));
}

TEST(AudioSelfCheck, EveryMixerBehaviourHolds) {
  const std::string line = audioSelfTestLine();
  // The whole line is compared, so a changed field name, order or line end fails as well as a flag
  // that drops to 0.
  EXPECT_EQ(line,
            "audioselftest passthru=1 clamp=1 eof2=1 eof1=1 oddov=1 discont=1 overlap=1 sat=1 satVal=30000 ALL=1\n");
}

MixSegment toneSegment(const std::filesystem::path& file, int64_t length) {
  MixSegment s;
  s.path = file;
  s.hasAudio = true;
  s.srcOut = length;
  return s;
}

// ffmpeg's RMS (as a 16-bit amplitude) and zero crossings of channel 1 and 2 of the mix of two files.
void ffmpegMixStats(const std::filesystem::path& a, const std::filesystem::path& b, double rms[2], double zc[2]) {
  // normalize=0 stops amix from scaling its inputs down, so the sum keeps the level of a plain
  // addition. measure_overall=none leaves out the overall section, so the lines matched below
  // belong to channels. ffmpeg logs to stderr, hence the redirection into the pipe.
  const std::string command = "ffmpeg -hide_banner -nostats -i '" + a.string() + "' -i '" + b.string() +
                              "' -filter_complex \"amix=inputs=2:normalize=0:duration=longest,"
                              "astats=measure_overall=none\" -f null - 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  const std::regex rmsLine(R"(RMS level dB: (-?[0-9.]+))"), zcLine(R"(Zero crossings: ([0-9]+))");
  int i = 0;
  // Decibels relative to full scale become a 16-bit amplitude: -20 dB gives 0.1 * 32768 = 3276.8.
  // Matches come in channel order, left at index 0 and right at 1.
  for (auto it = std::sregex_iterator(out.begin(), out.end(), rmsLine); it != std::sregex_iterator() && i < 2; ++it)
    rms[i++] = std::pow(10.0, std::stod((*it)[1]) / 20.0) * 32768.0;
  ASSERT_EQ(i, 2) << out;
  i = 0;
  for (auto it = std::sregex_iterator(out.begin(), out.end(), zcLine); it != std::sregex_iterator() && i < 2; ++it)
    zc[i++] = std::stod((*it)[1]);
  ASSERT_EQ(i, 2) << out;
}

TEST(AudioSelfCheck, ProjectDumpAgreesWithFfmpegOnTheSameMix) {
  const auto left = fixtures::make("tone-a.wav", {"-f", "lavfi", "-i", "sine=frequency=441:sample_rate=48000:duration=2",
                                                  "-af", "volume=0.3,aformat=channel_layouts=stereo", "-c:a", "pcm_s16le"});
  // The second file differs between its channels, 1013 Hz on the left and 97 Hz on the right, so
  // swapped channels would show in the zero crossings.
  const auto right = fixtures::make(
      "tone-b.wav", {"-f", "lavfi", "-i", "aevalsrc=0.2*sin(2*PI*1013*t)|0.1*sin(2*PI*97*t):s=48000:d=2", "-c:a",
                     "pcm_s16le"});
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  AudioMixPlan plan;
  // One tone lies on the main line and one on an overlay track, so the dump has to mix both.
  // Lengths are in 100 ns units: 20000000 is 2 seconds, which at 48000 Hz gives the 96000 frames
  // expected below.
  plan.main = {toneSegment(left, 20000000)};
  plan.tracks = {{toneSegment(right, 20000000)}};
  plan.totalLength = 20000000;
  const std::string line = projectAudioLine(plan, &mfPcmSourceFactory, {});
  double rms[2], zc[2];
  ffmpegMixStats(left, right, rms, zc);
  EXPECT_EQ(field(line, "frames"), 96000) << line;
  // One percent of slack allows for rounding to whole numbers and small differences between the
  // two mixers.
  EXPECT_NEAR(field(line, "rmsL"), rms[0], rms[0] * 0.01) << line;
  EXPECT_NEAR(field(line, "rmsR"), rms[1], rms[1] * 0.01) << line;
  EXPECT_NEAR(field(line, "zcL"), zc[0], zc[0] * 0.01) << line;
  EXPECT_NEAR(field(line, "zcR"), zc[1], zc[1] * 0.01) << line;
  // No gold path was passed, so its three fields stay at -1.
  EXPECT_NE(line.find("goldRmsL=-1 goldRmsR=-1 goldCmp=-1"), std::string::npos) << line;
}

TEST(AudioSelfCheck, GoldFileRecordsCountUntilOneDoesNotFit) {
  const auto dir = fixtures::folder();
  // Appends one record: 16 zero bytes, the sample data's length in bytes as a little-endian 64-bit
  // number, then little-endian 16-bit samples. The length is passed separately so that a case can
  // claim more than it holds.
  auto record = [](std::string& bytes, uint64_t count, const std::vector<int16_t>& samples) {
    bytes.append(16, '\0');
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>((count >> (8 * i)) & 0xFF));
    for (int16_t s : samples) {
      bytes.push_back(static_cast<char>(s & 0xFF));
      bytes.push_back(static_cast<char>((s >> 8) & 0xFF));
    }
  };
  struct Case {
    const char* name;
    std::string bytes;
    const char* expect;
  };
  std::string emptyRecord, oneThenBroken;
  record(emptyRecord, 0, {});
  // Four samples of two bytes make the 8. Read as left and right in turn, the left has 300 and
  // -300 and the right -400 and 400, hence the RMS of 300 and 400 expected below.
  record(oneThenBroken, 8, {300, -400, -300, 400});
  record(oneThenBroken, 1000, {1, 1});  // claims more than is left: reading stops here
  AudioMixPlan silent;  // a project without sound
  // An empty gold equals the silent project's zero frames, so goldCmp is 1; the broken one still
  // yields its first record, which differs from silence, so goldCmp is 0.
  const Case cases[] = {
      {"empty.gold", emptyRecord, "frames=0 rmsL=0 rmsR=0 zcL=0 zcR=0 goldRmsL=0 goldRmsR=0 goldCmp=1"},
      {"broken.gold", oneThenBroken, "frames=0 rmsL=0 rmsR=0 zcL=0 zcR=0 goldRmsL=300 goldRmsR=400 goldCmp=0"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(platform::replaceFileContents(dir / c.name, c.bytes));
    EXPECT_EQ(projectAudioLine(silent, &mfPcmSourceFactory, dir / c.name), std::string("audiodump ") + c.expect + "\n")
        << c.name;
  }
  // A gold file that does not exist reports -1, which keeps it apart from one that was read and
  // held no samples.
  EXPECT_EQ(projectAudioLine(silent, &mfPcmSourceFactory, dir / "no-such.gold"),
            "audiodump frames=0 rmsL=0 rmsR=0 zcL=0 zcR=0 goldRmsL=-1 goldRmsR=-1 goldCmp=-1\n");
}

}  // namespace
