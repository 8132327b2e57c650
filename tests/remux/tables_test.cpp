// Sample tables, cut safety and presentation time on hand-made tracks.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstring>

#include "remux/cut_safety.h"
#include "remux/messages.h"
#include "remux/record_budget.h"
#include "remux/sample_tables.h"
#include "tests/remux/remux_test_util.h"

using namespace remuxtest;

namespace {

Bytes table(std::uint8_t version, std::initializer_list<std::uint32_t> words) {
    Bytes b = be32(std::uint32_t(version) << 24);
    for (std::uint32_t w : words) b = cat({b, be32(w)});
    return b;
}

// A sample description holding one entry of `format` with nothing more than an entry's head.
Bytes descriptionOf(const char* format) { return fullPayload(0, cat({be32(1), box(format, Bytes(8, 0))})); }

// Four samples of sizes 10, 20, 30, 40 in two chunks at 1000 and 5000, duration 512 each.
Mp4Track basicTrack() {
    Mp4Track t;
    t.handler = "vide";
    t.codec = "avc1";
    t.stsd = descriptionOf("avc1");
    t.timescale = 12288;
    t.stsz = table(0, {0, 4, 10, 20, 30, 40});
    t.stco = table(0, {2, 1000, 5000});
    t.stsc = table(0, {1, 1, 2, 1});
    t.stts = table(0, {1, 4, 512});
    return t;
}

}  // namespace

TEST(SampleTables, PlacesSamplesFromTheTables) {
    Mp4Track t = basicTrack();
    ASSERT_TRUE(parseSampleTables(t)) << t.problem;
    ASSERT_EQ(t.samples.size(), 4u);
    EXPECT_EQ(t.samples[0].offset, 1000u);
    EXPECT_EQ(t.samples[1].offset, 1010u);
    EXPECT_EQ(t.samples[2].offset, 5000u);
    EXPECT_EQ(t.samples[3].offset, 5030u);
    EXPECT_EQ(t.samples[3].dts, 3 * 512);
    for (const SampleEntry& s : t.samples) EXPECT_TRUE(s.sync);  // no stss: every sample

    // A fixed sample size, co64 only, stts with spare entries, an stsc of ten to a chunk, and a
    // description of two whole entries.
    Mp4Track f = basicTrack();
    f.stsd = fullPayload(0, cat({be32(2), box("avc1", Bytes(8, 0)), box("avc1", Bytes(8, 0))}));
    f.stsz = table(0, {7, 25});
    f.stco.clear();
    f.co64 = cat({table(0, {3}), be64(1ULL << 33), be64(100), be64(200)});
    f.stsc = table(0, {1, 1, 10, 1});
    f.stts = table(0, {2, 25, 100, 9, 9});
    ASSERT_TRUE(parseSampleTables(f)) << f.problem;
    EXPECT_EQ(f.samples[9].offset, (1ULL << 33) + 63);
    EXPECT_EQ(f.samples[10].offset, 100u);
    EXPECT_EQ(f.samples[24].offset, 200u + 4 * 7);
    EXPECT_EQ(f.samples[24].duration, 100u);

    // stco wins over co64 when both are there.
    Mp4Track both = basicTrack();
    both.co64 = cat({table(0, {2}), be64(1), be64(2)});
    ASSERT_TRUE(parseSampleTables(both));
    EXPECT_EQ(both.samples[0].offset, 1000u);
}

