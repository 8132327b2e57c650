// The playhead's pace against the sound device's own clock, as the playback profile reports it.
// Everything is taken at the device's status readings: the frames the device itself says it
// played and the time stamp of that reading, the frames our audio clock counts at the same
// reading, and the playhead, carried from the real time at which the window started the playback
// tick that set it to the reading's time (never by the tick's own counter, which is what is
// measured). A restarted sound opens the device anew, so the readings fall into one run per sound
// playback; what the device played is taken from its first sound on (the wait before it is the
// device's own start delay). Within a run, a stretch lasts while the playback tick moves the
// playhead the same way (by the wall clock alone, or pulled towards the sound heard), from a
// quarter of a second after the way began, once the playhead has settled (pulled, it never moves
// back); the figures add up every stretch, so neither a restart of the sound nor a slow paint cuts
// the rest out of the measure. The gaps heard are added up over the runs the same way. Beside the
// pace: how far the playhead was from the sound heard at every reading it followed it (its lag),
// how far one tick moved it beyond the wall time since the tick before (a jump), and every tick that
// moved it back (it never moves back while it plays).
#pragma once

#include <cstdint>
#include <deque>

struct EditorState;

// A least-squares line fitted within stretches (or runs): the centred sums of the ones closed so far
// and the plain sums of the open one, taken from its first point so that they stay small.
struct PaceFit {
  double n = 0, x = 0, y = 0, xx = 0, xy = 0;
  double x0 = 0, y0 = 0;
  double centredXX = 0, centredXY = 0;
};

struct PaceReading {
  int64_t device = 0;  // what the device played by its own count (100 ns)
  int64_t at = 0;      // the reading's time stamp (100 ns)
  int64_t ours = 0;    // heard by then: the frames written less the device's reported delay (100 ns)
  int64_t head = 0;    // the playhead carried to the reading's time
};

// The gaps a sound playback's clock counts (see audiomix::AudioClock): all that were heard, and
// whose each was.
struct PlaybackGaps {
  int32_t heard = 0;
  int32_t ringDry = 0;
  int32_t lateUnderruns = 0;
  int32_t deviceUnderruns = 0;
  int32_t writerLateMaxUs = 0;
  int32_t deviceRecoveries = 0;  // the device stream brought back (a new stream on a sound server)
  int32_t deviceStalls = 0;      // the device's count standing still while it played
  int32_t devicePausedUs = 0;    // how long the device played nothing after either, in all
  int32_t deviceIdleMaxUs = 0;   // the longest its count stood still while it played
  int32_t deviceStartMaxUs = 0;  // the device's own start delay, the longest of the runs
  int32_t deviceBufferUs = 0;    // the device's buffer as it reported it, the largest of the runs
};

struct DevicePace {
  int32_t generation = 0;  // of the sound playback last seen
  int32_t runCount = 0;    // sound playbacks seen: the first and every restart
  bool heard = false;      // the device plays the run's sound (AudioClock::heardSince)
  bool inSpell = false;    // a span of it playing the sound is open (runFrom, runTo)
  int follows = 0;             // how the playhead moved at the last reading (see notePace)
  int64_t followsSince = 0;    // the time stamp of the reading from which it moved so
  int64_t followsHeardSince = 0;  // the device's AudioClock::heardSince then
  int64_t runHeardSince = 0;      // its first in the sound playback: the device played on since
  PaceReading runFrom, runTo;  // the first and last readings of the span it played the sound
  bool inRun = false, inStretch = false;
  // The open stretch's readings of the last half second, not yet in its fit: a device whose count
  // stands still plays on for a while before it is seen to have paused, and the stretch ends at
  // its last reading before that.
  std::deque<PaceReading> recent;
  PaceReading from, to;  // the first and last readings of the open stretch in its fit
  PaceReading stretches;  // sums over the closed stretches
  PaceReading runs;       // sums over the closed spans the device played the sound
  PlaybackGaps runGaps;   // as the run's latest reading counts them
  PlaybackGaps gaps;      // over the closed runs
  PaceFit headFit;    // the playhead against what was heard (device or ours), within the stretches
  PaceFit deviceFit;  // what the device played against the time stamps of its readings, within the spans
  int64_t readings = 0;
  // The sound heard less the playhead, at the readings of the stretches that follow the sound:
  // the most the playhead lagged behind it and the most it led it (100 ns).
  int64_t lagMax = INT64_MIN, leadMax = INT64_MIN;
  int64_t lagReadings = 0;
  // How long, in all, the picture waited for a sound it had already followed (the sound heard fell
  // behind it), between readings (100 ns).
  int64_t waited = 0;
  int64_t lastReadingAt = 0;
  // The playhead and the window's time at the last tick seen, and the most a tick moved the
  // playhead beyond the wall time since the tick before it (100 ns).
  int64_t tickAt = 0, tickHead = 0;
  int32_t tickHeardGeneration = 0;
  int64_t firstHeardSince = 0;
  int64_t jumpMax = 0;
  // The same at the ticks within a second after the device played again after it had paused: the
  // stream it was brought back with may estimate what it played ahead at first.
  int64_t resumeJumpMax = 0;
  // The ticks that moved the playhead back, and the largest such step (100 ns).
  int64_t backSteps = 0, backMax = 0;
  int64_t ticks = 0;
};

// Takes the latest tick's move of the playhead and the audio output's latest reading, when they
// are new.
void notePace(const EditorState& st, DevicePace& pace);

struct PaceFigures {
  int32_t deviceMs = 0;      // played by the device's own count, over the stretches
  int32_t deviceWallMs = 0;  // the time its readings span over the stretches
  int32_t headMs = 0;        // the playhead's moves over the stretches
  int32_t oursMs = 0;        // played by our clock's count over the stretches
  // What the device played and the time its readings span while it played the sound, over every
  // sound playback: from its first sound on, its pauses left out (both are its own).
  int32_t runDeviceMs = 0;
  int32_t runWallMs = 0;
  // Least-squares paces, per mille: the playhead per device time within the stretches, and the
  // device's played time per time of its readings within those spans (1000: real time). 0 when
  // nothing was measured.
  int32_t headPacePm = 0;
  int32_t headPacePpm = 0;  // the same per million, fine enough to tell a few per mille
  int32_t devicePacePm = 0;
  int32_t readings = 0;
  PlaybackGaps gaps;  // over every sound playback
  int32_t soundRuns = 0;  // sound playbacks: 1, and one more for every restart
  // The playhead against the sound heard (see DevicePace); INT32_MIN when never measured.
  int32_t lagMaxMs = INT32_MIN, leadMaxMs = INT32_MIN;
  int32_t lagReadings = 0;
  int32_t jumpMaxMs = 0;  // the largest move of one tick beyond the wall time since the one before
  int32_t resumeJumpMaxMs = 0;
  int32_t backSteps = 0;  // ticks that moved the playhead back
  int32_t backMaxUs = 0;  // the largest of those steps
  int32_t waitMs = 0;     // the picture waiting for a sound it had followed (see DevicePace)
  int32_t ticks = 0;      // ticks seen
};

// Closes the open stretch and run and sums everything up.
PaceFigures paceFigures(DevicePace& pace);
