#include "remux/sample_tables.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <map>
#include <vector>

#include "remux/cut_safety.h"
#include "remux/messages.h"
#include "remux/mp4_reader.h"
#include "remux/record_budget.h"
#include "remux/sound_frames.h"

namespace {

std::atomic<std::uint64_t> stscSteps{0};

bool refuse(Mp4Track& track, const char* message) {
    track.problem = message;
    track.samples.clear();
    return false;
}

bool refuse(Mp4Track& track, const std::string& message) { return refuse(track, message.c_str()); }

// True when `payload` holds `count` entries of `entryBytes` after an 8-byte head.
bool holds(const std::vector<std::uint8_t>& payload, std::uint64_t count, std::uint64_t entryBytes) {
    return payload.size() >= 8 && (payload.size() - 8) / entryBytes >= count;
}

// The byte ranges the samples cover, chunk by chunk. A chunk that starts right where the range
// before it ends widens that range, so chunks that lie back to back (a writer that keeps one
// sample a chunk) take one record, however many there are. A chunk that starts inside the range
// before it shares bytes with it: seen at once, the walk stops there.
struct Extents {
    ByteRanges ranges;
    bool shared = false;
    bool add(std::uint64_t from, std::uint64_t to, HeldRecords& held) {
        if (from == to) return true;  // no bytes
        if (!ranges.empty() && from == ranges.back().second) {
            ranges.back().second = to;
            return true;
        }
        if (!ranges.empty() && from < ranges.back().second && to > ranges.back().first) {
            shared = true;
            return true;
        }
        if (!held.roomFor(ranges, 1)) return false;
        ranges.emplace_back(from, to);
        return true;
    }
    // Sorts the ranges and joins those that meet; false when two share a byte.
    bool settle() {
        std::sort(ranges.begin(), ranges.end());
        std::size_t kept = 0;
        for (const auto& range : ranges) {
            if (kept > 0 && range.first < ranges[kept - 1].second) return false;
            if (kept > 0 && range.first == ranges[kept - 1].second) ranges[kept - 1].second = range.second;
            else ranges[kept++] = range;
        }
        ranges.resize(kept);
        return true;
    }
    // Bytes of the file the settled ranges cover.
    std::uint64_t bytes() const {
        std::uint64_t total = 0;
        for (const auto& [from, to] : ranges) total += to - from;
        return total;
    }
};

// Plain PCM sound: one frame of a few bytes per sample, held as runs.
bool holdsRuns(const Mp4Track& t) { return t.handler == "soun" && isPlainPcm(t.codec); }

// The entries of stts or ctts as the samples meet them: the current entry's value and how many
// samples it still covers. The tables were checked to cover every sample.
struct TableCursor {
    const std::vector<std::uint8_t>& table;
    std::uint32_t entries;
    std::uint32_t entry = 0;
    std::uint64_t left = 0;   // samples of the current entry not yet met
    std::uint32_t value = 0;  // its delta or offset
    TableCursor(const std::vector<std::uint8_t>& payload, std::uint32_t count) : table(payload), entries(count) {
        load();
    }
    // Moves to the first entry from `entry` on that covers a sample.
    void load() {
        for (; entry < entries; ++entry) {
            left = readBE32(table.data() + 8 + 8 * std::size_t(entry));
            value = readBE32(table.data() + 12 + 8 * std::size_t(entry));
            if (left > 0) return;
        }
        left = UINT64_MAX;  // past the table (or no table): every further sample takes the last value
    }
    void advance(std::uint64_t n) {
        if (entry >= entries) return;
        left -= n;
        if (left == 0) {
            ++entry;
            load();
        }
    }
};

// Chunks first… up to end (numbers from 1) that hold `perChunk` samples each.
struct ChunkStretch {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
    std::uint32_t perChunk = 0;
};

// The samples-per-chunk of every chunk as stretches in chunk order; chunks in none hold no
// sample. Each stsc entry covers its chunks up to the next entry's first chunk, and a later entry
// wins over an earlier one. The entries are applied newest first, each painting only the chunks
// no newer entry took: the chunks taken are kept as merged ranges, each merged away once, so the
// cost follows the entries, not the chunks, however they jump back and forth. False (held past
// the ceiling) when the lists cannot be held.
bool chunkStretches(const std::vector<std::uint8_t>& stsc, std::uint32_t E, std::uint64_t C, HeldRecords& held,
                    std::vector<ChunkStretch>& stretches) {
    std::uint64_t steps = 0;
    // Merged ranges of the chunks taken, by first chunk; a node of the map is about 64 bytes.
    std::map<std::uint64_t, std::uint64_t> taken;
    HeldRecords nodes;
    if (!nodes.hold(std::uint64_t(E) * 64)) return false;
    for (std::uint32_t j = E; j-- > 0;) {
        const std::uint8_t* e = stsc.data() + 8 + 12 * std::size_t(j);
        std::uint64_t from = readBE32(e);
        const std::uint32_t perChunk = readBE32(e + 4);
        const std::uint64_t next = (j + 1 < E) ? std::uint64_t(readBE32(e + 12)) : C + 1;
        const std::uint64_t to = std::min<std::uint64_t>(next, C + 1);
        ++steps;
        if (from >= to) continue;
        // The ranges already taken that touch [from, to): the parts between them are this entry's.
        auto it = taken.upper_bound(from);
        if (it != taken.begin() && std::prev(it)->second >= from) --it;
        std::uint64_t lo = from, hi = to, at = from;
        auto paint = [&](std::uint64_t a, std::uint64_t b) {
            if (a >= b) return true;
            if (!held.roomFor(stretches, 1)) return false;
            stretches.push_back(ChunkStretch{a, b, perChunk});
            return true;
        };
        while (it != taken.end() && it->first <= to) {
            if (!paint(at, std::min(it->first, to))) return false;
            at = std::max(at, it->second);
            lo = std::min(lo, it->first);
            hi = std::max(hi, it->second);
            it = taken.erase(it);
            ++steps;
        }
        if (!paint(at, to)) return false;
        taken.emplace(lo, hi);
        ++steps;
    }
    std::sort(stretches.begin(), stretches.end(),
              [](const ChunkStretch& a, const ChunkStretch& b) { return a.first < b.first; });
    stscSteps.fetch_add(steps, std::memory_order_relaxed);
    return true;
}

// The chunks that hold samples, in order, each with its offset and how many of the N samples it
// holds, up to the Nth: calls visit(chunk offset, samples) while it returns true. Offsets are read
// from the raw stco or co64 payload (`wide`) as they are needed.
template <class Visit>
std::uint64_t forEachChunk(const std::vector<ChunkStretch>& stretches, const std::uint8_t* offsets, bool wide,
                           std::uint64_t N, Visit&& visit) {
    std::uint64_t placed = 0;
    for (const ChunkStretch& s : stretches)
        for (std::uint64_t chunk = s.first; chunk < s.end && placed < N && s.perChunk > 0; ++chunk) {
            const std::uint64_t take = std::min<std::uint64_t>(s.perChunk, N - placed);
            const std::uint64_t offset = wide ? readBE64(offsets + 8 * (chunk - 1)) : readBE32(offsets + 4 * (chunk - 1));
            if (!visit(offset, take)) return placed;
            placed += take;
        }
    return placed;
}

// The sync samples of an stss as 0-based sample numbers, ascending, each once; numbers 0 and past
// the sample count name no sample.
using SyncNumbers = std::vector<std::uint64_t>;
bool syncSampleNumbers(const std::vector<std::uint8_t>& stss, std::uint32_t count, std::uint64_t samples,
                       HeldRecords& held, SyncNumbers& numbers) {
    if (stss.empty()) return true;
    if (!held.roomFor(numbers, count)) return false;
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t v = readBE32(stss.data() + 8 + 4 * std::size_t(j));
        if (v >= 1 && v <= samples) numbers.push_back(v - 1);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return true;
}

// How many of the `limit` samples from `placed` on share the sync flag of sample `placed`, with
// `next` the first sync number not below it.
std::uint64_t sameSyncFrom(const SyncNumbers& syncs, std::size_t next, std::uint64_t placed, std::uint64_t limit) {
    if (next >= syncs.size() || syncs[next] != placed)
        return next < syncs.size() ? std::min(limit, syncs[next] - placed) : limit;
    std::uint64_t n = 1;
    while (n < limit && next + n < syncs.size() && syncs[next + n] == placed + n) ++n;
    return n;
}

// A run that the next one can continue: the same size, duration, composition offset and flags,
// its samples starting where the run's end.
bool continues(const SampleRun& run, const SampleRun& next) {
    return next.offset == run.offset + std::uint64_t(run.count) * run.size && next.size == run.size &&
           next.duration == run.duration && next.ctsOffset == run.ctsOffset && next.sync == run.sync &&
           std::uint64_t(run.count) + next.count <= UINT32_MAX;
}

// The first sample entry, the one every sample names (stsc), is there whole: a description box
// without one names no codec, and a copy of it is no file a player opens.
bool holdsSampleEntry(const std::vector<std::uint8_t>& stsd) {
    if (stsd.size() < 16 || readBE32(stsd.data() + 4) == 0) return false;
    const std::uint32_t size = readBE32(stsd.data() + 8);
    return size >= 16 && size <= stsd.size() - 8;
}

// The description box holds as many entries as its count says, each a box of its own: an output
// copies the box, and a player refuses a count that runs past what follows it. Each entry takes
// at least a box header, so the walk ends within the payload whatever the count claims.
bool holdsEveryEntry(const std::vector<std::uint8_t>& stsd) {
    const std::uint32_t count = readBE32(stsd.data() + 4);
    std::size_t at = 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (stsd.size() - at < 8) return false;
        const std::uint32_t size = readBE32(stsd.data() + at);
        if (size < 8 || size > stsd.size() - at) return false;
        at += size;
    }
    return true;
}

