#include "remux/sample_tables.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "remux/cut_safety.h"
#include "remux/messages.h"
#include "remux/mp4_reader.h"
#include "remux/sound_frames.h"

namespace {

std::atomic<std::uint64_t> stscSteps{0};

bool refuse(Mp4Track& track, const char* message) {
    track.problem = message;
    track.samples.clear();
    return false;
}

// True when `payload` holds `count` entries of `entryBytes` after an 8-byte head.
bool holds(const std::vector<std::uint8_t>& payload, std::uint64_t count, std::uint64_t entryBytes) {
    return payload.size() >= 8 && (payload.size() - 8) / entryBytes >= count;
}

// Bytes of the file that the samples cover: the union of the chunks' byte ranges, so samples
// that share bytes (two chunks at one offset, a picture shown again) count them once.
std::uint64_t coveredBytes(std::vector<std::pair<std::uint64_t, std::uint64_t>>& extents) {
    std::sort(extents.begin(), extents.end());
    std::uint64_t covered = 0, reach = 0;
    for (const auto& [from, to] : extents) {
        if (to <= reach) continue;
        covered += to - std::max(from, reach);
        reach = to;
    }
    return covered;
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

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

// The sync samples of an stss as 0-based sample numbers, ascending, each once; numbers 0 and past
// the sample count name no sample.
using SyncNumbers = std::vector<std::uint64_t>;
SyncNumbers syncSampleNumbers(const std::vector<std::uint8_t>& stss, std::uint32_t count, std::uint64_t samples) {
    SyncNumbers numbers;
    if (stss.empty()) return numbers;
    numbers.reserve(count);
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t v = readBE32(stss.data() + 8 + 4 * std::size_t(j));
        if (v >= 1 && v <= samples) numbers.push_back(v - 1);
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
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

// Every check of the tables comes first and allocates nothing per sample, so tables that claim
// millions of samples cost nothing until they are known to fit the file.
bool buildSamples(Mp4Track& t, std::uint64_t fileBytes, std::uint64_t samplesLeft) {
    if (!t.stz2.empty()) return refuse(t, translate("stz2(압축 크기 표)는 미지원"));
    if (t.stsz.size() < 12) return refuse(t, translate("stsz 없음/절단"));
    const std::uint32_t fixedSize = readBE32(t.stsz.data() + 4);
    const std::uint32_t N = readBE32(t.stsz.data() + 8);
    if (N == 0) return refuse(t, translate("샘플 0개"));
    // Plain PCM is held as runs, so the cap on what is held is tested once the runs are counted.
    const bool asRuns = holdsRuns(t);
    if (N > kMaxSamplesPerTrack && !asRuns) return refuse(t, translate("샘플 수 이상"));
    if (fixedSize == 0 && (t.stsz.size() - 12) / 4 < N) return refuse(t, translate("stsz 표 절단"));
    auto sizeOf = [&](std::uint64_t i) {
        return fixedSize != 0 ? fixedSize : readBE32(t.stsz.data() + 12 + 4 * std::size_t(i));
    };

    std::vector<std::uint64_t> chunkOffsets;
    if (!t.stco.empty()) {
        if (t.stco.size() < 8) return refuse(t, translate("stco 절단"));
        std::uint32_t C = readBE32(t.stco.data() + 4);
        if (!holds(t.stco, C, 4)) return refuse(t, translate("stco 절단"));
        chunkOffsets.resize(C);
        for (std::uint32_t i = 0; i < C; ++i) chunkOffsets[i] = readBE32(t.stco.data() + 8 + 4 * std::size_t(i));
    } else if (!t.co64.empty()) {
        if (t.co64.size() < 8) return refuse(t, translate("co64 절단"));
        std::uint32_t C = readBE32(t.co64.data() + 4);
        if (!holds(t.co64, C, 8)) return refuse(t, translate("co64 절단"));
        chunkOffsets.resize(C);
        for (std::uint32_t i = 0; i < C; ++i) chunkOffsets[i] = readBE64(t.co64.data() + 8 + 8 * std::size_t(i));
    } else {
        return refuse(t, translate("stco/co64 없음"));
    }
    const std::uint64_t C = chunkOffsets.size();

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
    // Each chunk takes the samples-per-chunk of the last entry that covers it. Entries are applied
    // newest first and every chunk is written once (skip links over the chunks already set), so
    // entries that jump back and forth over the whole table cannot make this quadratic.
    std::vector<std::uint32_t> chunkSamples(C, 0);
    {
        std::uint64_t steps = 0;  // every link followed and every chunk visited
        std::vector<std::uint64_t> nextFree(C + 2);
        for (std::uint64_t i = 0; i < nextFree.size(); ++i) nextFree[i] = i;
        auto findFree = [&](std::uint64_t x) {
            std::uint64_t root = x;
            for (; nextFree[root] != root; ++steps) root = nextFree[root];
            while (nextFree[x] != root) {
                std::uint64_t up = nextFree[x];
                nextFree[x] = root;
                x = up;
            }
            return root;
        };
        for (std::uint32_t j = E; j-- > 0;) {
            const std::uint8_t* e = t.stsc.data() + 8 + 12 * std::size_t(j);
            std::uint64_t first = readBE32(e);
            std::uint32_t perChunk = readBE32(e + 4);
            std::uint64_t next = (j + 1 < E) ? std::uint64_t(readBE32(e + 12)) : C + 1;
            std::uint64_t stop = std::min<std::uint64_t>(next, C + 1);
            for (std::uint64_t chunk = findFree(first); chunk < stop; chunk = findFree(chunk), ++steps) {
                chunkSamples[chunk - 1] = perChunk;
                nextFree[chunk] = chunk + 1;
            }
        }
        stscSteps.fetch_add(steps, std::memory_order_relaxed);
    }
    // The byte range of every chunk that holds samples, walking the sizes as the placement will.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> extents;
    std::uint64_t placed = 0;
    for (std::uint64_t chunk = 0; chunk < C && placed < N; ++chunk) {
        const std::uint64_t take = std::min<std::uint64_t>(chunkSamples[chunk], N - placed);
        if (take == 0) continue;
        std::uint64_t bytes = fixedSize != 0 ? take * fixedSize : 0;
        for (std::uint64_t k = 0; fixedSize == 0 && k < take; ++k) bytes += sizeOf(placed + k);
        extents.emplace_back(chunkOffsets[chunk], saturatingAdd(chunkOffsets[chunk], bytes));
        placed += take;
    }
    if (placed < N) return refuse(t, translate("stsc/stsz 샘플 수 불일치"));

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
    }

    std::uint32_t stssCount = 0;
    if (!t.stss.empty()) {
        if (t.stss.size() < 8) return refuse(t, translate("stss 절단"));
        stssCount = readBE32(t.stss.data() + 4);
        if (!holds(t.stss, stssCount, 4)) return refuse(t, translate("stss 절단"));
    }

    // Tables that are consistent among themselves may still not fit the file they came with: the
    // distinct bytes their samples cover exceed the file, or they list more samples than the file
    // has bytes (a real file spends at least a byte on every sample: its data, its listed size or
    // its own chunk entry; only tables that repeat the same bytes over and over get past that).
    if (coveredBytes(extents) > fileBytes || N > samplesLeft)
        return refuse(t, translate("샘플 표가 파일 크기와 맞지 않습니다(손상된 파일)"));

    // Every chunk in order, split where a sample's size, duration, composition offset or sync flag
    // changes; each stretch is one run (plain PCM) or one run per sample (everything else).
    const SyncNumbers syncs = syncSampleNumbers(t.stss, stssCount, N);
    auto walk = [&](auto&& emit) {
        TableCursor durations(t.stts, sttsCount), offsets(t.ctts, cttsCount);
        std::size_t nextSync = 0;
        std::uint64_t number = 0;
        std::int64_t dts = 0;
        for (std::uint64_t chunk = 0; chunk < C && number < N; ++chunk) {
            std::uint64_t at = chunkOffsets[chunk];
            std::uint64_t left = std::min<std::uint64_t>(chunkSamples[chunk], N - number);
            while (left > 0) {
                SampleRun run;
                run.offset = at;
                run.size = sizeOf(number);
                run.dts = dts;
                run.duration = durations.value;
                run.ctsOffset = signedOffsets ? std::int64_t(static_cast<std::int32_t>(offsets.value)) : std::int64_t(offsets.value);
                while (nextSync < syncs.size() && syncs[nextSync] < number) ++nextSync;
                run.sync = t.stss.empty() || (nextSync < syncs.size() && syncs[nextSync] == number);
                std::uint64_t n = 1;
                if (asRuns) {
                    n = std::min({left, durations.left, t.ctts.empty() ? left : offsets.left});
                    if (!t.stss.empty()) n = std::min(n, sameSyncFrom(syncs, nextSync, number, n));
                    if (fixedSize == 0) {
                        std::uint64_t same = 1;
                        while (same < n && sizeOf(number + same) == run.size) ++same;
                        n = same;
                    }
                }
                run.count = static_cast<std::uint32_t>(n);
                // A decode time past the signed 64 bits: durations no real track adds up to.
                std::int64_t spent = 0;
                if (__builtin_mul_overflow(static_cast<std::int64_t>(run.duration), static_cast<std::int64_t>(n), &spent) ||
                    __builtin_add_overflow(dts, spent, &dts))
                    return false;
                emit(run);
                at += n * run.size;
                number += n;
                left -= n;
                durations.advance(n);
                if (!t.ctts.empty()) offsets.advance(n);
            }
        }
        return true;
    };
    std::uint64_t held = N;
    if (asRuns) {
        held = 0;
        if (!walk([&](const SampleRun&) { ++held; }) || held > kMaxSamplesPerTrack)
            return refuse(t, translate("샘플 수 이상"));
    }
    t.samples.clear();
    t.samples.reserve(static_cast<std::size_t>(held));
    walk([&](const SampleRun& run) { t.samples.append(run); });
    return true;
}

}  // namespace

bool parseSampleTables(Mp4Track& track, std::uint64_t fileBytes, std::uint64_t samplesLeft) {
    if (track.tablesParsed) return track.problem.empty();
    track.tablesParsed = true;
    return buildSamples(track, fileBytes, samplesLeft);
}

bool loadSampleTables(Mp4File& file, Mp4Track& track) {
    const bool firstTime = !track.tablesParsed;
    const std::uint64_t left = file.fileBytes > file.decodedSamples ? file.fileBytes - file.decodedSamples : 0;
    if (!parseSampleTables(track, file.fileBytes, left)) return false;
    if (firstTime) file.decodedSamples += track.samples.size();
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
