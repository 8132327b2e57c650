// Builds the output's moov box from the output plan: one mvhd and one trak per output track, every
// sample table rebuilt from the kept samples, every header taken from the first input's track.
#pragma once

#include <cstdint>
#include <vector>

#include "remux/mp4_records.h"
#include "remux/sample_runs.h"

// `count` output samples in a row, in decode order and in one chunk (`chunk`). Two kinds:
// - A run of samples alike (`source` null): each sample `duration` ticks after the one before,
//   with the same composition offset, size and sync flag, its bytes back to back from `offset` of
//   `file`, or, for a run made here (silent sound frames; `file` null), the same `bytes` each.
// - Samples copied from an input track (`source` set): its samples `first`… as they are (times,
//   sizes, places and flags), each decoded `dts` less the first one's input decode time later than
//   in its input and its composition offset `ctsOffset` more; only the last one lasts `duration`,
//   which a join sets to reach the next sample.
//   One record takes a second of a track however many samples it holds, so the records of a day of
//   pictures and sound are a few MiB where one per sample took gigabytes.
struct OutSample {
    std::int64_t dts = 0;  // of the first
    std::uint32_t duration = 0;
    std::int64_t ctsOffset = 0;  // of copied samples: added to each one's own
    std::uint32_t size = 0;
    bool sync = false;
    const Mp4File* file = nullptr;
    std::uint64_t offset = 0;
    // The sample's bytes when they are made here (a silent sound frame) instead of copied from
    // `file`, which is then null; every sample of the run has these same bytes.
    const std::uint8_t* bytes = nullptr;
    // Chunk key: samples of one track with equal keys are consecutive and form one chunk. Kept in
    // 64 bits so that absurd decode times in a damaged input cannot wrap it.
    std::uint64_t chunk = 0;
    std::uint32_t count = 1;
    const SampleList* source = nullptr;
    std::uint64_t first = 0;  // the first copied sample's number in `source`
};

// Calls visit(run) for the samples of a record from its `from`-th on as runs of samples alike (a
// record of samples alike is one such run, a copied record one per run of its input), in decode
// order, while visit returns true; false when visit stopped it. What the tables and the copy of
// the output are made from.
template <class Visit>
bool forEachAlikeRun(const OutSample& record, std::uint64_t from, Visit&& visit) {
    if (from >= record.count) return true;
    if (record.source == nullptr) {
        OutSample run = record;
        run.count = static_cast<std::uint32_t>(record.count - from);
        run.dts = static_cast<std::int64_t>(static_cast<std::uint64_t>(record.dts) + from * record.duration);
        if (run.file != nullptr) run.offset += from * record.size;
        return visit(static_cast<const OutSample&>(run));
    }
    const SampleList& in = *record.source;
    const std::uint64_t last = record.first + record.count - 1;
    // Decode times move by one amount for the whole record; unsigned, as a damaged input's may wrap.
    const std::uint64_t shift = static_cast<std::uint64_t>(record.dts) - static_cast<std::uint64_t>(in[record.first].dts);
    bool whole = true;
    forEachRunPart(in, record.first + from, last, [&](const RunPart& part) {
        const SampleEntry s = sampleAt(part, part.lo);
        OutSample run;
        run.dts = static_cast<std::int64_t>(static_cast<std::uint64_t>(s.dts) + shift);
        run.duration = s.duration;
        run.ctsOffset = s.ctsOffset + record.ctsOffset;
        run.size = s.size;
        run.sync = s.sync;
        run.file = record.file;
        run.offset = s.offset;
        run.chunk = record.chunk;
        run.count = static_cast<std::uint32_t>(part.hi - part.lo + 1);
        if (part.hi == last && record.duration != s.duration) {
            // The last sample lasts what the join gave it.
            if (run.count > 1) {
                --run.count;
                if (!visit(static_cast<const OutSample&>(run))) return whole = false;
                run.dts = static_cast<std::int64_t>(static_cast<std::uint64_t>(run.dts) + std::uint64_t(run.count) * s.duration);
                run.offset += std::uint64_t(run.count) * s.size;
                run.count = 1;
            }
            run.duration = record.duration;
        }
        return whole = visit(static_cast<const OutSample&>(run));
    });
    return whole;
}

// The decode time of a record's last sample.
inline std::int64_t lastDts(const OutSample& record) {
    if (record.source == nullptr)
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(record.dts) + std::uint64_t(record.count - 1) * record.duration);
    const SampleList& in = *record.source;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(record.dts) +
                                     (static_cast<std::uint64_t>(in[record.first + record.count - 1].dts) -
                                      static_cast<std::uint64_t>(in[record.first].dts)));
}

// One byte of an output sample written other than its input holds it: the first sample of record
// `record` has `value` where its file has the byte at `offset`.
struct BytePatch {
    std::size_t record = 0;
    std::uint64_t offset = 0;
    std::uint8_t value = 0;
};

