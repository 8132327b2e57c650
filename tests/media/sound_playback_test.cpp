// Playback through the sound server (the null sink of the test runner): what is heard, how the
// clock runs, how soon the sound begins, how fast a stop is and that nothing is heard after it, and
// that a new playback is never touched by an old one. Only what the device reports of itself is
// retried (runWithRealTimeRetries, whose comment lists what that is); what is heard, our clock
// against the device's own count, the stop's own time and every gap of ours must be right every
// time.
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
#include "tests/media/sound_checks.h"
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

// The last stop. All of it but the calls that drop and close the device stream is our own work (the
// render thread waits for the device at most one period, and the stop wakes it at once), as the
// sound output timed it and, when given, as its caller did. The drop and close wait for the sound
// server's answer: a starved server delays it (a real-time bound, where `bounds` are given), a
// stalled one by as long as it is held, a few hundred ms at most; calls that took longer waited for
// something of ours, such as the device playing on.
void expectAQuickStop(const AudioOut& out, RealTimeBounds* bounds, int64_t calledUs = -1, int64_t ownUs = 50'000) {
  const audiomix::StopTimes stop = out.lastStop();
  const std::string times = "stop took " + std::to_string(stop.totalUs) + " us" +
                            (calledUs >= 0 ? " (" + std::to_string(calledUs) + " us for its caller)" : "") + ", " +
                            std::to_string(stop.writerUs) + " us until the writer stopped, " +
                            std::to_string(stop.deviceUs) + " us in our drop and close of the device stream";
  EXPECT_LT(stop.totalUs - stop.deviceUs, ownUs) << times;
  if (calledUs >= 0) {
    EXPECT_LT(calledUs - stop.deviceUs, ownUs) << times;
  }
  EXPECT_LT(stop.deviceUs, 600'000) << times;
  if (bounds != nullptr) bounds->device(stop.deviceUs < 100'000, times);
}

// Every gap of a playback and whose it was, for every message about one.
std::string gapText(const AudioClock& c) {
  const int32_t onTime = c.deviceUnderruns - c.lateUnderruns;
  return std::to_string(c.glitches) + " gaps heard; the ring ran dry " + std::to_string(c.ringDry) +
         " times (ours); the device underran " + std::to_string(c.deviceUnderruns) + " times, " +
         std::to_string(c.lateUnderruns) + " after a late write of ours and " + std::to_string(onTime) +
         (c.ringDry == 0 ? " with the ring full and" : "") + " with our writer on time (the machine's); our writer " +
         (c.writerLateMaxUs > 0 ? "at most " + std::to_string(c.writerLateMaxUs / 1000) + " ms late" : "never late");
}

// A gap of ours fails at once; a device underrun with our writer on time and the ring full is the
// machine's (a starved or stalled sound server), a real-time bound.
void checkGaps(const AudioClock& c, RealTimeBounds& bounds) {
  const std::string gaps = gapText(c);
  EXPECT_EQ(c.ringDry, 0) << gaps;
  EXPECT_EQ(c.lateUnderruns, 0) << gaps;
  bounds.device(c.deviceUnderruns == 0, gaps);
}

// The first sound comes at once: the device starts as soon as the ring holds enough to begin, and
// before the sound it is given its first buffer of silence and at most one copy of the feeder's
// more while the ring fills, besides the time the feeder waited for a processor on a busy machine.
void expectThePromptFirstSound(const AudioClock& c) {
  EXPECT_LT(c.startLagUs, 50'000) << "the device was started " << c.startLagUs / 1000
                                  << " ms after the ring held enough sound to begin";
  EXPECT_LE(c.silenceBeforeSound,
            static_cast<int64_t>(c.bufferFrames) + 4800 + static_cast<int64_t>(c.feederWaitBeforeSoundUs) * 48 / 1000)
      << "the device played " << c.silenceBeforeSound / 48 << " ms of silence before the first sound (its buffer holds "
      << c.bufferFrames / 48 << " ms; the feeder waited " << c.feederWaitBeforeSoundUs / 1000
      << " ms for a processor before its first sound)";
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

// Every tenth of a second of a tone of 8000 heard over `run`, from its first frame on, in both
// channels, at that level: a tenth below it holds a gap. The gap is ours unless the device, in the
// playback `played` read at its end, underran with our writer on time and the ring full (a sound
// server that fell behind plays silence between the frames it was given).
void expectEveryTenthAtLevel(const std::vector<int16_t>& pcm, double frequency, const soundfx::SoundRun& run,
                             const AudioClock& played, RealTimeBounds& bounds) {
  int off = 0;
  std::string shown;
  for (int channel = 0; channel < 2; ++channel) {
    for (int64_t f = run.first; f + 4800 <= run.last + 1; f += 4800) {
      const double level = soundfx::toneAmplitude(pcm, frequency, f, 4800, channel);
      if (std::abs(level - 8000.0) <= 80.0) continue;
      if (++off <= 4) {
        shown += " " + std::to_string((f - run.first) / 4800) + (channel == 0 ? "L" : "R") + ":" +
                 std::to_string(static_cast<int>(level));
      }
    }
  }
  if (off == 0) return;
  const std::string what = std::to_string(off) + " tenths of the " + std::to_string(static_cast<int>(frequency)) +
                           " Hz tone not at its level of 8000 (tenth:level" + shown + "); the ring ran dry " +
                           std::to_string(played.ringDry) + " times, the device underran " +
                           std::to_string(played.deviceUnderruns) + " times (" + std::to_string(played.lateUnderruns) +
                           " after a late write of ours)";
  const bool machines = played.deviceUnderruns > played.lateUnderruns && played.ringDry == 0 && played.lateUnderruns == 0;
  if (machines) {
    bounds.device(false, what);
  } else {
    ADD_FAILURE() << what;
  }
}

// The spans of the tones in a recording of tones of 8000 played one after another: the runs of
// sound, each named by the tone loudest at its start, a run of the tone before it joined to it (a
// gap a sound server left inside one tone), and so is a run too short to name (under 5 ms).
struct ToneSpan {
  double frequency = 0;
  soundfx::SoundRun run;
};
std::string spansText(const std::vector<ToneSpan>& spans) {
  std::string text;
  for (const ToneSpan& span : spans) {
    text += " " + std::to_string(static_cast<int>(span.frequency)) + " Hz in frames " + std::to_string(span.run.first) +
            ".." + std::to_string(span.run.last) + ";";
  }
  return text;
}

std::vector<ToneSpan> toneSpans(const std::vector<int16_t>& pcm, std::initializer_list<double> frequencies) {
  std::vector<ToneSpan> spans;
  for (const soundfx::SoundRun& run : soundfx::soundRuns(pcm, 4000, 480)) {
    const int64_t count = std::min<int64_t>(4800, run.last - run.first + 1);
    if (count < 240 && !spans.empty()) {
      spans.back().run.last = run.last;
      continue;
    }
    ToneSpan span{0, run};
    double loudest = 0;
    for (const double frequency : frequencies) {
      const double level = soundfx::toneAmplitude(pcm, frequency, run.first, count);
      if (level > loudest) loudest = level, span.frequency = frequency;
    }
    if (!spans.empty() && spans.back().frequency == span.frequency) {
      spans.back().run.last = run.last;
    } else {
      spans.push_back(span);
    }
  }
  return spans;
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
  // Six seconds of a tone, half a second of silence, then a lower tone, which the stop cuts short.
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tones", soundfx::makeChunks(7.5, [](int64_t f, int) {
                                                            const double t = static_cast<double>(f) / 48000.0;
                                                            const double hz = f < 6 * 48000 ? 1000.0 : 440.0;
                                                            if (f >= 6 * 48000 && f < 13 * 24000) return int16_t{0};
                                                            return static_cast<int16_t>(
                                                                std::lround(8000.0 * std::sin(2.0 * M_PI * hz * t)));
                                                          })}});
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    soundfx::MonitorRecorder recorder(fixtures::folder() / "playback.raw");
    ASSERT_TRUE(recorder.started());
    AudioOut out;
    AudioClock clock;
    EXPECT_FALSE(out.clock(clock));  // nothing plays yet
    ASSERT_TRUE(out.start(tonePlan("tones", 7.5, 75 * S / 10), factory, 0, 7));
    EXPECT_TRUE(out.isRunning());

    // Clock readings once the sound is heard (and the device's first estimates of its delay have
    // passed: it has played a whole buffer since) and four seconds later.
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
    EXPECT_EQ(late.end, 75 * S / 10);
    // The device's own count of the frames it played against the time stamps of its readings: how
    // it kept time is the device's real-time bound.
    const double passed = static_cast<double>(late.counterTime - early.counterTime) / 1e4;  // ms
    const double played = static_cast<double>(late.hardwareFrames - early.hardwareFrames) / 48.0;
    bounds.device(passed > 3900.0 && std::abs(played - passed) < 20.0,
                  "the device played " + std::to_string(played) + " ms in " + std::to_string(passed) +
                      " ms of its own readings");
    // Our clock at the same readings moves as the device's own count does, whatever the device's
    // pace: the sound it says is heard and the frames it counts as played. Our clock reads the
    // device's delay, an estimate a starved server lets run on with the time: it may stray from the
    // device's count by as much as that count strayed from the device's own time stamps.
    const double heard = static_cast<double>(late.position - early.position) / 1e4;
    const double counted = static_cast<double>(late.deviceFrames - early.deviceFrames) / 48.0;
    const double strayed = 30.0 + std::abs(played - passed);
    EXPECT_NEAR(heard, played, strayed) << "our clock heard " << heard << " ms while the device played " << played
                                        << " ms in " << passed << " ms of its own readings";
    EXPECT_NEAR(counted, played, strayed) << "our clock counted " << counted << " ms played while the device played "
                                          << played << " ms in " << passed << " ms of its own readings";

    // Until half a second of the lower tone was heard; the device holds more of it.
    AudioClock cut;
    ASSERT_TRUE(waitForClock(out, cut, [](const AudioClock& c) { return c.position >= 7 * S; }));
    // The ring holds two seconds of a sound the feeder mixes at once, and the render thread keeps the
    // device fed: no gap is heard, and the sound begins as soon as the device plays.
    checkGaps(cut, bounds);
    expectThePromptFirstSound(cut);
    const int64_t calledUs = timedStop(out);
    EXPECT_FALSE(out.isRunning());
    EXPECT_FALSE(out.clock(clock));
    expectAQuickStop(out, &bounds, calledUs);

    // The whole first tone, once, and every tenth of it at its level; the lower tone at its level up
    // to where the device had played it when it was dropped, and no further.
    const std::vector<int16_t> pcm = recorder.stop();
    const std::vector<ToneSpan> spans = toneSpans(pcm, {1000.0, 440.0});
    ASSERT_EQ(spans.size(), 2u) << "tones heard:" << spansText(spans);
    EXPECT_EQ(spans[0].frequency, 1000.0);
    EXPECT_EQ(spans[1].frequency, 440.0);
    const soundfx::SoundRun tone = spans[0].run;
    const double toneMs = static_cast<double>(tone.last - tone.first) / 48.0;
    EXPECT_NEAR(soundfx::toneFrames(pcm, 8000.0, tone.first, tone.last) / 48.0, 6000.0, 500.0)
        << "over " << toneMs << " ms";
    bounds.device(std::abs(toneMs - 6000.0) <= 15.0, "tone heard over " + std::to_string(toneMs) + " ms");
    expectEveryTenthAtLevel(pcm, 1000.0, tone, cut, bounds);
    expectEveryTenthAtLevel(pcm, 440.0, spans[1].run, cut, bounds);
    expectHeardUpToTheDrop(pcm, spans[1].run, 13 * 24'000, out.lastStop(), bounds, "the lower tone");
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
    AudioClock firstPlayed;
    ASSERT_TRUE(out.clock(firstPlayed));
    ASSERT_TRUE(out.start(tonePlan("high", 1.5, 15 * S / 10), factory, 0, 2));
    // The implicit stop of the first playback, while the device still held its tone.
    expectAQuickStop(out, &bounds);
    const audiomix::StopTimes firstStop = out.lastStop();
    checkGaps(firstPlayed, bounds);
    expectThePromptFirstSound(firstPlayed);
    // The clock reports the new playback once its feeder runs.
    EXPECT_TRUE(waitForClock(out, clock, [](const AudioClock& c) { return c.generation == 2; }));
    AudioClock secondPlayed;
    EXPECT_TRUE(waitForEnd(out, secondPlayed));
    checkGaps(secondPlayed, bounds);
    expectThePromptFirstSound(secondPlayed);
    sleepMs(300);
    out.stop();
    expectAQuickStop(out, &bounds);
    const audiomix::StopTimes secondStop = out.lastStop();
    bounds.device(secondStop.heardFrames == 72'000, "the device had played " +
                                                        std::to_string(secondStop.heardFrames / 48) +
                                                        " ms of the second tone's 1500 ms when it was dropped");

    // In tenths of a second: after the tenth in which the second tone took over, the first is never
    // heard again: an old feeder that reached the new playback would sound at thousands; a tenth in
    // which a tone starts or stops spreads at most about 46 of it over other frequencies.
    const std::vector<int16_t> pcm = recorder.stop();
    const std::vector<double> low = stretchLevels(pcm, 440.0, 0);
    const std::vector<double> high = stretchLevels(pcm, 1000.0, 0);
    size_t secondBegins = high.size();
    for (size_t k = 0; k < high.size() && secondBegins == high.size(); ++k) {
      if (high[k] > 4000.0) secondBegins = k;
    }
    ASSERT_LT(secondBegins, high.size());
    for (size_t k = secondBegins + 1; k < low.size(); ++k) EXPECT_LT(low[k], 400.0) << "tenth " << k;
    // The first tone up to where the device had played it when it was dropped, then the second,
    // whole; every tenth of each at its level.
    const std::vector<ToneSpan> spans = toneSpans(pcm, {440.0, 1000.0});
    ASSERT_EQ(spans.size(), 2u) << "tones heard:" << spansText(spans);
    EXPECT_EQ(spans[0].frequency, 440.0);
    EXPECT_EQ(spans[1].frequency, 1000.0);
    expectHeardUpToTheDrop(pcm, spans[0].run, 0, firstStop, bounds, "the first tone");
    expectHeardUpToTheDrop(pcm, spans[1].run, 0, secondStop, bounds, "the second tone");
    expectEveryTenthAtLevel(pcm, 440.0, spans[0].run, firstPlayed, bounds);
    expectEveryTenthAtLevel(pcm, 1000.0, spans[1].run, secondPlayed, bounds);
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
  EXPECT_GE(out.lastStop().totalUs, 4'900'000);
  expectAQuickStop(out, nullptr, -1, 5'500'000);

  ASSERT_TRUE(out.start(tonePlan("tone", 1.0, S), factory, 0, 2));
  AudioClock clock;
  EXPECT_TRUE(waitForEnd(out, clock));
  EXPECT_EQ(clock.generation, 2);
  out.stop();
  expectAQuickStop(out, nullptr);
  // The detached feeder wakes, sees its stop and ends without touching anything: waited for
  // until it has let its source go.
  for (int i = 0; i < 3000 && released == 0; ++i) sleepMs(10);
  EXPECT_EQ(released, 1);
  released = 0;
}