// True when two ranges of two lists (each sorted, no two of its ranges sharing a byte) share one.
bool shareBytes(const ByteRanges& a, const ByteRanges& b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first < b[j].second && b[j].first < a[i].second) return true;
        if (a[i].second <= b[j].second) ++i;
        else ++j;
    }
    return false;
}

// Calls visit(range) for the ranges of a and b (each sorted, sharing no byte with the other) in
// order, ranges that meet made one.
template <class Visit>
void forEachJoinedRange(const ByteRanges& a, const ByteRanges& b, Visit&& visit) {
    std::pair<std::uint64_t, std::uint64_t> pending{0, 0};
    bool any = false;
    for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
        const auto& next = j == b.size() || (i < a.size() && a[i].first < b[j].first) ? a[i++] : b[j++];
        if (any && next.first == pending.second) {
            pending.second = next.second;
            continue;
        }
        if (any) visit(pending);
        pending = next;
        any = true;
    }
    if (any) visit(pending);
}

// Joins `more` into `into` (each sorted, sharing no byte with the other), ranges that meet made
// one: tracks interleaved chunk by chunk come to a few ranges, where each alone has one a chunk.
// The joined list is counted first and made at its size. False, `into` unchanged, when it would
// pass the ceiling.
bool joinRanges(ByteRanges& into, const ByteRanges& more) {
    std::size_t count = 0;
    forEachJoinedRange(into, more, [&](const auto&) { ++count; });
    ByteRanges joined;
    if (!roomForRecords(joined, count)) return false;
    forEachJoinedRange(into, more, [&](const auto& range) { joined.push_back(range); });
    releaseRecords(std::uint64_t(into.capacity()) * sizeof(into[0]));
    into.swap(joined);
    return true;
}

