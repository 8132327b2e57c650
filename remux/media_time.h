// Times of the remux engine: presentation times of samples, seconds to track ticks through a
// track's edit list, and the rounding every conversion shares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

inline std::int64_t presentationTime(const SampleEntry& s) { return s.dts + s.ctsOffset; }

// The media time (track ticks) shown at `seconds`: the inverse of mediaTimeToSeconds.
std::int64_t secondsToMediaTicks(const Mp4File& file, const Mp4Track& track, double seconds);
// Where the file stops showing the track, seconds of its presentation: the end of its first media
// edit, else the end of the media header's duration; infinity where neither says.
double shownEndSeconds(const Mp4File& file, const Mp4Track& track);
// Nearest integer, halves to even, saturated to the signed 64-bit range (NaN gives 0).
std::int64_t nearestTicks(double value);
// Seconds as messages print them: six decimals.
std::string secondsText(double seconds);
