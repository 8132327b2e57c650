#include "remux/track_placement.h"

#include <algorithm>
#include <limits>

#include "remux/cut_safety.h"
#include "remux/media_time.h"
#include "remux/messages.h"

namespace {

// Silent samples a track may take: what its 32-bit sample count can hold.
constexpr std::uint64_t kMaxSilentSamples = 0xFFFFFFFFULL;
// What silence may add to the whole output, all its tracks together: 4096 times the bytes of media
// its pieces hold, or 64 MiB where that is more. A real gap is filled: twenty minutes of PCM after
// two seconds of sound add a few hundred times the media of the pieces around it. A still picture
// whose tables say it is shown for weeks asks for a million times that, a gigabyte written from a
// file of a few KB, and is refused; so is a file of a few KB whose many sound tracks each ask for
// a little less than the bound.
constexpr std::uint64_t kSilenceFactor = 4096;
constexpr std::uint64_t kSilenceFloorBytes = 64ULL << 20;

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
// is filled: a gap ends where the piece's sound starts, inside the output. Refused, each with its
// own reason, before anything is written: silence longer than the output its inputs show
// (`shownSeconds`, each file's own edit list), which only damaged times ask for (a picture table
// stretched to hours in a file that plays seconds); more silent samples than a track can count (a
// sound a day into a file that runs longer); silence that would make the output far larger than
// the media its inputs hold (`mediaBytes`; a still picture whose tables say it is shown for
// weeks; `silentBytes` counts what the silence of every track before took); silence that would
// give the track more samples than players read (a picture that starts weeks late: ffprobe and the
// editor could not open the output). False with the reason where the gap needs a frame that cannot
// be made: the file would play out of place.
bool fillWithSilence(const TrackJoin& join, const PieceTrack& piece, const TrackRange& r, std::int64_t ideal,
                     const SilenceBounds& bounds, Placement& placement, std::string& error) {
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
    const char* path = piece.file->path.c_str();
    if (join.silence.bytes.empty()) {
        error = translateFormat("%s: 소리 트랙 %s(%s)의 %s초 빈틈을 채울 무음을 이 형식으로는 만들 수 없습니다 — 소리가 제자리보다 일찍 들리는 파일은 만들지 않습니다",
                                path, id.c_str(), T.codec.c_str(), seconds.c_str());
        return false;
    }
    // The silence of the track may last as long as the output is shown, and a frame more: each gap
    // is filled to the nearest whole frame.
    const double shownFrames = bounds.shownSeconds * T.timescale / static_cast<double>(frame) + 1.0;
    if (!(static_cast<double>(join.silent) + static_cast<double>(frames) <= shownFrames)) {
        error = translateFormat("%s: 소리 트랙 %s의 %s초 빈틈은 무음으로 채우기에 너무 깁니다(시각이 손상된 파일)", path, id.c_str(),
                                seconds.c_str());
        return false;
    }
    if (frames > kMaxSilentSamples - std::min(join.silent, kMaxSilentSamples)) {
        error = translateFormat("%s: 소리 트랙 %s의 %s초 빈틈을 채울 무음 샘플이 한 트랙이 셀 수 있는 수(4294967295개)를 넘습니다",
                                path, id.c_str(), seconds.c_str());
        return false;
    }
    // Each silent sample adds its bytes, and its entries where the track lists sizes (coded
    // sound) and sync samples.
    const std::uint64_t perSample =
        join.silence.bytes.size() + (join.frameLength > 0 ? 4 : 0) + (writesSyncSampleTable(T) ? 4 : 0);
    const std::uint64_t allowed = std::max(kSilenceFloorBytes, bounds.mediaBytes > UINT64_MAX / kSilenceFactor
                                                                   ? UINT64_MAX
                                                                   : bounds.mediaBytes * kSilenceFactor);
    if (frames > allowed / perSample || bounds.silentBytes > allowed - frames * perSample) {
        const std::string media = std::to_string(bounds.mediaBytes);
        error = translateFormat("%s: 소리 트랙 %s의 %s초 빈틈을 채울 무음이 출력을 입력에 든 미디어(%s바이트)보다 지나치게 크게 만듭니다",
                                path, id.c_str(), seconds.c_str(), media.c_str());
        return false;
    }
    // Where the samples placed and the range's would pass what players read, the range decides
    // (the output's check names it); silence that makes them pass it is refused here, before any
    // of it is made.
    const std::uint64_t copied = join.samples + (r.last - r.first + 1);
    if (readSampleBySample(T, join.silence.duration) && copied <= kMostSamplesPlayersRead &&
        frames > kMostSamplesPlayersRead - copied) {
        const std::string most = std::to_string(kMostSamplesPlayersRead);
        error = translateFormat("%s: 소리 트랙 %s의 %s초 빈틈을 채울 무음이 트랙의 샘플을 재생기가 한 트랙에서 읽는 수(%s개)보다 많게 만듭니다",
                                path, id.c_str(), seconds.c_str(), most.c_str());
        return false;
    }
    placement.silentFrames = frames;
    placement.silentBytes = frames * perSample;
    return true;
}

}  // namespace

bool placeFirstPiece(OutTrack& out, const PieceTrack& piece, double outputStart, std::uint32_t movieTimescale,
                     Placement& placement) {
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
        out.emptyEdit = nearestTicks(static_cast<double>(movieTimescale) * (outputStart + (q - piece.start)));
        out.mediaTime = d;
    } else {
        out.emptyEdit = nearestTicks(static_cast<double>(movieTimescale) * outputStart);
        out.mediaTime = d + nearestTicks((piece.start - q) * T.timescale);
    }
    placement = Placement{false, r.first, 0, 0, 0, 0};
    return true;
}

bool placeLaterPiece(const OutTrack& out, const TrackJoin& join, const PieceTrack& piece, double outputStart,
                     const SilenceBounds& bounds, std::uint32_t movieTimescale, Placement& placement, std::string& error) {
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
    if (!sound && !piece.lead && ideal < join.next) {
        // Decoded after the piece before and shown at its place: its offsets are lowered by what
        // it would have to be decoded earlier. More than 32 bits could not be written (ctts).
        std::int64_t early = 0;
        if (__builtin_sub_overflow(join.next, ideal, &early) || early > static_cast<std::int64_t>(UINT32_MAX)) {
            error = translate("표시 시각(ctts) 범위가 32비트를 넘습니다");
            return false;
        }
        placement.ctsShift = -early;
    }
    if (sound) {
        if (!fillWithSilence(join, piece, r, ideal, bounds, placement, error)) return false;
        if (placement.silentFrames > 0)
            c = join.next + static_cast<std::int64_t>(placement.silentFrames) * join.silence.duration;
    }
    placement.first = r.first;
    placement.decodeTime = c;
    placement.moved = c + placement.ctsShift - ideal;
    return true;
}
