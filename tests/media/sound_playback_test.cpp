// Playback through the sound server (the null sink of the test runner): what is heard, how the
// clock runs, how fast a stop is, and that a new playback is never touched by an old one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "media/audiomix_audio_out.h"
#include "platform/alsa_pcm.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/sound_fixtures.h"

using audiomix::AudioClock;
using audiomix::AudioOut;

namespace {

constexpr int64_t S = 10'000'000;

AudioMixPlan tonePlan(const char* path, double seconds, int64_t totalLength) {
  AudioMixPlan plan;
  MixSegment s;
  s.path = path;
  s.hasAudio = true;
  s.srcOut = static_cast<int64_t>(seconds * S);
  plan.main = {s};
  plan.totalLength = totalLength;
  return plan;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A source whose reads hang, as a decoder stuck on a slow disk would.
class StuckSource : public FakePcmSource {
 public:
  explicit StuckSource(int ms) : FakePcmSource(soundfx::constantChunks(1.0, 5000)), ms_(ms) {}
  bool readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) override {
    sleepMs(ms_);
    return FakePcmSource::readChunk(bytes, time, duration);
  }

 private:
  int ms_;
};

}  // namespace

TEST(AudioOutput, PlaysTheToneAtItsLevelAndLengthWithARealTimeClock) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(6.0, 1000.0, 8000.0)}});
  soundfx::MonitorRecorder recorder(fixtures::folder() / "playback.raw");
  ASSERT_TRUE(recorder.started());
  AudioOut out;
  AudioClock clock;
  EXPECT_FALSE(out.clock(clock));  // nothing plays yet
  ASSERT_TRUE(out.start(tonePlan("tone", 6.0, 6 * S), factory, 0, 7));
  EXPECT_TRUE(out.isRunning());

  // Clock readings once the sound is heard and four seconds later: the position advances with the
  // clock. (How soon the first sound comes depends on the machine, so it is not timed here.)
  AudioClock early;
  AudioClock late;
  bool heardAny = false;
  for (int i = 0; i < 150 && !heardAny; ++i) {
    sleepMs(20);
    heardAny = out.clock(early) && early.playing && early.position > 0;
  }
  ASSERT_TRUE(heardAny);
  sleepMs(200);
  ASSERT_TRUE(out.clock(early));
  sleepMs(4000);
  ASSERT_TRUE(out.clock(late));
  EXPECT_EQ(early.generation, 7);
  EXPECT_EQ(early.valid, 1);
  EXPECT_EQ(late.end, 6 * S);
  const double heard = static_cast<double>(late.position - early.position) / 1e4;   // ms
  const double passed = static_cast<double>(late.counterTime - early.counterTime) / 1e4;
  EXPECT_GT(passed, 3900.0);
  EXPECT_LT(std::abs(heard - passed), 20.0) << "heard " << heard << " ms in " << passed << " ms";

  bool ended = false;
  for (int i = 0; i < 150 && !ended; ++i) {
    sleepMs(20);
    ended = out.clock(clock) && clock.atEnd;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(clock.glitches, 0);
  sleepMs(300);  // the device's own buffer drains into the sink
  out.stop();
  EXPECT_FALSE(out.isRunning());
  EXPECT_FALSE(out.clock(clock));
  EXPECT_LT(out.stopLatencyUs(), 50'000);

  const std::vector<int16_t> pcm = recorder.stop();
  int64_t first = 0;
  int64_t last = 0;
  ASSERT_TRUE(soundfx::soundSpan(pcm, 4000, first, last));
  EXPECT_NEAR(static_cast<double>(last - first) / 48.0, 6000.0, 15.0);  // ms of tone
  const int64_t middle = (first + last) / 2;
  EXPECT_NEAR(soundfx::toneAmplitude(pcm, 1000.0, middle, 48000, 0), 8000.0, 80.0);
  EXPECT_NEAR(soundfx::toneAmplitude(pcm, 1000.0, middle, 48000, 1), 8000.0, 80.0);
}

TEST(AudioOutput, AStartRightAfterAStopIsClean) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"low", soundfx::toneChunks(3.0, 440.0, 8000.0)},
                                                         {"high", soundfx::toneChunks(2.0, 1000.0, 8000.0)}});
  soundfx::MonitorRecorder recorder(fixtures::folder() / "restart.raw");
  AudioOut out;
  // An open-ended playback (like the media-bin preview), stopped mid-way.
  ASSERT_TRUE(out.start(tonePlan("low", 3.0, 0), factory, 0, 1));
  AudioClock clock;
  bool halfSecond = false;  // until half a second of the first tone was heard
  for (int i = 0; i < 250 && !halfSecond; ++i) {
    sleepMs(20);
    halfSecond = out.clock(clock) && clock.position >= S / 2;
  }
  ASSERT_TRUE(halfSecond);
  EXPECT_TRUE(clock.playing);
  EXPECT_EQ(clock.end, 0);
  EXPECT_FALSE(clock.atEnd);
  ASSERT_TRUE(out.start(tonePlan("high", 1.5, 15 * S / 10), factory, 0, 2));
  EXPECT_LT(out.stopLatencyUs(), 50'000);  // the implicit stop of the first playback
  sleepMs(300);
  ASSERT_TRUE(out.clock(clock));
  EXPECT_EQ(clock.generation, 2);
  bool ended = false;
  for (int i = 0; i < 150 && !ended; ++i) {
    sleepMs(20);
    ended = out.clock(clock) && clock.atEnd;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(clock.glitches, 0);
  sleepMs(300);
  out.stop();

  const std::vector<int16_t> pcm = recorder.stop();
  int64_t first = 0;
  int64_t last = 0;
  ASSERT_TRUE(soundfx::soundSpan(pcm, 4000, first, last));
  // The last 1.5 s of sound is the second tone alone, at its level.
  const int64_t secondStart = last - 72000 + 2400;
  EXPECT_NEAR(soundfx::toneAmplitude(pcm, 1000.0, secondStart, 62400), 8000.0, 80.0);
  EXPECT_LT(soundfx::toneAmplitude(pcm, 440.0, secondStart, 62400), 40.0);
  EXPECT_NEAR(soundfx::toneAmplitude(pcm, 440.0, first + 2400, 9600), 8000.0, 80.0);
}

TEST(AudioOutput, StopLetsAStuckFeederGoAndTheNextPlaybackPlays) {
  // The feeder hangs in a read for longer than the stop waits; the stop detaches it after 5 s and
  // the playback that follows must not be disturbed by it when it wakes.
  PcmSourceFactory stuck = [](const std::filesystem::path&) { return std::make_unique<StuckSource>(5600); };
  AudioOut out;
  ASSERT_TRUE(out.start(tonePlan("x", 1.0, S), stuck, 0, 1));
  sleepMs(100);
  out.stop();
  EXPECT_GE(out.stopLatencyUs(), 4'900'000);
  EXPECT_LT(out.stopLatencyUs(), 5'500'000);

  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(1.0, 1000.0, 8000.0)}});
  ASSERT_TRUE(out.start(tonePlan("tone", 1.0, S), factory, 0, 2));
  bool ended = false;
  AudioClock clock;
  for (int i = 0; i < 150 && !ended; ++i) {
    sleepMs(20);
    ended = out.clock(clock) && clock.atEnd;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(clock.generation, 2);
  out.stop();
  sleepMs(700);  // the detached feeder wakes, sees its stop and ends without touching anything
}

TEST(AudioOutput, StartingAtTwoSecondsOfAThreeSecondPlanPlaysOneBlock) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(3.0, 1000.0, 8000.0)}});
  AudioOut out;
  ASSERT_TRUE(out.start(tonePlan("tone", 3.0, 3 * S), factory, 2 * S, 3));
  AudioClock clock;
  bool ended = false;
  for (int i = 0; i < 150 && !ended; ++i) {
    sleepMs(20);
    ended = out.clock(clock) && clock.atEnd;
  }
  EXPECT_TRUE(ended);
  EXPECT_GE(clock.position, 2 * S);
  EXPECT_LE(clock.position, 3 * S);
  out.stop();
}

TEST(AlsaDevice, MissingDeviceFailsAtOnce) {
  alsapcm::Config config;
  config.device = "kd_no_such_device";
  alsapcm::Params params;
  alsapcm::OpenError error = alsapcm::OpenError::None;
  EXPECT_EQ(alsapcm::open(config, params, error), nullptr);
  EXPECT_EQ(error, alsapcm::OpenError::NoDevice);
}