TEST(AudioOutput, ALateWriteIsAGapOfOursAndLosesNoSound) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(3.0, 1000.0, 8000.0)}});
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    // A second into the sound the writer is held up for 300 ms, three times the device's buffer:
    // the device runs dry, and the write after the hold fails with its underrun.
    AlsaWriteHold hold(48'000, 300);
    AudioOut out;
    ASSERT_TRUE(out.start(tonePlan("tone", 3.0, 3 * S), factory, 0, 4));
    AudioClock clock;
    // The sound of the failed write is written again after the recovery: every frame of the plan
    // still reaches the device, and the end is reported.
    EXPECT_TRUE(waitForEnd(out, clock));
    EXPECT_TRUE(hold.happened());
    // The underrun is a gap heard, booked as ours: our write came about 200 ms after the device's
    // buffer ran out.
    const std::string gaps = gapText(clock);
    EXPECT_EQ(clock.lateUnderruns, 1) << gaps;
    EXPECT_GE(clock.writerLateMaxUs, 100'000) << gaps;
    EXPECT_GE(clock.glitches, 1) << gaps;
    EXPECT_EQ(clock.ringDry, 0) << gaps;
    bounds.device(clock.deviceUnderruns == 1, gaps);
    out.stop();
    expectAQuickStop(out, nullptr);
  });
}

TEST(AudioOutput, TheSoundBeginsOnceTheRingHoldsASecond) {
  // The feeder is held for 2 s right after its first 0.1 s copy, as a busy machine may hold it:
  // had the sound begun on that copy, the device would drain it and play a gap right after the
  // sound began. The device plays silence until a second is held, and then the whole sound.
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(3.0, 1000.0, 8000.0)}});
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    ::setenv("KD_AUDIOTEST_FEEDER_PAUSE_MS", "2000", 1);
    AudioOut out;
    const bool started = out.start(tonePlan("tone", 3.0, 3 * S), factory, 0, 5);
    AudioClock clock;
    const bool ended = started && waitForEnd(out, clock);
    ::unsetenv("KD_AUDIOTEST_FEEDER_PAUSE_MS");  // the feeder has read it: its sound is all copied
    ASSERT_TRUE(started);
    EXPECT_TRUE(ended);
    checkGaps(clock, bounds);
    out.stop();
  });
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
