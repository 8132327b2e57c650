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

#include "media/audio_heard.h"
#include "media/audiomix_audio_out.h"
#include "platform/alsa_pcm.h"
#include "platform/run_queue_wait.h"
#include "render/playback_clock.h"
#include "state/editor_state.h"
#include "tests/media/alsa_write_hold.h"
#include "tests/media/media_fixtures.h"
#include "tests/media/sound_checks.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"

using audiomix::AudioClock;
using audiomix::AudioOut;

namespace {

constexpr int64_t S = 10'000'000;

MixSegment soundOf(const char* path, double seconds, int64_t timelineStart = 0) {
  MixSegment s;
  s.path = path;
  s.hasAudio = true;
  s.srcOut = static_cast<int64_t>(seconds * S);
  s.timelineStart = timelineStart;
  return s;
}

AudioMixPlan tonePlan(const char* path, double seconds, int64_t totalLength) {
  AudioMixPlan plan;
  plan.main = {soundOf(path, seconds)};
  plan.totalLength = totalLength;
  return plan;
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A stop as its caller saw it: how long the call took (-1 when it was part of a start), how long
// the calling thread and the sound server waited for a processor meanwhile (a busy machine's share
// of it), and how much of the sound of the playback the device had played when the call was made
// (-1 unknown; the tests' playbacks start at 0).
struct CalledStop {
  int64_t us = -1;
  int64_t waitedUs = 0;
  int64_t serverWaitedUs = 0;
  int64_t heardFrames = -1;
};
template <typename Call>
CalledStop timedCall(const AudioOut& out, Call call) {
  const platform::RunQueueWait processorWait;
  const int64_t waitedBefore = processorWait.totalNs();
  const int64_t serverWaitedBefore = soundfx::serverProcessorWaitNs();
  CalledStop called;
  AudioClock asked;
  const int64_t askedAt = audiomix::audioCounterNow();
  if (out.clock(asked)) called.heardFrames = audiomix::heardFramesAt(asked, askedAt, 0);
  const auto begin = std::chrono::steady_clock::now();
  call();
  called.us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
  called.waitedUs = (processorWait.totalNs() - waitedBefore) / 1000;
  called.serverWaitedUs = (soundfx::serverProcessorWaitNs() - serverWaitedBefore) / 1000;
  return called;
}
CalledStop timedStop(AudioOut& out) {
  return timedCall(out, [&] { out.stop(); });
}

// The last stop. All of it but the calls that drop and close the device stream is our own work (the
// render thread waits for the device at most one period, and the stop wakes it at once), as the
// sound output timed it and as its caller did, less the time the threads it waited on (the caller
// itself, the render thread and the feeder) waited for a processor meanwhile and the system took to
// end those threads after their last work: a busy machine's share. The drop and close wait for
// the sound server's answer: a starved server delays it (a real-time bound, where `bounds` are
// given), a stalled one by as long as it is held, a few hundred ms at most; calls that took longer
// waited for something of ours, such as the device playing on.
void expectAQuickStop(const AudioOut& out, RealTimeBounds* bounds, const CalledStop& called, int64_t ownUs = 50'000) {
  const audiomix::StopTimes stop = out.lastStop();
  const int64_t waitedUs =
      called.waitedUs + stop.writerWaitUs + stop.writerExitUs + stop.feederWaitUs + stop.feederExitUs;
  const std::string times =
      "stop took " + std::to_string(stop.totalUs) + " us" +
      (called.us >= 0 ? " (" + std::to_string(called.us) + " us for its caller)" : "") + ", " +
      std::to_string(stop.writerUs) + " us until the writer stopped, " + std::to_string(stop.deviceUs) +
      " us in our drop and close of the device stream; waits for a processor meanwhile: the caller's " +
      std::to_string(called.waitedUs) + " us, the writer's " + std::to_string(stop.writerWaitUs) + " us (and " +
      std::to_string(stop.writerExitUs) + " us for the system to end it after its last work), the feeder's " +
      std::to_string(stop.feederWaitUs) + " us (and " + std::to_string(stop.feederExitUs) + " us to end it)";
  EXPECT_LT(stop.totalUs - stop.deviceUs - waitedUs, ownUs) << times;
  if (called.us >= 0) {
    EXPECT_LT(called.us - stop.deviceUs - waitedUs, ownUs) << times;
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

// A wait for the clock that ran out (`met` false): false, and the run is over. The machine's (a
// real-time bound) when our sound had been written and the device had taken no frame for the last
// ten seconds of the wait: the clock is read after each write, and a device that stands still (a
// sound server starved for that long) takes none. Ours when no sound had been written, or the
// device went on taking frames and what was awaited did not come.
bool awaited(bool met, const AudioClock& last, RealTimeBounds& bounds, const std::string& what) {
  if (met) return true;
  const int64_t stillMs = (audiomix::audioCounterNow() - last.counterTime) / 10'000;
  const std::string text =
      what + " not met in half a minute: the last reading of playback " + std::to_string(last.generation) + " " +
      (last.playing ? "with sound written" : "before any sound was written") + ", at " +
      std::to_string(last.position / 10'000) + " ms of the plan, the device counting " +
      std::to_string(last.hardwareFrames) + " frames played, " + std::to_string(stillMs) +
      " ms before the wait ran out; started " + std::to_string(last.startLagUs / 1000) +
      " ms after the ring held enough; " + gapText(last);
  if (last.valid != 0 && last.playing && stillMs >= 10'000) {
    bounds.device(false, text);
  } else {
    ADD_FAILURE() << text;
  }
  return false;
}

// The first sound comes at once: the device starts as soon as the ring holds enough to begin, and
// before the sound it is given its first buffer of silence and at most one copy of the feeder's
// more while the ring fills, besides the time the feeder waited for a processor on a busy machine.
void expectThePromptFirstSound(const AudioClock& c) {
  EXPECT_LT(c.startLagUs, 50'000) << "the device of playback " << c.generation << " was started "
                                  << c.startLagUs / 1000 << " ms after the ring held enough sound to begin";
  EXPECT_LE(c.silenceBeforeSound,
            static_cast<int64_t>(c.bufferFrames) + 4800 + static_cast<int64_t>(c.feederWaitBeforeSoundUs) * 48 / 1000)
      << "the device played " << c.silenceBeforeSound / 48 << " ms of silence before the first sound (its buffer holds "
      << c.bufferFrames / 48 << " ms; the feeder waited " << c.feederWaitBeforeSoundUs / 1000
      << " ms for a processor before its first sound)";
}

// Polls the clock until `done` holds for a reading, for up to half a minute (a starved sound
// server only delays what is awaited); the last reading stays in `clock`, and every reading the
// playback wrote is added to `readings` when given.
template <typename Done>
bool waitForClock(AudioOut& out, AudioClock& clock, Done done, std::vector<AudioClock>* readings = nullptr) {
  for (int i = 0; i < 1500; ++i) {
    if (out.clock(clock)) {
      if (readings != nullptr && clock.valid != 0) readings->push_back(clock);
      if (done(clock)) return true;
    }
    sleepMs(20);
  }
  return false;
}

// Waits for the playback to reach its end.
bool waitForEnd(AudioOut& out, AudioClock& clock, std::vector<AudioClock>* readings = nullptr) {
  return waitForClock(out, clock, [](const AudioClock& c) { return c.atEnd != 0; }, readings);
}

// Reads on from `clock` until the device has played two of its buffers more: an underrun it had
// come to by then is counted (its writer sees it at its next write), so the readings say where
// every gap of the sound heard so far came. The last reading stays in `clock`.
bool settle(AudioOut& out, AudioClock& clock, std::vector<AudioClock>& readings) {
  const int64_t from = clock.hardwareFrames;
  return waitForClock(
      out, clock, [&](const AudioClock& c) { return c.hardwareFrames - from >= 2 * static_cast<int64_t>(c.bufferFrames); },
      &readings);
}

// The level of a frequency in each tenth of a second of a recording.
std::vector<double> stretchLevels(const std::vector<int16_t>& pcm, double frequency, int channel) {
  std::vector<double> levels;
  for (int64_t f = 0; f + 4800 <= static_cast<int64_t>(pcm.size() / 2); f += 4800) {
    levels.push_back(soundfx::toneAmplitude(pcm, frequency, f, 4800, channel));
  }
  return levels;
}

constexpr int64_t kTenth = 4800;  // frames

// Frames of the plan at a position of the clock.
int64_t planFrames(int64_t ticks) { return ticks * 48'000 / S; }

// Where in the sound the device underran with our writer on time (the machine's), from readings of
// the clock of a playback: after the sound heard at the reading before its count of underruns grew
// and before the sound heard at the reading after, in frames of the plan.
struct Underrun {
  int64_t after = 0;
  int64_t before = 0;
};
std::vector<Underrun> machineUnderruns(const std::vector<AudioClock>& readings, int32_t generation) {
  std::vector<Underrun> found;
  AudioClock last;
  for (const AudioClock& reading : readings) {
    if (reading.generation != generation) continue;
    if (reading.lateUnderruns == last.lateUnderruns) {
      for (int32_t n = last.deviceUnderruns; n < reading.deviceUnderruns; ++n)
        found.push_back({planFrames(last.position), planFrames(reading.position)});
    }
    last = reading;
  }
  return found;
}

// Every tenth of a second of a tone of `level` heard over `run`, from its first frame on, in both
// channels, at that level: a tenth off it holds a gap, ours unless the device underran there with
// our writer on time. A sound server that fell behind plays silence, in both channels, until it has
// the stream's frames again, and goes on with them (at the recovery it may drop up to the device's
// buffer): such an underrun explains the tenths its silence covers where it came, or, where it left
// none, the tenths of the device's buffer as it reported it and one more, around where it came. Where
// it came is known to a buffer: the server drains it before it says so. A tenth off in one channel
// only, or away from every underrun of the device, is ours. `from` is the frame of the plan the run begins with; the playback's readings
// (waitForClock) say where the device underran, the last one `played` what it counted.
void expectEveryTenthAtLevel(const std::vector<int16_t>& pcm, double frequency, double level,
                             const soundfx::SoundRun& run, int64_t from, const AudioClock& played,
                             const std::vector<AudioClock>& readings, RealTimeBounds& bounds) {
  const double tolerance = level / 100.0;
  struct Off {
    int64_t tenth = 0;
    double left = 0;
    double right = 0;
    bool explained = false;
  };
  std::vector<Off> off;
  for (int64_t f = run.first; f + kTenth <= run.last + 1; f += kTenth) {
    const double left = soundfx::toneAmplitude(pcm, frequency, f, kTenth, 0);
    const double right = soundfx::toneAmplitude(pcm, frequency, f, kTenth, 1);
    if (std::abs(left - level) > tolerance || std::abs(right - level) > tolerance)
      off.push_back({(f - run.first) / kTenth, left, right});
  }
  if (off.empty()) return;

  // The frame of the plan a frame of the recording holds: what was heard before it, less the
  // silence the server played meanwhile (a tone crosses zero in one frame; four are silence).
  const std::vector<soundfx::SoundRun> silences = soundfx::silentRuns(pcm, run.first, run.last, 50, 4);
  const auto planFrameAt = [&](int64_t frame) {
    int64_t silent = 0;
    for (const soundfx::SoundRun& s : silences) silent += std::clamp<int64_t>(frame - s.first, 0, s.last + 1 - s.first);
    return from + frame - run.first - silent;
  };
  // Each underrun where it came, give or take a tenth and what earlier ones may have dropped.
  const std::vector<Underrun> underruns = machineUnderruns(readings, played.generation);
  const bool onTime = played.ringDry == 0 && played.lateUnderruns == 0;
  std::string where;
  for (size_t u = 0; onTime && u < underruns.size(); ++u) {
    const int64_t earliest = underruns[u].after - std::max<int64_t>(kTenth, played.bufferFrames) -
                             static_cast<int64_t>(u * played.bufferFrames);
    const int64_t latest = underruns[u].before + kTenth;
    where += " " + std::to_string(underruns[u].after / 48) + ".." + std::to_string(underruns[u].before / 48) + " ms;";
    const auto explain = [&](int64_t first, int64_t last, int most) {
      for (Off& o : off) {
        const int64_t begins = run.first + o.tenth * kTenth;
        const bool alike = std::abs(o.left - o.right) <= tolerance;
        if (alike && !o.explained && most > 0 && begins <= last && begins + kTenth > first) {
          o.explained = true;
          --most;
        }
      }
    };
    bool silent = false;
    for (const soundfx::SoundRun& s : silences) {
      const int64_t at = planFrameAt(s.first);
      if (at < earliest || at > latest) continue;
      explain(s.first, s.last, INT32_MAX);
      silent = true;
    }
    if (!silent) {
      // Where it came in the recording: from where the plan's frame `earliest` was heard.
      int64_t first = run.first;
      while (first <= run.last && planFrameAt(first) < earliest) first += kTenth;
      int64_t last = first;
      while (last <= run.last && planFrameAt(last) <= latest) last += kTenth;
      explain(first, last, 1 + soundfx::bufferTenths(played.bufferFrames));
    }
  }
  int ours = 0;
  std::string shown;
  for (const Off& o : off) {
    if (o.explained) continue;
    if (++ours <= 4) {
      shown += " " + std::to_string(o.tenth) + ":" + std::to_string(static_cast<int>(o.left)) + "/" +
               std::to_string(static_cast<int>(o.right));
    }
  }
  const std::string what =
      std::to_string(off.size()) + " tenths of the " + std::to_string(static_cast<int>(frequency)) +
      " Hz tone not at its level of " + std::to_string(static_cast<int>(level)) + " in both channels; " +
      std::to_string(ours) + " of them ours (tenth:left/right" + shown +
      "), off in one channel only or away from every underrun of the device with our writer on time; " +
      gapText(played) + (where.empty() ? "" : "; the device underran between the sound heard at" + where);
  if (ours > 0) {
    ADD_FAILURE() << what;
  } else {
    bounds.device(false, what);
  }
}

// The whole of a tone of 8000 that lasts `ms` heard once over `run`: every frame of it, by its
// energy, so that silence a sound server left inside it counts nothing. A server that fell behind
// drops some of what it held when it catches up (tens of ms, more on a busy machine): less is the
// machine's where the device underran with our writer on time; more, or less without such an
// underrun, is ours. How long the tone took to be heard is the device's.
void expectWholeTone(const std::vector<int16_t>& pcm, const soundfx::SoundRun& run, double ms, const AudioClock& played,
                     const std::vector<AudioClock>& readings, RealTimeBounds& bounds) {
  const double heard = soundfx::toneFrames(pcm, 8000.0, run.first, run.last) / 48.0;
  const double overMs = static_cast<double>(run.last - run.first) / 48.0;
  const bool machines = played.ringDry == 0 && played.lateUnderruns == 0 &&
                        !machineUnderruns(readings, played.generation).empty();
  const std::string what = std::to_string(heard) + " ms of the tone's " + std::to_string(ms) + " ms heard, over " +
                           std::to_string(overMs) + " ms; " + gapText(played);
  if (heard < ms - 5.0 && machines) {
    bounds.device(false, what);
  } else {
    EXPECT_NEAR(heard, ms, 5.0) << what;
  }
  bounds.device(std::abs(overMs - ms) <= 15.0, "the tone heard over " + std::to_string(overMs) + " ms");
}

// How far a measure of the clock's readings moved from the first to the last half second of the
// readings from `first` to `last`: the median of each half second's, so that one reading a busy
// machine held back does not decide it.
struct Drift {
  double ms = 0;
  std::string text;  // what the medians took
};
template <typename Measure>
Drift driftOver(const std::vector<AudioClock>& readings, const AudioClock& first, const AudioClock& last,
                Measure measure) {
  std::vector<double> begin;
  std::vector<double> end;
  for (const AudioClock& r : readings) {
    if (r.counterTime < first.counterTime || r.counterTime > last.counterTime) continue;
    if (r.counterTime <= first.counterTime + S / 2) begin.push_back(measure(r));
    if (r.counterTime >= last.counterTime - S / 2) end.push_back(measure(r));
  }
  const auto median = [](std::vector<double>& values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
  };
  Drift drift;
  drift.text = "medians of " + std::to_string(begin.size()) + " and " + std::to_string(end.size()) + " readings";
  if (!begin.empty() && !end.empty()) drift.ms = median(end) - median(begin);
  return drift;
}

// What a tone of 8000 over `run`, `from` frames into the playback, may hold after the stop that
// `called` made (expectHeardUpToTheStop).
void expectHeardUpToTheStop(const std::vector<int16_t>& pcm, const soundfx::SoundRun& run, int64_t from,
                            const audiomix::StopTimes& stop, const CalledStop& called, RealTimeBounds& bounds,
                            const std::string& what) {
  ::expectHeardUpToTheStop(pcm, run, from, stop, AskedStop{called.heardFrames, called.waitedUs, called.serverWaitedUs},
                           bounds, what);
}

// The spans of the tones in a recording of tones played one after another: the runs of sound, each
// named by the tone loudest at its start (with its level there), a run of the tone before it joined
// to it (a gap a sound server left inside one tone), and so is a run too short to name (under
// 5 ms). Sound is anything above a twentieth of the tests' level of 8000, so a tone too quiet is
// still found, and its level then says what is wrong.
struct ToneSpan {
  double frequency = 0;
  double level = 0;
  soundfx::SoundRun run;
};
std::string spansText(const std::vector<ToneSpan>& spans) {
  std::string text;
  for (const ToneSpan& span : spans) {
    text += " " + std::to_string(static_cast<int>(span.frequency)) + " Hz at " +
            std::to_string(static_cast<int>(span.level)) + " in frames " + std::to_string(span.run.first) + ".." +
            std::to_string(span.run.last) + ";";
  }
  return text;
}

std::vector<ToneSpan> toneSpans(const std::vector<int16_t>& pcm, std::initializer_list<double> frequencies) {
  std::vector<ToneSpan> spans;
  for (const soundfx::SoundRun& run : soundfx::soundRuns(pcm, 400, 480)) {
    const int64_t count = std::min<int64_t>(kTenth, run.last - run.first + 1);
    if (count < 240 && !spans.empty()) {
      spans.back().run.last = run.last;
      continue;
    }
    ToneSpan span{0, 0, run};
    for (const double frequency : frequencies) {
      const double level = std::max(soundfx::toneAmplitude(pcm, frequency, run.first, count, 0),
                                    soundfx::toneAmplitude(pcm, frequency, run.first, count, 1));
      if (level > span.level) span.level = level, span.frequency = frequency;
    }
    if (!spans.empty() && spans.back().frequency == span.frequency) {
      spans.back().run.last = run.last;
    } else {
      spans.push_back(span);
    }
  }
  return spans;
}

// Where a tone is heard, between frames `first` and `last` of a recording, by its level (in either
// channel) over 25 ms (whole cycles of the tests' tones) at every millisecond: from the middle of
// the first such stretch at half its loudest to the middle of the last, so that a tone at another
// level than it should be is still found (and its level then says what is wrong); empty (last
// before first) where it is never louder than a tenth of `level`. `loudest` gets its loudest.
soundfx::SoundRun heardRun(const std::vector<int16_t>& pcm, double frequency, double level, int64_t first, int64_t last,
                           double& loudest) {
  constexpr int64_t kWindow = 1200;
  std::vector<double> levels;
  const int64_t from = std::max<int64_t>(0, first - kWindow);
  const int64_t end = std::min<int64_t>(last + 1 + kWindow, static_cast<int64_t>(pcm.size() / 2));
  for (int64_t f = from; f + kWindow <= end; f += 48) {
    levels.push_back(std::max(soundfx::toneAmplitude(pcm, frequency, f, kWindow, 0),
                              soundfx::toneAmplitude(pcm, frequency, f, kWindow, 1)));
  }
  loudest = levels.empty() ? 0.0 : *std::max_element(levels.begin(), levels.end());
  soundfx::SoundRun heard{0, -1};
  if (loudest <= level / 10) return heard;
  for (size_t k = 0; k < levels.size(); ++k) {
    if (levels[k] < loudest / 2) continue;
    const int64_t middle = from + static_cast<int64_t>(k) * 48 + kWindow / 2;
    if (heard.last < heard.first) heard.first = middle;
    heard.last = middle;
  }
  return heard;
}

// A source whose reads hang, as a decoder stuck on a slow disk would; `released` counts the
// sources their feeder has let go, `woke` the reads that returned.
class StuckSource : public FakePcmSource {
 public:
  StuckSource(int ms, std::atomic<int>& released, std::atomic<int>& woke)
      : FakePcmSource(soundfx::constantChunks(1.0, 5000)), ms_(ms), released_(released), woke_(woke) {}
  ~StuckSource() override { ++released_; }
  bool readChunk(std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) override {
    sleepMs(ms_);
    ++woke_;
    return FakePcmSource::readChunk(bytes, time, duration);
  }

 private:
  int ms_;
  std::atomic<int>& released_;
  std::atomic<int>& woke_;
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
    // settled: it has played half a second since), every 20 ms for four seconds from there, and on
    // until over half a second of the lower tone was heard (the device holds more of it).
    std::vector<AudioClock> readings;
    AudioClock heardFirst;
    AudioClock early;
    AudioClock late;
    AudioClock cut;
    if (!awaited(waitForClock(
                     out, heardFirst, [](const AudioClock& c) { return c.playing && c.position > 0; }, &readings),
                 heardFirst, bounds, "sound heard (" + std::to_string(readings.size()) + " readings)"))
      return;
    if (!awaited(waitForClock(
                     out, early,
                     [&](const AudioClock& c) { return c.hardwareFrames - heardFirst.hardwareFrames >= 24'000; },
                     &readings),
                 early, bounds, "half a second played"))
      return;
    if (!awaited(waitForClock(
                     out, late, [&](const AudioClock& c) { return c.counterTime - early.counterTime >= 4 * S; },
                     &readings),
                 late, bounds, "four seconds of readings"))
      return;
    if (!awaited(waitForClock(out, cut, [](const AudioClock& c) { return c.position >= 7 * S; }, &readings), cut,
                 bounds, "the lower tone heard"))
      return;
    if (!awaited(settle(out, cut, readings), cut, bounds, "two buffers more played")) return;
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
    // Our clock moves as the device's own count does, whatever the device's pace: the sound it says
    // is heard and the frames it counts as played. Our clock reads the device's delay, an estimate
    // a starved server lets run on with the time and sets right later: it may stray from the
    // device's count by as much as that count strayed from the device's own time stamps, and one
    // reading does not decide it (the medians of the first and of the last half second's). An
    // underrun meanwhile is the machine's (checkGaps): the device's counts start again at its
    // recovery, and neither says what it dropped there.
    const Drift heard = driftOver(readings, early, late, [](const AudioClock& c) {
      return static_cast<double>(c.position) / 1e4 - static_cast<double>(c.hardwareFrames) / 48.0;
    });
    const Drift counted = driftOver(readings, early, late, [](const AudioClock& c) {
      return static_cast<double>(c.deviceFrames - c.hardwareFrames) / 48.0;
    });
    const Drift device = driftOver(readings, early, late, [](const AudioClock& c) {
      return static_cast<double>(c.hardwareFrames) / 48.0 - static_cast<double>(c.counterTime) / 1e4;
    });
    const double strayed = 30.0 + std::abs(device.ms);
    const std::string over = " ms more than the device's own count of frames played from the first to the last "
                             "half second of the readings (" + heard.text + "), in which that count ran " +
                             std::to_string(device.ms) + " ms ahead of the device's own time stamps";
    const bool steady = late.deviceUnderruns == early.deviceUnderruns;
    const std::string heardText = "our clock heard " + std::to_string(heard.ms) + over;
    const std::string countedText = "our clock counted " + std::to_string(counted.ms) + over;
    if (steady) {
      EXPECT_LE(std::abs(heard.ms), strayed) << heardText;
      EXPECT_LE(std::abs(counted.ms), strayed) << countedText;
    } else {
      bounds.device(std::abs(heard.ms) <= strayed, heardText + " (the device underran meanwhile)");
      bounds.device(std::abs(counted.ms) <= strayed, countedText + " (the device underran meanwhile)");
    }

    // The ring holds two seconds of a sound the feeder mixes at once, and the render thread keeps the
    // device fed: no gap is heard, and the sound begins as soon as the device plays.
    checkGaps(cut, bounds);
    expectThePromptFirstSound(cut);
    const CalledStop called = timedStop(out);
    EXPECT_FALSE(out.isRunning());
    EXPECT_FALSE(out.clock(clock));
    expectAQuickStop(out, &bounds, called);

    // The whole first tone, once, and every tenth of it at its level; the lower tone at its level up
    // to where the device had played it when it was dropped, and no further.
    const std::vector<int16_t> pcm = recorder.stop();
    const std::vector<ToneSpan> spans = toneSpans(pcm, {1000.0, 440.0});
    ASSERT_EQ(spans.size(), 2u) << "tones heard:" << spansText(spans);
    EXPECT_EQ(spans[0].frequency, 1000.0);
    EXPECT_EQ(spans[1].frequency, 440.0);
    const soundfx::SoundRun tone = spans[0].run;
    expectEveryTenthAtLevel(pcm, 1000.0, 8000.0, tone, 0, cut, readings, bounds);
    expectEveryTenthAtLevel(pcm, 440.0, 8000.0, spans[1].run, 13 * 24'000, cut, readings, bounds);
    expectWholeTone(pcm, tone, 6000.0, cut, readings, bounds);
    expectHeardUpToTheStop(pcm, spans[1].run, 13 * 24'000, out.lastStop(), called, bounds, "the lower tone");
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
    std::vector<AudioClock> readings;
    if (!awaited(waitForClock(out, clock, [](const AudioClock& c) { return c.position >= S / 2; }, &readings), clock,
                 bounds, "half a second of the first tone heard"))
      return;
    EXPECT_TRUE(clock.playing);
    EXPECT_EQ(clock.end, 0);
    EXPECT_FALSE(clock.atEnd);
    AudioClock firstPlayed = clock;
    if (!awaited(settle(out, firstPlayed, readings), firstPlayed, bounds, "two buffers more played")) return;
    bool started = false;
    const CalledStop firstCalled =
        timedCall(out, [&] { started = out.start(tonePlan("high", 1.5, 15 * S / 10), factory, 0, 2); });
    ASSERT_TRUE(started);
    // The implicit stop of the first playback, while the device still held its tone.
    expectAQuickStop(out, &bounds, CalledStop{-1, firstCalled.waitedUs});
    const audiomix::StopTimes firstStop = out.lastStop();
    checkGaps(firstPlayed, bounds);
    expectThePromptFirstSound(firstPlayed);
    // The clock reports the new playback once its feeder runs.
    if (!awaited(waitForClock(out, clock, [](const AudioClock& c) { return c.generation == 2; }, &readings), clock,
                 bounds, "a reading of the second playback"))
      return;
    AudioClock secondPlayed;
    if (!awaited(waitForEnd(out, secondPlayed, &readings), secondPlayed, bounds, "the second playback's end")) return;
    // Past the device's last frame of the tone.
    if (!awaited(settle(out, secondPlayed, readings), secondPlayed, bounds, "two buffers more played")) return;
    checkGaps(secondPlayed, bounds);
    expectThePromptFirstSound(secondPlayed);
    sleepMs(300);
    const CalledStop secondCalled = timedStop(out);
    expectAQuickStop(out, &bounds, secondCalled);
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
      if (high[k] > 400.0 && high[k] > low[k]) secondBegins = k;
    }
    ASSERT_LT(secondBegins, high.size()) << "the second tone never took over";
    for (size_t k = secondBegins + 1; k < low.size(); ++k) EXPECT_LT(low[k], 400.0) << "tenth " << k;
    // The first tone up to where the device had played it when it was dropped, then the second,
    // whole; every tenth of each at its level.
    const std::vector<ToneSpan> spans = toneSpans(pcm, {440.0, 1000.0});
    ASSERT_EQ(spans.size(), 2u) << "tones heard:" << spansText(spans);
    EXPECT_EQ(spans[0].frequency, 440.0);
    EXPECT_EQ(spans[1].frequency, 1000.0);
    expectHeardUpToTheStop(pcm, spans[0].run, 0, firstStop, firstCalled, bounds, "the first tone");
    expectHeardUpToTheStop(pcm, spans[1].run, 0, secondStop, secondCalled, bounds, "the second tone");
    expectEveryTenthAtLevel(pcm, 440.0, 8000.0, spans[0].run, 0, firstPlayed, readings, bounds);
    expectEveryTenthAtLevel(pcm, 1000.0, 8000.0, spans[1].run, 0, secondPlayed, readings, bounds);
  });
}

TEST(AudioOutput, TwoSoundsAtOnceArePlayedEachAtItsLevel) {
  // Two overlay tracks: a 440 Hz tone of 5000 for two seconds from the start, and a 1 kHz tone of
  // 3000 for two seconds from half a second in. Each is heard at its own level in both channels,
  // alone and with the other (the mix adds them), for its length.
  const PcmSourceFactory factory = soundfx::fakeFactory({{"low", soundfx::toneChunks(2.0, 440.0, 5000.0)},
                                                         {"high", soundfx::toneChunks(2.0, 1000.0, 3000.0)}});
  AudioMixPlan plan;
  plan.tracks = {{soundOf("low", 2.0)}, {soundOf("high", 2.0, S / 2)}};
  plan.totalLength = 25 * S / 10;
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    soundfx::MonitorRecorder recorder(fixtures::folder() / "two-sounds.raw");
    ASSERT_TRUE(recorder.started());
    AudioOut out;
    ASSERT_TRUE(out.start(plan, factory, 0, 8));
    std::vector<AudioClock> readings;
    AudioClock played;
    if (!awaited(waitForEnd(out, played, &readings), played, bounds, "the playback's end")) return;
    // Past the device's last frame of the sound.
    if (!awaited(settle(out, played, readings), played, bounds, "two buffers more played")) return;
    checkGaps(played, bounds);
    expectAQuickStop(out, &bounds, timedStop(out));

    const std::vector<int16_t> pcm = recorder.stop();
    const std::vector<soundfx::SoundRun> sound = soundfx::soundRuns(pcm, 400, 480);
    ASSERT_FALSE(sound.empty()) << "nothing was heard";
    struct Tone {
      double frequency;
      double level;
      int64_t from;  // frame of the plan
    };
    for (const Tone& tone : {Tone{440.0, 5000.0, 0}, Tone{1000.0, 3000.0, 24'000}}) {
      double loudest = 0;
      const soundfx::SoundRun heard =
          heardRun(pcm, tone.frequency, tone.level, sound.front().first, sound.back().last, loudest);
      ASSERT_GE(heard.last, heard.first) << "the " << tone.frequency << " Hz tone of " << tone.level
                                         << " was never heard: at most " << loudest;
      bounds.device(std::abs(static_cast<double>(heard.last - heard.first) / 48.0 - 2000.0) <= 15.0,
                    "the " + std::to_string(static_cast<int>(tone.frequency)) + " Hz tone heard over " +
                        std::to_string(static_cast<double>(heard.last - heard.first) / 48.0) + " ms");
      // Every tenth but where it begins and ends (its first and last 10 ms).
      const soundfx::SoundRun inside{heard.first + 480, heard.last - 480};
      expectEveryTenthAtLevel(pcm, tone.frequency, tone.level, inside, tone.from + 480, played, readings, bounds);
    }
  });
}

TEST(AudioOutput, StopLetsAStuckFeederGoAndTheNextPlaybackPlays) {
  // The feeder hangs in a read for longer than the stop waits; the stop detaches it after 5 s and
  // the playback that follows must not be disturbed by it when it wakes.
  static std::atomic<int> released{0};  // static: a feeder that outlives a failed run may still count
  static std::atomic<int> woke{0};
  PcmSourceFactory stuck = [](const std::filesystem::path&) {
    return std::make_unique<StuckSource>(5600, released, woke);
  };
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(1.0, 1000.0, 8000.0)}});
  AudioOut out;
  ASSERT_TRUE(out.start(tonePlan("x", 1.0, S), stuck, 0, 1));
  sleepMs(100);
  const CalledStop called = timedStop(out);
  // The stop waits its 5 s for the feeder, and not much longer.
  EXPECT_GE(out.lastStop().totalUs, 4'900'000);
  expectAQuickStop(out, nullptr, called, 5'500'000);

  ASSERT_TRUE(out.start(tonePlan("tone", 1.0, S), factory, 0, 2));
  AudioClock clock;
  EXPECT_TRUE(waitForEnd(out, clock));
  EXPECT_EQ(clock.generation, 2);
  expectAQuickStop(out, nullptr, timedStop(out));
  // The detached feeder wakes, sees its stop and ends without touching anything: waited for
  // until it has let its source go.
  // A feeder the machine has not woken from its read yet has had no chance to (the machine's).
  for (int i = 0; i < 3000 && released == 0; ++i) sleepMs(10);
  const bool wokeUp = woke != 0;
  const int releasedNow = released;
  released = 0;
  woke = 0;
  if (releasedNow == 0 && !wokeUp) GTEST_SKIP() << "the stuck read of 5.6 s had not returned after half a minute more";
  EXPECT_EQ(releasedNow, 1);
}

TEST(AudioOutput, ALateWriteIsAGapOfOursAndLosesNoSound) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(3.0, 1000.0, 8000.0)}});
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    // A second into the sound the writer is held up for 400 ms, twice the device's buffer: the
    // device runs dry, and the write after the hold fails with its underrun.
    AlsaWriteHold hold(48'000, 400);
    AudioOut out;
    ASSERT_TRUE(out.start(tonePlan("tone", 3.0, 3 * S), factory, 0, 4));
    AudioClock clock;
    // The sound of the failed write is written again after the recovery: every frame of the plan
    // still reaches the device, and the end is reported.
    if (!awaited(waitForEnd(out, clock), clock, bounds, "the playback's end")) return;
    EXPECT_TRUE(hold.happened());
    // The underrun is a gap heard, booked as ours: our write came about 200 ms after the device's
    // buffer ran out. Unless the device played nothing meanwhile (a sound server the machine held
    // up for as long) and so never ran dry: then the hold tried nothing.
    const std::string gaps = gapText(clock);
    if (!bounds.device(hold.ranDry(), "the device had not run dry when our 400 ms hold ended: " + gaps)) return;
    EXPECT_EQ(clock.lateUnderruns, 1) << gaps;
    EXPECT_GE(clock.writerLateMaxUs, 100'000) << gaps;
    EXPECT_GE(clock.glitches, 1) << gaps;
    EXPECT_EQ(clock.ringDry, 0) << gaps;
    bounds.device(clock.deviceUnderruns == 1, gaps);
    expectAQuickStop(out, nullptr, timedStop(out));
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
    if (!awaited(ended, clock, bounds, "the playback's end")) return;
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

// The playback tick of the editor over this output, on the real clock: a timeline of one clip as
// long as the plan (its picture not decodable here: the preview keeps its frame), the sound started
// and restarted as the editor does, a tick every 16 ms.
struct TickedPlayback {
  AudioOut out;
  AudioMixPlan plan;
  PcmSourceFactory factory;
  EditorState editor;
  std::vector<int64_t> restarts;

  TickedPlayback(AudioMixPlan p, PcmSourceFactory f) : plan(std::move(p)), factory(std::move(f)) {
    MediaRecord m;
    m.path = "/nonexistent/clip.mp4";
    editor.media.push_back(m);
    Clip c;
    c.srcOut = plan.totalLength;
    editor.clips.push_back(c);
    editor.perfFrequency = 10'000'000;
    editor.previewRect = Rect{0, 0, 100, 100};
    PlaybackServices& s = playbackServices();
    s = PlaybackServices();
    s.audioClock = [this](EditorState&, AudioClock& clock) { return out.clock(clock); };
    s.startAudioAt = [this](EditorState& e, int64_t t) {
      restarts.push_back(t);
      out.start(plan, factory, t, ++e.audioGeneration);
    };
    s.stopPlayback = [this](EditorState& e) {
      e.playing = 0;
      out.stop();
    };
  }
  ~TickedPlayback() { playbackServices() = PlaybackServices(); }

  bool start() {
    editor.playing = 1;
    editor.playStartCounter = editor.lastResyncCounter = playbackCounterNow();
    editor.audioGeneration = 1;
    return out.start(plan, factory, 0, 1);
  }
};

// A sink suspended while its sound is heard (as a user's sound settings or a stalled server may do
// it): the device takes nothing and its count stands still. The picture waits where the sound
// stopped, and once the sink plays again the two go on together from there: the whole tone is heard,
// the sound is never restarted, and the picture reaches the end with it.
TEST(AudioOutput, ASuspendedSinkPausesTheSoundAndThePictureWaits) {
  const PcmSourceFactory factory = soundfx::fakeFactory({{"tone", soundfx::toneChunks(6.0, 1000.0, 8000.0)}});
  const char* named = std::getenv("PULSE_SINK");
  const std::string sink = named != nullptr && *named != '\0' ? named : "@DEFAULT_SINK@";
  runWithRealTimeRetries(3, [&](RealTimeBounds& bounds) {
    soundfx::MonitorRecorder recorder(fixtures::folder() / "suspended.raw");
    ASSERT_TRUE(recorder.started());
    TickedPlayback playback(tonePlan("tone", 6.0, 6 * S), factory);
    EditorState& e = playback.editor;
    ASSERT_TRUE(playback.start());
    // Suspended for 2 s once 1.5 s of the sound was heard.
    int64_t suspendedAt = 0, resumedAt = 0;
    int64_t headAtSuspend = 0, headAtResume = 0, heardAtResume = 0;
    AudioClock clock;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto next = std::chrono::steady_clock::now();
    while (e.playing && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_until(next);
      next += std::chrono::milliseconds(16);
      playbackTick(e);
      const int64_t now = audiomix::audioCounterNow();
      const bool read = playback.out.clock(clock) && clock.valid != 0;
      if (suspendedAt == 0 && read && clock.heardSince != 0 && clock.position >= 15 * S / 10) {
        ASSERT_TRUE(fixtures::run({"pactl", "suspend-sink", sink, "1"}));
        suspendedAt = now;
        headAtSuspend = e.playhead;
      } else if (suspendedAt != 0 && resumedAt == 0 && now - suspendedAt >= 2 * S) {
        headAtResume = e.playhead;
        heardAtResume = read ? clock.position : -1;
        ASSERT_TRUE(fixtures::run({"pactl", "suspend-sink", sink, "0"}));
        resumedAt = now;
      }
    }
    if (resumedAt == 0) fixtures::run({"pactl", "suspend-sink", sink, "0"});
    const AudioClock last = clock;
    ASSERT_NE(resumedAt, 0) << "1.5 s of the sound was never heard";
    ASSERT_FALSE(e.playing) << "the playback did not reach its end within a minute";
    const std::string where = "the playhead stood at " + std::to_string(headAtSuspend / 10'000) +
                              " ms when the sink was suspended and at " + std::to_string(headAtResume / 10'000) +
                              " ms 2 s later, the sound heard then at " + std::to_string(heardAtResume / 10'000) +
                              " ms; " + gapText(last);
    // The device holds a buffer's time and the server its own when the suspend comes: the picture
    // follows what is heard of it, then waits. A device that underran meanwhile was brought back as
    // a new stream, whose estimate of what it played may run ahead for a moment: how far the sound
    // heard moved is then the device's; the picture still follows it.
    const bool stillWhileSuspended = headAtResume - headAtSuspend <= 5 * S / 10;
    if (last.deviceUnderruns > 0 || last.deviceRecoveries > 1) {
      bounds.device(stillWhileSuspended, where);
    } else {
      EXPECT_TRUE(stillWhileSuspended) << where;
    }
    EXPECT_LE(headAtResume - heardAtResume, S / 10) << where;
    EXPECT_TRUE(playback.restarts.empty()) << "the sound was restarted at " << playback.restarts.front() / 10'000
                                           << " ms; " << where;
    EXPECT_EQ(e.playhead, 6 * S);
    // The whole tone, once: a suspended sink's monitor records nothing meanwhile, so the tone runs
    // on in the recording; at most the sink's block at each edge of the suspension is lost.
    const std::vector<int16_t> pcm = recorder.stop();
    const std::vector<soundfx::SoundRun> sound = soundfx::soundRuns(pcm, 400, 480);
    ASSERT_FALSE(sound.empty()) << "nothing was heard";
    const double heardMs = soundfx::toneFrames(pcm, 8000.0, sound.front().first, sound.back().last) / 48.0;
    const std::string heard = std::to_string(heardMs) + " ms of the 6000 ms tone heard; " + where;
    if (last.ringDry == 0 && last.lateUnderruns == 0 && last.deviceUnderruns > 0) {
      bounds.device(heardMs >= 5800.0, heard);
    } else {
      EXPECT_GE(heardMs, 5800.0) << heard;
    }
    EXPECT_LE(heardMs, 6050.0) << heard;
  });
}

TEST(AlsaDevice, MissingDeviceFailsAtOnce) {
  alsapcm::Config config;
  config.device = "kd_no_such_device";
  alsapcm::Params params;
  alsapcm::OpenError error = alsapcm::OpenError::None;
  EXPECT_EQ(alsapcm::open(config, params, error), nullptr);
  EXPECT_EQ(error, alsapcm::OpenError::NoDevice);
}
