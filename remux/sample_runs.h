// Questions about a stretch of a track's samples, answered run by run so that their cost follows
// the runs, not the samples. Within a run each sample is decoded `duration` ticks after the one
// before and keeps its composition offset, so decode and presentation times rise with the sample:
// whatever rises with them is least at a part's first sample and greatest at its last, and where
// it first passes a bound is found by a binary search.
#pragma once

#include <algorithm>
#include <cstdint>

#include "remux/mp4_records.h"

// Samples lo…hi (sample numbers of the track) of one run.
struct RunPart {
    const SampleRun* run = nullptr;
    std::uint64_t lo = 0;
    std::uint64_t hi = 0;
};

inline SampleEntry sampleAt(const RunPart& part, std::uint64_t number) {
    return sampleOfRun(*part.run, number - part.run->number);
}

// Runs (and blocks of runs, track_index.h) looked at by the walks and searches over a track's
// samples since the process started: what they cost, whatever the machine's speed. One thread
// runs them.
inline std::uint64_t& runsLookedAt() {
    static std::uint64_t count = 0;
    return count;
}

// Calls visit(part) for the part of every run that holds samples of from…to (to < size()), in
// decode order, while visit returns true.
template <class Visit>
void forEachRunPart(const SampleList& samples, std::uint64_t from, std::uint64_t to, Visit&& visit) {
    if (from > to || to >= samples.size()) return;
    const std::vector<SampleRun>& runs = samples.runs();
    for (std::size_t r = samples.runOf(from); r < runs.size() && runs[r].number <= to; ++r) {
        ++runsLookedAt();
        const RunPart part{&runs[r], std::max(from, runs[r].number), std::min(to, runs[r].number + runs[r].count - 1)};
        if (!visit(part)) return;
    }
}

// The first sample of the part for which `holds` is true, given that it is false up to some sample
// and true from there on; hi + 1 when it never is.
template <class Holds>
std::uint64_t firstWhere(const RunPart& part, Holds&& holds) {
    std::uint64_t lo = part.lo, hi = part.hi + 1;
    while (lo < hi) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (holds(sampleAt(part, mid))) hi = mid;
        else lo = mid + 1;
    }
    return lo;
}
