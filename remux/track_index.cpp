#include "remux/track_index.h"

#include <algorithm>
#include <limits>

#include "remux/cut_safety.h"
#include "remux/media_time.h"
#include "remux/record_budget.h"
#include "remux/sample_runs.h"

namespace {

RunPart wholeRun(const SampleRun& run) { return RunPart{&run, run.number, run.number + run.count - 1}; }

// The latest presentation time of a cut-safe run, as the keyframe search compares it.
std::uint64_t latestKeyTime(const SampleRun& run) {
    const std::int64_t first = presentationTime(run);
    if (first < 0) return static_cast<std::uint64_t>(first);  // after every time the search asks for
    return static_cast<std::uint64_t>(presentationTime(sampleOfRun(run, run.count - 1)));
}

// The runs of block b: [from, to).
std::size_t blockBegin(std::size_t b) { return b * kIndexBlockRuns; }
std::size_t blockEnd(const Mp4Track& track, std::size_t b) {
    return std::min(track.samples.runs().size(), (b + 1) * kIndexBlockRuns);
}

}  // namespace

bool indexTrack(const Mp4File& file, const Mp4Track& track, TrackIndex& index) {
    index = TrackIndex{};
    const std::vector<SampleRun>& runs = track.samples.runs();
    const std::size_t count = (runs.size() + kIndexBlockRuns - 1) / kIndexBlockRuns;
    if (!holdRecords(std::uint64_t(count) * sizeof(RunBlock))) return false;
    index.blocks.resize(count);
    const double ticks = track.timescale;
    auto sec = [&](std::int64_t x) { return mediaTimeToSeconds(file, track, x); };
    std::uint64_t latestKey = 0, lastKey = kNoSample;
    double latestEnd = -std::numeric_limits<double>::infinity();
    for (std::size_t b = 0; b < count; ++b) {
        RunBlock& block = index.blocks[b];
        block.latestEnd = -std::numeric_limits<double>::infinity();
        block.earliestStart = std::numeric_limits<double>::infinity();
        for (std::size_t r = blockBegin(b); r < blockEnd(track, b); ++r) {
            const SampleRun& run = runs[r];
            const SampleEntry last = sampleOfRun(run, run.count - 1);
            block.latestEnd = std::max(block.latestEnd, sec(presentationTime(last)) + last.duration / ticks);
            block.earliestStart = std::min(block.earliestStart, sec(presentationTime(run)));
            index.lengthSec = std::max(index.lengthSec, sec(presentationTime(last) + last.duration));
            if (run.cutSafe) {
                if (index.firstKey == kNoSample) index.firstKey = run.number;
                latestKey = std::max(latestKey, latestKeyTime(run));
                lastKey = run.number + run.count - 1;
            }
        }
        latestEnd = std::max(latestEnd, block.latestEnd);
        block.latestEndUpTo = latestEnd;
        block.latestKeyUpTo = latestKey;
        block.lastKeyUpTo = lastKey;
    }
    double earliestStart = std::numeric_limits<double>::infinity();
    for (std::size_t b = count; b-- > 0;) {
        earliestStart = std::min(earliestStart, index.blocks[b].earliestStart);
        index.blocks[b].earliestStartFrom = earliestStart;
    }
    return true;
}

std::uint64_t findKeyframeAtOrBefore(const Mp4Track& track, const TrackIndex& index, std::int64_t t) {
    if (index.firstKey == kNoSample) return 0;
    const std::uint64_t at = static_cast<std::uint64_t>(t);
    auto after = [at](const SampleEntry& s) { return static_cast<std::uint64_t>(presentationTime(s)) > at; };
    // The first block up to which some cut-safe sample is presented after t holds the first such
    // sample; with none, every cut-safe sample is at or before t.
    const auto found = std::partition_point(index.blocks.begin(), index.blocks.end(),
                                            [at](const RunBlock& block) { return block.latestKeyUpTo <= at; });
    if (found == index.blocks.end()) return index.blocks.back().lastKeyUpTo;
    const std::size_t b = static_cast<std::size_t>(found - index.blocks.begin());
    std::uint64_t before = b > 0 ? index.blocks[b - 1].lastKeyUpTo : kNoSample;
    const std::vector<SampleRun>& runs = track.samples.runs();
    for (std::size_t r = blockBegin(b); r < blockEnd(track, b); ++r) {
        ++runsLookedAt();
        if (!runs[r].cutSafe) continue;
        const RunPart part = wholeRun(runs[r]);
        // A run that starts before 0 is after t from its first sample on; otherwise its times rise.
        const std::uint64_t stop = presentationTime(runs[r]) < 0 ? part.lo : firstWhere(part, after);
        if (stop <= part.hi) return stop > part.lo ? stop - 1 : before != kNoSample ? before : stop;
        before = part.hi;
    }
    return before;  // not reached: the block holds a cut-safe sample presented after t
}

bool findOverlappingSamples(const Mp4File& file, const Mp4Track& track, const TrackIndex& index, double from,
                            double end, std::uint64_t& first, std::uint64_t& last) {
    const std::vector<SampleRun>& runs = track.samples.runs();
    const std::vector<RunBlock>& blocks = index.blocks;
    auto sec = [&](std::int64_t x) { return mediaTimeToSeconds(file, track, x); };
    // Within a run the samples that end after `from` follow those that do not, and the samples
    // that start before the end come before those that do not: [lo, past) overlaps.
    auto overlap = [&](const SampleRun& run, std::uint64_t& lo, std::uint64_t& past) {
        ++runsLookedAt();
        const RunPart part = wholeRun(run);
        lo = firstWhere(part, [&](const SampleEntry& s) {
            return sec(presentationTime(s)) + static_cast<double>(s.duration) / track.timescale > from;
        });
        past = firstWhere(part, [&](const SampleEntry& s) { return !(sec(presentationTime(s)) < end); });
        return lo < past;
    };
    auto mayOverlap = [&](const RunBlock& block) { return block.latestEnd > from && block.earliestStart < end; };
    std::uint64_t lo = 0, past = 0;
    bool found = false;
    std::size_t b = static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(), [&](const RunBlock& x) { return !(x.latestEndUpTo > from); }) -
        blocks.begin());
    const std::size_t firstBlock = b;
    for (; b < blocks.size() && !found && blocks[b].earliestStartFrom < end; ++b) {
        ++runsLookedAt();
        if (!mayOverlap(blocks[b])) continue;
        for (std::size_t r = blockBegin(b); r < blockEnd(track, b) && !found; ++r)
            if ((found = overlap(runs[r], lo, past))) first = lo;
    }
    if (!found) return false;
    b = static_cast<std::size_t>(
        std::partition_point(blocks.begin(), blocks.end(), [&](const RunBlock& x) { return x.earliestStartFrom < end; }) -
        blocks.begin());
    // The block found above holds an overlapping sample, so this loop ends at it or later.
    for (found = false; b-- > firstBlock && !found;) {
        ++runsLookedAt();
        if (!mayOverlap(blocks[b])) continue;
        for (std::size_t r = blockEnd(track, b); r-- > blockBegin(b) && !found;)
            if ((found = overlap(runs[r], lo, past))) last = past - 1;
    }
    return found;
}
