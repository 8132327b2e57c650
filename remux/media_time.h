// Times of the remux engine: presentation times of samples, seconds to track ticks through a
// track's edit list, the rounding every conversion shares, and the keyframe search of a cut.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

inline std::int64_t presentationTime(const SampleEntry& s) { return s.dts + s.ctsOffset; }

// Index of the last entry not greater than t, scanning from the front (unsigned comparison, so a
// negative time is greater than every other); 0 when the first entry is already greater.
std::size_t findKeyframeAtOrBefore(const std::vector<std::int64_t>& times, std::int64_t t);
// The media time (track ticks) shown at `seconds`: the inverse of mediaTimeToSeconds.
std::int64_t secondsToMediaTicks(const Mp4File& file, const Mp4Track& track, double seconds);
// Nearest integer, halves to even, saturated to the signed 64-bit range (NaN gives 0).
std::int64_t nearestTicks(double value);
// Seconds as messages print them: six decimals.
std::string secondsText(double seconds);
