// The speech tool's sound: 48 kHz stereo to 16 kHz mono, the left channel alone where the two
// channels cancel, and the worker's handling of an empty mix and of a cancel during the mix.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "captions/caption_audio.h"
#include "media/audio_mix_plan.h"
#include "tests/captions/caption_fixtures.h"
#include "tests/render/export_fixtures.h"

namespace {

// One second of a 440 Hz tone of the given peak, left and right scaled by the factors.
std::vector<int16_t> stereoTone(double peak, double leftFactor, double rightFactor) {
  std::vector<int16_t> pcm;
  for (int i = 0; i < 48000; ++i) {
    const double v = peak * std::sin(2 * M_PI * 440.0 * i / 48000.0);
    pcm.push_back(static_cast<int16_t>(std::lround(v * leftFactor)));
    pcm.push_back(static_cast<int16_t>(std::lround(v * rightFactor)));
  }
  return pcm;
}

double rms(const std::vector<int16_t>& pcm) {
  double sum = 0;
  for (int16_t s : pcm) sum += static_cast<double>(s) * s;
  return pcm.empty() ? 0 : std::sqrt(sum / static_cast<double>(pcm.size()));
}

TEST(SpeechPcm, LeftChannelOnlyWhereTheChannelsCancel) {
  const struct {
    const char* name;
    double peak, left, right;
    bool leftOnly;
  } cases[] = {
      {"ordinary stereo", 8000, 1.0, 0.8, false},
      {"inverted right", 8000, 1.0, -1.0, true},
      {"inverted, loudest sample 300", 300, 1.0, -1.0, true},
      {"inverted, loudest sample 299", 299, 1.0, -1.0, false},  // too quiet to be examined
  };
  for (const auto& c : cases) {
    std::vector<int16_t> out;
    std::u16string error;
    bool leftOnly = !c.leftOnly;
    ASSERT_TRUE(prepareSpeechPcm(stereoTone(c.peak, c.left, c.right), out, &error, &leftOnly)) << c.name;
    EXPECT_EQ(leftOnly, c.leftOnly) << c.name;
    EXPECT_NEAR(static_cast<double>(out.size()), 16000.0, 200.0) << c.name;
    if (c.leftOnly) {
      EXPECT_NEAR(rms(out), c.peak / std::sqrt(2.0), c.peak * 0.1) << c.name;
    }
  }
}

TEST(CaptionAudioWorker, EmptyMixAndCancelSkipTheConversion) {
  CaptionMixJob empty;
  captionAudioWorker(&empty);
  EXPECT_TRUE(empty.done.load());
  EXPECT_TRUE(empty.empty);
  EXPECT_FALSE(empty.convertedOk);
  EXPECT_EQ(empty.phase.load(), 0);

  const std::vector<MediaSourceRef> media = {{true, 160, 120, 50'000'000, 10.0, true, 0, false, false,
                                              capfx::speechVideo(false)}};
  CaptionMixJob cancelled;
  cancelled.plan = buildAudioMixPlan(media, {exportfx::clipOf(0, 0, 5000)}, {});
  cancelled.cancel.store(true);  // asked while the mix runs: the mix ends, the conversion is skipped
  captionAudioWorker(&cancelled);
  EXPECT_FALSE(cancelled.empty);
  EXPECT_FALSE(cancelled.convertedOk);
  EXPECT_TRUE(cancelled.speechPcm.empty());

  CaptionMixJob whole;
  whole.plan = cancelled.plan;
  captionAudioWorker(&whole);
  ASSERT_TRUE(whole.convertedOk) << std::string(whole.error.begin(), whole.error.end());
  EXPECT_EQ(whole.phase.load(), 1);
  EXPECT_NEAR(static_cast<double>(whole.speechPcm.size()), 80000.0, 800.0);  // 5 s at 16 kHz
  EXPECT_FALSE(whole.leftOnly);
}

}  // namespace
