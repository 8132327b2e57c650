#include "automation/playback_pace.h"

#include <algorithm>
#include <cmath>

#include "media/audiomix_audio_out.h"
#include "state/editor_state.h"

namespace {

// The playhead is pulled a quarter of the way towards the sound and never moves back, so where the
// pull begins it stands for at most a quarter of the half second the sound may lag.
constexpr int64_t kSettleTicks = 2'500'000;
constexpr int kWallAlone = 0, kSoundNotHeard = 1, kSoundHeard = 2, kAwaitingSound = 3;
// How long after the device resumed the tick follows its first estimates of what it played.
constexpr int64_t kResumeSettlesTicks = 10'000'000;
// Longer than the 0.3 s the audio output lets a device's count stand still before it calls the
// device paused.
constexpr int64_t kStandstillTicks = 5'000'000;
constexpr int64_t kEstimatesSettleTicks = 20'000'000;

int64_t framesToTicks(int64_t frames) { return static_cast<int64_t>(static_cast<double>(frames) / 48000.0 * 1e7); }

// Points in milliseconds from the stretch's first one.
void addPoint(PaceFit& fit, int64_t xTicks, int64_t yTicks) {
  const double x = static_cast<double>(xTicks) / 1e4, y = static_cast<double>(yTicks) / 1e4;
  if (fit.n == 0) {
    fit.x0 = x;
    fit.y0 = y;
  }
  fit.n += 1;
  fit.x += x - fit.x0;
  fit.y += y - fit.y0;
  fit.xx += (x - fit.x0) * (x - fit.x0);
  fit.xy += (x - fit.x0) * (y - fit.y0);
}

void closeFit(PaceFit& fit) {
  if (fit.n > 0) {
    fit.centredXX += fit.xx - fit.x * fit.x / fit.n;
    fit.centredXY += fit.xy - fit.x * fit.y / fit.n;
  }
  fit.n = fit.x = fit.y = fit.xx = fit.xy = 0;
}

// The fitted slope in parts of `whole` (1000: per mille).
int32_t slopeIn(const PaceFit& fit, double whole) {
  return fit.centredXX > 0 ? static_cast<int32_t>(std::lround(whole * fit.centredXY / fit.centredXX)) : 0;
}

void addSpan(PaceReading& sum, const PaceReading& from, const PaceReading& to) {
  sum.device += to.device - from.device;
  sum.at += to.at - from.at;
  sum.ours += to.ours - from.ours;
  sum.head += to.head - from.head;
}

void closeStretch(DevicePace& pace) {
  if (!pace.inStretch) return;
  if (pace.headFit.n > 0) addSpan(pace.stretches, pace.from, pace.to);
  closeFit(pace.headFit);
  pace.recent.clear();
  pace.inStretch = false;
}

// A reading of the open stretch goes into its fit once the stretch has gone on for longer than a
// device's count may stand still before the device is seen to have paused.
void keepInStretch(DevicePace& pace, const PaceReading& reading) {
  pace.recent.push_back(reading);
  while (pace.recent.front().at <= reading.at - kStandstillTicks) {
    const PaceReading& kept = pace.recent.front();
    if (pace.headFit.n == 0) pace.from = kept;
    pace.to = kept;
    // Against what was heard by the device's two counts, whichever is behind, as the audio output
    // estimates it: its pointer into the buffer counts what a sound server took, which after an
    // underrun runs ahead of what it plays for seconds while it fills its own buffer again; the
    // frames written less its delay run ahead while a server that has just taken up a stream
    // estimates the delay from stale timing.
    addPoint(pace.headFit, std::min(kept.device, kept.ours), kept.head);
    pace.recent.pop_front();
  }
}

// What the device played while it played the sound: its pauses are its own, like its start delay.
void closeSpell(DevicePace& pace) {
  if (!pace.inSpell) return;
  addSpan(pace.runs, pace.runFrom, pace.runTo);
  closeFit(pace.deviceFit);
  pace.inSpell = false;
}

void closeRun(DevicePace& pace) {
  closeStretch(pace);
  closeSpell(pace);
  if (pace.inRun) {
    pace.gaps.heard += pace.runGaps.heard;
    pace.gaps.ringDry += pace.runGaps.ringDry;
    pace.gaps.lateUnderruns += pace.runGaps.lateUnderruns;
    pace.gaps.deviceUnderruns += pace.runGaps.deviceUnderruns;
    pace.gaps.writerLateMaxUs = std::max(pace.gaps.writerLateMaxUs, pace.runGaps.writerLateMaxUs);
    pace.gaps.deviceRecoveries += pace.runGaps.deviceRecoveries;
    pace.gaps.deviceStalls += pace.runGaps.deviceStalls;
    pace.gaps.devicePausedUs += pace.runGaps.devicePausedUs;
    pace.gaps.deviceIdleMaxUs = std::max(pace.gaps.deviceIdleMaxUs, pace.runGaps.deviceIdleMaxUs);
    pace.gaps.deviceStartMaxUs = std::max(pace.gaps.deviceStartMaxUs, pace.runGaps.deviceStartMaxUs);
    pace.gaps.deviceBufferUs = std::max(pace.gaps.deviceBufferUs, pace.runGaps.deviceBufferUs);
  }
  pace.inRun = false;
}

int32_t ms(int64_t ticks) { return static_cast<int32_t>(ticks / 10'000); }

// The playhead's move at every tick the window ran since the last call, as far as they are seen:
// two ticks within one call count as one move over their time.
void noteTick(const EditorState& st, DevicePace& pace) {
  if (st.lastTickAt == 0 || st.lastTickAt == pace.tickAt) return;
  // The first sound the tick followed in each sound playback; a later one is the device resuming.
  if (st.heardGeneration != pace.tickHeardGeneration) {
    pace.tickHeardGeneration = st.heardGeneration;
    pace.firstHeardSince = st.heardSince;
  }
  if (pace.tickAt != 0) {
    // The playhead never moves back while it plays: every step back counts, however small.
    if (st.playhead < pace.tickHead) {
      ++pace.backSteps;
      pace.backMax = std::max(pace.backMax, pace.tickHead - st.playhead);
    }
    const int64_t jump = (st.playhead - pace.tickHead) - (st.lastTickAt - pace.tickAt);
    const bool resuming = st.heardSince != pace.firstHeardSince && st.lastTickAt - st.heardSince < kResumeSettlesTicks;
    int64_t& most = resuming ? pace.resumeJumpMax : pace.jumpMax;
    most = std::max(most, jump);
  }
  pace.tickAt = st.lastTickAt;
  pace.tickHead = st.playhead;
  // Ticks between two calls are seen only as one move; the playback counts every one's step back.
  pace.backSteps = std::max<int64_t>(pace.backSteps, st.playheadBackSteps);
  pace.backMax = std::max(pace.backMax, st.playheadBackMax);
  ++pace.ticks;
}

}  // namespace

void notePace(const EditorState& st, DevicePace& pace) {
  noteTick(st, pace);
  audiomix::AudioClock clock;
  if (!st.audioOut || !st.audioOut->clock(clock) || clock.valid != 1 || st.lastTickAt == 0) return;
  const bool sameRun = pace.inRun && clock.generation == pace.generation;
  if (sameRun && clock.counterTime == pace.lastReadingAt) return;  // no new reading
  PaceReading reading;
  reading.device = framesToTicks(clock.hardwareFrames);
  reading.at = clock.counterTime;
  reading.ours = framesToTicks(clock.deviceFrames);
  reading.head = st.playhead + (clock.counterTime - st.lastTickAt);
  ++pace.readings;
  if (!sameRun) {
    closeRun(pace);
    pace.inRun = true;
    pace.runHeardSince = 0;
    ++pace.runCount;
    pace.generation = clock.generation;
  }
  pace.heard = clock.heardSince != 0;
  pace.runGaps = PlaybackGaps{clock.glitches,        clock.ringDry,          clock.lateUnderruns,
                              clock.deviceUnderruns, clock.writerLateMaxUs, clock.deviceRecoveries,
                              clock.deviceStalls,    clock.devicePausedUs,  clock.deviceIdleMaxUs,
                              clock.deviceStartUs,
                              static_cast<int32_t>(static_cast<int64_t>(clock.bufferFrames) * 1'000'000 / 48'000)};
  // What the device played counts from its first sound: the wait before it is its own.
  if (pace.heard) {
    if (!pace.inSpell) pace.runFrom = reading;
    pace.inSpell = true;
    pace.runTo = reading;
    addPoint(pace.deviceFit, reading.at, reading.device);
  } else {
    closeSpell(pace);
  }
  // How the latest tick moved the playhead: by the wall clock alone, held waiting for a sound the
  // device has not played yet, pulled towards a sound not heard (which stands still, so the
  // playhead moves a quarter slower), or pulled towards the sound heard. A change of it moves the
  // playhead once (pulled back it stands, let go it jumps), so a new stretch begins a while after
  // it; the one in between is no pace.
  const int follows = st.awaitingSound != 0 ? kAwaitingSound
                      : st.driftCorrected == 0 ? kWallAlone
                      : pace.heard             ? kSoundHeard
                                               : kSoundNotHeard;
  if (follows == kAwaitingSound && sameRun && st.heardGeneration == clock.generation)
    pace.waited += reading.at - pace.lastReadingAt;
  pace.lastReadingAt = reading.at;
  // A device that paused and plays again sets the picture back on the sound it hears, a move that is
  // no pace either: a new stretch begins after it too.
  if (!sameRun || follows != pace.follows || clock.heardSince != pace.followsHeardSince) {
    closeStretch(pace);
    pace.follows = follows;
    pace.followsSince = reading.at;
    pace.followsHeardSince = clock.heardSince;
  }
  // The playhead follows the sound heard from the tick that set the wall clock to it on.
  if (follows == kSoundHeard && st.heardGeneration == clock.generation && st.heardSince == clock.heardSince &&
      (clock.end <= 0 || clock.position < clock.end)) {
    const int64_t lag = clock.position - reading.head;
    pace.lagMax = std::max(pace.lagMax, lag);
    pace.leadMax = std::max(pace.leadMax, -lag);
    ++pace.lagReadings;
  }
  // The pace is fitted where the device played undisturbed: from two seconds after its first sound
  // in the sound playback to its first pause. A stream a sound server has just taken up estimates
  // what it played anew for up to a second and a half (its delay from stale timing), and so does
  // one that paused or was brought back, whose two counts settle on the same pace only seconds
  // later; the playhead follows such an estimate's turns a quarter at a tick.
  if (pace.heard && pace.runHeardSince == 0) pace.runHeardSince = clock.heardSince;
  if (clock.heardSince != pace.runHeardSince || reading.at - clock.heardSince < kEstimatesSettleTicks) return;
  if (follows == kSoundNotHeard || follows == kAwaitingSound || reading.at - pace.followsSince < kSettleTicks) return;
  pace.inStretch = true;
  keepInStretch(pace, reading);
}

PaceFigures paceFigures(DevicePace& pace) {
  closeRun(pace);
  PaceFigures f;
  f.deviceMs = ms(pace.stretches.device);
  f.deviceWallMs = ms(pace.stretches.at);
  f.headMs = ms(pace.stretches.head);
  f.oursMs = ms(pace.stretches.ours);
  f.headPacePm = slopeIn(pace.headFit, 1e3);
  f.headPacePpm = slopeIn(pace.headFit, 1e6);
  f.devicePacePm = slopeIn(pace.deviceFit, 1e3);
  f.runDeviceMs = ms(pace.runs.device);
  f.runWallMs = ms(pace.runs.at);
  f.readings = static_cast<int32_t>(pace.readings);
  f.gaps = pace.gaps;
  f.soundRuns = pace.runCount;
  if (pace.lagReadings > 0) {
    f.lagMaxMs = ms(pace.lagMax);
    f.leadMaxMs = ms(pace.leadMax);
  }
  f.lagReadings = static_cast<int32_t>(std::min<int64_t>(pace.lagReadings, INT32_MAX));
  f.jumpMaxMs = ms(pace.jumpMax);
  f.resumeJumpMaxMs = ms(pace.resumeJumpMax);
  f.backSteps = static_cast<int32_t>(std::min<int64_t>(pace.backSteps, INT32_MAX));
  f.backMaxUs = static_cast<int32_t>(std::min<int64_t>(pace.backMax / 10, INT32_MAX));
  f.waitMs = ms(pace.waited);
  f.ticks = static_cast<int32_t>(std::min<int64_t>(pace.ticks, INT32_MAX));
  return f;
}