TEST(SampleTables, PlainPcmIsHeldAsRunsOfAChunk) {
    // 2500 PCM samples of 4 bytes in chunks of 1000, 1000 and 500; the durations change at sample
    // 2400 and sample 2450 alone is a sync sample, so the last chunk splits at both.
    auto track = [](const char* handler, const char* codec) {
        Mp4Track t;
        t.handler = handler;
        t.codec = codec;
        t.stsd = descriptionOf(codec);
        t.timescale = 48000;
        t.stsz = table(0, {4, 2500});
        t.stco = table(0, {3, 100, 10000, 20000});
        t.stsc = table(0, {2, 1, 1000, 1, 3, 500, 1});
        t.stts = table(0, {2, 2400, 1, 100, 2});
        t.stss = table(0, {1, 2451});
        return t;
    };
    Mp4Track t = track("soun", "sowt");
    ASSERT_TRUE(parseSampleTables(t)) << t.problem;
    EXPECT_EQ(t.samples.size(), 2500u);
    EXPECT_EQ(t.samples.runs().size(), 6u);
    struct Expected {
        std::uint64_t number, offset;
        std::int64_t dts;
        std::uint32_t duration;
        bool sync;
    };
    for (const Expected& e : {Expected{0, 100, 0, 1, false}, Expected{999, 100 + 999 * 4, 999, 1, false},
                              Expected{1000, 10000, 1000, 1, false}, Expected{2399, 20000 + 399 * 4, 2399, 1, false},
                              Expected{2400, 20000 + 400 * 4, 2400, 2, false}, Expected{2450, 20000 + 450 * 4, 2500, 2, true},
                              Expected{2499, 20000 + 499 * 4, 2598, 2, false}}) {
        const SampleEntry s = t.samples[e.number];
        EXPECT_EQ(s.offset, e.offset) << e.number;
        EXPECT_EQ(s.size, 4u) << e.number;
        EXPECT_EQ(s.dts, e.dts) << e.number;
        EXPECT_EQ(s.duration, e.duration) << e.number;
        EXPECT_EQ(s.sync, e.sync) << e.number;
    }
    // The same tables for any other sound hold a run per sample.
    Mp4Track coded = track("soun", "mp4a");
    ASSERT_TRUE(parseSampleTables(coded));
    EXPECT_EQ(coded.samples.runs().size(), 2500u);

    // Chunks that lie back to back continue one run, however small they are: 2500 chunks of one
    // sample, the thousandth moved apart.
    Mp4Track small = track("soun", "sowt");
    small.stco = table(0, {2500});
    for (std::uint32_t i = 0; i < 2500; ++i) {
        const Bytes offset = be32(100 + 4 * i + (i >= 1000 ? 64 : 0));
        small.stco.insert(small.stco.end(), offset.begin(), offset.end());
    }
    small.stsc = table(0, {1, 1, 1, 1});
    small.stss.clear();
    ASSERT_TRUE(parseSampleTables(small)) << small.problem;
    EXPECT_EQ(small.samples.runs().size(), 3u);  // split at the move and where the durations change
    EXPECT_EQ(small.samples[999].offset, 100u + 999 * 4);
    EXPECT_EQ(small.samples[1000].offset, 100u + 1000 * 4 + 64);
    EXPECT_EQ(small.samples[2499].dts, 2400 + 99 * 2);

    // The sample cap counts what is held: sixty million samples in two runs are taken, as a picture
    // track they are refused.
    auto long8bit = [&](const char* handler) {
        Mp4Track l = track(handler, "raw ");
        l.stsz = table(0, {1, 60000000});
        l.stco = table(0, {2, 0, 30000000});
        l.stsc = table(0, {1, 1, 30000000, 1});
        l.stts = table(0, {1, 60000000, 1});
        l.stss.clear();
        return l;
    };
    Mp4Track hour = long8bit("soun");
    ASSERT_TRUE(parseSampleTables(hour, 1ULL << 40)) << hour.problem;
    EXPECT_EQ(hour.samples.size(), 60000000u);
    EXPECT_EQ(hour.samples[59999999].offset, 59999999u);
    Mp4Track pictures = long8bit("vide");
    EXPECT_FALSE(parseSampleTables(pictures, 1ULL << 40));
    EXPECT_EQ(pictures.problem, translate("샘플 수 이상"));
    // Durations that add up past the 64-bit decode times are refused.
    Mp4Track endless = long8bit("soun");
    endless.stsz = table(0, {1, 4000000000u});
    endless.stco = table(0, {1, 0});
    endless.stsc = table(0, {1, 1, 4000000000u, 1});
    endless.stts = table(0, {1, 4000000000u, 0xFFFFFFFFu});
    EXPECT_FALSE(parseSampleTables(endless, 1ULL << 40));
    EXPECT_EQ(endless.problem, translate("샘플 수 이상"));
}

TEST(SampleTables, CompositionOffsetsAndSyncFlags) {
    Mp4Track t = basicTrack();
    t.stts = table(0, {1, 4, 0x40000000u});  // long enough for the offset below
    t.ctts = table(0, {1, 4, 0x80000000u});
    t.stss = table(0, {4, 0, 1, 3, 99});
    ASSERT_TRUE(parseSampleTables(t));
    EXPECT_EQ(t.samples[0].ctsOffset, 0x80000000LL);  // version 0: unsigned
    EXPECT_TRUE(t.samples[0].sync);
    EXPECT_FALSE(t.samples[1].sync);
    EXPECT_TRUE(t.samples[2].sync);
    EXPECT_FALSE(t.samples[3].sync);

    Mp4Track v1 = basicTrack();
    v1.ctts = table(1, {1, 4, 0xFFFFFC00u});
    v1.stss = table(0, {0});
    ASSERT_TRUE(parseSampleTables(v1));
    EXPECT_EQ(v1.samples[0].ctsOffset, -1024);
    for (const SampleEntry& s : v1.samples) EXPECT_FALSE(s.sync);  // an empty stss: no sync sample

    // Offsets as far as the track's length and its longest sample, either way, are presentation
    // (ffmpeg's reach the length in a track of as many pictures as its delay).
    for (const Bytes& ctts : {table(0, {2, 3, 0, 1, 2560}), table(1, {2, 1, 0xFFFFF600u, 3, 0})}) {
        Mp4Track edge = basicTrack();
        edge.ctts = ctts;
        EXPECT_TRUE(parseSampleTables(edge)) << edge.problem;
    }
}

