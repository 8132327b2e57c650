// Turns the raw sample tables of one track into its list of samples, refusing tables that do not
// describe the same samples consistently.
#pragma once

#include <cstdint>
#include <string>

#include "remux/mp4_records.h"

inline constexpr std::uint32_t kMaxSamplesPerTrack = 50000000;

// Builds track.samples once; later calls only report whether track.problem is empty. `fileBytes`
// bounds what a fixed sample size may claim, so a tiny file cannot make us allocate for millions
// of samples it cannot hold.
bool parseSampleTables(Mp4Track& track, std::uint64_t fileBytes = UINT64_MAX);
// parseSampleTables, then the cut-safety check of every sample (run at every call).
bool loadSampleTables(const Mp4File& file, Mp4Track& track);
std::string noteDroppedTrack(const Mp4Track& track, std::size_t index);