struct OutTrack {
    const Mp4Track* source = nullptr;
    std::vector<OutSample> samples;
    std::int64_t emptyEdit = 0;  // movie-timescale units
    std::int64_t mediaTime = 0;  // track ticks
    std::vector<BytePatch> patches;  // by record, then offset
};

using ChunkOffsets = std::vector<std::vector<std::uint64_t>>;

void appendBE16(std::vector<std::uint8_t>& buffer, std::uint16_t value);
void appendBE32(std::vector<std::uint8_t>& buffer, std::uint32_t value);
void appendBE64(std::vector<std::uint8_t>& buffer, std::uint64_t value);
std::vector<std::uint8_t> wrapBox(const char* type, const std::vector<std::uint8_t>& payload);

// What an output track's samples come to, in one pass over them.
struct OutTrackSummary {
    std::uint64_t samples = 0;
    std::uint64_t syncs = 0;
    std::uint32_t oneSize = 0;  // the size of every sample; 0 when they differ (or are all 0)
    std::uint32_t oneDuration = 0;  // the duration of every sample; 0 when they differ (or are all 0)
    std::uint64_t durationEntries = 0;  // of stts
    std::uint64_t offsetEntries = 0;    // of ctts, when the track has one
    std::int64_t leastOffset = 0;       // the least composition offset, 0 at most
    std::int64_t mostOffset = 0;        // the largest, 0 at least
    std::uint64_t presentationEnd = 0;  // the largest dts + ctsOffset + duration, as unsigned numbers
    std::uint32_t longestDuration = 0;  // the largest sample duration
    std::uint64_t bytes = 0;            // the samples' bytes; the largest number where they pass 64 bits
};
// The summary of each of `tracks`, beside them: one pass over each track's samples, made once for
// a write and handed to everything that needs it (for a day's recording each pass walks millions).
std::vector<OutTrackSummary> summarizeOutTracks(const std::vector<OutTrack>& tracks);

// The most samples an output track may hold where players read it sample by sample. ffmpeg reads
// a listed sample-size table of fewer than 2^26 entries (about 67 million; with more the file does
// not open at all) and keeps an index entry of 24 bytes for every sample, in each reader the editor
// opens on a file. A quarter of that is still 77 hours of 60 fps pictures or 99 hours of 48 kHz
// AAC, far more than a day's recording joined with itself, and ffprobe opens such a track in
// under a GiB.
inline constexpr std::uint64_t kMostSamplesPlayersRead = 1ULL << 24;
// The longest sample duration players read as such: ffmpeg's MP4 reader (its `max_stts_delta`,
// whatever the timescale) takes a larger one for a step back in time written as a 32-bit
// negative number and shows the samples after it where they do not belong.
inline constexpr std::uint32_t kLongestDurationPlayersRead = 0xFFFFFFFFu - 480000;
// Whether players read an output track of `source` sample by sample, its samples all lasting
// `oneDuration` ticks (0: they differ): every track but plain PCM whose every sample is one tick,
// a frame, which they read a chunk at a time however many samples it holds.
bool readSampleBySample(const Mp4Track& source, std::uint32_t oneDuration);

// Whether an output track copied from `source` has a sync-sample table: where its source has one,
// but never for plain PCM, whose every frame is a sync sample.
bool writesSyncSampleTable(const Mp4Track& source);
// The most bytes the moov of `tracks` (summed up in `summaries`) can take, from their runs and
// chunk counts: what the writer holds it to before building it.
std::uint64_t moovBytesAtMost(const std::vector<OutTrack>& tracks, const std::vector<OutTrackSummary>& summaries,
                              const ChunkOffsets& chunkOffsets);
// The movie timescale an output is written in: the first input's, unless it passes the signed 32
// bits that readers hold it in (ffprobe reads such a file as lasting a billion seconds), then the
// thousand units a second most writers use. Every value in movie units (the movie and track
// durations, the edit lists' segments and empty edits) is counted in it.
std::uint32_t outputMovieTimescale(std::uint32_t leadMovieTimescale);
// The whole moov, every box written once into one buffer of `reserveBytes` reserved (at least its
// size, as moovBytesAtMost gives it, so it is never grown nor copied; none of its boxes is built
// apart and copied into its parent). Chunk offsets are written with `offsetShift` added; the size
// does not depend on their values, only on `use64`.
std::vector<std::uint8_t> buildMoovBox(const std::vector<OutTrack>& tracks, const std::vector<OutTrackSummary>& summaries,
                                       std::uint32_t movieTimescale, std::uint64_t movieDuration,
                                       const ChunkOffsets& chunkOffsets, bool use64, bool& v1Used, std::uint64_t reserveBytes,
                                       std::uint64_t offsetShift = 0);
