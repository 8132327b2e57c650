#include "remux/joined_file.h"

#include <algorithm>
#include <limits>

#include "remux/media_time.h"
#include "remux/messages.h"
#include "remux/output_file.h"
#include "remux/record_budget.h"

namespace {

constexpr std::uint64_t kMax32 = 0xFFFFFFFFULL;
static_assert(kLongestDurationPlayersRead == 4294487295u, "the refusal names the bound");
// A sound track of as many samples as players read, its records and the largest tables it can have
// while they are read (listed sizes and a 64-bit offset for every sample), fits under the ceiling:
// the bound is reached by one input, not only by joins.
static_assert(kMostSamplesPlayersRead * (sizeof(SampleRun) + 4 + 8) <= kRecordCeilingBytes,
              "a track at the players' bound must fit under the ceiling");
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

// The chunks of the output in mdat's order: by chunk key, one chunk per track in track order. The
// keys of each track never decrease, so merging the tracks costs one pass over the records however
// far apart the keys of a damaged input lie.
class ChunkCursor {
public:
    explicit ChunkCursor(const std::vector<OutTrack>& tracks)
        : tracks_(tracks), cursor_(tracks.size(), 0), nextTrack_(tracks.size()) {}

    // Moves to the next chunk: its track and its records [first, end); false when every record is
    // done.
    bool next(std::size_t& track, std::size_t& first, std::size_t& end) {
        for (;;) {
            while (nextTrack_ < tracks_.size()) {
                const std::size_t k = nextTrack_++;
                const std::vector<OutSample>& records = tracks_[k].samples;
                std::size_t last = cursor_[k];
                while (last < records.size() && records[last].chunk == key_) ++last;
                if (last > cursor_[k]) {
                    track = k;
                    first = cursor_[k];
                    end = cursor_[k] = last;
                    return true;
                }
            }
            bool more = false;
            key_ = std::numeric_limits<std::uint64_t>::max();
            for (std::size_t k = 0; k < tracks_.size(); ++k)
                if (cursor_[k] < tracks_[k].samples.size()) {
                    key_ = std::min(key_, tracks_[k].samples[cursor_[k]].chunk);
                    more = true;
                }
            if (!more) return false;
            nextTrack_ = 0;
        }
    }

private:
    const std::vector<OutTrack>& tracks_;
    std::vector<std::size_t> cursor_;  // each track's first record not yet in a chunk
    std::size_t nextTrack_;            // the next track to look at for the current key
    std::uint64_t key_ = 0;
};

// Calls visit(track index, first record, end of records) for every chunk, in mdat's order.
template <class Visit>
void forEachChunk(const std::vector<OutTrack>& tracks, Visit&& visit) {
    ChunkCursor chunks(tracks);
    std::size_t track = 0, first = 0, end = 0;
    while (chunks.next(track, first, end)) visit(track, first, end);
}

// The bytes of a record's samples; the largest number where they pass the 64 bits.
std::uint64_t recordBytes(const OutSample& record) {
    std::uint64_t bytes = 0;
    forEachAlikeRun(record, 0, [&](const OutSample& run) {
        if (!__builtin_add_overflow(bytes, std::uint64_t(run.size) * run.count, &bytes)) return true;
        bytes = UINT64_MAX;
        return false;
    });
    return bytes;
}

// The offset of every chunk, counted from the first byte of mdat's payload. False when the lists
// would pass the run's memory ceiling.
bool layOutChunks(const std::vector<OutTrack>& tracks, ChunkOffsets& offsets) {
    offsets.assign(tracks.size(), {});
    std::uint64_t position = 0;
    bool held = true;
    forEachChunk(tracks, [&](std::size_t k, std::size_t first, std::size_t end) {
        if (!held || !(held = roomForRecords(offsets[k], 1))) return;
        offsets[k].push_back(position);
        for (std::size_t i = first; i < end; ++i) position += recordBytes(tracks[k].samples[i]);
    });
    return held;
}

// The copy runs of mdat, in its order, made a batch at a time from the records: a run for each
// stretch of bytes that lie back to back in one input (up to kRunLimit), never across chunks, and
// one for each byte a track writes other than its input holds it (BytePatch). The list is not held
// whole: an input that interleaves its tracks sample by sample, as ffmpeg writes them, has a
// stretch for every few samples, millions in a day's recording.
class CopyRunMaker {
public:
    explicit CopyRunMaker(const std::vector<OutTrack>& tracks)
        : tracks_(tracks), chunks_(tracks), patch_(tracks.size(), 0) {}

