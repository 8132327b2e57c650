// A track's runs summed up in blocks, made once per input file, so that a piece's start keyframe
// and the samples of every other track that it keeps are found by search: a trim into many pieces
// costs what the pieces hold, not pieces times the file. Times rise within a run (sample_runs.h),
// so a run's earliest start is at its first sample and its latest end at its last; a block holds
// the earliest and latest of its runs, and what the blocks before and after it hold, so a search
// skips every block that cannot hold what it looks for.
#pragma once

#include <cstdint>
#include <vector>

#include "remux/mp4_records.h"

// Runs summed up in one block.
inline constexpr std::size_t kIndexBlockRuns = 64;

struct RunBlock {
    // In seconds of the file, as the piece search compares them: a sample starts at sec(pts) and
    // ends at sec(pts) + duration / timescale.
    double latestEnd = 0;          // of a sample of this block
    double earliestStart = 0;      // of a sample of this block
    double latestEndUpTo = 0;      // of a sample of this block or one before
    double earliestStartFrom = 0;  // of a sample of this block or one after
    // Presentation times compared as unsigned numbers (a negative time counts as later than any
    // other), as the keyframe search compares them: the latest of a cut-safe sample of this block
    // or one before (0 when there is none), and the number of the last cut-safe sample up to the
    // end of this block (kNoSample when there is none).
    std::uint64_t latestKeyUpTo = 0;
    std::uint64_t lastKeyUpTo = 0;
};

inline constexpr std::uint64_t kNoSample = UINT64_MAX;

struct TrackIndex {
    std::vector<RunBlock> blocks;  // one per kIndexBlockRuns runs, in run order
    double lengthSec = 0;          // the latest sec(pts + duration) of any sample, at least 0
    std::uint64_t firstKey = kNoSample;  // the first cut-safe sample
};

// Sums up the runs of `track` of `file` (its samples and cut-safe flags set); false, `index`
// empty, when it would pass the run's memory ceiling.
bool indexTrack(const Mp4File& file, const Mp4Track& track, TrackIndex& index);

// The number of the last cut-safe sample presented at or before t (t ≥ 0) when the cut-safe
// samples are taken in decode order up to the first one presented after t (unsigned comparison,
// so a negative time counts as after every other); the first cut-safe sample when that one already
// is. 0 when no sample is cut-safe.
std::uint64_t findKeyframeAtOrBefore(const Mp4Track& track, const TrackIndex& index, std::int64_t t);

// The first and last samples in decode order that end after `from` and start before `end` (in
// seconds of the file, as RunBlock counts them); false when no sample does.
bool findOverlappingSamples(const Mp4File& file, const Mp4Track& track, const TrackIndex& index, double from,
                            double end, std::uint64_t& first, std::uint64_t& last);