TEST(SampleTables, RefusesInconsistentTables) {
    struct Case {
        const char* key;
        void (*damage)(Mp4Track&);
    };
    const Case cases[] = {
        {"stz2(압축 크기 표)는 미지원", [](Mp4Track& t) { t.stz2 = table(0, {0, 0}); }},
        {"stsz 없음/절단", [](Mp4Track& t) { t.stsz.resize(11); }},
        {"샘플 0개", [](Mp4Track& t) { t.stsz = table(0, {0, 0}); }},
        {"샘플 수 이상", [](Mp4Track& t) { t.stsz = table(0, {1, 50000001}); }},
        {"stsz 표 절단", [](Mp4Track& t) { t.stsz = table(0, {0, 5, 1, 2, 3, 4}); }},
        {"stco 절단", [](Mp4Track& t) { t.stco = table(0, {3, 1, 2}); }},
        {"co64 절단", [](Mp4Track& t) { t.stco.clear(); t.co64 = table(0, {1, 0}); }},
        {"stco/co64 없음", [](Mp4Track& t) { t.stco.clear(); }},
        {"stsc 없음", [](Mp4Track& t) { t.stsc.clear(); }},
        {"stsc 절단", [](Mp4Track& t) { t.stsc = table(0, {2, 1, 2, 1}); }},
        {"샘플 설명(sample description)이 여럿인 트랙은 미지원(코덱 설정이 중간에 바뀌는 파일)",
         [](Mp4Track& t) { t.stsc = table(0, {1, 1, 2, 2}); }},
        {"stsc first_chunk 이상", [](Mp4Track& t) { t.stsc = table(0, {1, 0, 2, 1}); }},
        {"stsc first_chunk 이상", [](Mp4Track& t) { t.stsc = table(0, {1, 4, 2, 1}); }},
        {"stsc/stsz 샘플 수 불일치", [](Mp4Track& t) { t.stsc = table(0, {1, 1, 1, 1}); }},
        {"stts 없음", [](Mp4Track& t) { t.stts.clear(); }},
        {"stts 절단", [](Mp4Track& t) { t.stts = table(0, {2, 4, 512}); }},
        {"stts 가 샘플 수보다 짧음", [](Mp4Track& t) { t.stts = table(0, {1, 3, 512}); }},
        {"ctts 절단", [](Mp4Track& t) { t.ctts = table(0, {1, 4}); }},
        {"ctts 가 샘플 수보다 짧음(남은 샘플의 표시 시각을 알 수 없다)", [](Mp4Track& t) { t.ctts = table(0, {0}); }},
        {"stss 절단", [](Mp4Track& t) { t.stss = table(0, {2, 1}); }},
        {"샘플 설명(stsd)에 항목이 없습니다(손상된 파일)", [](Mp4Track& t) { t.stsd.clear(); }},
        {"샘플 설명(stsd)에 항목이 없습니다(손상된 파일)", [](Mp4Track& t) { t.stsd = fullPayload(0, be32(0)); }},
        {"샘플 설명(stsd)에 항목이 없습니다(손상된 파일)",
         [](Mp4Track& t) { t.stsd = fullPayload(0, cat({be32(1), be32(40), text("avc1"), Bytes(8, 0)})); }},
        // A count past the entries the box holds, and a second entry cut short.
        {"샘플 설명(stsd)의 항목 수가 상자에 든 항목보다 많습니다(손상된 파일)",
         [](Mp4Track& t) { t.stsd = fullPayload(0, cat({be32(0xFFFFFFFFu), box("avc1", Bytes(8, 0))})); }},
        {"샘플 설명(stsd)의 항목 수가 상자에 든 항목보다 많습니다(손상된 파일)",
         [](Mp4Track& t) { t.stsd = fullPayload(0, cat({be32(2), box("avc1", Bytes(8, 0)), be32(17), text("avc1"), Bytes(8, 0)})); }},
        // Four pictures of 512 ticks: offsets up to the track's 2048 ticks and its longest sample
        // are presentation; one tick more, either way, is damage.
        {"표시 시각 오프셋(ctts)이 트랙 길이보다 깁니다(손상된 파일)", [](Mp4Track& t) { t.ctts = table(0, {2, 3, 0, 1, 2561}); }},
        {"표시 시각 오프셋(ctts)이 트랙 길이보다 깁니다(손상된 파일)",
         [](Mp4Track& t) { t.ctts = table(1, {2, 1, 0xFFFFF5FFu, 3, 0}); }},
        {"표시 시각 오프셋(ctts)이 트랙 길이보다 깁니다(손상된 파일)", [](Mp4Track& t) { t.ctts = table(1, {1, 4, 0x80000000u}); }},
    };
    for (const Case& c : cases) {
        Mp4Track t = basicTrack();
        c.damage(t);
        EXPECT_FALSE(parseSampleTables(t)) << c.key;
        EXPECT_EQ(t.problem, translate(c.key)) << c.key;
        EXPECT_TRUE(t.samples.empty());
        EXPECT_FALSE(parseSampleTables(t)) << "a second call keeps the verdict";
    }
}