// True when the stts table is whole and gives each of the first N samples one tick.
bool oneTickEach(const std::vector<std::uint8_t>& stts, std::uint64_t N) {
    if (stts.size() < 8) return false;
    const std::uint32_t count = readBE32(stts.data() + 4);
    if (!holds(stts, count, 8)) return false;
    std::uint64_t covered = 0;
    for (std::uint32_t j = 0; j < count && covered < N; ++j) {
        const std::uint32_t samples = readBE32(stts.data() + 8 + 8 * std::size_t(j));
        if (samples > 0 && readBE32(stts.data() + 12 + 8 * std::size_t(j)) != 1) return false;
        covered += samples;
    }
    return covered >= N;
}

// The ticks the first N samples last (saturated), and the longest of their durations.
std::uint64_t trackTicks(const std::vector<std::uint8_t>& stts, std::uint32_t count, std::uint64_t N,
                         std::uint32_t& longest) {
    std::uint64_t ticks = 0, covered = 0;
    longest = 0;
    for (std::uint32_t j = 0; j < count && covered < N; ++j) {
        const std::uint64_t samples = std::min<std::uint64_t>(readBE32(stts.data() + 8 + 8 * std::size_t(j)), N - covered);
        const std::uint32_t delta = readBE32(stts.data() + 12 + 8 * std::size_t(j));
        std::uint64_t spent = 0;
        if (__builtin_mul_overflow(samples, std::uint64_t(delta), &spent) || __builtin_add_overflow(ticks, spent, &ticks))
            ticks = UINT64_MAX;
        if (samples > 0) longest = std::max(longest, delta);
        covered += samples;
    }
    return ticks;
}

