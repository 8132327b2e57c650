// Recording from the default capture device, which in the test runner is the null sink's monitor:
// whatever plays is what the "microphone" hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "media/mic_recorder.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/sound_fixtures.h"

TEST(MicCapture, RecordsTwoSecondsOfAPlayingToneIntoAWavFile) {
  const std::filesystem::path tone = fixtures::make(
      "capture-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000:duration=4", "-af",
                           "volume=2", "-ac", "2", "-c:a", "pcm_s16le"});
  ASSERT_FALSE(tone.empty());
  // The tone plays first, with a short latency: the null sink renders in blocks of the latency its
  // players ask for, and its monitor (our microphone here) gets the sound only block by block.
  std::thread player([&] { fixtures::run({"paplay", "--latency-msec=100", tone.string()}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  MicRecorder recorder;
  ASSERT_TRUE(startMicCapture(recorder)) << std::string(recorder.error.begin(), recorder.error.end());
  EXPECT_TRUE(startMicCapture(recorder));  // already capturing
  EXPECT_EQ(recorder.deviceRate, 48000);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  stopMicCapture(recorder);
  EXPECT_FALSE(recorder.capturing);
  player.join();

  const double seconds = static_cast<double>(recorder.samples.size()) / 2.0 / 48000.0;
  // The server hands over the first sound a little after the start.
  EXPECT_GT(seconds, 1.5);
  EXPECT_LT(seconds, 2.1);
  const std::filesystem::path wav = fixtures::folder() / "recording.wav";
  ASSERT_TRUE(writeWav16(wav, recorder.samples, 48000, 2));
  EXPECT_EQ(fixtures::probeValue(wav, "a", "codec_name,sample_rate,channels"), "pcm_s16le\n48000\n2");

  const std::vector<int16_t> pcm = soundfx::readRaw(wav, 44);
  int64_t first = 0;
  int64_t last = 0;
  ASSERT_TRUE(soundfx::soundSpan(pcm, 3000, first, last));
  EXPECT_GT(last - first, static_cast<int64_t>(pcm.size() / 2) - 4800);  // the whole recording holds the tone
  // ffmpeg's sine is at 1/8 of full scale; doubled, then spread to two channels at -3 dB.
  // The level of the tone in most 0.1 s stretches (the median, so that a stretch the loaded test
  // machine let the player miss does not decide it).
  std::vector<double> levels;
  for (int64_t f = first; f + 4800 <= last; f += 4800) levels.push_back(soundfx::toneAmplitude(pcm, 1000.0, f, 4800));
  ASSERT_GT(levels.size(), 10u);
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
  const double level = levels[levels.size() / 2];
  EXPECT_NEAR(level, 4096.0 * 2.0 * std::sqrt(0.5), 150.0);
}

TEST(MicCapture, StopWithoutStartIsHarmless) {
  MicRecorder recorder;
  stopMicCapture(recorder);
  EXPECT_FALSE(recorder.capturing);
  EXPECT_TRUE(recorder.samples.empty());
}
