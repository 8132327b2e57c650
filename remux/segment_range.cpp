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
    lead = TrackRange{s0, last, false, s0 > 0, presentationTime(L.samples[s0]), false};
    range.keyframe = s0;
    range.start = sec(lead.keyframePts);
    if (s0 == 0)
        forEachRunPart(L.samples, 0, last, [&](const RunPart& part) {
            range.start = std::min(range.start, sec(presentationTime(sampleAt(part, part.lo))));
            return true;
        });
    range.length = 0.0;
    forEachRunPart(L.samples, s0, last, [&](const RunPart& part) {
        if (firstPresented(lead, part) <= part.hi) {
            const SampleEntry s = sampleAt(part, part.hi);
            range.length = std::max(range.length, sec(presentationTime(s) + s.duration) - range.start);
        }
        return true;
    });
    range.end = range.start + range.length;
    range.shown = std::max(0.0, std::min(range.end, shownEndSeconds(F, L)) - range.start);
    return true;
}

// The samples of another track that the piece keeps: from the first that overlaps the lead range
// (one sound frame earlier in a piece that starts after the file's first lead sample: its decoder
// needs the frame before) up to the first one in decode order shown at or past the piece's end, as
// the lead track ends. A picture shown after the end may be decoded before a picture shown before
// it that refers to it: taking every sample up to the last one shown before the end would show the
// first, and leaving the picture after it out would decode the second from a missing reference.
// So neither is written, and the last picture kept holds. A picture track starts at one of its own
// cut-safe keyframes: the last one at or before the piece's start (its first, for a piece from the
// file's first lead sample, or where the start lies before it), as a picture anywhere else would be
// decoded from pictures that are not there. False with the translated reason when a picture track
// that shows pictures in the piece has no keyframe at all.
bool otherTrackRange(const CutSegment& piece, const Mp4File& F, const Mp4Track& T, const TrackIndex& index,
                     PieceRange& range, TrackRange& r, std::string& error) {
    auto sec = [&](std::int64_t x) { return mediaTimeToSeconds(F, T, x); };
    const double from = range.keyframe > 0 ? range.start : -1e18;
    r = TrackRange{};
    std::uint64_t first = 0, last = 0;
    if (!findOverlappingSamples(F, T, index, from, range.end, first, last)) return true;
    if (T.handler == "vide") {
        if (index.firstKey == kNoSample) {
            const std::string id = std::to_string(T.trackID);
            return fail(error, translateFormat("%s: 영상 트랙 %s에 자를 수 있는 키프레임이 없습니다", piece.path.c_str(), id.c_str()));
        }
        first = range.keyframe > 0
                    ? findKeyframeAtOrBefore(T, index, std::max<std::int64_t>(0, secondsToMediaTicks(F, T, range.start)))
                    : index.firstKey;
        if (first > last) return true;  // its keyframe comes after the piece
    } else if (first > 0 && range.keyframe > 0) {
        --first;
    }
    bool any = false;
    forEachRunPart(T.samples, first, T.samples.size() - 1, [&](const RunPart& part) {
        const std::uint64_t stop =
            firstWhere(part, [&](const SampleEntry& s) { return !(sec(presentationTime(s)) < range.end); });
        if (stop > part.lo) {
            last = stop - 1;
            any = true;
        }
        return stop > part.hi;
    });
    if (!any) return true;  // its first sample is shown at or past the end
    if (T.handler == "vide") {
        const SampleEntry key = T.samples[first];
        r = TrackRange{first, last, false, first > 0, presentationTime(key), false};
        r.startsEarly = range.keyframe > 0 && sec(presentationTime(key)) + double(key.duration) / T.timescale <= range.start;
    } else {
        r = TrackRange{first, last, false};
    }
    forEachRunPart(T.samples, r.first, r.last, [&](const RunPart& part) {
        const SampleEntry s = sampleAt(part, part.hi);
        range.length = std::max(range.length, sec(presentationTime(s) + s.duration) - range.start);
        return true;
    });
    return true;
}

}  // namespace

std::uint64_t firstPresented(const TrackRange& range, const RunPart& part) {
    if (!range.leavesOutLeading) return part.lo;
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
        if (k != leadPosition &&
            !otherTrackRange(piece, file, file.tracks[kept[k]], index[k], range, range.tracks[k], error))
            return false;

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