// A composition offset moves a sample's presentation within the track: by the reordering of its
// pictures and, for writers that start decoding early, by the delay in front of the first one;
// ffmpeg's offsets reach the track's length when it holds only as many pictures as that delay.
// One further than the track's length and its longest sample (a writer may give the last sample
// no duration) is damage: it would show a picture days away from the others.
bool offsetsFitTheTrack(const std::vector<std::uint8_t>& ctts, std::uint32_t count, std::uint64_t N,
                        std::uint64_t limit) {
    const bool signedOffsets = ctts[0] == 1;
    std::uint64_t covered = 0;
    for (std::uint32_t j = 0; j < count && covered < N; ++j) {
        const std::uint32_t samples = readBE32(ctts.data() + 8 + 8 * std::size_t(j));
        const std::uint32_t value = readBE32(ctts.data() + 12 + 8 * std::size_t(j));
        const std::int64_t offset = signedOffsets ? std::int64_t(static_cast<std::int32_t>(value)) : std::int64_t(value);
        const std::uint64_t magnitude = offset < 0 ? std::uint64_t(-offset) : std::uint64_t(offset);
        if (samples > 0 && magnitude > limit) return false;
        covered += samples;
    }
    return true;
}

// Every check of the tables comes first and allocates nothing per sample or per chunk, so tables
// that claim millions of samples or chunks cost nothing until they are known to fit the file.
bool buildSamples(Mp4Track& t, std::uint64_t fileBytes, std::uint64_t samplesLeft, ByteRanges* taken,
                  const ByteRanges* headers) {
    if (!holdsSampleEntry(t.stsd)) return refuse(t, translate("샘플 설명(stsd)에 항목이 없습니다(손상된 파일)"));
    if (!holdsEveryEntry(t.stsd)) return refuse(t, translate("샘플 설명(stsd)의 항목 수가 상자에 든 항목보다 많습니다(손상된 파일)"));
    if (!t.stz2.empty()) return refuse(t, translate("stz2(압축 크기 표)는 미지원"));
    if (t.stsz.size() < 12) return refuse(t, translate("stsz 없음/절단"));
    const std::uint32_t listedSize = readBE32(t.stsz.data() + 4);
    const std::uint32_t N = readBE32(t.stsz.data() + 8);
    if (N == 0) return refuse(t, translate("샘플 0개"));
    // Plain PCM is held as runs, so the cap on what is held is tested once the runs are counted.
    const bool asRuns = holdsRuns(t);
    if (N > kMaxSamplesPerTrack && !asRuns) return refuse(t, translate("샘플 수 이상"));
    if (listedSize == 0 && (t.stsz.size() - 12) / 4 < N) return refuse(t, translate("stsz 표 절단"));
    // A plain PCM frame takes the bytes its sound description gives (a sample of every channel).
    // Where each sample lasts one tick at the description's rate, each sample is one frame, of
    // those bytes whatever the size table says, as players read it (older QuickTime writers list 1
    // for every size); elsewhere a sample holds whole frames, checked below.
    const PcmFrame pcm = asRuns ? pcmFrame(t) : PcmFrame{};
    const bool samplesAreFrames = pcm.bytes > 0 && pcm.rate == t.timescale && oneTickEach(t.stts, N);
    const std::uint32_t fixedSize = samplesAreFrames ? pcm.bytes : listedSize;
    auto sizeOf = [&](std::uint64_t i) {
        return fixedSize != 0 ? fixedSize : readBE32(t.stsz.data() + 12 + 4 * std::size_t(i));
    };

    const bool wide = t.stco.empty() && !t.co64.empty();
    const std::vector<std::uint8_t>& offsetTable = wide ? t.co64 : t.stco;
    if (offsetTable.empty()) return refuse(t, translate("stco/co64 없음"));
    const char* cutShort = wide ? translate("co64 절단") : translate("stco 절단");
    if (offsetTable.size() < 8) return refuse(t, cutShort);
    const std::uint64_t C = readBE32(offsetTable.data() + 4);
    if (!holds(offsetTable, C, wide ? 8 : 4)) return refuse(t, cutShort);
    const std::uint8_t* chunkOffsets = offsetTable.data() + 8;

    if (t.stsc.size() < 8) return refuse(t, translate("stsc 없음"));
    const std::uint32_t E = readBE32(t.stsc.data() + 4);
    if (!holds(t.stsc, E, 12)) return refuse(t, translate("stsc 절단"));
    for (std::uint32_t j = 0; j < E; ++j) {
        const std::uint8_t* e = t.stsc.data() + 8 + 12 * std::size_t(j);
        std::uint64_t first = readBE32(e);
        if (readBE32(e + 8) != 1)
            return refuse(t, translate("샘플 설명(sample description)이 여럿인 트랙은 미지원(코덱 설정이 중간에 바뀌는 파일)"));
        if (first == 0 || first > C + 1) return refuse(t, translate("stsc first_chunk 이상"));
    }
    HeldRecords working;  // the working lists below, given back once the samples are built
    std::vector<ChunkStretch> stretches;
    if (!chunkStretches(t.stsc, E, C, working, stretches)) return refuse(t, entriesCeilingMessage("stsc", E));

    // The byte range of every chunk that holds samples, walking the sizes as the placement will.
    // A chunk that would reach past the 64 bits of a file offset cannot lie in the file: its
    // samples' offsets would wrap round to bytes that belong to others. One that ends past the
    // file's end (or, holding no bytes, starts past it) has samples no job can copy.
    Extents extents;
    bool wraps = false, outside = false, roomy = true;
    std::uint64_t number = 0;
    const std::uint64_t placed =
        forEachChunk(stretches, chunkOffsets, wide, N, [&](std::uint64_t offset, std::uint64_t take) {
            std::uint64_t bytes = fixedSize != 0 ? take * fixedSize : 0;
            for (std::uint64_t k = 0; fixedSize == 0 && k < take; ++k) bytes += sizeOf(number + k);
            number += take;
            std::uint64_t end = 0;
            if (__builtin_add_overflow(offset, bytes, &end)) {
                wraps = true;
                return false;
            }
            if (end > fileBytes) {
                outside = true;
                return false;
            }
            roomy = extents.add(offset, end, working);
            return roomy && !extents.shared;
        });
    if (!roomy) return refuse(t, entriesCeilingMessage(wide ? "co64" : "stco", C));
    if (!wraps && !outside && !extents.shared && placed < N) return refuse(t, translate("stsc/stsz 샘플 수 불일치"));

    if (t.stts.size() < 8) return refuse(t, translate("stts 없음"));
    const std::uint32_t sttsCount = readBE32(t.stts.data() + 4);
    if (!holds(t.stts, sttsCount, 8)) return refuse(t, translate("stts 절단"));
    std::uint64_t covered = 0;
    for (std::uint32_t j = 0; j < sttsCount && covered < N; ++j) covered += readBE32(t.stts.data() + 8 + 8 * std::size_t(j));
    if (covered < N) return refuse(t, translate("stts 가 샘플 수보다 짧음"));

    const bool signedOffsets = !t.ctts.empty() && t.ctts[0] == 1;
    std::uint32_t cttsCount = 0;
    if (!t.ctts.empty()) {
        if (t.ctts.size() < 8) return refuse(t, translate("ctts 절단"));
        cttsCount = readBE32(t.ctts.data() + 4);
        if (!holds(t.ctts, cttsCount, 8)) return refuse(t, translate("ctts 절단"));
        covered = 0;
        for (std::uint32_t j = 0; j < cttsCount && covered < N; ++j)
            covered += readBE32(t.ctts.data() + 8 + 8 * std::size_t(j));
        if (covered < N) return refuse(t, translate("ctts 가 샘플 수보다 짧음(남은 샘플의 표시 시각을 알 수 없다)"));
        std::uint32_t longest = 0;
        std::uint64_t limit = trackTicks(t.stts, sttsCount, N, longest);
        limit = limit > UINT64_MAX - longest ? UINT64_MAX : limit + longest;
        if (!offsetsFitTheTrack(t.ctts, cttsCount, N, limit))
            return refuse(t, translate("표시 시각 오프셋(ctts)이 트랙 길이보다 깁니다(손상된 파일)"));
    }

    std::uint32_t stssCount = 0;
    if (!t.stss.empty()) {
        if (t.stss.size() < 8) return refuse(t, translate("stss 절단"));
        stssCount = readBE32(t.stss.data() + 4);
        if (!holds(t.stss, stssCount, 4)) return refuse(t, translate("stss 절단"));
    }

    // A plain PCM sample that is no frame of the description holds whole frames of it.
    if (pcm.bytes > 0 && !samplesAreFrames)
        for (std::uint64_t i = 0; i < (fixedSize != 0 ? 1 : N); ++i)
            if (sizeOf(i) % pcm.bytes != 0) {
                const std::string frame = std::to_string(pcm.bytes);
                return refuse(t, translateFormat("PCM 샘플 크기가 소리 설명의 프레임(%s바이트)과 맞지 않습니다(손상된 파일)",
                                                 frame.c_str()));
            }

    // Tables that are consistent among themselves may still not fit the file they came with: a
    // chunk reaches past the offsets a file can have, or past the file's end, two samples share
    // bytes, of this track or of this track and one decoded before (a job would copy the same
    // bytes again and again, more than the file holds), a sample lies in the file's ftyp or moov
    // (a job would copy header bytes as media), or they list more samples than the file
    // has bytes (a real file spends at least a byte on every sample: its data, its listed size or
    // its own chunk entry). Samples that share nothing and end within the file take no more than
    // it holds, however many tracks list them.
    const char* misfit = translate("샘플 표가 파일 크기와 맞지 않습니다(손상된 파일)");
    const char* shared = translate("샘플들이 파일의 같은 바이트를 가리킵니다(손상된 파일)");
    if (wraps) return refuse(t, misfit);
    if (outside) return refuse(t, translate("샘플이 파일 밖을 가리킵니다(손상)"));
    if (extents.shared || !extents.settle()) return refuse(t, shared);
    if (headers != nullptr && shareBytes(*headers, extents.ranges))
        return refuse(t, translate("샘플이 파일의 머리(ftyp·moov 상자)를 가리킵니다(손상된 파일)"));
    if (N > samplesLeft) return refuse(t, misfit);
    if (taken != nullptr && shareBytes(*taken, extents.ranges)) return refuse(t, shared);
    // The track's ranges join those of the tracks before it, and are let go before the records
    // are made: the first track's list becomes the file's as it is.
    if (taken != nullptr && taken->empty()) {
        taken->swap(extents.ranges);
        working.handOver(std::uint64_t(taken->capacity()) * sizeof((*taken)[0]));
    } else if (taken != nullptr) {
        if (!joinRanges(*taken, extents.ranges)) return refuse(t, entriesCeilingMessage(wide ? "co64" : "stco", C));
        working.release(std::uint64_t(extents.ranges.capacity()) * sizeof(extents.ranges[0]));
        ByteRanges().swap(extents.ranges);
    }

    // Every chunk in order, split where a sample's size, duration, composition offset or sync flag
    // changes; each stretch is one run (plain PCM, where a stretch that continues the one before,
    // as chunks that lie back to back do, lengthens its run) or one run per sample (everything
    // else).
    SyncNumbers syncs;
    if (!syncSampleNumbers(t.stss, stssCount, N, working, syncs)) return refuse(t, entriesCeilingMessage("stss", stssCount));
    auto walk = [&](auto&& emit) {
        TableCursor durations(t.stts, sttsCount), offsets(t.ctts, cttsCount);
        std::size_t nextSync = 0;
        std::uint64_t next = 0;
        std::int64_t dts = 0;
        bool timed = true;  // false once a decode time passes the signed 64 bits
        SampleRun pending;
        pending.count = 0;
        forEachChunk(stretches, chunkOffsets, wide, N, [&](std::uint64_t at, std::uint64_t left) {
            while (left > 0) {
                SampleRun run;
                run.offset = at;
                run.size = sizeOf(next);
                run.dts = dts;
                run.duration = durations.value;
                run.ctsOffset = signedOffsets ? std::int64_t(static_cast<std::int32_t>(offsets.value)) : std::int64_t(offsets.value);
                while (nextSync < syncs.size() && syncs[nextSync] < next) ++nextSync;
                run.sync = t.stss.empty() || (nextSync < syncs.size() && syncs[nextSync] == next);
                std::uint64_t n = 1;
                if (asRuns) {
                    n = std::min({left, durations.left, t.ctts.empty() ? left : offsets.left});
                    if (!t.stss.empty()) n = std::min(n, sameSyncFrom(syncs, nextSync, next, n));
                    if (fixedSize == 0) {
                        std::uint64_t same = 1;
                        while (same < n && sizeOf(next + same) == run.size) ++same;
                        n = same;
                    }
                }
                run.count = static_cast<std::uint32_t>(n);
                // A decode time past the signed 64 bits: durations no real track adds up to.
                std::int64_t spent = 0;
                if (__builtin_mul_overflow(static_cast<std::int64_t>(run.duration), static_cast<std::int64_t>(n), &spent) ||
                    __builtin_add_overflow(dts, spent, &dts)) {
                    timed = false;
                    return false;
                }
                if (asRuns && pending.count > 0 && continues(pending, run)) {
                    pending.count += run.count;
                } else {
                    if (pending.count > 0) emit(pending);
                    pending = run;
                }
                at += n * run.size;  // within the chunk, whose end was checked not to wrap
                next += n;
                left -= n;
                durations.advance(n);
                if (!t.ctts.empty()) offsets.advance(n);
            }
            return true;
        });
        if (timed && pending.count > 0) emit(pending);
        return timed;
    };
    std::uint64_t held = N;
    if (asRuns) {
        held = 0;
        if (!walk([&](const SampleRun&) { ++held; }) || held > kMaxSamplesPerTrack)
            return refuse(t, translate("샘플 수 이상"));
    }
    t.samples.clear();
    if (!holdRecords(held * sizeof(SampleRun))) return refuse(t, recordCeilingMessage());
    t.samples.reserve(static_cast<std::size_t>(held));
    if (!walk([&](const SampleRun& run) { t.samples.append(run); })) {
        releaseRecords(held * sizeof(SampleRun));
        return refuse(t, translate("샘플 수 이상"));
    }
    return true;
}

}  // namespace

