// Where a piece may start (cut safety of H.264 and H.265 keyframes) and how a track's media time
// maps to presentation seconds through its edit list.
#pragma once

#include <cstdint>
#include <string>

#include "remux/mp4_records.h"

// Sets cutSafe on every sample; false only when the file cannot be opened again.
bool checkKeyframeCutSafety(const std::string& path, Mp4Track& track, std::string& message);
// NaN for a track whose timescale is 0 (such a track is reported as unusable elsewhere).
double mediaTimeToSeconds(const Mp4File& file, const Mp4Track& track, std::int64_t mediaTime);
// Length in bytes of the NAL length fields, from the avcC or hvcC record in the sample entry.
int nalLengthSize(const std::vector<std::uint8_t>& stsd);
