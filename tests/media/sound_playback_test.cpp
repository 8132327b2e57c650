// Playback through the sound server (the null sink of the test runner): what is heard, how the
// clock runs, how fast a stop is, and that a new playback is never touched by an old one. Only what
// the device itself reports of its real time is retried (runWithRealTimeRetries); what is heard,
// our clock against the device's own count, the stop's own time and every gap heard must be right
// every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "media/audiomix_audio_out.h"
#include "platform/alsa_pcm.h"
#include "tests/media/alsa_write_hold.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"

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

// Runs the stop and returns how long the call took, as its caller sees it.
int64_t timedStop(AudioOut& out) {
  const auto begin = std::chrono::steady_clock::now();
  out.stop();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
}

// The last stop, held to what our code does: all of it but ALSA's own drop and close, as the sound
// output timed it and, when given, as its caller did (the render thread waits for the device at
// most one period, and the stop wakes it at once). The device's drop and close are the sound
// server's share, a real-time bound.
void expectAQuickStop(const AudioOut& out, RealTimeBounds& bounds, int64_t calledUs = -1) {
  const audiomix::StopTimes stop = out.lastStop();
  const std::string times = "stop took " + std::to_string(stop.totalUs) + " us" +
                            (calledUs >= 0 ? " (" + std::to_string(calledUs) + " us for its caller)" : "") + ", " +
                            std::to_string(stop.writerUs) + " us until the writer stopped, " +
                            std::to_string(stop.deviceUs) + " us in ALSA's drop and close";
  EXPECT_LT(stop.totalUs - stop.deviceUs, 50'000) << times;
  if (calledUs >= 0) {
    EXPECT_LT(calledUs - stop.deviceUs, 50'000) << times;
  }
  bounds.device(stop.deviceUs < 100'000, times);
}

// Polls the clock until `done` holds for a reading, for up to half a minute (a starved sound
// server only delays what is awaited); the last reading stays in `clock`.
template <typename Done>
bool waitForClock(AudioOut& out, AudioClock& clock, Done done) {
  for (int i = 0; i < 1500; ++i) {
    if (out.clock(clock) && done(clock)) return true;
    sleepMs(20);
  }
  return false;
}

// Waits for the playback to reach its end.
bool waitForEnd(AudioOut& out, AudioClock& clock) {
  return waitForClock(out, clock, [](const AudioClock& c) { return c.atEnd != 0; });
}

// The level of a frequency in each tenth of a second of a recording.
std::vector<double> stretchLevels(const std::vector<int16_t>& pcm, double frequency, int channel) {
  std::vector<double> levels;
  for (int64_t f = 0; f + 4800 <= static_cast<int64_t>(pcm.size() / 2); f += 4800) {
    levels.push_back(soundfx::toneAmplitude(pcm, frequency, f, 4800, channel));
  }
  return levels;
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

// The level of a tone over the tenths of a second between two frames, as most of them have it (a
// stretch that a starved moment of the server left short does not decide it).
double medianLevel(const std::vector<int16_t>& pcm, double frequency, int64_t first, int64_t last, int channel) {
  std::vector<double> levels;
  for (int64_t f = first + 4800; f + 4800 <= last - 4800; f += 4800) {
    levels.push_back(soundfx::toneAmplitude(pcm, frequency, f, 4800, channel));
  }
  return median(levels);
}

// A source whose reads hang, as a decoder stuck on a slow disk would; `released` counts the
// sources their feeder has let go.
class StuckSource : public FakePcmSource {
 public:
  StuckSource(int ms, std::atomic<int>& released)
      : FakePcmSource(soundfx::constantChunks(1.0, 5000)), ms_(ms), released_(released) {}
  ~StuckSource() override { ++released_; }
  bool readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) override {
    sleepMs(ms_);
    return FakePcmSource::readChunk(bytes, time, duration);
  }

 private:
  int ms_;
  std::atomic<int>& released_;
};

}  // namespace

TEST(AudioOutput, PlaysTheToneAtItsLevelAndLengthWithARealTimeClock) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(6.0, 1000.0, 8000.0)}});
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    soundfx::MonitorRecorder recorder(fixtures::folder() / "playback.raw");
    ASSERT_TRUE(recorder.started());
    AudioOut out;
    AudioClock clock;
    EXPECT_FALSE(out.clock(clock));  // nothing plays yet
    ASSERT_TRUE(out.start(tonePlan("tone", 6.0, 6 * S), factory, 0, 7));
    EXPECT_TRUE(out.isRunning());

    // Clock readings once the sound is heard (and the device's first estimates of its delay have
    // passed: it has played a whole buffer since) and four seconds later. (How soon the first sound
    // comes depends on the machine, so it is not timed here.)
    AudioClock heardFirst;
    AudioClock early;
    AudioClock late;
    ASSERT_TRUE(waitForClock(out, heardFirst, [](const AudioClock& c) { return c.playing && c.position > 0; }));
    ASSERT_TRUE(waitForClock(out, early, [&](const AudioClock& c) {
      return c.hardwareFrames - heardFirst.hardwareFrames >= static_cast<int64_t>(c.bufferFrames);
    }));
    sleepMs(4000);
    ASSERT_TRUE(out.clock(late));
    EXPECT_EQ(early.generation, 7);
    EXPECT_EQ(early.valid, 1);
    EXPECT_EQ(late.end, 6 * S);
    // The device's own count of the frames it played against the time stamps of its readings: how
    // it kept time is the device's real-time bound.
    const double passed = static_cast<double>(late.counterTime - early.counterTime) / 1e4;  // ms
    const double played = static_cast<double>(late.hardwareFrames - early.hardwareFrames) / 48.0;
    bounds.device(passed > 3900.0 && std::abs(played - passed) < 20.0,
                  "the device played " + std::to_string(played) + " ms in " + std::to_string(passed) +
                      " ms of its own readings");
    // Our clock at the same readings moves as the device's own count does, whatever the device's
    // pace: the sound it says is heard and the frames it counts as played.
    const double heard = static_cast<double>(late.position - early.position) / 1e4;
    const double counted = static_cast<double>(late.deviceFrames - early.deviceFrames) / 48.0;
    EXPECT_NEAR(heard, played, 30.0) << "our clock heard " << heard << " ms while the device played " << played
                                     << " ms";
    EXPECT_NEAR(counted, played, 30.0) << "our clock counted " << counted << " ms played while the device played "
                                       << played << " ms";

    EXPECT_TRUE(waitForEnd(out, clock));
    // The ring holds two seconds of a tone the feeder mixes at once, and the render thread keeps the
    // device fed: no gap is heard.
    EXPECT_EQ(clock.glitches, 0) << clock.deviceUnderruns << " of them the device's underruns";
    sleepMs(300);  // the device's own buffer drains into the sink
    const int64_t calledUs = timedStop(out);
    EXPECT_FALSE(out.isRunning());
    EXPECT_FALSE(out.clock(clock));
    expectAQuickStop(out, bounds, calledUs);

    const std::vector<int16_t> pcm = recorder.stop();
    int64_t first = 0;
    int64_t last = 0;
    ASSERT_TRUE(soundfx::soundSpan(pcm, 4000, first, last));
    const double toneMs = static_cast<double>(last - first) / 48.0;
    EXPECT_NEAR(toneMs, 6000.0, 500.0);  // the whole tone, once
    bounds.device(std::abs(toneMs - 6000.0) <= 15.0, "tone heard for " + std::to_string(toneMs) + " ms");
    EXPECT_NEAR(medianLevel(pcm, 1000.0, first, last, 0), 8000.0, 80.0);
    EXPECT_NEAR(medianLevel(pcm, 1000.0, first, last, 1), 8000.0, 80.0);
  });
}