// The highest resident memory of this process so far, in MiB.
long peakResidentMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

TEST(SampleTables, TablesMustFitTheirFile) {
    const char* misfit = "샘플 표가 파일 크기와 맞지 않습니다(손상된 파일)";
    const char* shared = "샘플들이 파일의 같은 바이트를 가리킵니다(손상된 파일)";
    const char* outside = "샘플이 파일 밖을 가리킵니다(손상)";
    // Consistent tables whose samples the file cannot hold are refused before their sample list
    // is allocated: fifty million samples of 1000 bytes in one chunk of a 1 MiB file, and fifty
    // chunks at one offset, each listing a million one-byte samples, in a 2 MiB file.
    Mp4Track big = basicTrack();
    big.stsz = table(0, {1000, 50000000});
    big.stco = table(0, {1, 0});
    big.stsc = table(0, {1, 1, 50000000, 1});
    big.stts = table(0, {1, 50000000, 1});
    const long peakBefore = peakResidentMiB();
    EXPECT_FALSE(parseSampleTables(big, 1 << 20));
    EXPECT_EQ(big.problem, translate(outside));
    Mp4Track repeated = basicTrack();
    repeated.stsz = table(0, {1, 50000000});
    repeated.stco = cat({table(0, {50}), Bytes(4 * 50, 0)});
    repeated.stsc = table(0, {1, 1, 1000000, 1});
    repeated.stts = table(0, {1, 50000000, 1});
    EXPECT_FALSE(parseSampleTables(repeated, 2 << 20, 2 << 20));
    EXPECT_EQ(repeated.problem, translate(shared));
    // Fifty million sample records would take gigabytes: none were made.
    EXPECT_LT(peakResidentMiB() - peakBefore, 256);

    // A chunk whose samples would reach past the 64 bits of a file offset cannot lie in any file:
    // their offsets would wrap round to the file's first bytes.
    for (const char* codec : {"sowt", "avc1"}) {
        Mp4Track wrapping = basicTrack();
        wrapping.handler = codec[0] == 's' ? "soun" : "vide";
        wrapping.codec = codec;
        wrapping.stsz = table(0, {4, 4});
        wrapping.stco.clear();
        wrapping.co64 = cat({table(0, {1}), be64(~0ULL - 7)});
        wrapping.stsc = table(0, {1, 1, 4, 1});
        EXPECT_FALSE(parseSampleTables(wrapping, 1 << 20)) << codec;
        EXPECT_EQ(wrapping.problem, translate(misfit)) << codec;
    }
    // Tables that fit their file but whose sample records would pass the run's memory ceiling are
    // refused before the records are made: twenty-five million pictures of a byte in one chunk.
    Mp4Track many = basicTrack();
    many.stsz = table(0, {1, 25000000});
    many.stco = table(0, {1, 0});
    many.stsc = table(0, {1, 1, 25000000, 1});
    many.stts = table(0, {1, 25000000, 40});
    EXPECT_FALSE(parseSampleTables(many, 1ULL << 40));
    EXPECT_EQ(many.problem, recordCeilingMessage());
    EXPECT_LT(peakResidentMiB() - peakBefore, 256);

    // The tables' own faults are named first, even when the samples would not fit either.
    Mp4Track shortStts = basicTrack();
    shortStts.stsz = big.stsz;
    shortStts.stco = big.stco;
    shortStts.stsc = big.stsc;
    shortStts.stts = table(0, {1, 49999999, 1});
    EXPECT_FALSE(parseSampleTables(shortStts, 1 << 20));
    EXPECT_EQ(shortStts.problem, translate("stts 가 샘플 수보다 짧음"));

    // Samples never share bytes, or a job would copy them again and again: two chunks at one
    // offset, and a chunk inside one that is not the one before it, are refused; chunks out of
    // order that share nothing are taken. Every sample lies within the file: a last byte at its
    // end is taken, one past it is not, and neither is a sample of no bytes that starts past it
    // (a job could copy none of them, so the tables are damaged, whatever the bytes add up to).
    struct Case {
        Bytes offsets, perChunk, sizes;
        std::uint64_t fileBytes;
        const char* problem;  // null: taken
    };
    const Bytes basicSizes = basicTrack().stsz, twoAChunk = table(0, {1, 1, 2, 1});
    const Case cases[] = {
        {table(0, {2, 10, 10}), twoAChunk, basicSizes, 1 << 20, shared},
        {table(0, {4, 1000, 5000, 1005, 9000}), table(0, {1, 1, 1, 1}), basicSizes, 1 << 20, shared},
        {table(0, {2, 5070, 1030}), twoAChunk, basicSizes, 5100, nullptr},
        {table(0, {2, 5070, 1030}), twoAChunk, basicSizes, 5099, outside},
        {table(0, {2, 1000, 6000}), twoAChunk, basicSizes, 5100, outside},
        {table(0, {2, 1000, 5101}), twoAChunk, table(0, {0, 4, 10, 20, 0, 0}), 5100, outside},
        {table(0, {2, 1000, 5100}), twoAChunk, table(0, {0, 4, 10, 20, 0, 0}), 5100, nullptr},
    };
    for (const Case& c : cases) {
        Mp4Track t = basicTrack();
        t.stco = c.offsets;
        t.stsc = c.perChunk;
        t.stsz = c.sizes;
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(parseSampleTables(t, c.fileBytes), c.problem == nullptr) << t.problem;
        EXPECT_EQ(t.problem, c.problem ? translate(c.problem) : "");
    }
}

