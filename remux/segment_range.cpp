#include "remux/segment_range.h"

#include <algorithm>
#include <limits>
#include <string>

#include "remux/cut_safety.h"
#include "remux/media_time.h"
#include "remux/messages.h"
#include "remux/track_index.h"

namespace {

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// The lead track's samples from the last cut-safe keyframe at or before the start to the end,
// where the piece starts, and how long its shown samples last.
bool findLeadRange(const CutSegment& piece, const Mp4File& F, const Mp4Track& L, const TrackIndex& index,
                   PieceRange& range, TrackRange& lead, std::string& error) {
    auto sec = [&](std::int64_t x) { return mediaTimeToSeconds(F, L, x); };
    if (index.firstKey == kNoSample) return fail(error, translateFormat("%s: 키프레임이 없습니다", piece.path.c_str()));
    const std::uint64_t count = L.samples.size();
    const double start = piece.startSec < 0 ? 0.0 : piece.startSec;
    const double length = index.lengthSec;
    const bool toEnd = piece.endSec < 0 || !(piece.endSec < length);
    const double end = toEnd ? length : piece.endSec;
    if (start >= length)
        return fail(error, translateFormat("시작(%s초)이 영상 길이(%s초)를 벗어났습니다", secondsText(start).c_str(),
                                           secondsText(length).c_str()));
    if (start >= end) return fail(error, translate("끝이 시작보다 앞입니다"));
    const std::int64_t startTicks = std::max<std::int64_t>(0, secondsToMediaTicks(F, L, start));
    const std::int64_t endTicks = toEnd ? std::numeric_limits<std::int64_t>::max() : secondsToMediaTicks(F, L, end);
    const std::uint64_t s0 = findKeyframeAtOrBefore(L, index, startTicks);
    // Samples are taken from the keyframe on until the first one presented at or after the end.
    std::uint64_t last = s0;
    bool any = false;
    forEachRunPart(L.samples, s0, count - 1, [&](const RunPart& part) {
        const std::uint64_t stop =
            firstWhere(part, [&](const SampleEntry& s) { return presentationTime(s) >= endTicks; });
        if (stop > part.lo) {
            last = stop - 1;
            any = true;
        }
        return stop > part.hi;
    });
    if (!any) return fail(error, translate("구간이 비었습니다(끝이 첫 키프레임의 표시 시각보다 앞)"));
    range.keyframe = s0;
    range.keyframePts = presentationTime(L.samples[s0]);
    range.start = sec(range.keyframePts);
    if (s0 == 0)
        forEachRunPart(L.samples, 0, last, [&](const RunPart& part) {
            range.start = std::min(range.start, sec(presentationTime(sampleAt(part, part.lo))));
            return true;
        });
    range.length = 0.0;
    forEachRunPart(L.samples, s0, last, [&](const RunPart& part) {
        if (firstPresented(range, part) <= part.hi) {
            const SampleEntry s = sampleAt(part, part.hi);
            range.length = std::max(range.length, sec(presentationTime(s) + s.duration) - range.start);
        }
        return true;
    });
    range.end = range.start + range.length;
    range.shown = std::max(0.0, std::min(range.end, shownEndSeconds(F, L)) - range.start);
    lead = TrackRange{s0, last, false};
    return true;
}

// Every sample of another track that overlaps the lead range, and one sound frame in front of a
// piece that starts after the file's first lead sample (its decoder needs the frame before).
TrackRange overlappingRange(const Mp4File& F, const Mp4Track& T, const TrackIndex& index, PieceRange& range) {
    auto sec = [&](std::int64_t x) { return mediaTimeToSeconds(F, T, x); };
    const double from = range.keyframe > 0 ? range.start : -1e18;
    TrackRange r;
    std::uint64_t first = 0, last = 0;
    if (findOverlappingSamples(F, T, index, from, range.end, first, last)) r = TrackRange{first, last, false};
    if (!r.empty && r.first > 0 && T.handler == "soun" && range.keyframe > 0) --r.first;
    if (!r.empty)
        forEachRunPart(T.samples, r.first, r.last, [&](const RunPart& part) {
            const SampleEntry s = sampleAt(part, part.hi);
            range.length = std::max(range.length, sec(presentationTime(s) + s.duration) - range.start);
            return true;
        });
    return r;
}

}  // namespace

std::uint64_t firstPresented(const PieceRange& range, const RunPart& part) {
    if (range.keyframe == 0) return part.lo;
    // The keyframe itself is presented at keyframePts, so the test by time covers it.
    return firstWhere(part, [&](const SampleEntry& s) { return presentationTime(s) >= range.keyframePts; });
}

bool findPieceRange(const CutSegment& piece, const Mp4File& file, const std::vector<std::size_t>& kept,
                    const std::vector<TrackIndex>& index, std::size_t leadPosition, PieceRange& range,
                    std::string& error) {
    range = PieceRange{};
    range.tracks.resize(kept.size());
    if (!findLeadRange(piece, file, file.tracks[kept[leadPosition]], index[leadPosition], range,
                       range.tracks[leadPosition], error))
        return false;
    for (std::size_t k = 0; k < kept.size(); ++k)
        if (k != leadPosition) range.tracks[k] = overlappingRange(file, file.tracks[kept[k]], index[k], range);

    // A piece from the file's first lead sample starts at the earliest sample any track shows.
    if (range.keyframe == 0) {
        double m = range.start;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const TrackRange& r = range.tracks[k];
            if (r.empty) continue;
            const Mp4Track& T = file.tracks[kept[k]];
            forEachRunPart(T.samples, r.first, r.last, [&](const RunPart& part) {
                m = std::min(m, mediaTimeToSeconds(file, T, presentationTime(sampleAt(part, part.lo))));
                return true;
            });
        }
        if (m < 0) m = 0;
        range.length += range.start - m;
        range.shown += range.start - m;
        range.start = m;
    }
    return true;
}