TEST(AudioOutput, AStartRightAfterAStopIsClean) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"low", soundfx::toneChunks(3.0, 440.0, 8000.0)},
                                                         {"high", soundfx::toneChunks(2.0, 1000.0, 8000.0)}});
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    soundfx::MonitorRecorder recorder(fixtures::folder() / "restart.raw");
    AudioOut out;
    // An open-ended playback (like the media-bin preview), stopped mid-way.
    ASSERT_TRUE(out.start(tonePlan("low", 3.0, 0), factory, 0, 1));
    AudioClock clock;
    // Until half a second of the first tone was heard.
    ASSERT_TRUE(waitForClock(out, clock, [](const AudioClock& c) { return c.position >= S / 2; }));
    EXPECT_TRUE(clock.playing);
    EXPECT_EQ(clock.end, 0);
    EXPECT_FALSE(clock.atEnd);
    ASSERT_TRUE(out.start(tonePlan("high", 1.5, 15 * S / 10), factory, 0, 2));
    // The implicit stop of the first playback.
    expectAQuickStop(out, bounds);
    // The clock reports the new playback once its feeder runs.
    EXPECT_TRUE(waitForClock(out, clock, [](const AudioClock& c) { return c.generation == 2; }));
    EXPECT_TRUE(waitForEnd(out, clock));
    EXPECT_EQ(clock.glitches, 0) << clock.deviceUnderruns << " of them the device's underruns";
    sleepMs(300);
    out.stop();

    // In tenths of a second: the first tone, then the second (1.5 s of it, at its level). After the
    // tenth in which the second tone took over, the first is never heard again: an old feeder
    // that reached the new playback would sound at thousands; a tenth in which a tone starts or
    // stops spreads at most about 46 of it over other frequencies.
    const std::vector<int16_t> pcm = recorder.stop();
    const std::vector<double> low = stretchLevels(pcm, 440.0, 0);
    const std::vector<double> high = stretchLevels(pcm, 1000.0, 0);
    size_t secondBegins = high.size();
    int secondStretches = 0;
    std::vector<double> lowHeard;
    std::vector<double> highHeard;
    for (size_t k = 0; k < high.size(); ++k) {
      if (high[k] > 4000.0) {
        secondBegins = std::min(secondBegins, k);
        ++secondStretches;
        highHeard.push_back(high[k]);
      }
      if (low[k] > 4000.0) lowHeard.push_back(low[k]);
    }
    ASSERT_LT(secondBegins, high.size());
    for (size_t k = secondBegins + 1; k < low.size(); ++k) EXPECT_LT(low[k], 400.0) << "tenth " << k;
    EXPECT_GE(secondStretches, 13);
    EXPECT_LE(secondStretches, 16);
    EXPECT_NEAR(median(highHeard), 8000.0, 80.0);
    EXPECT_NEAR(median(lowHeard), 8000.0, 80.0);
  });
}

