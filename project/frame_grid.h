// The frame grid of a film at a rate of num / den frames a second: frame k starts at exactly
// k x den / num seconds. Every frame time, frame count and "which frame" of the export is worked
// out here from the rate itself, in integer arithmetic with 128-bit intermediates (a rate's
// numerator reaches 2e9 and a time 2.1e13 ticks), never from a frame length rounded to ticks, whose
// error adds up from frame to frame and puts a cut on the grid one frame off.
#pragma once

#include <cstdint>

struct FrameGrid {
  int32_t num = 0;  // num frames every den seconds
  int32_t den = 0;
  bool valid() const { return num > 0 && den > 0; }
};

// The first tick (100 ns) at or after the start of frame k: the time the frame is written at and
// the time the timeline is sampled at for it. Asked at that tick, the preview shows what the frame
// shows. 0 for an invalid grid.
int64_t frameStartTick(const FrameGrid& grid, int64_t k);
// How many frames start before time t (ticks): t x rate rounded up, so the frames whose start lies
// in [a, b) are those from framesBefore(a) up to framesBefore(b) and a film of length L has
// framesBefore(L) frames. 0 for an invalid grid or t <= 0.
int64_t framesBefore(const FrameGrid& grid, int64_t t);
// t x rate rounded half up: the frame whose start is nearest to time t (ticks), or how many
// frames have their middle at or before it. 0 for an invalid grid or t <= 0.
int64_t nearestFrame(const FrameGrid& grid, int64_t t);
// The middle of frame k in ticks, not rounded: where a blend that changes from frame to frame is
// weighed.
double frameMiddleTicks(const FrameGrid& grid, int64_t k);
