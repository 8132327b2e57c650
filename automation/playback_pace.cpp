#include "automation/playback_pace.h"

#include <algorithm>
#include <cmath>

#include "media/audiomix_audio_out.h"
#include "state/editor_state.h"

namespace {

// The playhead is pulled a quarter of the way towards the sound and never moves back, so where the
// pull begins it stands for at most a quarter of the half second the sound may lag.
constexpr int64_t kSettleTicks = 2'500'000;
constexpr int kWallAlone = 0, kSoundNotHeard = 1, kSoundHeard = 2;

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

int32_t slopePerMille(const PaceFit& fit) {
  return fit.centredXX > 0 ? static_cast<int32_t>(std::lround(1000.0 * fit.centredXY / fit.centredXX)) : 0;
}

void addSpan(PaceReading& sum, const PaceReading& from, const PaceReading& to) {
  sum.device += to.device - from.device;
  sum.at += to.at - from.at;
  sum.ours += to.ours - from.ours;
  sum.head += to.head - from.head;
}

void closeStretch(DevicePace& pace) {
  if (!pace.inStretch) return;
  addSpan(pace.stretches, pace.from, pace.to);
  closeFit(pace.headFit);
  pace.inStretch = false;
}

void closeRun(DevicePace& pace) {
  closeStretch(pace);
  if (pace.inRun) {
    addSpan(pace.runs, pace.runFrom, pace.runTo);
    pace.gaps.heard += pace.runGaps.heard;
    pace.gaps.ringDry += pace.runGaps.ringDry;
    pace.gaps.lateUnderruns += pace.runGaps.lateUnderruns;
    pace.gaps.deviceUnderruns += pace.runGaps.deviceUnderruns;
    pace.gaps.writerLateMaxUs = std::max(pace.gaps.writerLateMaxUs, pace.runGaps.writerLateMaxUs);
  }
  closeFit(pace.deviceFit);
  pace.inRun = false;
}

int32_t ms(int64_t ticks) { return static_cast<int32_t>(ticks / 10'000); }

}  // namespace

void notePace(const EditorState& st, DevicePace& pace) {
  audiomix::AudioClock clock;
  if (!st.audioOut || !st.audioOut->clock(clock) || clock.valid != 1 || st.lastTickAt == 0) return;
  const bool sameRun = pace.inRun && clock.generation == pace.generation;
  if (sameRun && clock.counterTime == pace.runTo.at) return;  // no new reading
  PaceReading reading;
  reading.device = framesToTicks(clock.hardwareFrames);
  reading.at = clock.counterTime;
  reading.ours = framesToTicks(clock.deviceFrames);
  reading.head = st.playhead + (clock.counterTime - st.lastTickAt);
  ++pace.readings;
  if (!sameRun) {
    closeRun(pace);
    pace.inRun = true;
    pace.generation = clock.generation;
    pace.firstPosition = clock.position;
    pace.heard = false;
    pace.runFrom = reading;
  }
  pace.runTo = reading;
  pace.runGaps = PlaybackGaps{clock.glitches, clock.ringDry, clock.lateUnderruns, clock.deviceUnderruns,
                              clock.writerLateMaxUs};
  addPoint(pace.deviceFit, reading.at, reading.device);
  // How the latest tick moved the playhead: by the wall clock alone, pulled towards a sound not
  // heard yet (which stands still, so the playhead moves a quarter slower), or pulled towards the
  // sound heard. A change of it moves the playhead once (pulled back it stands, let go it jumps),
  // so a new stretch begins a while after it; the one in between is no pace.
  pace.heard = pace.heard || clock.position != pace.firstPosition;
  const int follows = st.driftCorrected == 0 ? kWallAlone : pace.heard ? kSoundHeard : kSoundNotHeard;
  if (!sameRun || follows != pace.follows) {
    closeStretch(pace);
    pace.follows = follows;
    pace.followsSince = reading.at;
  }
  if (follows == kSoundNotHeard || reading.at - pace.followsSince < kSettleTicks) return;
  if (!pace.inStretch) {
    pace.inStretch = true;
    pace.from = reading;
  }
  pace.to = reading;
  addPoint(pace.headFit, reading.device, reading.head);
}

PaceFigures paceFigures(DevicePace& pace) {
  closeRun(pace);
  PaceFigures f;
  f.deviceMs = ms(pace.stretches.device);
  f.deviceWallMs = ms(pace.stretches.at);
  f.headMs = ms(pace.stretches.head);
  f.oursMs = ms(pace.stretches.ours);
  f.headPacePm = slopePerMille(pace.headFit);
  f.devicePacePm = slopePerMille(pace.deviceFit);
  f.runDeviceMs = ms(pace.runs.device);
  f.runWallMs = ms(pace.runs.at);
  f.readings = static_cast<int32_t>(pace.readings);
  f.gaps = pace.gaps;
  return f;
}
