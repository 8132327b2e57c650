/*
 * Lays one piece's samples of one track onto the end of an output track. Silent frames go in
 * first, from join.next on, then the piece's own samples, shifted so that placement.first decodes
 * at placement.decodeTime. Each append stretches or cuts the previous sample's duration to meet
 * the new one, and join.next ends up behind the last sample, so pieces must be gathered in output
 * order.
 */
#include "remux/piece_samples.h"

#include <algorithm>
#include <limits>

#include "remux/messages.h"

namespace {

// Where the samples placed so far end: for coded sound as a decoder plays them, a short last
// frame counting whole; otherwise as the table says.
std::int64_t placedEnd(const OutTrack& o, std::int64_t frameLength) {
    // Needs at least one sample in o. A last frame at 10000 lasting 300, with a frameLength of
    // 1024, ends at 11024.
    const OutSample& last = o.samples.back();
    std::int64_t end = 0;
    if (__builtin_add_overflow(last.dts, std::max<std::int64_t>(last.duration, frameLength), &end))
        return std::numeric_limits<std::int64_t>::max();  // absurd times of a damaged input: nothing fits after
    return end;
}

void appendSilence(OutTrack& o, TrackJoin& join, std::uint64_t count, std::uint64_t base) {
    const SilentSample& quiet = join.silence;
    for (std::uint64_t i = 0; i < count; ++i) {
        OutSample os;
        os.dts = join.next + static_cast<std::int64_t>(i) * quiet.duration;
        os.duration = quiet.duration;
        os.size = static_cast<std::uint32_t>(quiet.bytes.size());
        os.sync = true;
        // Points into join.silence, whose bytes must stay in place as long as o's samples are
        // read.
        os.bytes = quiet.bytes.data();
        os.chunk = base + 1;
        if (!o.samples.empty()) o.samples.back().duration = static_cast<std::uint32_t>(os.dts - o.samples.back().dts);
        o.samples.push_back(os);
    }
    join.silent += count;
}

}  // namespace

bool gatherPieceSamples(OutTrack& o, TrackJoin& join, const PieceTrack& piece, const Placement& placement,
                        const PieceRange* shown, std::uint64_t base, std::uint64_t& largestSecond, std::string& error) {
    const Mp4File& F = *piece.file;
    const Mp4Track& T = *piece.track;
    const std::uint32_t t = T.timescale;
    appendSilence(o, join, placement.silentFrames, base);
    const std::int64_t c = placement.decodeTime;
    const SampleEntry& F0 = T.samples[placement.first];
    for (std::size_t j = placement.first; j <= piece.range.last; ++j) {
        // A skipped sample's time stays as a gap, which the duration of the sample before it takes
        // up.
        if (shown != nullptr && !isPresented(*shown, T, j)) continue;
        const SampleEntry& s = T.samples[j];
        OutSample os;
        const std::uint64_t fromFirst = static_cast<std::uint64_t>(s.dts - F0.dts);
        if (__builtin_add_overflow(c, s.dts - F0.dts, &os.dts)) {
            error = translate("내부 오류: dts 역행");
            return false;
        }
        os.duration = s.duration;
        os.ctsOffset = s.ctsOffset;
        os.size = s.size;
        os.sync = s.sync;
        os.file = &F;
        os.offset = s.offset;
        // Chunks follow whole seconds from placement.first: at timescale 48000, a sample 96000
        // ticks in gets base + 3. Silence shares base + 1 with the first second.
        const std::uint64_t second = fromFirst / t;
        largestSecond = std::max(largestSecond, second);
        os.chunk = base + 1 + second;
        // Adding offset and size could wrap on damaged values; the subtraction cannot, as the
        // offset is tested first.
        if (s.offset > F.fileBytes || s.size > F.fileBytes - s.offset) {
            error = translateFormat("%s: 샘플이 파일 밖을 가리킵니다(손상)", F.path.c_str());
            return false;
        }
        if (!o.samples.empty()) {
            OutSample& prev = o.samples.back();
            // Equal times pass and leave the earlier sample a duration of 0.
            if (static_cast<std::uint64_t>(os.dts) < static_cast<std::uint64_t>(prev.dts)) {
                error = translate("내부 오류: dts 역행");
                return false;
            }
            prev.duration = static_cast<std::uint32_t>(static_cast<std::uint64_t>(os.dts - prev.dts));
        }
        o.samples.push_back(os);
        ++join.copied;
    }
    if (!o.samples.empty()) join.next = placedEnd(o, join.frameLength);
    return true;
}
