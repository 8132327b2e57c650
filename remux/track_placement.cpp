#include "remux/track_placement.h"

#include <algorithm>
#include <limits>

#include "remux/cut_safety.h"
#include "remux/media_time.h"

namespace {

// Players decode a sound track as one stream: each frame adds a whole frame of sound, so a piece's
// sound starts where the sound before it ends as decoded, not where its timestamps say. Leading
// frames whose place lies more than half a frame before that end are left out (an encoder's
// priming frame, the frame kept in front of a cut), so the first frame kept lands within half a
// frame of its place, late or early. Each join starts again from the true end, so the error never
// adds up however many pieces follow. Plain PCM has no frames: half of its own sample. `ideal` is
// the decode time that shows the range's first sample at its place; it follows the frames left out.
void leaveOutOverlap(const TrackJoin& join, const Mp4Track& T, TrackRange& r, std::int64_t& ideal) {
    while (r.first <= r.last) {
        const std::int64_t half = (join.frameLength > 0 ? join.frameLength : T.samples[r.first].duration) / 2;
        if (ideal >= join.next - half) break;
        ideal += T.samples[r.first].duration;  // decode times follow the durations
        ++r.first;
    }
}

// A gap before the sound is filled with whole silent frames, as many as bring the first frame kept
// nearest its place (none for a gap under half a frame), so what is decoded lasts as long as the
// timestamps say: a frame stretched over the gap would still play as one frame and every piece
// after it would be heard early. False where no silent frame can be made; the gap then stays in
// the timestamps alone.
bool fillWithSilence(const TrackJoin& join, const TrackRange& r, std::int64_t ideal, std::uint64_t& count) {
    if (join.silence.bytes.empty() || ideal <= join.next) return false;
    const std::int64_t f = join.silence.duration, gap = ideal - join.next;
    count = static_cast<std::uint64_t>(gap / f + (gap % f * 2 >= f ? 1 : 0));
    return join.silent + count <= join.copied + (r.last - r.first + 1);
}

}  // namespace

bool placeFirstPiece(OutTrack& out, const PieceTrack& piece, std::uint32_t movieTimescale, Placement& placement) {
    const Mp4Track& T = *piece.track;
    const TrackRange& r = piece.range;
    const SampleEntry& F0 = T.samples[r.first];
    std::int64_t d = std::numeric_limits<std::int64_t>::max();
    double q = std::numeric_limits<double>::infinity();
    forEachRunPart(T.samples, r.first, r.last, [&](const RunPart& part) {  // earliest at a part's first sample
        const SampleEntry s = sampleAt(part, part.lo);
        d = std::min(d, s.dts - F0.dts + s.ctsOffset);
        q = std::min(q, mediaTimeToSeconds(*piece.file, T, presentationTime(s)));
        return true;
    });
    if (d < 0) return false;
    if (q >= piece.start) {
        out.emptyEdit = nearestTicks(static_cast<double>(movieTimescale) * (q - piece.start));
        out.mediaTime = d;
    } else {
        out.emptyEdit = 0;
        out.mediaTime = d + nearestTicks((piece.start - q) * T.timescale);
    }
    placement = Placement{false, r.first, 0, 0, 0};
    return true;
}

bool placeLaterPiece(const OutTrack& out, const TrackJoin& join, const PieceTrack& piece, double outputStart,
                     std::uint32_t movieTimescale, Placement& placement) {
    const Mp4Track& T = *piece.track;
    const std::uint32_t t = T.timescale;
    TrackRange r = piece.range;
    // The decode time that shows the range's first sample at its own place. Checked: the times of
    // a damaged input may be absurd, and a wrapped decode time would be written silently.
    const SampleEntry& F0 = T.samples[r.first];
    const double x = mediaTimeToSeconds(*piece.file, T, presentationTime(F0));
    const std::int64_t placed = nearestTicks(
        t * (outputStart + (x - piece.start) - static_cast<double>(out.emptyEdit) / movieTimescale));
    std::int64_t ideal = 0;
    if (__builtin_add_overflow(placed, out.mediaTime, &ideal) || __builtin_sub_overflow(ideal, F0.ctsOffset, &ideal))
        return false;
    const bool sound = T.handler == "soun";
    placement = Placement{};
    if (sound) {
        leaveOutOverlap(join, T, r, ideal);
        if (r.first > r.last) {
            placement.empty = true;
            return true;
        }
    }
    // No overlap and no gap shorter than one sample; a larger gap stays.
    std::int64_t c = ideal;
    if (c < join.next || c - join.next < static_cast<std::int64_t>(T.samples[r.first].duration)) c = join.next;
    std::uint64_t silentFrames = 0;
    if (sound && fillWithSilence(join, r, ideal, silentFrames)) {
        placement.silentFrames = silentFrames;
        c = join.next + static_cast<std::int64_t>(silentFrames) * join.silence.duration;
    }
    placement.first = r.first;
    placement.decodeTime = c;
    placement.moved = c - ideal;
    return true;
}
