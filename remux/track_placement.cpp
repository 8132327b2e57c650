#include "remux/track_placement.h"

#include <algorithm>
#include <limits>

#include "remux/cut_safety.h"
#include "remux/media_time.h"
#include "remux/messages.h"
#include "remux/sample_tables.h"

namespace {

// Silent samples one gap may take: what the 32-bit sample count of a track can hold.
constexpr std::uint64_t kMaxSilentRun = 0xFFFFFFFFULL;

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
// after it would be heard early. Silence is held as one run however long it lasts, so any real gap
// is filled: a gap ends where the piece's sound starts, inside the output. Only damaged times ask
// for silence longer than the output its inputs show (`shownSeconds`, each file's own edit list):
// a picture table stretched to hours in a file that plays seconds. That is refused, as is more
// silence than a track can count, before anything is written. False with the reason where the gap
// needs a frame that cannot be made: the file would play out of place.
bool fillWithSilence(const OutTrack& out, const TrackJoin& join, const PieceTrack& piece, const TrackRange& r,
                     std::int64_t ideal, double shownSeconds, std::uint64_t& count, std::string& error) {
    count = 0;
    const Mp4Track& T = *piece.track;
    const std::int64_t frame = !join.silence.bytes.empty() ? join.silence.duration
                               : join.frameLength > 0      ? join.frameLength
                                                           : T.samples[r.first].duration;
    if (ideal <= join.next || frame <= 0) return true;
    const std::int64_t gap = ideal - join.next;
    const std::uint64_t frames = static_cast<std::uint64_t>(gap / frame + (gap % frame * 2 >= frame ? 1 : 0));
    if (frames == 0) return true;
    const std::string id = std::to_string(T.trackID);
    const std::string seconds = secondsText(static_cast<double>(gap) / T.timescale);
    if (join.silence.bytes.empty()) {
        error = translateFormat("%s: 소리 트랙 %s(%s)의 %s초 빈틈을 채울 무음을 이 형식으로는 만들 수 없습니다 — 소리가 제자리보다 일찍 들리는 파일은 만들지 않습니다",
                                piece.file->path.c_str(), id.c_str(), T.codec.c_str(), seconds.c_str());
        return false;
    }
    // The silence of the track may last as long as the output is shown, and a frame more: each gap
    // is filled to the nearest whole frame.
    const double shownFrames = shownSeconds * T.timescale / static_cast<double>(frame) + 1.0;
    const bool tooLong = !(static_cast<double>(join.silent) + static_cast<double>(frames) <= shownFrames);
    if (tooLong || frames > kMaxSilentRun || out.samples.size() >= kMaxSamplesPerTrack) {
        error = translateFormat("%s: 소리 트랙 %s의 %s초 빈틈은 무음으로 채우기에 너무 깁니다(시각이 손상된 파일)",
                                piece.file->path.c_str(), id.c_str(), seconds.c_str());
        return false;
    }
    count = frames;
    return true;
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
                     double shownSeconds, std::uint32_t movieTimescale, Placement& placement, std::string& error) {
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
    if (__builtin_add_overflow(placed, out.mediaTime, &ideal) || __builtin_sub_overflow(ideal, F0.ctsOffset, &ideal)) {
        error = translate("내부 오류: dts 역행");
        return false;
    }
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
    if (sound) {
        if (!fillWithSilence(out, join, piece, r, ideal, shownSeconds, placement.silentFrames, error)) return false;
        if (placement.silentFrames > 0)
            c = join.next + static_cast<std::int64_t>(placement.silentFrames) * join.silence.duration;
    }
    placement.first = r.first;
    placement.decodeTime = c;
    placement.moved = c - ideal;
    return true;
}
