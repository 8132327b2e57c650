#include "remux/edit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "remux/box_writer.h"
#include "remux/cut_safety.h"
#include "remux/messages.h"
#include "remux/mp4_reader.h"
#include "remux/output_file.h"
#include "remux/sample_tables.h"
#include "remux/sound_frames.h"

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFULL;
constexpr std::uint64_t kRunLimit = 64ULL * 1024 * 1024;

std::string decimal(std::uint64_t v) { return std::to_string(v); }

std::string secondsText(double v) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", v);
    return buf;
}

std::int64_t pts(const SampleEntry& s) { return s.dts + s.ctsOffset; }

std::vector<std::size_t> keptTrackIndexes(const Mp4File& f) {
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < f.tracks.size(); ++i)
        if (isKeptTrack(f.tracks[i])) kept.push_back(i);
    return kept;
}

struct Range {
    std::size_t first = 0;
    std::size_t last = 0;
    bool empty = true;
};

EditResult& failWith(EditResult& result, std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return result;
}

// Reads every distinct input once and refuses what cannot be joined losslessly.
bool readInput(const std::string& path, Mp4File& file, EditResult& result) {
    if (!openMp4File(path, file)) {
        failWith(result, path + ": " + file.error);
        return false;
    }
    if (file.fragmented) {
        failWith(result, translateFormat("%s: fragmented mp4(moof)는 편집하지 않습니다", path.c_str()));
        return false;
    }
    for (std::size_t i = 0; i < file.tracks.size(); ++i) {
        Mp4Track& track = file.tracks[i];
        if (!isKeptTrack(track)) {
            result.dropped.push_back(path + ": " + noteDroppedTrack(track, i));
            continue;
        }
        const std::string id = decimal(track.trackID);
        if (!loadSampleTables(file, track)) {
            failWith(result, translateFormat("%s: 트랙 %s %s", path.c_str(), id.c_str(), track.problem.c_str()));
            return false;
        }
        if (track.timescale == 0) {
            failWith(result, translateFormat("%s: 트랙 timescale 0", path.c_str()));
            return false;
        }
        if (track.mediaEdits > 1) {
            const std::string edits = decimal(static_cast<std::uint64_t>(track.mediaEdits));
            failWith(result, translateFormat("%s: 트랙 %s 편집 목록에 media 편집이 %s개 — 무손실로 보존할 수 없습니다",
                                             path.c_str(), id.c_str(), edits.c_str()));
            return false;
        }
    }
    return true;
}

bool compatible(const std::string& path, const Mp4File& piece, const Mp4File& lead, EditResult& result) {
    const std::vector<std::size_t> mine = keptTrackIndexes(piece);
    const std::vector<std::size_t> theirs = keptTrackIndexes(lead);
    if (mine.size() != theirs.size()) {
        failWith(result, translateFormat("%s: 트랙 구성이 다릅니다(영상·소리 트랙 수 %s ≠ %s)", path.c_str(),
                                         decimal(mine.size()).c_str(), decimal(theirs.size()).c_str()));
        return false;
    }
    for (std::size_t k = 0; k < mine.size(); ++k) {
        const Mp4Track& a = piece.tracks[mine[k]];
        const Mp4Track& b = lead.tracks[theirs[k]];
        const std::string position = decimal(k + 1);
        if (a.handler != b.handler || a.stsd != b.stsd || a.timescale != b.timescale || a.width != b.width ||
            a.height != b.height) {
            failWith(result, translateFormat("%s: 트랙 %s(%s)이 첫 파일과 호환되지 않습니다(코덱 설정·timescale·해상도가 같아야 무손실로 이어집니다)",
                                             path.c_str(), position.c_str(), a.handler.c_str()));
            return false;
        }
        if (a.ctts.empty() != b.ctts.empty()) {
            failWith(result, translateFormat("%s: 트랙 %s 표시 시각 표(ctts) 유무가 첫 파일과 다릅니다", path.c_str(),
                                             position.c_str()));
            return false;
        }
        if (!std::equal(std::begin(a.matrix), std::end(a.matrix), std::begin(b.matrix))) {
            failWith(result, translateFormat("%s: 트랙 %s 회전(행렬)이 첫 파일과 다릅니다", path.c_str(), position.c_str()));
            return false;
        }
        if (a.packedLanguage != b.packedLanguage) {
            failWith(result, translateFormat("%s: 트랙 %s 언어가 첫 파일과 다릅니다", path.c_str(), position.c_str()));
            return false;
        }
    }
    return true;
}