TEST(AudioOutput, StopLetsAStuckFeederGoAndTheNextPlaybackPlays) {
  // The feeder hangs in a read for longer than the stop waits; the stop detaches it after 5 s and
  // the playback that follows must not be disturbed by it when it wakes.
  static std::atomic<int> released{0};  // static: a feeder that outlives a failed run may still count
  PcmSourceFactory stuck = [](const std::filesystem::path&) { return std::make_unique<StuckSource>(5600, released); };
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(1.0, 1000.0, 8000.0)}});
  AudioOut out;
  ASSERT_TRUE(out.start(tonePlan("x", 1.0, S), stuck, 0, 1));
  sleepMs(100);
  out.stop();
  // The stop waits its 5 s for the feeder, and not much longer.
  const audiomix::StopTimes stop = out.lastStop();
  EXPECT_GE(stop.totalUs, 4'900'000);
  EXPECT_LT(stop.totalUs - stop.deviceUs, 5'500'000) << stop.deviceUs << " us of it in the device";

  ASSERT_TRUE(out.start(tonePlan("tone", 1.0, S), factory, 0, 2));
  AudioClock clock;
  EXPECT_TRUE(waitForEnd(out, clock));
  EXPECT_EQ(clock.generation, 2);
  out.stop();
  // The detached feeder wakes, sees its stop and ends without touching anything: waited for
  // until it has let its source go.
  for (int i = 0; i < 3000 && released == 0; ++i) sleepMs(10);
  EXPECT_EQ(released, 1);
  released = 0;
}

TEST(AudioOutput, ADeviceUnderrunIsAGlitchAndLosesNoSound) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(3.0, 1000.0, 8000.0)}});
  // A second into the sound the writer is held up for 300 ms, three times the device's buffer: the
  // device runs dry, and the write after the hold fails with its underrun.
  AlsaWriteHold hold(48'000, 300);
  AudioOut out;
  ASSERT_TRUE(out.start(tonePlan("tone", 3.0, 3 * S), factory, 0, 4));
  AudioClock clock;
  // The sound of the failed write is written again after the recovery: every frame of the plan
  // still reaches the device, and the end is reported.
  EXPECT_TRUE(waitForEnd(out, clock));
  EXPECT_TRUE(hold.happened());
  EXPECT_EQ(clock.deviceUnderruns, 1);
  EXPECT_EQ(clock.glitches, 1);
  out.stop();
}

TEST(AudioOutput, TheSoundBeginsOnceTheRingHoldsASecond) {
  // The feeder is held for 2 s right after its first 0.1 s copy, as a busy machine may hold it:
  // had the sound begun on that copy, the device would drain it and play a gap right after the
  // sound began. The device plays silence until a second is held, and then the whole sound.
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(3.0, 1000.0, 8000.0)}});
  ::setenv("KD_AUDIOTEST_FEEDER_PAUSE_MS", "2000", 1);
  AudioOut out;
  const bool started = out.start(tonePlan("tone", 3.0, 3 * S), factory, 0, 5);
  AudioClock clock;
  const bool ended = started && waitForEnd(out, clock);
  ::unsetenv("KD_AUDIOTEST_FEEDER_PAUSE_MS");  // the feeder has read it: its sound is all copied
  ASSERT_TRUE(started);
  EXPECT_TRUE(ended);
  EXPECT_EQ(clock.glitches, 0) << clock.deviceUnderruns << " of them the device's underruns";
  out.stop();
}

TEST(AudioOutput, StartingAtTwoSecondsOfAThreeSecondPlanPlaysOneBlock) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(3.0, 1000.0, 8000.0)}});
  AudioOut out;
  ASSERT_TRUE(out.start(tonePlan("tone", 3.0, 3 * S), factory, 2 * S, 3));
  AudioClock clock;
  EXPECT_TRUE(waitForEnd(out, clock));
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