TEST(SampleTables, TracksShareNoBytes) {
    // Two tracks of one file that list the same bytes, or part of them, would have a job copy
    // those bytes once per track: the later track is refused. Tracks whose bytes meet, one
    // ending where the other starts, share none.
    struct Case {
        Bytes offsets;  // of the second track; the first lies at [1000, 1030) and [5000, 5070)
        const char* problem;
    };
    const Case cases[] = {
        {table(0, {2, 1000, 5000}), "샘플들이 파일의 같은 바이트를 가리킵니다(손상된 파일)"},
        {table(0, {2, 2000, 5069}), "샘플들이 파일의 같은 바이트를 가리킵니다(손상된 파일)"},
        {table(0, {2, 970, 5070}), nullptr},
    };
    for (const Case& c : cases) {
        Mp4File file;
        file.fileBytes = 6000;
        file.path = "/nonexistent";
        file.tracks.push_back(basicTrack());
        file.tracks.push_back(basicTrack());
        file.tracks[0].handler = file.tracks[1].handler = "soun";
        file.tracks[1].stco = c.offsets;
        SCOPED_TRACE(&c - cases);
        EXPECT_TRUE(loadSampleTables(file, file.tracks[0])) << file.tracks[0].problem;
        EXPECT_EQ(loadSampleTables(file, file.tracks[1]), c.problem == nullptr);
        EXPECT_EQ(file.tracks[1].problem, c.problem ? translate(c.problem) : "");
        EXPECT_EQ(file.sampleBytes, c.problem ? 100u : 200u);
    }
}

