// Turns the raw sample tables of one track into its list of samples, refusing tables that do not
// describe the same samples consistently.
#pragma once

#include <cstdint>
#include <string>

#include "remux/mp4_records.h"

inline constexpr std::uint32_t kMaxSamplesPerTrack = 50000000;

// Builds track.samples once; later calls only report whether track.problem is empty. The samples
// may claim at most `byteBudget` bytes of the file (each at least one byte); tables that claim
// more cannot describe the file and are refused before anything is allocated for them.
bool parseSampleTables(Mp4Track& track, std::uint64_t byteBudget = UINT64_MAX);
// parseSampleTables within what the file's other decoded tracks leave of it, then the
// cut-safety check of every sample (run at every call).
bool loadSampleTables(Mp4File& file, Mp4Track& track);
std::string noteDroppedTrack(const Mp4Track& track, std::size_t index);