bool parseSampleTables(Mp4Track& track, std::uint64_t fileBytes, std::uint64_t samplesLeft, ByteRanges* taken,
                       const ByteRanges* headers) {
    if (track.tablesParsed) return track.problem.empty();
    track.tablesParsed = true;
    return buildSamples(track, fileBytes, samplesLeft, taken, headers);
}

bool loadSampleTables(Mp4File& file, Mp4Track& track) {
    if (!track.tablesParsed) {
        // The tables are read now, for this track alone, and what only building its samples needs
        // is let go again at once: a run holds the tables of one track at a time.
        std::string error;
        if (!readTablePayloads(file, track, error)) {
            track.tablesParsed = true;
            return refuse(track, error);
        }
        const std::uint64_t left = file.fileBytes > file.decodedSamples ? file.fileBytes - file.decodedSamples : 0;
        const bool built = parseSampleTables(track, file.fileBytes, left, &file.sampleRanges, &file.headerRanges);
        releaseTablePayloads(track);
        if (!built) return false;
        file.decodedSamples += track.samples.size();
        for (const SampleRun& run : track.samples.runs()) file.sampleBytes += std::uint64_t(run.count) * run.size;
    }
    if (!track.problem.empty()) return false;
    std::string message;
    if (!checkKeyframeCutSafety(file.path, track, message)) {
        track.problem = message;
        return false;
    }
    return true;
}

std::uint64_t stscWalkSteps() { return stscSteps.load(std::memory_order_relaxed); }

std::string noteDroppedTrack(const Mp4Track& track, std::size_t index) {
    const char* kind = "";
    if (track.handler == "sbtl" || track.handler == "subt" || track.codec == "tx3g")
        kind = translate(" 자막");
    else if (track.handler == "tmcd")
        kind = translate(" 타임코드");
    else if (track.handler == "meta")
        kind = translate(" 메타데이터");
    std::string number = std::to_string(track.trackID != 0 ? std::uint64_t(track.trackID) : std::uint64_t(index) + 1);
    std::string codec = track.codec.empty() ? std::string("?") : track.codec;
    return translateFormat("트랙 %s %s(%s)%s — 보존하지 않습니다", number.c_str(), track.handler.c_str(),
                           codec.c_str(), kind);
}
