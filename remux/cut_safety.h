// Where a piece may start (cut safety of H.264 and H.265 keyframes) and how a track's media time
// maps to presentation seconds through its edit list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

// Sets cutSafe on every sample; false only when the file cannot be opened again.
bool checkKeyframeCutSafety(const std::string& path, Mp4Track& track, std::string& message);
// NaN for a track whose timescale is 0 (such a track is reported as unusable elsewhere).
double mediaTimeToSeconds(const Mp4File& file, const Mp4Track& track, std::int64_t mediaTime);
// Length in bytes of the NAL length fields, from the avcC or hvcC record in the sample entry.
int nalLengthSize(const std::vector<std::uint8_t>& stsd);
// A picture track whose samples are H.265 NAL units.
bool isHevcPictureTrack(const Mp4Track& track);

struct FileStream;
// Reads the NAL units of sample `s` from `in` in order, their length fields `L` bytes each, and
// calls visit(the file offset of the unit's header, its first header byte) for each while visit
// returns true: at most `limit` units, up to the end of the sample or the first length of 0 or
// failed read. Only the length fields and the header bytes are read.
void walkNalHeaders(FileStream& in, const SampleEntry& s, int L, int limit,
                    const std::function<bool(std::uint64_t, std::uint8_t)>& visit);