    // Fills `batch` (emptied first) with about kBatchRuns further runs; false when none are left.
    bool next(std::vector<CopyRun>& batch) {
        batch.clear();
        std::size_t merging = kNone;  // the run the next bytes may continue
        // Whether bytes from `offset` of `file` continue the last run.
        auto follows = [&](const Mp4File* file, std::uint64_t offset) {
            return merging != kNone && batch[merging].file == file &&
                   batch[merging].offset + batch[merging].length == offset && batch[merging].length < kRunLimit;
        };
        auto copyBytes = [&](const Mp4File* file, std::uint64_t offset, std::uint64_t length) {
            if (length == 0) return;
            if (follows(file, offset)) {
                batch[merging].length += length;
                return;
            }
            batch.push_back(CopyRun{file, offset, length, nullptr, 0});
            merging = batch.size() - 1;
        };
        while (batch.size() < kBatchRuns) {
            if (record_ == chunkEnd_) {
                if (!chunks_.next(track_, record_, chunkEnd_)) return !batch.empty();
                merging = kNone;
            }
            const OutSample& record = tracks_[track_].samples[record_];
            const std::vector<BytePatch>& patches = tracks_[track_].patches;
            std::size_t& patch = patch_[track_];
            while (patch < patches.size() && patches[patch].record < record_) ++patch;
            const bool whole = forEachAlikeRun(record, inRecord_, [&](const OutSample& s) {
                const std::uint64_t bytes = std::uint64_t(s.size) * s.count;
                if (!(s.bytes == nullptr && follows(s.file, s.offset)) && batch.size() >= kBatchRuns) return false;
                inRecord_ += s.count;
                if (s.bytes != nullptr) {
                    batch.push_back(CopyRun{s.file, s.offset, bytes, s.bytes, s.size});
                    merging = batch.size() - 1;
                    return true;
                }
                // A stretch with patched bytes goes into this batch whole, however full it is.
                std::uint64_t from = s.offset;
                for (; patch < patches.size() && patches[patch].record == record_ && patches[patch].offset - s.offset < bytes;
                     ++patch) {
                    const BytePatch& changed = patches[patch];
                    if (changed.offset < from) continue;
                    copyBytes(s.file, from, changed.offset - from);
                    batch.push_back(CopyRun{nullptr, 0, 1, &changed.value, 1});
                    merging = kNone;
                    from = changed.offset + 1;
                }
                copyBytes(s.file, from, s.offset + bytes - from);
                return true;
            });
            if (!whole) return true;
            inRecord_ = 0;
            ++record_;
        }
        return true;
    }

private:
    static constexpr std::size_t kBatchRuns = 16384;
    static constexpr std::size_t kNone = SIZE_MAX;

    const std::vector<OutTrack>& tracks_;
    ChunkCursor chunks_;
    std::size_t track_ = 0;       // the track of the chunk being copied
    std::size_t record_ = 0;      // its first record not yet copied whole
    std::size_t chunkEnd_ = 0;    // the end of its records
    std::uint64_t inRecord_ = 0;  // samples of the record at record_ already copied
    std::vector<std::size_t> patch_;  // per track, its first patch not yet copied
};

// Every output track holds samples, no more than its tables can count and players read, no gap
// its durations cannot span, and its composition offsets fit the 32 bits of ctts.
bool checkTracks(const std::vector<OutTrack>& out, const std::vector<OutTrackSummary>& summaries, EditResult& result) {
    for (std::size_t k = 0; k < out.size(); ++k) {
        const OutTrack& o = out[k];
        const OutTrackSummary& summary = summaries[k];
        const std::string id = std::to_string(o.source->trackID);
        if (o.samples.empty())
            return failWith(result, translateFormat("트랙 %s(%s)에 남는 샘플이 없습니다", id.c_str(), o.source->handler.c_str()));
        // Plain PCM joined many times over can hold more samples than the 32-bit counts of the
        // sample tables; written anyway, the counts would wrap and the file would play wrong.
        if (summary.samples > kMax32)
            return failWith(result, translateFormat("트랙 %s(%s)의 샘플이 한 트랙에 쓸 수 있는 수(4294967295개)를 넘습니다",
                                                    id.c_str(), o.source->handler.c_str()));
        // A join gives the sample before each piece the duration that reaches the piece's first
        // sample; a gap longer than a table's 32-bit duration would wrap and show the piece at
        // another time (a picture that starts days after its sound, in 90 kHz ticks from 13 hours).
        // A duration players read as a step back (a gap, or a sample of the input that lasts as
        // long) would show the samples after it at another time, in a file said to be whole.
        auto tooLong = [&](std::uint64_t ticks) {
            const std::string seconds = secondsText(static_cast<double>(ticks) / o.source->timescale), count = std::to_string(ticks);
            return failWith(result, translateFormat("트랙 %s(%s)의 한 샘플이 %s초(%s틱)가 되어 재생기가 한 샘플의 길이로 읽는 최대(4294487295틱)를 넘습니다",
                                                    id.c_str(), o.source->handler.c_str(), seconds.c_str(), count.c_str()));
        };
        for (std::size_t i = 1; i < o.samples.size(); ++i) {
            const std::uint64_t gap =
                static_cast<std::uint64_t>(o.samples[i].dts) - static_cast<std::uint64_t>(lastDts(o.samples[i - 1]));
            if (gap <= kLongestDurationPlayersRead) continue;
            if (gap <= kMax32) return tooLong(gap);
            const std::string seconds = secondsText(static_cast<double>(gap) / o.source->timescale);
            return failWith(result, translateFormat("트랙 %s(%s)의 %s초 빈틈은 표가 한 샘플에 줄 수 있는 길이(4294967295틱)보다 깁니다",
                                                    id.c_str(), o.source->handler.c_str(), seconds.c_str()));
        }
        if (summary.longestDuration > kLongestDurationPlayersRead) return tooLong(summary.longestDuration);
        // Players cannot open a track whose tables list more samples than they read.
        if (readSampleBySample(*o.source, summary.oneDuration) && summary.samples > kMostSamplesPlayersRead) {
            const std::string count = std::to_string(summary.samples), most = std::to_string(kMostSamplesPlayersRead);
            return failWith(result, translateFormat("트랙 %s(%s)의 샘플 %s개는 재생기가 한 트랙에서 읽는 수(%s개)를 넘습니다", id.c_str(),
                                                    o.source->handler.c_str(), count.c_str(), most.c_str()));
        }
        const bool fits = summary.leastOffset < 0 ? summary.leastOffset >= INT32_MIN && summary.mostOffset <= INT32_MAX
                                                  : static_cast<std::uint64_t>(summary.mostOffset) <= kMax32;
        if (!fits) return failWith(result, translate("표시 시각(ctts) 범위가 32비트를 넘습니다"));
    }
    return true;
}

}  // namespace