// The edit values of a track of the first piece: its samples a…b are shown from the piece's start
// Y on, through an empty edit when they start later or a media time that skips what comes earlier.
// False when the range would need negative presentation times.
bool placeFirstPiece(OutTrack& o, const Mp4File& F, const Mp4Track& T, std::size_t a, std::size_t b, double Y,
                     std::uint32_t M) {
    const SampleEntry& F0 = T.samples[a];
    std::int64_t d = std::numeric_limits<std::int64_t>::max();
    double q = std::numeric_limits<double>::infinity();
    for (std::size_t j = a; j <= b; ++j) {
        const SampleEntry& s = T.samples[j];
        d = std::min(d, s.dts - F0.dts + s.ctsOffset);
        q = std::min(q, mediaTimeToSeconds(F, T, pts(s)));
    }
    if (d < 0) return false;
    if (q >= Y) {
        o.emptyEdit = nearestTicks(static_cast<double>(M) * (q - Y));
        o.mediaTime = d;
    } else {
        o.emptyEdit = 0;
        o.mediaTime = d + nearestTicks((Y - q) * T.timescale);
    }
    return true;
}

// Where the samples placed so far end: for coded sound as a decoder plays them, a short last
// frame counting whole; otherwise as the table says.
std::int64_t placedEnd(const OutTrack& o, std::int64_t frameLength) {
    const OutSample& last = o.samples.back();
    std::int64_t end = 0;
    if (__builtin_add_overflow(last.dts, std::max<std::int64_t>(last.duration, frameLength), &end))
        return std::numeric_limits<std::int64_t>::max();  // absurd times of a damaged input: nothing fits after
    return end;
}

}  // namespace

std::int64_t nearestTicks(double value) {
    if (std::isnan(value)) return 0;
    double r = std::nearbyint(value);  // the default rounding mode rounds halves to even
    if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

std::size_t findKeyframeAtOrBefore(const std::vector<std::int64_t>& times, std::int64_t t) {
    std::size_t found = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (static_cast<std::uint64_t>(times[i]) > static_cast<std::uint64_t>(t)) break;
        found = i;
    }
    return found;
}

std::int64_t secondsToMediaTicks(const Mp4File& file, const Mp4Track& track, double seconds) {
    const double empty = file.movieTimescale ? static_cast<double>(track.emptyEditDuration) / file.movieTimescale : 0.0;
    std::int64_t ticks = nearestTicks(static_cast<double>(track.timescale) * (seconds - empty));
    std::int64_t base = track.editMediaTime > 0 ? track.editMediaTime : 0;
    std::int64_t sum = 0;
    if (__builtin_add_overflow(ticks, base, &sum)) return ticks > 0 ? std::numeric_limits<std::int64_t>::max()
                                                                   : std::numeric_limits<std::int64_t>::min();
    return sum;
}

