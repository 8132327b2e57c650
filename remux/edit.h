// The engine behind `trim` and `concat`: keeps the coded samples of each piece between a safe
// keyframe at or before its start and its end, joins the pieces on one output timeline, rebuilds
// every sample table and writes a new MP4 file without decoding anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

EditResult& remuxSegments(EditResult& result, const std::vector<CutSegment>& segments,
                          const std::string& outPath, const EditRequest& request);

// Index of the last entry not greater than t, scanning from the front (unsigned comparison, so a
// negative time is greater than every other); 0 when the first entry is already greater.
std::size_t findKeyframeAtOrBefore(const std::vector<std::int64_t>& times, std::int64_t t);
std::int64_t secondsToMediaTicks(const Mp4File& file, const Mp4Track& track, double seconds);
// Nearest integer, halves to even, saturated to the signed 64-bit range (NaN gives 0).
std::int64_t nearestTicks(double value);