TEST(SampleTables, StscJumpsStayLinear) {
    // stsc entries jumping back and forth over the whole chunk table: a walk over the chunks for
    // every entry would take entries / 2 * chunks steps (a hundred million here), the linear walk
    // a few for each chunk and entry. Counted, so a slow machine cannot hide a quadratic walk.
    Mp4Track jumpy = basicTrack();
    const std::uint32_t chunks = 20000, entries = 10000;
    jumpy.stsz = table(0, {1, chunks});
    Bytes stco = table(0, {chunks});
    for (std::uint32_t i = 0; i < chunks; ++i) {  // chunk i at byte i
        const Bytes offset = be32(i);
        stco.insert(stco.end(), offset.begin(), offset.end());
    }
    jumpy.stco = stco;
    Bytes stsc = table(0, {entries});
    for (std::uint32_t i = 0; i < entries; ++i)
        for (std::uint32_t word : {i % 2 ? chunks + 1 : 1u, 1u, 1u}) {
            Bytes w = be32(word);
            stsc.insert(stsc.end(), w.begin(), w.end());
        }
    jumpy.stsc = stsc;
    jumpy.stts = table(0, {1, chunks, 1});
    const std::uint64_t before = stscWalkSteps();
    EXPECT_TRUE(parseSampleTables(jumpy, 1ULL << 40)) << jumpy.problem;
    EXPECT_LE(stscWalkSteps() - before, 4ULL * (chunks + entries));
    ASSERT_EQ(jumpy.samples.size(), chunks);
}

TEST(SampleTables, PlainPcmInSmallChunksTakesNothingPerChunk) {
    // Two million chunks of one PCM sample each, back to back: one run, and nothing held per chunk
    // while the tables are read (lists of every chunk's offset, samples and byte range took 70 MiB).
    const std::uint32_t chunks = 2000000;
    Mp4Track t;
    t.handler = "soun";
    t.codec = "sowt";
    t.stsd = descriptionOf("sowt");
    t.timescale = 48000;
    t.stsz = table(0, {4, chunks});
    t.stsc = table(0, {1, 1, 1, 1});
    t.stts = table(0, {1, chunks, 1});
    t.stco = table(0, {chunks});
    t.stco.resize(8 + 4 * std::size_t(chunks));
    for (std::uint32_t i = 0; i < chunks; ++i) {
        const std::uint32_t offset = 4096 + 4 * i;
        std::uint8_t* at = t.stco.data() + 8 + 4 * std::size_t(i);
        at[0] = std::uint8_t(offset >> 24), at[1] = std::uint8_t(offset >> 16), at[2] = std::uint8_t(offset >> 8),
        at[3] = std::uint8_t(offset);
    }
    const long peakBefore = peakResidentMiB();
    ASSERT_TRUE(parseSampleTables(t, 1ULL << 30)) << t.problem;
    EXPECT_LT(peakResidentMiB() - peakBefore, 32);
    EXPECT_EQ(t.samples.runs().size(), 1u);
    EXPECT_EQ(t.samples[chunks - 1].offset, 4096u + 4 * (chunks - 1));
}

namespace {

// A sound sample entry of `format`: version 0 or 1 (QuickTime; 16 bytes more, whose frame size
// says nothing here) with its channels, sample size and 16.16 rate, or version 2 with its rate
// as a double and its bytes and frames per packet.
Bytes soundDescription(const char* format, std::uint16_t version, std::uint32_t channels, std::uint32_t bits,
                       double rate, std::uint32_t packetBytes = 0) {
    Bytes fields = cat({Bytes(6, 0), {0, 1}, {std::uint8_t(version >> 8), std::uint8_t(version)}, Bytes(6, 0)});
    if (version == 2) {
        std::uint64_t rateBits = 0;
        std::memcpy(&rateBits, &rate, sizeof rate);
        fields = cat({fields, {0, 3, 0, 16, 0xFF, 0xFE, 0, 0}, be32(0x10000), be32(72), be64(rateBits), be32(channels),
                      be32(0x7F000000), be32(bits), be32(12), be32(packetBytes), be32(1)});
    } else {
        fields = cat({fields, {0, std::uint8_t(channels), 0, std::uint8_t(bits)}, be32(0),
                      be32(std::uint32_t(rate) << 16)});
        if (version == 1) fields = cat({fields, be32(1), be32(0), be32(0), be32(2)});
    }
    return fullPayload(0, cat({be32(1), box(format, fields)}));
}

}  // namespace

