#include "remux/piece_range.h"

#include <algorithm>
#include <limits>
#include <string>

#include "remux/cut_safety.h"
#include "remux/media_time.h"
#include "remux/messages.h"

namespace {

bool fail(std::string& error, std::string message) {
    error = std::move(message);
    return false;
}

// The lead track's samples from the last cut-safe keyframe at or before the start to the end,
// where the piece starts, and how long its shown samples last.
bool findLeadRange(const CutSegment& piece, const Mp4File& F, const Mp4Track& L, PieceRange& range, TrackRange& lead,
                   std::string& error) {
    auto sec = [&](std::int64_t x) { return mediaTimeToSeconds(F, L, x); };
    std::vector<std::int64_t> keyTimes;
    std::vector<std::size_t> keyIndexes;
    for (std::size_t i = 0; i < L.samples.size(); ++i)
        if (L.samples[i].cutSafe) {
            keyTimes.push_back(presentationTime(L.samples[i]));
            keyIndexes.push_back(i);
        }
    if (keyTimes.empty()) return fail(error, translateFormat("%s: 키프레임이 없습니다", piece.path.c_str()));
    const double start = piece.startSec < 0 ? 0.0 : piece.startSec;
    double length = 0.0;
    for (const SampleEntry& s : L.samples) length = std::max(length, sec(presentationTime(s) + s.duration));
    // An end at or beyond the lead track (infinity and absurd values included) keeps everything to
    // the end of the file; it must never reach the tick conversion.
    const bool toEnd = piece.endSec < 0 || !(piece.endSec < length);
    const double end = toEnd ? length : piece.endSec;
    if (start >= length)
        return fail(error, translateFormat("시작(%s초)이 영상 길이(%s초)를 벗어났습니다", secondsText(start).c_str(),
                                           secondsText(length).c_str()));
    if (start >= end) return fail(error, translate("끝이 시작보다 앞입니다"));
    const std::int64_t startTicks = std::max<std::int64_t>(0, secondsToMediaTicks(F, L, start));
    const std::int64_t endTicks = toEnd ? std::numeric_limits<std::int64_t>::max() : secondsToMediaTicks(F, L, end);
    const std::size_t s0 = keyIndexes[findKeyframeAtOrBefore(keyTimes, startTicks)];
    std::size_t last = s0;
    bool any = false;
    for (std::size_t j = s0; j < L.samples.size(); ++j) {
        if (presentationTime(L.samples[j]) >= endTicks) break;
        last = j;
        any = true;
    }
    if (!any) return fail(error, translate("구간이 비었습니다(끝이 첫 키프레임의 표시 시각보다 앞)"));
    range.keyframe = s0;
    range.keyframePts = presentationTime(L.samples[s0]);
    range.start = sec(range.keyframePts);
    if (s0 == 0)
        for (std::size_t j = 0; j <= last; ++j) range.start = std::min(range.start, sec(presentationTime(L.samples[j])));
    range.length = 0.0;
    for (std::size_t j = s0; j <= last; ++j)
        if (isPresented(range, L, j))
            range.length = std::max(range.length, sec(presentationTime(L.samples[j]) + L.samples[j].duration) - range.start);
    range.end = range.start + range.length;
    lead = TrackRange{s0, last, false};
    return true;
}

// Every sample of another track that overlaps the lead range, and one sound frame in front of a
// piece that starts after the file's first lead sample (its decoder needs the frame before).
TrackRange overlappingRange(const Mp4File& F, const Mp4Track& T, PieceRange& range) {
    auto sec = [&](std::int64_t x) { return mediaTimeToSeconds(F, T, x); };
    const double from = range.keyframe > 0 ? range.start : -1e18;
    TrackRange r;
    for (std::size_t j = 0; j < T.samples.size(); ++j) {
        const SampleEntry& s = T.samples[j];
        const double p = sec(presentationTime(s));
        if (p + static_cast<double>(s.duration) / T.timescale > from && p < range.end) {
            if (r.empty) r.first = j;
            r.last = j;
            r.empty = false;
        }
    }
    if (!r.empty && r.first > 0 && T.handler == "soun" && range.keyframe > 0) --r.first;
    if (!r.empty)
        for (std::size_t j = r.first; j <= r.last; ++j)
            range.length = std::max(range.length, sec(presentationTime(T.samples[j]) + T.samples[j].duration) - range.start);
    return r;
}

}  // namespace

bool isPresented(const PieceRange& range, const Mp4Track& lead, std::size_t j) {
    return range.keyframe == 0 || j == range.keyframe || presentationTime(lead.samples[j]) >= range.keyframePts;
}

bool findPieceRange(const CutSegment& piece, const Mp4File& file, const std::vector<std::size_t>& kept,
                    std::size_t leadPosition, PieceRange& range, std::string& error) {
    range = PieceRange{};
    range.tracks.resize(kept.size());
    if (!findLeadRange(piece, file, file.tracks[kept[leadPosition]], range, range.tracks[leadPosition], error))
        return false;
    for (std::size_t k = 0; k < kept.size(); ++k)
        if (k != leadPosition) range.tracks[k] = overlappingRange(file, file.tracks[kept[k]], range);

    // A piece from the file's first lead sample starts at the earliest sample any track shows.
    if (range.keyframe == 0) {
        double m = range.start;
        for (std::size_t k = 0; k < kept.size(); ++k) {
            const TrackRange& r = range.tracks[k];
            if (r.empty) continue;
            const Mp4Track& T = file.tracks[kept[k]];
            for (std::size_t j = r.first; j <= r.last; ++j)
                m = std::min(m, mediaTimeToSeconds(file, T, presentationTime(T.samples[j])));
        }
        if (m < 0) m = 0;
        range.length += range.start - m;
        range.start = m;
    }
    return true;
}