void writeJoinedFile(const std::vector<OutTrack>& tracks, const Mp4File& leadFile, double durationSec,
                     const std::string& outPath, const EditRequest& request, EditResult& result) {
    const std::vector<OutTrackSummary> summaries = summarizeOutTracks(tracks);
    if (!checkTracks(tracks, summaries, result)) return;
    // The bytes of mdat: the tracks' samples, each within its file or a silence bounded by the
    // join, so no real output comes near the 64 bits; a sum that would pass them is damage.
    std::uint64_t total = 0;
    for (const OutTrackSummary& summary : summaries)
        if (__builtin_add_overflow(total, summary.bytes, &total) || total > kLargestMdat) {
            failWith(result, translate("출력이 파일 하나에 담을 수 있는 크기를 넘습니다(시각이나 크기가 손상된 파일)"));
            return;
        }
    const bool largesize = total + 8 > kMax32;
    const std::vector<std::uint8_t> mdat = mdatHeader(total, largesize);
    const std::vector<std::uint8_t> ftyp = wrapBox("ftyp", leadFile.ftypPayload);
    const std::uint32_t M = outputMovieTimescale(leadFile.movieTimescale);
    const std::uint64_t movieDuration = static_cast<std::uint64_t>(std::max<std::int64_t>(0, nearestTicks(M * durationSec)));
    ChunkOffsets offsets;
    const bool laidOut = layOutChunks(tracks, offsets);
    if (!laidOut) {
        failWith(result, recordCeilingMessage());
        return;
    }
    const std::uint64_t moovAtMost = moovBytesAtMost(tracks, summaries, offsets);
    if (!holdRecords(moovAtMost)) {
        std::uint64_t names = 0;
        for (const OutTrack& track : tracks) names += track.source->handlerName.size();
        failWith(result, moovCeilingMessage(moovAtMost, moovAtMost - std::min(names, moovAtMost), names));
        return;
    }
    if (request.planOnly) {
        result.ok = true;
        return;
    }

    // Every size is known before the first byte is written: the moov is built with 32-bit chunk
    // offsets to learn its size, which decides whether they must be 64-bit, and then once more, the
    // first build let go, with the final offsets (and their width) once the data's start is known.
    // Its size follows from the width alone.
    bool v1Used = false;
    std::uint64_t moovBytes = buildMoovBox(tracks, summaries, M, movieDuration, offsets, false, v1Used, moovAtMost).size();
    const bool use64 = ftyp.size() + moovBytes + mdat.size() + total + 4096 > kMax32;
    if (use64)
        for (const std::vector<std::uint64_t>& list : offsets) moovBytes += 4 * list.size();
    const std::uint64_t dataStart = ftyp.size() + moovBytes + mdat.size();
    v1Used = false;
    const std::vector<std::uint8_t> moov =
        buildMoovBox(tracks, summaries, M, movieDuration, offsets, use64, v1Used, moovBytes, dataStart);
    if (moov.size() != moovBytes) {
        failWith(result, translate("내부 오류: moov 크기 불안정"));
        return;
    }
    offsets = ChunkOffsets{};

    CopyRunMaker runs(tracks);
    if (!writeOutputFile(outPath, ftyp, moov, mdat, total, [&](std::vector<CopyRun>& batch) { return runs.next(batch); },
                         request.progress, result)) {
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