TEST(SampleTables, PlainPcmFramesFollowTheSoundDescription) {
    // A PCM frame takes a sample of every channel, its size fixed by the format or stated by the
    // description. Where samples last a tick at the description's rate each is one frame, whatever
    // the size table says (old writers list 1); samples of several frames must hold whole frames.
    const char* misfit = "PCM 샘플 크기가 소리 설명의 프레임(%s바이트)과 맞지 않습니다(손상된 파일)";
    struct Case {
        const char* what;
        Bytes stsd;
        std::uint32_t timescale;
        Bytes stsz;
        Bytes stts;
        std::uint32_t frameBytes;  // the samples' size as read; 0: refused with the misfit of `refused` bytes
        std::uint32_t refused = 0;
    };
    const Case cases[] = {
        {"16-bit stereo listed as 1", soundDescription("sowt", 0, 2, 16, 48000), 48000, table(0, {1, 20}),
         table(0, {1, 20, 1}), 4},
        {"16-bit stereo listed one by one", soundDescription("twos", 0, 2, 16, 48000), 48000,
         cat({table(0, {0, 20}), Bytes(80, 0)}), table(0, {1, 20, 1}), 4},
        {"24-bit stereo whose description says 16", soundDescription("in24", 1, 2, 16, 48000), 48000, table(0, {1, 20}),
         table(0, {1, 20, 1}), 6},
        {"8-bit stereo", soundDescription("raw ", 0, 2, 8, 44100), 44100, table(0, {1, 20}), table(0, {1, 20, 1}), 2},
        {"A-law stereo whose description says 16", soundDescription("alaw", 0, 2, 16, 8000), 8000, table(0, {1, 20}),
         table(0, {1, 20, 1}), 2},
        {"version 2 at 96 kHz", soundDescription("lpcm", 2, 3, 16, 96000, 6), 96000, table(0, {1, 20}),
         table(0, {1, 20, 1}), 6},
        {"frames as they are", soundDescription("sowt", 0, 2, 16, 48000), 48000, table(0, {4, 20}), table(0, {1, 20, 1}), 4},
        {"a timescale other than the rate", soundDescription("sowt", 0, 2, 16, 48000), 1000, table(0, {1, 20}),
         table(0, {1, 20, 1}), 0, 4},
        {"packets of 1024 frames", soundDescription("sowt", 0, 2, 16, 48000), 48000, table(0, {4096, 20}),
         table(0, {1, 20, 1024}), 4096},
        {"packets a byte short", soundDescription("sowt", 0, 2, 16, 48000), 48000, table(0, {4095, 20}),
         table(0, {1, 20, 1024}), 0, 4},
        {"a description without sound fields", descriptionOf("sowt"), 48000, table(0, {1, 20}), table(0, {1, 20, 1}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp4Track t;
        t.handler = "soun";
        t.codec = std::string(c.stsd.begin() + 12, c.stsd.begin() + 16);
        t.stsd = c.stsd;
        t.timescale = c.timescale;
        t.stsz = c.stsz;
        t.stco = table(0, {2, 1000, 100000});
        t.stsc = table(0, {1, 1, 10, 1});
        t.stts = c.stts;
        if (c.frameBytes == 0) {
            EXPECT_FALSE(parseSampleTables(t, 1 << 20));
            EXPECT_EQ(t.problem, translateFormat(misfit, std::to_string(c.refused).c_str()));
            continue;
        }
        ASSERT_TRUE(parseSampleTables(t, 1 << 20)) << t.problem;
        ASSERT_EQ(t.samples.size(), 20u);
        EXPECT_EQ(t.samples[9].offset, 1000u + 9 * c.frameBytes);
        EXPECT_EQ(t.samples[19].offset, 100000u + 9 * c.frameBytes);
        EXPECT_EQ(t.samples[19].size, c.frameBytes);
    }
}

TEST(SampleTables, DroppedTrackNotes) {
    Mp4Track sub;
    sub.trackID = 3;
    sub.handler = "sbtl";
    sub.codec = "tx3g";
    EXPECT_EQ(noteDroppedTrack(sub, 0), translateFormat("트랙 %s %s(%s)%s — 보존하지 않습니다", "3", "sbtl", "tx3g", translate(" 자막")));
    Mp4Track tc;
    tc.handler = "tmcd";
    EXPECT_EQ(noteDroppedTrack(tc, 4), translateFormat("트랙 %s %s(%s)%s — 보존하지 않습니다", "5", "tmcd", "?", translate(" 타임코드")));
}

namespace {

// Writes samples (each a list of NAL units) into a file and returns a track describing them.
Mp4Track nalTrack(const std::filesystem::path& path, const std::string& codec, int lengthSize,
                  const std::vector<std::vector<Bytes>>& samples) {
    Mp4Track t;
    t.handler = "vide";
    t.codec = codec;
    Bytes record = codec[0] == 'a' ? cat({text("avcC"), Bytes{1, 100, 0, 31, std::uint8_t(0xFC | (lengthSize - 1))}})
                                   : cat({text("hvcC"), Bytes(21, 0), Bytes{std::uint8_t(0xFC | (lengthSize - 1))}});
    t.stsd = cat({Bytes(16, 0), record, Bytes(4, 0)});
    Bytes file(16, 0);
    for (const auto& nals : samples) {
        SampleEntry s;
        s.offset = file.size();
        for (const Bytes& nal : nals) {
            for (int i = lengthSize - 1; i >= 0; --i) file.push_back(std::uint8_t(nal.size() >> (8 * i)));
            file = cat({file, nal});
        }
        s.size = std::uint32_t(file.size() - s.offset);
        s.sync = true;
        t.samples.push_back(s);
    }
    writeFile(path, file);
    return t;
}

Bytes nal(std::uint8_t header, std::size_t extra = 3) { return cat({Bytes{header}, Bytes(extra, 0x55)}); }

}  // namespace

TEST(CutSafety, FirstDecidingNalUnitDecides) {
    TempFolder dir;
    const auto path = dir.path / "nal.bin";
    // H.264: 9 AUD, 7 SPS, 8 PPS, 6 SEI, 5 IDR, 1 non-IDR slice.
    Mp4Track avc = nalTrack(path, "avc1", 4,
                            {{nal(0x65)},
                             {nal(0x09), nal(0x67), nal(0x68), nal(0x06), nal(0x65)},
                             {nal(0x06), nal(0x41)},
                             {nal(0x06), nal(0x67)},
                             {nal(0x06), Bytes{}, nal(0x65)},
                             {nal(0x41), nal(0x65)}});
    std::string message;
    ASSERT_TRUE(checkKeyframeCutSafety(path.string(), avc, message));
    const bool expected[] = {true, true, false, false, false, false};
    for (std::size_t i = 0; i < avc.samples.size(); ++i) EXPECT_EQ(avc.samples[i].cutSafe, expected[i]) << i;

    // Two-byte lengths from avcC; H.265 with IDR, CRA and trailing pictures.
    Mp4Track shortLengths = nalTrack(path, "avc3", 2, {{nal(0x65)}, {nal(0x06), nal(0x65)}, {nal(0x01)}});
    ASSERT_TRUE(checkKeyframeCutSafety(path.string(), shortLengths, message));
    EXPECT_TRUE(shortLengths.samples[1].cutSafe);
    EXPECT_FALSE(shortLengths.samples[2].cutSafe);
    Mp4Track hevc = nalTrack(path, "hvc1", 4,
                             {{nal(19 << 1)}, {nal(35 << 1), nal(32 << 1), nal(21 << 1)}, {nal(1 << 1)}, {nal(39 << 1)}});
    ASSERT_TRUE(checkKeyframeCutSafety(path.string(), hevc, message));
    EXPECT_TRUE(hevc.samples[1].cutSafe);
    EXPECT_FALSE(hevc.samples[2].cutSafe);
    EXPECT_FALSE(hevc.samples[3].cutSafe);

    // Non-sync samples are never safe; other codecs keep their sync flags without any read.
    avc.samples.run(1).sync = false;
    ASSERT_TRUE(checkKeyframeCutSafety(path.string(), avc, message));
    EXPECT_FALSE(avc.samples[1].cutSafe);
    Mp4Track other = nalTrack(path, "mp4v", 4, {{nal(0x41)}, {nal(0x41)}});
    ASSERT_TRUE(checkKeyframeCutSafety("/nonexistent/never-opened", other, message));
    EXPECT_TRUE(other.samples[1].cutSafe);
}

TEST(CutSafety, MissingFileIsReported) {
    TempFolder dir;
    Mp4Track avc = nalTrack(dir.path / "x.bin", "avc1", 4, {{nal(0x65)}, {nal(0x65)}});
    std::string message;
    EXPECT_FALSE(checkKeyframeCutSafety((dir.path / "gone.bin").string(), avc, message));
    EXPECT_EQ(message, translate("자르는 자리 판정 실패 — 파일을 다시 열 수 없습니다"));
    EXPECT_TRUE(avc.samples[0].cutSafe);
    EXPECT_FALSE(avc.samples[1].cutSafe);
}

TEST(PresentationTime, FollowsTheEditList) {
    Mp4File f;
    f.movieTimescale = 1000;
    Mp4Track t;
    t.timescale = 12288;
    t.editMediaTime = 1024;
    t.emptyEditDuration = 500;
    EXPECT_DOUBLE_EQ(mediaTimeToSeconds(f, t, 1024 + 12288), 1.5);
    t.editMediaTime = -1;
    EXPECT_DOUBLE_EQ(mediaTimeToSeconds(f, t, 0), 0.5);
    t.timescale = 0;
    EXPECT_TRUE(std::isnan(mediaTimeToSeconds(f, t, 0)));
}
