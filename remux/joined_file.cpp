#include "remux/joined_file.h"

#include <algorithm>
#include <limits>

#include "remux/media_time.h"
#include "remux/messages.h"
#include "remux/output_file.h"
#include "remux/record_budget.h"

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFULL;
constexpr std::uint64_t kRunLimit = 64ULL * 1024 * 1024;
// The largest mdat payload written: what a file offset (signed 64 bits) can reach, less room for
// the boxes before it.
constexpr std::uint64_t kLargestMdat = static_cast<std::uint64_t>(INT64_MAX) / 2;

bool failWith(EditResult& result, std::string message) {
    result.ok = false;
    result.error = std::move(message);
    return false;
}

std::vector<std::uint8_t> mdatHeader(std::uint64_t total, bool largesize) {
    std::vector<std::uint8_t> header;
    if (!largesize) {
        appendBE32(header, static_cast<std::uint32_t>(total + 8));
        header.insert(header.end(), {'m', 'd', 'a', 't'});
    } else {
        appendBE32(header, 1);
        header.insert(header.end(), {'m', 'd', 'a', 't'});
        appendBE64(header, total + 16);
    }
    return header;
}

// Chunk by chunk key, one chunk per track in track order: the offset of every chunk counted from
// the first byte of mdat's payload, and the copy runs that fill it. The keys of each track never
// decrease, so merging the tracks costs one pass over the samples however far apart the keys of a
// damaged input lie. False when the lists would pass the run's memory ceiling.
bool layOutChunks(const std::vector<OutTrack>& tracks, ChunkOffsets& offsets, std::vector<CopyRun>& runs) {
    offsets.assign(tracks.size(), {});
    std::vector<std::size_t> cursor(tracks.size(), 0);
    std::uint64_t position = 0;
    for (;;) {
        std::uint64_t key = std::numeric_limits<std::uint64_t>::max();
        bool more = false;
        for (std::size_t k = 0; k < tracks.size(); ++k)
            if (cursor[k] < tracks[k].samples.size()) {
                key = std::min(key, tracks[k].samples[cursor[k]].chunk);
                more = true;
            }
        if (!more) return true;
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            const std::vector<OutSample>& samples = tracks[k].samples;
            if (cursor[k] >= samples.size() || samples[cursor[k]].chunk != key) continue;
            if (!roomForRecords(offsets[k], 1)) return false;
            offsets[k].push_back(position);
            CopyRun* run = nullptr;  // runs never reach across chunks
            for (; cursor[k] < samples.size() && samples[cursor[k]].chunk == key; ++cursor[k]) {
                const OutSample& s = samples[cursor[k]];
                const std::uint64_t bytes = std::uint64_t(s.size) * s.count;
                if (run != nullptr && s.bytes == nullptr && run->file == s.file &&
                    run->offset + run->length == s.offset && run->length < kRunLimit) {
                    run->length += bytes;
                } else {
                    if (!roomForRecords(runs, 1)) return false;
                    runs.push_back(CopyRun{s.file, s.offset, bytes, s.bytes, s.size});
                    run = &runs.back();
                }
                position += bytes;
            }
        }
    }
}

// Every output track holds samples, no more than its tables can count, and its composition
// offsets fit the 32 bits of ctts.
bool checkTracks(const std::vector<OutTrack>& out, EditResult& result) {
    for (const OutTrack& o : out) {
        const std::string id = std::to_string(o.source->trackID);
        if (o.samples.empty())
            return failWith(result, translateFormat("트랙 %s(%s)에 남는 샘플이 없습니다", id.c_str(), o.source->handler.c_str()));
        // Plain PCM joined many times over can hold more samples than the 32-bit counts of the
        // sample tables; written anyway, the counts would wrap and the file would play wrong.
        std::uint64_t samples = 0;
        for (const OutSample& s : o.samples) samples += s.count;
        if (samples > kMax32)
            return failWith(result, translateFormat("트랙 %s(%s)의 샘플이 한 트랙에 쓸 수 있는 수(4294967295개)를 넘습니다",
                                                    id.c_str(), o.source->handler.c_str()));
        bool negative = false;
        for (const OutSample& s : o.samples) negative = negative || s.ctsOffset < 0;
        for (const OutSample& s : o.samples) {
            bool fits = negative ? (s.ctsOffset >= INT32_MIN && s.ctsOffset <= INT32_MAX)
                                 : static_cast<std::uint64_t>(s.ctsOffset) <= kMax32;
            if (!fits) return failWith(result, translate("표시 시각(ctts) 범위가 32비트를 넘습니다"));
        }
    }
    return true;
}

}  // namespace

void writeJoinedFile(const std::vector<OutTrack>& tracks, const Mp4File& leadFile, double durationSec,
                     const std::string& outPath, const EditRequest& request, EditResult& result) {
    if (!checkTracks(tracks, result)) return;
    // The bytes of mdat: the tracks' samples, each within its file or a silence bounded by the
    // join, so no real output comes near the 64 bits; a sum that would pass them is damage.
    std::uint64_t total = 0;
    for (const OutTrack& o : tracks)
        for (const OutSample& s : o.samples)
            if (__builtin_add_overflow(total, std::uint64_t(s.size) * s.count, &total) || total > kLargestMdat) {
                failWith(result, translate("출력이 파일 하나에 담을 수 있는 크기를 넘습니다(시각이나 크기가 손상된 파일)"));
                return;
            }
    const bool largesize = total + 8 > kMax32;
    const std::vector<std::uint8_t> mdat = mdatHeader(total, largesize);
    const std::vector<std::uint8_t> ftyp = wrapBox("ftyp", leadFile.ftypPayload);
    const std::uint32_t M = leadFile.movieTimescale;
    const std::uint64_t movieDuration = static_cast<std::uint64_t>(std::max<std::int64_t>(0, nearestTicks(M * durationSec)));
    ChunkOffsets offsets;
    std::vector<CopyRun> runs;
    if (!layOutChunks(tracks, offsets, runs) || !holdRecords(moovBytesAtMost(tracks, offsets))) {
        failWith(result, recordCeilingMessage());
        return;
    }

    // Every size is known before the first byte is written: the moov is built with 32-bit chunk
    // offsets to learn its size, which decides whether they must be 64-bit, and then once more, the
    // first build let go, with the final offsets (and their width) once the data's start is known.
    // Its size follows from the width alone.
    bool v1Used = false;
    std::uint64_t moovBytes = buildMoovBox(tracks, M, movieDuration, offsets, false, v1Used).size();
    const bool use64 = ftyp.size() + moovBytes + mdat.size() + total + 4096 > kMax32;
    if (use64)
        for (const std::vector<std::uint64_t>& list : offsets) moovBytes += 4 * list.size();
    const std::uint64_t dataStart = ftyp.size() + moovBytes + mdat.size();
    v1Used = false;
    const std::vector<std::uint8_t> moov = buildMoovBox(tracks, M, movieDuration, offsets, use64, v1Used, dataStart);
    if (moov.size() != moovBytes) {
        failWith(result, translate("내부 오류: moov 크기 불안정"));
        return;
    }
    offsets = ChunkOffsets{};

    if (!writeOutputFile(outPath, ftyp, moov, mdat, total, runs, request.progress, result)) {
        result.ok = false;
        return;
    }
    result.ok = true;
    result.error.clear();
    result.outBytes = dataStart + total;
    result.tracks = static_cast<std::uint32_t>(tracks.size());
    result.largesize = largesize;
    result.v1Headers = v1Used;
    result.durationSec = durationSec;
}
