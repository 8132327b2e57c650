#include "remux/segment_samples.h"

#include <algorithm>
#include <limits>

#include "remux/messages.h"
#include "remux/record_budget.h"

namespace {

// Where the samples placed so far end: for coded sound as a decoder plays them, a short last
// frame counting whole; otherwise as the table says.
std::int64_t placedEnd(const OutTrack& o, std::int64_t frameLength) {
    const OutSample& last = o.samples.back();
    std::int64_t end = 0;
    if (__builtin_add_overflow(lastDts(last), std::max<std::int64_t>(last.duration, frameLength), &end))
        return std::numeric_limits<std::int64_t>::max();  // absurd times of a damaged input: nothing fits after
    return end;
}

// Appends a record; the sample before it now lasts until the record's first sample is decoded,
// so joined pieces meet without a gap in the decode-time table. When that sample ends a longer run
// of samples alike it leaves the run to take its own duration. False, nothing appended, when the
// records would pass the run's memory ceiling.
bool appendRun(OutTrack& o, const OutSample& run) {
    if (!roomForRecords(o.samples, 2)) return false;
    if (!o.samples.empty()) {
        OutSample& prev = o.samples.back();
        const std::int64_t prevDts = lastDts(prev);
        const std::uint32_t until =
            static_cast<std::uint32_t>(static_cast<std::uint64_t>(run.dts) - static_cast<std::uint64_t>(prevDts));
        if (prev.count == 1 || prev.source != nullptr) {
            prev.duration = until;  // a copied record's duration is its last sample's
        } else if (until != prev.duration) {
            --prev.count;
            OutSample tail = prev;
            tail.count = 1;
            tail.dts = prevDts;
            if (tail.file != nullptr) tail.offset += std::uint64_t(prev.count) * prev.size;
            tail.duration = until;
            o.samples.push_back(tail);
        }
    }
    o.samples.push_back(run);
    return true;
}

bool appendSilence(OutTrack& o, TrackJoin& join, std::uint64_t count, std::uint64_t base) {
    const SilentSample& quiet = join.silence;
    // One run of silent samples (a long gap of plain PCM takes millions), split only where the
    // count would not fit a run.
    for (std::uint64_t made = 0; made < count;) {
        OutSample os;
        os.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - made, UINT32_MAX));
        os.dts = join.next + static_cast<std::int64_t>(made) * quiet.duration;
        os.duration = quiet.duration;
        os.size = static_cast<std::uint32_t>(quiet.bytes.size());
        os.sync = true;
        os.bytes = quiet.bytes.data();
        os.chunk = base + 1;
        if (!appendRun(o, os)) return false;
        made += os.count;
    }
    join.silent += count;
    join.samples += count;
    return true;
}

// Copies samples lo… of one input run onto the output, up to `n` of them, all decoded within one
// whole second from the piece's first sample: what stays within its file and its decode times
// continues the output's last record when that one copies the samples just before them into the
// same chunk, else starts a record. False with the reason when a sample is beyond the end of its
// file or a decode time overflows or runs backwards (the first such sample decides, as one by one).
bool copyRunPart(OutTrack& o, const Mp4File& F, const SampleList& from, const RunPart& part, std::uint64_t lo,
                 std::uint64_t n, std::int64_t c, std::int64_t firstDts, std::int64_t ctsShift, std::uint64_t chunk,
                 std::string& error) {
    const SampleEntry s = sampleAt(part, lo);
    const std::uint64_t fromFirst = static_cast<std::uint64_t>(s.dts - firstDts);
    // The first sample whose decode time overflows, and the first beyond the end of the file.
    std::uint64_t overflows = n;
    if (c > 0 && fromFirst > static_cast<std::uint64_t>(INT64_MAX - c)) overflows = 0;
    else if (c > 0 && s.duration > 0)
        overflows = std::min<std::uint64_t>(n, (static_cast<std::uint64_t>(INT64_MAX - c) - fromFirst) / s.duration + 1);
    std::uint64_t outside = n;
    if (s.offset > F.fileBytes) outside = 0;
    else if (s.size > 0) outside = std::min<std::uint64_t>(n, (F.fileBytes - s.offset) / s.size);
    if (overflows == 0) {
        error = translate("내부 오류: dts 역행");
        return false;
    }
    if (outside == 0) {
        error = translateFormat("%s: 샘플이 파일 밖을 가리킵니다(손상)", F.path.c_str());
        return false;
    }
    OutSample os;
    os.dts = c + static_cast<std::int64_t>(fromFirst);
    if (!o.samples.empty() && static_cast<std::uint64_t>(os.dts) < static_cast<std::uint64_t>(lastDts(o.samples.back()))) {
        error = translate("내부 오류: dts 역행");
        return false;
    }
    if (overflows < n || outside < n) {
        error = overflows <= outside ? std::string(translate("내부 오류: dts 역행"))
                                     : translateFormat("%s: 샘플이 파일 밖을 가리킵니다(손상)", F.path.c_str());
        return false;
    }
    if (!o.samples.empty()) {
        // The samples right after the last record's, in its chunk: decoded right after them too.
        OutSample& last = o.samples.back();
        if (last.source == &from && last.first + last.count == lo && last.chunk == chunk && last.ctsOffset == ctsShift &&
            std::uint64_t(last.count) + n <= UINT32_MAX) {
            last.count += static_cast<std::uint32_t>(n);
            last.duration = s.duration;
            return true;
        }
    }
    os.duration = s.duration;
    os.ctsOffset = ctsShift;
    os.file = &F;
    os.offset = s.offset;
    os.chunk = chunk;
    os.count = static_cast<std::uint32_t>(n);
    os.source = &from;
    os.first = lo;
    if (!appendRun(o, os)) {
        error = recordCeilingMessage();
        return false;
    }
    return true;
}

}  // namespace

bool gatherPieceSamples(OutTrack& o, TrackJoin& join, const PieceTrack& piece, const Placement& placement,
                        std::uint64_t base, std::uint64_t& largestSecond, std::string& error) {
    const Mp4File& F = *piece.file;
    const Mp4Track& T = *piece.track;
    const std::uint32_t t = T.timescale;
    if (!appendSilence(o, join, placement.silentFrames, base)) {
        error = recordCeilingMessage();
        return false;
    }
    const std::int64_t c = placement.decodeTime;
    const std::int64_t firstDts = T.samples[placement.first].dts;
    bool ok = true;
    forEachRunPart(T.samples, placement.first, piece.range.last, [&](const RunPart& part) {
        std::uint64_t lo = firstPresented(piece.range, part);
        // Each sample goes in the chunk of its whole second of decode time from the first.
        while (ok && lo <= part.hi) {
            const SampleEntry s = sampleAt(part, lo);
            const std::uint64_t fromFirst = static_cast<std::uint64_t>(s.dts - firstDts);
            const std::uint64_t second = fromFirst / t;
            std::uint64_t n = part.hi - lo + 1;
            if (s.duration > 0) n = std::min(n, ((second + 1) * t - fromFirst + s.duration - 1) / s.duration);
            largestSecond = std::max(largestSecond, second);
            ok = copyRunPart(o, F, T.samples, part, lo, n, c, firstDts, placement.ctsShift, base + 1 + second, error);
            join.samples += n;
            lo += n;
        }
        return ok;
    });
    if (!ok) return false;
    if (!o.samples.empty()) join.next = placedEnd(o, join.frameLength);
    return true;
}
