// What a playback of the whole program through the sound device must show, on a sink kept awake as
// well as on one a new stream reaches only seconds after it was opened: from the first sound on,
// every tenth of the tone heard, the playhead following the sound heard without lagging or
// jumping, and the sound restarted once at most. The wait for the first sound is the device's own,
// as it reports it (its count of frames played standing still), and is only shown.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "automation/playback_pace.h"
#include "render/playback_clock.h"
#include "tests/media/sound_fixtures.h"
#include "tests/support/realtime_retries.h"

namespace playbackchecks {

// The playhead shows the frame of the sound heard, within one frame of the fixtures' 25 a second
// either way.
constexpr int kLagMaxMs = 40;
constexpr int kLeadMaxMs = 40;
// One tick moves the playhead by the wall time since the tick before, and by the change of its
// pull towards the sound: a quarter of a drift that stays within the lag above.
constexpr int kJumpMaxMs = 40;

// Whether the device itself paused the sound after its first sound (it was brought back after
// underruns of its own, with our writer on time and the ring full, or its count stood still), or
// began it only after the picture had stopped waiting for it: then the picture waits for the sound
// heard, which is behind it.
inline bool devicePausedTheSound(const PlaybackGaps& gaps) {
  const bool ours = gaps.ringDry > 0 || gaps.lateUnderruns > 0;
  return !ours && (gaps.deviceRecoveries > 0 || gaps.deviceStalls > 0 ||
                   gaps.deviceStartMaxUs > (kPlaybackSoundWaitSeconds - 1) * 1'000'000);
}

// Stops the recorder once what it recorded holds the sound and half a second of quiet after it: a
// sink that nothing keeps awake hands its monitor the sound in blocks of up to two seconds, late.
// Waited for by that condition, up to half a minute by the clock: each look reads the whole
// recording, which grows while no sound ends in it.
inline std::vector<int16_t> recordedToTheSoundsEnd(soundfx::MonitorRecorder& recorder,
                                                   const std::filesystem::path& file) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    const std::vector<int16_t> pcm = soundfx::readRaw(file);
    const std::vector<soundfx::SoundRun> runs = soundfx::soundRuns(pcm, 1000, 480);
    if (!runs.empty() && static_cast<int64_t>(pcm.size() / 2) - runs.back().last > 24'000) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return recorder.stop();
}

// A steady tone in a recording: from its first frame to its last, and its level (the median of its
// tenths).
struct HeardTone {
  soundfx::SoundRun run;
  double level = 0;
  bool found = false;
};

inline HeardTone heardTone(const std::vector<int16_t>& pcm, double frequency) {
  HeardTone tone;
  std::vector<double> levels;
  for (int64_t f = 0; f + 4800 <= static_cast<int64_t>(pcm.size() / 2); f += 4800)
    levels.push_back(soundfx::toneAmplitude(pcm, frequency, f, 4800));
  if (levels.empty()) return tone;
  std::vector<double> loud;
  const double loudest = *std::max_element(levels.begin(), levels.end());
  for (const double level : levels)
    if (level > loudest / 2) loud.push_back(level);
  if (loud.empty()) return tone;  // silence throughout
  std::nth_element(loud.begin(), loud.begin() + static_cast<std::ptrdiff_t>(loud.size() / 2), loud.end());
  tone.level = loud[loud.size() / 2];
  const std::vector<soundfx::SoundRun> runs = soundfx::soundRuns(pcm, static_cast<int>(tone.level / 2), 480);
  if (runs.empty()) return tone;
  tone.run = {runs.front().first, runs.back().last};
  tone.found = true;
  return tone;
}

// Every tenth of a second of the tone from its first sound to its last, in both channels, at its
// level: a tenth off it holds a gap. What the device explains is sized by its buffer as it reported
// it. A device underrun with our writer on time and the ring full (a sound server that fell behind
// drains the buffer before it says so, and the buffer is refilled after) explains twice the tenths
// of its buffer and one on either side, a recovery (a new stream, which drops what the old one held)
// the tenths of its buffer, a device that paused (brought back after it as a new stream a sound
// server may take up late, or its count standing still) the tenths it then played nothing, and a
// starved server the tenths its own count fell behind the time of its readings (a server that
// skipped, with or without an underrun, touches two more), or, spread over more tenths, as much of
// the tone as its count fell behind; tenths beyond what the device explains, or off in one channel
// only, are ours.
inline void expectEveryTenthHeard(const std::vector<int16_t>& pcm, double frequency, const HeardTone& tone,
                                  const PaceFigures& figures, int64_t playedMs, RealTimeBounds& bounds) {
  const PlaybackGaps& gaps = figures.gaps;
  // A device that dropped or left out sound did so in both channels alike: a tenth whose two
  // channels differ is ours whatever the device did.
  int off = 0, tenths = 0, oneSided = 0;
  // The sound missing from the tenths off in the first channel, in ms (a tenth louder than the
  // tone lost nothing: it holds something else, which no device explains).
  double missingMs = 0;
  bool louder = false;
  std::string shown;
  for (int64_t f = tone.run.first; f + 4800 <= tone.run.last + 1; f += 4800) {
    double levels[2] = {};
    bool offHere = false;
    for (int channel = 0; channel < 2; ++channel) {
      ++tenths;
      const double level = soundfx::toneAmplitude(pcm, frequency, f, 4800, channel);
      levels[channel] = level;
      if (std::abs(level - tone.level) <= tone.level * 0.03) continue;
      offHere = true;
      if (level > tone.level) louder = true;
      if (channel == 0) missingMs += 100.0 * std::max(0.0, 1.0 - level / tone.level);
      if (++off <= 6) {
        shown += " " + std::to_string((f - tone.run.first) / 4800) + (channel == 0 ? "L" : "R") + ":" +
                 std::to_string(static_cast<int>(level));
      }
    }
    if (offHere && std::abs(levels[0] - levels[1]) > tone.level * 0.03) ++oneSided;
  }
  // As long as the picture played, unless the device began so late that the picture stopped waiting
  // for it.
  const std::string span = "the tone was heard for " + std::to_string((tone.run.last - tone.run.first) / 48) +
                           " ms of the " + std::to_string(playedMs) + " ms played";
  if (devicePausedTheSound(gaps)) {
    bounds.device(tone.run.last - tone.run.first >= (playedMs - 200) * 48, span);
  } else {
    EXPECT_GE(tone.run.last - tone.run.first, (playedMs - 200) * 48) << span;
  }
  if (off == 0) return;
  // A few ms of the readings' own jitter aside, a count behind the time is a server that skipped:
  // what it lost may be spread over any tenths, but it adds up to no more than that, the same
  // jitter aside.
  const int lostMs = std::max(0, figures.runWallMs - figures.runDeviceMs);
  const bool skipped = lostMs >= 20;
  const bool lostAsCounted = skipped && !louder && missingMs <= lostMs + 20;
  const bool machines = gaps.ringDry == 0 && gaps.lateUnderruns == 0 &&
                        (gaps.deviceUnderruns > 0 || gaps.deviceStalls > 0 || skipped);
  const int buffer = soundfx::bufferTenths(static_cast<int64_t>(gaps.deviceBufferUs) * 48 / 1000);
  const int explained = 2 * ((2 * buffer + 2) * gaps.deviceUnderruns + buffer * gaps.deviceRecoveries +
                             gaps.deviceStalls + gaps.devicePausedUs / 100'000 + (skipped ? lostMs / 100 + 2 : 0));
  const std::string what =
      std::to_string(off) + " of " + std::to_string(tenths) +
      " tenths of the tone after its first sound not at its level of " + std::to_string(static_cast<int>(tone.level)) +
      " (tenth:level" + shown + "); the ring ran dry " + std::to_string(gaps.ringDry) + " times, the device underran " +
      std::to_string(gaps.deviceUnderruns) + " times (" + std::to_string(gaps.lateUnderruns) +
      " after a late write of ours), was brought back " + std::to_string(gaps.deviceRecoveries) +
      " times and stood still " + std::to_string(gaps.deviceStalls) + " times, playing nothing for " +
      std::to_string(gaps.devicePausedUs / 1000) + " ms, and its count fell " + std::to_string(lostMs) +
      " ms behind the time of its readings; " + std::to_string(oneSided) +
      " tenths differed between the channels and the first lost " + std::to_string(static_cast<int>(missingMs)) +
      " ms of the tone in them; its buffer holds " + std::to_string(gaps.deviceBufferUs / 1000) +
      " ms, so it explains " + std::to_string(explained) + " tenths";
  if (machines && oneSided == 0 && (off <= explained || lostAsCounted)) {
    bounds.device(false, what);
  } else {
    ADD_FAILURE() << what;
  }
}

// The playhead against the sound heard over the whole playback: within a frame of it at every
// reading from the first sound on, no tick moving it further than the wall time since the tick
// before and its pull, the picture never waiting for a sound it followed, and the sound restarted
// once at most. What the device itself did is its own: a standstill of its count while it played
// leaves the sound heard behind by as much; a device that paused (see devicePausedTheSound) makes
// the picture wait for it, and the stream it was brought back with may estimate what it played
// ahead for a moment, so the picture catches up with it in one tick.
inline void expectThePlayheadFollowsTheSound(const PaceFigures& f, int resyncs, RealTimeBounds& bounds,
                                             const std::string& figures) {
  EXPECT_GE(f.lagReadings, 10) << "the playhead was never seen following the sound heard: " << figures;
  EXPECT_LE(f.soundRuns, 2) << "the sound was started " << f.soundRuns << " times (" << resyncs
                            << " restarts for drift): " << figures;
  EXPECT_LE(resyncs, 1) << figures;
  EXPECT_LE(f.jumpMaxMs, kJumpMaxMs) << "a tick moved the playhead " << f.jumpMaxMs
                                     << " ms further than the wall time since the tick before: " << figures;
  const std::string lag = "the playhead trailed the sound heard by up to " + std::to_string(f.lagMaxMs) +
                          " ms and led it by up to " + std::to_string(f.leadMaxMs) + " ms (the device's count stood still " +
                          std::to_string(f.gaps.deviceIdleMaxUs / 1000) + " ms at most while it played): " + figures;
  const int idleMs = f.gaps.deviceIdleMaxUs / 1000;
  if (f.lagMaxMs <= kLagMaxMs + idleMs && f.leadMaxMs <= kLeadMaxMs + idleMs) {
    bounds.device(f.lagMaxMs <= kLagMaxMs && f.leadMaxMs <= kLeadMaxMs, lag);
  } else {
    ADD_FAILURE() << lag;
  }
  const std::string waited = "the picture waited " + std::to_string(f.waitMs) +
                             " ms for a sound it had followed, and caught up with one by " +
                             std::to_string(f.resumeJumpMaxMs) + " ms beyond the wall time: " + figures;
  if (devicePausedTheSound(f.gaps)) {
    bounds.device(f.waitMs <= kLeadMaxMs && f.resumeJumpMaxMs <= kJumpMaxMs, waited);
  } else {
    EXPECT_LE(f.waitMs, kLeadMaxMs) << waited;
    EXPECT_LE(f.resumeJumpMaxMs, kJumpMaxMs) << waited;
  }
}

// Over the whole playback the playhead keeps the pace of what the device played: the slope of a
// least-squares line through the playhead against the device's own count, at every reading of the
// stretches in which it had settled, within 2 per mille of it. A playhead a few per mille slow
// stays within a frame of the sound for seconds, but drifts from it over a film.
constexpr int kPaceOffMaxPpm = 2000;
// A fit over less than two seconds is not fine enough for that. It covers the settled stretches
// before the device first paused in each sound playback; a window thread too starved to read the
// device that long, or a device that paused before, is the machine's.
constexpr int kPaceSpanMinMs = 2000;

inline std::string paceSpanText(const PaceFigures& f) {
  return "the pace was measured over only " + std::to_string(f.deviceWallMs) + " ms (" + std::to_string(f.readings) +
         " readings; the device paused " + std::to_string(f.gaps.deviceStalls) + " times and was brought back " +
         std::to_string(f.gaps.deviceRecoveries) + " times)";
}

inline void expectThePlayheadKeepsThePace(const PaceFigures& f, const std::string& figures) {
  EXPECT_LE(std::abs(f.headPacePpm - 1'000'000), kPaceOffMaxPpm)
      << "the playhead moved " << f.headPacePpm / 1000.0 << " per mille of what the device played: " << figures;
}

// The playhead never moves back while it plays, by however little, whatever the device does.
inline void expectThePlayheadNeverMovesBack(const PaceFigures& f, const std::string& figures) {
  EXPECT_EQ(f.backSteps, 0) << "the playhead moved back at " << f.backSteps << " of " << f.ticks
                            << " ticks, by up to " << f.backMaxUs << " us: " << figures;
}

// The figures of a playback, for the messages.
inline std::string figuresText(const PaceFigures& f, int resyncs) {
  return "the device played " + std::to_string(f.runDeviceMs) + " ms in " + std::to_string(f.runWallMs) +
         " ms of its readings from its first sound (" + std::to_string(f.devicePacePm) + " per mille; it took " +
         std::to_string(f.gaps.deviceStartMaxUs / 1000) + " ms to begin), " + std::to_string(f.deviceMs) + " ms in " +
         std::to_string(f.deviceWallMs) + " ms while the playhead settled; it moved " + std::to_string(f.headMs) +
         " ms then (" + std::to_string(f.headPacePpm / 1000.0) + " per mille of the device's time); lag " +
         std::to_string(f.lagMaxMs) + " ms, lead " + std::to_string(f.leadMaxMs) + " ms over " +
         std::to_string(f.lagReadings) + " readings, waited " + std::to_string(f.waitMs) +
         " ms for a sound followed; largest jump " + std::to_string(f.jumpMaxMs) + " ms (" +
         std::to_string(f.resumeJumpMaxMs) + " ms where the device resumed), " + std::to_string(f.backSteps) +
         " steps back (up to " + std::to_string(f.backMaxUs) + " us) over " + std::to_string(f.ticks) +
         " ticks; " + std::to_string(f.readings) + " readings, " +
         std::to_string(f.soundRuns) + " sound playbacks, " + std::to_string(resyncs) + " restarts for drift, " +
         std::to_string(f.gaps.deviceRecoveries) + " recoveries and " + std::to_string(f.gaps.deviceStalls) +
         " stalls of the device (" + std::to_string(f.gaps.devicePausedUs / 1000) + " ms playing nothing; its count " +
         "stood still " + std::to_string(f.gaps.deviceIdleMaxUs / 1000) + " ms at most while it played), " +
         std::to_string(f.gaps.deviceUnderruns) + " device underruns (" + std::to_string(f.gaps.lateUnderruns) +
         " after a late write), the ring dry " +
         std::to_string(f.gaps.ringDry) + " times";
}

}  // namespace playbackchecks
