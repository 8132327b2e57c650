// Turns the raw sample tables of one track into its list of samples, refusing tables that do not
// describe the same samples consistently.
#pragma once

#include <cstdint>
#include <string>

#include "remux/mp4_records.h"

// The most runs a track may hold (every sample is a run of its own but plain PCM's, whose runs
// are stretches of a chunk).
inline constexpr std::uint32_t kMaxSamplesPerTrack = 50000000;

// Builds track.samples once from the payloads it holds; later calls only report whether
// track.problem is empty. After every consistency check of the tables, and before anything is
// allocated per sample, tables are refused whose samples share bytes, among themselves or with
// the ranges `taken` (the bytes of the tracks decoded before, to which this track's are added),
// or lie past `fileBytes` or in one of the ranges `headers` (sorted; the file's ftyp and moov
// boxes), or number more than `samplesLeft`.
bool parseSampleTables(Mp4Track& track, std::uint64_t fileBytes = UINT64_MAX, std::uint64_t samplesLeft = UINT64_MAX,
                       ByteRanges* taken = nullptr, const ByteRanges* headers = nullptr);
// The first time: the track's table payloads read from the file, parseSampleTables within the
// file's size and against the samples and bytes its decoded tracks already hold, and the payloads
// that only this needs let go. Then, at every call, the cut-safety check of every sample.
bool loadSampleTables(Mp4File& file, Mp4Track& track);
// Steps taken since the process started by the walks that give every chunk its samples-per-chunk
// entry (links followed and chunks visited): what reading stsc tables costs, independent of the
// machine's speed. Linear in the chunks and entries of each table.
std::uint64_t stscWalkSteps();
std::string noteDroppedTrack(const Mp4Track& track, std::size_t index);