EditResult& remuxSegments(EditResult& result, const std::vector<CutSegment>& segments, const std::string& outPath,
                          const EditRequest& request) {
    // 1. Refusals before any input is opened.
    if (segments.empty()) return failWith(result, translate("조각이 없습니다"));
    for (const CutSegment& piece : segments)
        if (std::isnan(piece.startSec) || std::isnan(piece.endSec))
            return failWith(result, translate("시작이나 끝이 숫자가 아닙니다(NaN)"));
    for (const CutSegment& piece : segments)
        if (isSameFile(piece.path, outPath))
            return failWith(result, translate("출력이 입력과 같은 파일입니다 — 다른 이름으로 저장하십시오"));
    if (pathExists(outPath) && !request.overwrite)
        return failWith(result, translate("출력 파일이 이미 있습니다(덮어쓰기를 허락하지 않았습니다)"));

    // 2. Every distinct path is parsed once; pieces naming it share the file and its samples.
    std::map<std::string, std::unique_ptr<Mp4File>> inputs;
    std::vector<Mp4File*> pieceFiles;
    for (const CutSegment& piece : segments) {
        auto it = inputs.find(piece.path);
        if (it == inputs.end()) {
            auto file = std::make_unique<Mp4File>();
            if (!readInput(piece.path, *file, result)) return result;
            it = inputs.emplace(piece.path, std::move(file)).first;
        }
        pieceFiles.push_back(it->second.get());
    }

    // 3. Output tracks come from the first input; every piece must match it track by track.
    const Mp4File& leadFile = *pieceFiles[0];
    const std::vector<std::size_t> leadKept = keptTrackIndexes(leadFile);
    if (leadKept.empty()) return failWith(result, translate("편집할 수 있는 영상·소리 트랙이 없습니다"));
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (!compatible(segments[i].path, *pieceFiles[i], leadFile, result)) return result;

    std::size_t leadPosition = 0;
    for (std::size_t k = 0; k < leadKept.size(); ++k)
        if (leadFile.tracks[leadKept[k]].handler == "vide") {
            leadPosition = k;
            break;
        }
    const std::uint32_t M = leadFile.movieTimescale;
    std::vector<OutTrack> out(leadKept.size());
    std::vector<std::int64_t> frameLength(out.size(), 0);
    // Held until the output is written: silent samples point into these.
    std::vector<SilentSample> silence(out.size());
    // Samples copied into each output track and silent samples made for it: silence never
    // outnumbers what was copied, so absurd times in a damaged input cannot make it grow unbounded.
    std::vector<std::uint64_t> copied(out.size(), 0), silent(out.size(), 0);
    for (std::size_t k = 0; k < leadKept.size(); ++k) {
        out[k].source = &leadFile.tracks[leadKept[k]];
        frameLength[k] = codedFrameLength(*out[k].source);
        silence[k] = silentSample(*out[k].source);
    }
    std::vector<std::int64_t> next(out.size(), 0);
    double sum = 0.0;
    std::uint64_t base = 0;

    for (std::size_t pieceIndex = 0; pieceIndex < segments.size(); ++pieceIndex) {
        const CutSegment& piece = segments[pieceIndex];
        const Mp4File& F = *pieceFiles[pieceIndex];
        const std::vector<std::size_t> kept = keptTrackIndexes(F);
        const Mp4Track& L = F.tracks[kept[leadPosition]];
        auto sec = [&](const Mp4Track& T, std::int64_t x) { return mediaTimeToSeconds(F, T, x); };

        // 4. The lead range: from the last cut-safe keyframe at or before the start to the end.
        std::vector<std::int64_t> keyTimes;
        std::vector<std::size_t> keyIndexes;
        for (std::size_t i = 0; i < L.samples.size(); ++i)
            if (L.samples[i].cutSafe) {
                keyTimes.push_back(pts(L.samples[i]));
                keyIndexes.push_back(i);
            }
        if (keyTimes.empty()) return failWith(result, translateFormat("%s: 키프레임이 없습니다", piece.path.c_str()));
        const double start = piece.startSec < 0 ? 0.0 : piece.startSec;
        double length = 0.0;
        for (const SampleEntry& s : L.samples) length = std::max(length, sec(L, pts(s) + s.duration));
        // An end at or beyond the lead track (infinity and absurd values included) keeps
        // everything to the end of the file; it must never reach the tick conversion.
        const bool toEnd = piece.endSec < 0 || !(piece.endSec < length);
        const double end = toEnd ? length : piece.endSec;
        if (start >= length)
            return failWith(result, translateFormat("시작(%s초)이 영상 길이(%s초)를 벗어났습니다", secondsText(start).c_str(),
                                                    secondsText(length).c_str()));
        if (start >= end) return failWith(result, translate("끝이 시작보다 앞입니다"));
        const std::int64_t startTicks = std::max<std::int64_t>(0, secondsToMediaTicks(F, L, start));
        const std::int64_t endTicks = toEnd ? std::numeric_limits<std::int64_t>::max() : secondsToMediaTicks(F, L, end);
        const std::size_t s0 = keyIndexes[findKeyframeAtOrBefore(keyTimes, startTicks)];
        std::size_t last = s0;
        bool any = false;
        for (std::size_t j = s0; j < L.samples.size(); ++j) {
            if (pts(L.samples[j]) >= endTicks) break;
            last = j;
            any = true;
        }
        if (!any) return failWith(result, translate("구간이 비었습니다(끝이 첫 키프레임의 표시 시각보다 앞)"));
        const std::int64_t keyPts = pts(L.samples[s0]);
        double Y = sec(L, keyPts);
        if (s0 == 0)
            for (std::size_t j = 0; j <= last; ++j) Y = std::min(Y, sec(L, pts(L.samples[j])));
        auto presented = [&](std::size_t j) { return s0 == 0 || j == s0 || pts(L.samples[j]) >= keyPts; };
        double D = 0.0;
        for (std::size_t j = s0; j <= last; ++j)
            if (presented(j)) D = std::max(D, sec(L, pts(L.samples[j]) + L.samples[j].duration) - Y);
        const double E = Y + D;

        // 5. The other tracks take every sample that overlaps the lead range.
        std::vector<Range> ranges(out.size());
        ranges[leadPosition] = Range{s0, last, false};
        const double W0 = s0 > 0 ? Y : -1e18;
        for (std::size_t k = 0; k < out.size(); ++k) {
            if (k == leadPosition) continue;
            const Mp4Track& T = F.tracks[kept[k]];
            Range r;
            for (std::size_t j = 0; j < T.samples.size(); ++j) {
                const SampleEntry& s = T.samples[j];
                double p = sec(T, pts(s));
                if (p + static_cast<double>(s.duration) / T.timescale > W0 && p < E) {
                    if (r.empty) r.first = j;
                    r.last = j;
                    r.empty = false;
                }
            }
            if (!r.empty && r.first > 0 && T.handler == "soun" && s0 > 0) --r.first;
            if (!r.empty)
                for (std::size_t j = r.first; j <= r.last; ++j)
                    D = std::max(D, sec(T, pts(T.samples[j]) + T.samples[j].duration) - Y);
            ranges[k] = r;
        }

        // 6. A piece from the file's first lead sample starts at the earliest presented sample.
        if (s0 == 0) {
            double m = Y;
            for (std::size_t k = 0; k < out.size(); ++k) {
                if (ranges[k].empty) continue;
                const Mp4Track& T = F.tracks[kept[k]];
                for (std::size_t j = ranges[k].first; j <= ranges[k].last; ++j) m = std::min(m, sec(T, pts(T.samples[j])));
            }
            if (m < 0) m = 0;
            D += Y - m;
            Y = m;
        }
        result.kept.push_back(KeptRange{Y, E});

        // 7. Place the samples on the output timeline. The lead track goes first: where the gap
        //    rule puts its first sample fixes where this piece really starts on the output, and
        //    every other track is placed against that start, so no track drifts from the picture
        //    join by join.
        std::uint64_t largestSecond = 0;
        double pieceStart = sum;
        std::vector<std::size_t> order(1, leadPosition);
        for (std::size_t k = 0; k < out.size(); ++k)
            if (k != leadPosition) order.push_back(k);
        for (std::size_t k : order) {
            Range r = ranges[k];
            if (r.empty) continue;
            const Mp4Track& T = F.tracks[kept[k]];
            OutTrack& o = out[k];
            const bool isLead = k == leadPosition;
            const std::uint32_t t = T.timescale;
            std::int64_t c = 0;
            if (pieceIndex == 0) {
                if (!placeFirstPiece(o, F, T, r.first, r.last, Y, M))
                    return failWith(result, translate("내부 오류: 음수 표시 시각"));
            } else {
                // The decode time that puts the range's first sample at its own place when the
                // piece starts at pieceStart. Checked: the times of a damaged input may be absurd,
                // and a wrapped decode time would be written silently.
                const SampleEntry& F0 = T.samples[r.first];
                const double x = sec(T, pts(F0));
                const std::int64_t placed =
                    nearestTicks(t * (pieceStart + (x - Y) - static_cast<double>(o.emptyEdit) / M));
                std::int64_t ideal = 0;
                if (__builtin_add_overflow(placed, o.mediaTime, &ideal) ||
                    __builtin_sub_overflow(ideal, F0.ctsOffset, &ideal))
                    return failWith(result, translate("내부 오류: dts 역행"));
                // Players decode a sound track as one stream: each frame adds a whole frame of
                // sound, so a piece's sound starts where the sound before it ends as decoded, not
                // where its timestamps say. Leading frames whose place lies more than half a frame
                // before that end are left out (an encoder's priming frame, the frame kept in front
                // of a cut), so the first frame kept lands within half a frame of its place, late
                // or early. Each join starts again from the true end, so the error never adds up
                // however many pieces follow. Plain PCM has no frames: half of its own sample.
                if (T.handler == "soun") {
                    const std::int64_t frame = frameLength[k];
                    while (r.first <= r.last) {
                        const std::int64_t half = (frame > 0 ? frame : T.samples[r.first].duration) / 2;
                        if (ideal >= next[k] - half) break;
                        ideal += T.samples[r.first].duration;  // decode times follow the durations
                        ++r.first;
                    }
                    if (r.first > r.last) continue;
                }
                // No overlap and no gap shorter than one sample; a larger gap stays.
                c = ideal;
                if (c < next[k] || c - next[k] < static_cast<std::int64_t>(T.samples[r.first].duration)) c = next[k];
                // A gap before the sound is filled with whole silent frames, as many as bring the
                // first frame kept nearest its place, so what is decoded lasts as long as the
                // timestamps say: a frame stretched over the gap would still play as one frame and
                // every piece after it would be heard early. Where no silent frame can be made the
                // gap stays in the timestamps alone.
                const SilentSample& quiet = silence[k];
                if (T.handler == "soun" && !quiet.bytes.empty() && ideal > next[k]) {
                    const std::int64_t f = quiet.duration, gap = ideal - next[k];
                    const std::uint64_t count = static_cast<std::uint64_t>(gap / f + (gap % f * 2 >= f ? 1 : 0));
                    if (silent[k] + count <= copied[k] + (r.last - r.first + 1)) {
                        for (std::uint64_t i = 0; i < count; ++i) {
                            OutSample os;
                            os.dts = next[k] + static_cast<std::int64_t>(i) * f;
                            os.duration = quiet.duration;
                            os.size = static_cast<std::uint32_t>(quiet.bytes.size());
                            os.sync = true;
                            os.bytes = quiet.bytes.data();
                            os.chunk = base + 1;
                            if (!o.samples.empty())
                                o.samples.back().duration = static_cast<std::uint32_t>(os.dts - o.samples.back().dts);
                            o.samples.push_back(os);
                        }
                        silent[k] += count;
                        c = next[k] + static_cast<std::int64_t>(count) * f;
                    }
                }
                if (isLead) pieceStart = sum + static_cast<double>(c - ideal) / t;
            }
            const SampleEntry& F0 = T.samples[r.first];
            for (std::size_t j = r.first; j <= r.last; ++j) {
                if (isLead && !presented(j)) continue;
                const SampleEntry& s = T.samples[j];
                OutSample os;
                const std::uint64_t fromFirst = static_cast<std::uint64_t>(s.dts - F0.dts);
                if (__builtin_add_overflow(c, s.dts - F0.dts, &os.dts))
                    return failWith(result, translate("내부 오류: dts 역행"));
                os.duration = s.duration;
                os.ctsOffset = s.ctsOffset;
                os.size = s.size;
                os.sync = s.sync;
                os.file = &F;
                os.offset = s.offset;
                const std::uint64_t second = fromFirst / t;
                largestSecond = std::max(largestSecond, second);
                os.chunk = base + 1 + second;
                if (s.offset > F.fileBytes || s.size > F.fileBytes - s.offset)
                    return failWith(result, translateFormat("%s: 샘플이 파일 밖을 가리킵니다(손상)", piece.path.c_str()));
                if (!o.samples.empty()) {
                    OutSample& prev = o.samples.back();
                    if (static_cast<std::uint64_t>(os.dts) < static_cast<std::uint64_t>(prev.dts))
                        return failWith(result, translate("내부 오류: dts 역행"));
                    prev.duration = static_cast<std::uint32_t>(static_cast<std::uint64_t>(os.dts - prev.dts));
                }
                o.samples.push_back(os);
                ++copied[k];
            }
            if (!o.samples.empty()) next[k] = placedEnd(o, frameLength[k]);
        }
        base += largestSecond + 1;
        sum = pieceStart + D;
    }

    // 8. Checks after the last piece.
    for (const OutTrack& o : out) {
        if (o.samples.empty())
            return failWith(result, translateFormat("트랙 %s(%s)에 남는 샘플이 없습니다", decimal(o.source->trackID).c_str(),
                                                    o.source->handler.c_str()));
        bool negative = false;
        for (const OutSample& s : o.samples) negative = negative || s.ctsOffset < 0;
        for (const OutSample& s : o.samples) {
            bool fits = negative ? (s.ctsOffset >= INT32_MIN && s.ctsOffset <= INT32_MAX)
                                 : static_cast<std::uint64_t>(s.ctsOffset) <= kMax32;
            if (!fits) return failWith(result, translate("표시 시각(ctts) 범위가 32비트를 넘습니다"));
        }
    }

    // 9. Layout: chunk by chunk key, one chunk per track in track order. The keys of each track
    //    never decrease, so merging the tracks costs one pass over the samples however far apart
    //    the keys of a damaged input lie.
    std::uint64_t total = 0;
    for (const OutTrack& o : out)
        for (const OutSample& s : o.samples) total += s.size;
    const bool largesize = total + 8 > kMax32;
    std::vector<std::uint8_t> mdatHeader;
    if (!largesize) {
        appendBE32(mdatHeader, static_cast<std::uint32_t>(total + 8));
        mdatHeader.insert(mdatHeader.end(), {'m', 'd', 'a', 't'});
    } else {
        appendBE32(mdatHeader, 1);
        mdatHeader.insert(mdatHeader.end(), {'m', 'd', 'a', 't'});
        appendBE64(mdatHeader, total + 16);
    }
    const std::vector<std::uint8_t> ftyp = wrapBox("ftyp", leadFile.ftypPayload);
    const std::uint64_t movieDuration = static_cast<std::uint64_t>(std::max<std::int64_t>(0, nearestTicks(M * sum)));

    ChunkOffsets offsets(out.size());
    std::vector<CopyRun> runs;
    std::vector<std::size_t> cursor(out.size(), 0);
    std::uint64_t position = 0;
    for (;;) {
        std::uint64_t key = std::numeric_limits<std::uint64_t>::max();
        bool more = false;
        for (std::size_t k = 0; k < out.size(); ++k)
            if (cursor[k] < out[k].samples.size()) {
                key = std::min(key, out[k].samples[cursor[k]].chunk);
                more = true;
            }
        if (!more) break;
        for (std::size_t k = 0; k < out.size(); ++k) {
            std::vector<OutSample>& samples = out[k].samples;
            if (cursor[k] >= samples.size() || samples[cursor[k]].chunk != key) continue;
            offsets[k].push_back(position);
            CopyRun* run = nullptr;  // runs never reach across chunks
            for (; cursor[k] < samples.size() && samples[cursor[k]].chunk == key; ++cursor[k]) {
                const OutSample& s = samples[cursor[k]];
                if (run != nullptr && s.bytes == nullptr && run->file == s.file &&
                    run->offset + run->length == s.offset && run->length < kRunLimit) {
                    run->length += s.size;
                } else {
                    runs.push_back(CopyRun{s.file, s.offset, s.size, s.bytes});
                    run = &runs.back();
                }
                position += s.size;
            }
        }
    }

    bool v1Used = false;
    const std::vector<std::uint8_t> probe = buildMoovBox(out, M, movieDuration, offsets, false, v1Used);
    const bool use64 = ftyp.size() + probe.size() + mdatHeader.size() + total + 4096 > kMax32;
    v1Used = false;
    const std::vector<std::uint8_t> sized = buildMoovBox(out, M, movieDuration, offsets, use64, v1Used);
    const std::uint64_t dataStart = ftyp.size() + sized.size() + mdatHeader.size();
    const std::vector<std::uint8_t> moov =
        buildMoovBox(out, M, movieDuration, shiftChunkOffsets(offsets, dataStart), use64, v1Used);
    if (moov.size() != sized.size()) return failWith(result, translate("내부 오류: moov 크기 불안정"));

    // 10. Write through a temporary file; 11. report.
    if (!writeOutputFile(outPath, ftyp, moov, mdatHeader, total, runs, request.progress, result)) {
        result.ok = false;
        return result;
    }
    result.ok = true;
    result.error.clear();
    result.outBytes = dataStart + total;
    result.tracks = static_cast<std::uint32_t>(out.size());
    result.largesize = largesize;
    result.v1Headers = v1Used;
    result.durationSec = sum;
    return result;
}
