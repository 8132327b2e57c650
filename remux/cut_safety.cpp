/*
 * Decides which keyframes a cut may start at by looking at the coded pictures themselves, since a
 * container's sync flag alone does not tell. The check takes the length-field size from the sample
 * description, then walks each flagged sample's NAL units until the first one that settles the
 * matter. The same walk serves other callers through a visitor, which ends it by returning false.
 * A separate conversion turns track ticks into seconds on the movie's timeline.
 */
#include "remux/cut_safety.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "remux/messages.h"
#include "remux/output_file.h"

namespace {

enum class Verdict { undecided, safe, unsafe };

// Parameter sets, messages and delimiters come before the slices and leave the verdict open, so
// the walk goes on to the next unit. For H.265, types 16 to 21 (BLA, IDR, CRA) are tested first,
// so the wider `<= 23` catches only what remains.
Verdict judgeNal(bool hevc, std::uint8_t header) {
    if (!hevc) {
        int type = header & 0x1F;
        if (type == 5) return Verdict::safe;
        if (type >= 1 && type <= 4) return Verdict::unsafe;
        return Verdict::undecided;
    }
    int type = (header >> 1) & 0x3F;
    if (type >= 16 && type <= 21) return Verdict::safe;
    if (type <= 23) return Verdict::unsafe;
    return Verdict::undecided;
}

// A sample that ends, cannot be read or passes 256 units while still undecided counts as not safe.
bool sampleIsCutSafe(FileStream& in, const SampleEntry& s, int L, bool hevc) {
    Verdict verdict = Verdict::undecided;
    walkNalHeaders(in, s, L, 256, [&](std::uint64_t, std::uint8_t header) {
        verdict = judgeNal(hevc, header);
        return verdict == Verdict::undecided;
    });
    return verdict == Verdict::safe;
}

}  // namespace

void walkNalHeaders(FileStream& in, const SampleEntry& s, int L, int limit,
                    const std::function<bool(std::uint64_t, std::uint8_t)>& visit) {
    if (s.size < static_cast<std::uint32_t>(L) + 1) return;
    std::uint64_t q = 0;
    for (int nals = 0; nals < limit; ++nals) {
        std::uint8_t head[5];
        std::uint64_t at = s.offset + q;
        // The first comparison catches a 64-bit wrap of the sum, the second an offset that a
        // signed seek cannot hold.
        if (at < s.offset || at > static_cast<std::uint64_t>(INT64_MAX) ||
            ::fseeko(in.stream, static_cast<off_t>(at), SEEK_SET) != 0 ||
            std::fread(head, 1, static_cast<std::size_t>(L) + 1, in.stream) != static_cast<std::size_t>(L) + 1)
            return;
        std::uint64_t n = 0;
        // Big-endian length: with L = 4, bytes 00 00 01 2C give 300, and q then moves on by 304.
        for (int i = 0; i < L; ++i) n = (n << 8) | head[i];
        if (n == 0 || !visit(at + static_cast<std::uint64_t>(L), head[L])) return;
        q += static_cast<std::uint64_t>(L) + n;
        // The next length field and header byte must both lie inside this sample, or bytes of
        // another would be read as a header.
        if (q + static_cast<std::uint64_t>(L) + 1 > s.size) return;
    }
}

bool isHevcPictureTrack(const Mp4Track& track) {
    return track.handler == "vide" && (track.codec == "hev1" || track.codec == "hvc1");
}

// `p` is at the box type, so the payload starts at p[4]; the low two bits hold the length size
// less one, giving 1 to 4, which fits the walk's five-byte buffer.
int nalLengthSize(const std::vector<std::uint8_t>& stsd) {
    for (std::size_t i = 0; i + 8 <= stsd.size(); ++i) {
        const std::uint8_t* p = stsd.data() + i;
        if (std::memcmp(p, "avcC", 4) == 0 && stsd.size() - i >= 9) return (p[8] & 3) + 1;
        if (std::memcmp(p, "hvcC", 4) == 0 && stsd.size() - i >= 26) return (p[25] & 3) + 1;
    }
    return 4;
}

bool checkKeyframeCutSafety(const std::string& path, Mp4Track& track, std::string& message) {
    const std::size_t runs = track.samples.runs().size();
    // Run 0 keeps this value even when the file cannot be opened; later runs are judged or
    // cleared.
    for (std::size_t r = 0; r < runs; ++r) track.samples.run(r).cutSafe = track.samples.run(r).sync;
    const bool avc = track.codec == "avc1" || track.codec == "avc3";
    const bool hevc = isHevcPictureTrack(track);
    if (track.handler != "vide" || (!avc && !hevc)) return true;
    // Pictures are held one sample a run.
    FileStream in;
    if (!openFile(in, path, false)) {
        message = translate("자르는 자리 판정 실패 — 파일을 다시 열 수 없습니다");
        for (std::size_t r = 1; r < runs; ++r) track.samples.run(r).cutSafe = false;
        return false;
    }
    const int L = nalLengthSize(track.stsd);
    for (std::size_t r = 1; r < runs; ++r) {
        SampleRun& s = track.samples.run(r);
        if (s.sync) s.cutSafe = sampleIsCutSafe(in, s, L, hevc);
    }
    return true;
}

// With 90000 ticks a second, time 93000, edit start 3000 and an empty edit of 500 at movie
// timescale 1000, the result is 1.0 + 0.5 = 1.5. A zero timescale gives NaN.
double mediaTimeToSeconds(const Mp4File& file, const Mp4Track& track, std::int64_t mediaTime) {
    if (track.timescale == 0 || file.movieTimescale == 0) return std::numeric_limits<double>::quiet_NaN();
    const std::int64_t base = track.editMediaTime > 0 ? track.editMediaTime : 0;
    // The difference is taken in 64 bits as designed; only a hostile time that would wrap falls
    // back to the (inexact but ordered) double difference.
    std::int64_t exact = 0;
    double diff = __builtin_sub_overflow(mediaTime, base, &exact)
                      ? static_cast<double>(mediaTime) - static_cast<double>(base)
                      : static_cast<double>(exact);
    return diff / track.timescale + static_cast<double>(track.emptyEditDuration) / file.movieTimescale;
}
