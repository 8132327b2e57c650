// The box reader against hand-made files: where moov may stand, box sizes that lie, nesting,
// fragmented files, and the fields a track takes from its headers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "remux/messages.h"
#include "remux/mp4_reader.h"
#include "remux/record_budget.h"
#include "tests/remux/remux_test_util.h"

using namespace remuxtest;

namespace {

Bytes ftyp(std::size_t compatCount = 2) {
    Bytes payload = cat({text("isom"), be32(512)});
    for (std::size_t i = 0; i < compatCount; ++i) payload = cat({payload, text("mp41")});
    return box("ftyp", payload);
}

Bytes minimalMoov(const Bytes& extra = {}) { return box("moov", cat({mvhd(1000, 2000), extra})); }

struct Opened {
    bool ok;
    Mp4File file;
};

Opened openBytes(const Bytes& bytes) {
    TempFolder dir;
    auto path = dir.path / "in.mp4";
    writeFile(path, bytes);
    Opened o;
    o.ok = openMp4File(path.string(), o.file);
    return o;
}

Bytes nested(int levels, const Bytes& inner) {
    Bytes b = inner;
    for (int i = 0; i < levels; ++i) b = box("udta", b);
    return b;
}

}  // namespace

TEST(Mp4Reader, FindsMoovWhereverItStands) {
    const Bytes mdat = box("mdat", Bytes(100, 7));
    // moov after mdat, moov with a 64-bit size, and a last box of size 0 running to the end.
    Bytes moov = minimalMoov();
    Bytes large = cat({be32(1), text("moov"), be64(moov.size() + 8), Bytes(moov.begin() + 8, moov.end())});
    Bytes toEnd = cat({be32(0), text("free"), Bytes(20, 0)});
    for (const Bytes& file : {cat({ftyp(), mdat, moov}), cat({ftyp(), large, mdat}), cat({ftyp(), moov, mdat, toEnd})}) {
        Opened o = openBytes(file);
        ASSERT_TRUE(o.ok) << o.file.error;
        EXPECT_EQ(o.file.movieTimescale, 1000u);
        EXPECT_EQ(o.file.movieDuration, 2000u);
        EXPECT_EQ(o.file.majorBrand, "isom");
        EXPECT_EQ(o.file.compat, (std::vector<std::string>{"mp41", "mp41"}));
    }
}

TEST(Mp4Reader, RefusesDamagedStructure) {
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    Bytes moov = minimalMoov();
    Bytes hugeLarge = cat({be32(1), text("mdat"), be64(1ULL << 62)});
    Bytes childPastParent = box("moov", cat({mvhd(1000, 1), be32(500), text("trak")}));
    Bytes weirdType = cat({be32(100), Bytes{'a', 0x01, 'b', 0xFF}});
    const Case cases[] = {
        {"box past the end", cat({ftyp(), moov, be32(1000), text("mdat"), Bytes(10, 0)}),
         translateFormat("박스 크기 이상(절단된 파일): %s", "mdat")},
        {"box smaller than its header", cat({ftyp(), be32(4), text("free")}), translateFormat("박스 크기 이상(절단된 파일): %s", "free")},
        {"64-bit size past the end", cat({ftyp(), moov, hugeLarge}), translateFormat("박스 크기 이상(절단된 파일): %s", "mdat")},
        {"64-bit size cut off", cat({ftyp(), moov, be32(1), text("mdat"), Bytes(4, 0)}), translate("largesize 절단")},
        {"unprintable type", cat({ftyp(), moov, weirdType}), translateFormat("박스 크기 이상(절단된 파일): %s", "a.b.")},
        {"no moov", cat({ftyp(), box("mdat", Bytes(10, 0))}),
         translate("moov(헤더)가 없습니다 — mp4 가 아니거나 내려받다 만 파일")},
        {"child past parent", cat({ftyp(), childPastParent, box("free", Bytes(600, 0))}),
         translateFormat("박스 크기 이상: %s", "trak")},
        {"no mvhd", cat({ftyp(), box("moov", box("udta", {}))}), translate("mvhd 없음/timescale 0")},
        {"ftyp too long", cat({box("ftyp", Bytes(4097, 'a')), moov}), translate("ftyp 이상")},
        {"ftyp too short", cat({box("ftyp", Bytes(7, 'a')), moov}), translate("ftyp 이상")},
        {"moov nested too deeply", cat({ftyp(), box("moov", cat({mvhd(1000, 1), nested(40, {})}))}),
         translate("moov 안의 상자가 너무 깊게 겹쳐 있습니다(32단계 초과)")},
        {"mvhd cut off", cat({ftyp(), box("moov", fullBox("mvhd", 0, 0, Bytes(8, 0)))}), translate("mvhd 절단")},
    };
    for (const Case& c : cases) {
        Opened o = openBytes(c.bytes);
        EXPECT_FALSE(o.ok) << c.name;
        EXPECT_EQ(o.file.error, c.error) << c.name;
    }
}

TEST(Mp4Reader, AcceptsEdgesOfTheLimits) {
    // 32 levels of nesting are fine; an ftyp of exactly 8 or 4096 bytes; no ftyp at all.
    Opened deep = openBytes(cat({ftyp(), box("moov", cat({mvhd(1000, 1), nested(31, {})}))}));
    EXPECT_TRUE(deep.ok) << deep.file.error;
    Opened shortFtyp = openBytes(cat({box("ftyp", cat({text("isom"), be32(0)})), minimalMoov()}));
    ASSERT_TRUE(shortFtyp.ok);
    EXPECT_TRUE(shortFtyp.file.compat.empty());
    Opened longFtyp = openBytes(cat({box("ftyp", Bytes(4096, 'a')), minimalMoov()}));
    EXPECT_TRUE(longFtyp.ok);
    Opened noFtyp = openBytes(minimalMoov());
    ASSERT_TRUE(noFtyp.ok);
    EXPECT_EQ(noFtyp.file.majorBrand, "");
    EXPECT_TRUE(noFtyp.file.ftypPayload.empty());
}

TEST(Mp4Reader, NotesFragmentedFiles) {
    Opened moof = openBytes(cat({ftyp(), minimalMoov(), box("moof", Bytes(8, 0))}));
    ASSERT_TRUE(moof.ok);
    EXPECT_TRUE(moof.file.fragmented);
    Opened mvex = openBytes(cat({ftyp(), minimalMoov(box("mvex", box("trex", Bytes(24, 0))))}));
    ASSERT_TRUE(mvex.ok);
    EXPECT_TRUE(mvex.file.fragmented);
}

TEST(Mp4Reader, ReadsTrackHeaders) {
    Bytes matrix = cat({be32(0), be32(0x10000), be32(0), be32(0xFFFF0000u), be32(0), be32(0), be32(120 << 16),
                        be32(0), be32(0x40000000)});
    Bytes tkhd = fullBox("tkhd", 0, 3,
                         cat({be32(0), be32(0), be32(7), be32(0), be32(100), Bytes(8, 0), be32(0x00010002),
                              be32(0x01000000), matrix, be32(160 << 16), be32(120 << 16)}));
    // An empty edit, a media edit, then another empty edit (v0 media time 0xFFFFFFFF is -1).
    Bytes elst = fullBox("elst", 0, 0,
                         cat({be32(3), be32(500), be32(0xFFFFFFFFu), be32(0x10000), be32(1000), be32(1024), be32(0x10000),
                              be32(300), be32(0xFFFFFFFFu), be32(0x10000)}));
    Bytes hdlrFirst = fullBox("hdlr", 0, 0, cat({be32(0), text("vide"), Bytes(12, 0), text("First"), Bytes(1, 0)}));
    Bytes hdlrLast = fullBox("hdlr", 0, 0, cat({be32(0), text("dhlr"), Bytes(12, 0), text("Last"), Bytes(3, 0)}));
    Bytes mdhd = fullBox("mdhd", 1, 0, cat({be64(0), be64(0), be32(12288), be64(24576), be32(0x15C7u << 16)}));
    Bytes trak = box("trak", cat({tkhd, box("edts", elst),
                                  box("mdia", cat({mdhd, hdlrFirst, box("minf", cat({hdlrLast, box("stbl", {})}))}))}));
    // The movie box is read from the file a window at a time: the headers are read alike wherever
    // they lie, also across the end of the first window (64 KiB into the movie box).
    for (std::size_t pad : {0, 65380, 65440, 65480, 65510, 65530}) {
        SCOPED_TRACE(pad);
        Opened o = openBytes(cat({ftyp(), minimalMoov(cat({box("free", Bytes(pad, 0)), trak}))}));
        ASSERT_TRUE(o.ok) << o.file.error;
        ASSERT_EQ(o.file.tracks.size(), 1u);
        const Mp4Track& t = o.file.tracks[0];
        EXPECT_EQ(t.trackID, 7u);
        EXPECT_EQ(t.tkhdFlags, 3u);
        EXPECT_EQ(t.layer, 1);
        EXPECT_EQ(t.alternateGroup, 2);
        EXPECT_EQ(t.volume, 0x0100);
        EXPECT_EQ(t.matrix[1], 0x10000);
        EXPECT_EQ(t.matrix[3], -0x10000);
        EXPECT_EQ(t.width >> 16, 160u);
        EXPECT_TRUE(t.hasTkhd);
        EXPECT_TRUE(t.hasElst);
        EXPECT_EQ(t.emptyEditDuration, 500);
        EXPECT_EQ(t.editMediaTime, 1024);
        EXPECT_EQ(t.mediaEdits, 1);
        EXPECT_EQ(t.handler, "vide");
        EXPECT_EQ(t.handlerName, "Last");
        EXPECT_EQ(t.timescale, 12288u);
        EXPECT_EQ(t.mediaDuration, 24576u);
        EXPECT_EQ(decodeLanguageCode(t.packedLanguage), "eng");
    }
}

TEST(Mp4Reader, TrackWithoutHeadersKeepsDefaults) {
    Opened o = openBytes(cat({ftyp(), minimalMoov(box("trak", box("mdia", {})))}));
    ASSERT_TRUE(o.ok);
    const Mp4Track& t = o.file.tracks.at(0);
    EXPECT_EQ(t.tkhdFlags, 7u);
    EXPECT_FALSE(t.hasTkhd);
    EXPECT_EQ(t.trackID, 0u);
    EXPECT_EQ(t.matrix[0], 0x10000);
    EXPECT_EQ(t.matrix[8], 0x40000000);
    EXPECT_EQ(t.editMediaTime, -1);
    EXPECT_FALSE(t.hasElst);
    EXPECT_EQ(decodeLanguageCode(0), "und");
}

TEST(Mp4Reader, RefusesAbsurdTrackCounts) {
    Bytes many;
    for (int i = 0; i < 5000; ++i) many = cat({many, box("trak", {})});
    Opened o = openBytes(cat({ftyp(), minimalMoov(many)}));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.file.error, translateFormat("트랙이 너무 많습니다(%s개 초과)", "4096"));
}

TEST(Mp4Reader, NotesHeaderBoxesWithinTheCeiling) {
    // Every ftyp and moov is noted, as no sample may lie there; a file holds one of each, and one
    // of hundreds apart from each other (ftyp, free, ftyp, ...) is read while the run's memory has
    // room for their notes, and refused as damaged, not as a file of too many samples, once not.
    Bytes boxes = cat({ftyp(), minimalMoov()});
    for (int i = 0; i < 300; ++i) boxes = cat({boxes, ftyp(), box("free", {})});
    Opened roomy = openBytes(boxes);
    ASSERT_TRUE(roomy.ok) << roomy.file.error;
    // Boxes that meet are one range: the first ftyp, the moov and the ftyp after it.
    ASSERT_EQ(roomy.file.headerRanges.size(), 300u);
    EXPECT_EQ(roomy.file.headerRanges[0], std::make_pair(std::uint64_t(0), std::uint64_t(2 * ftyp().size() + minimalMoov().size())));

    RecordRun run;
    for (std::uint64_t take = 1ULL << 40; take >= 1024; take /= 2)
        while (holdRecords(take)) {
        }
    Opened full = openBytes(boxes);
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.file.error, translate("ftyp·moov 상자가 지나치게 많습니다(손상된 파일)"));
}

TEST(Mp4Reader, RefusesWhatIsNotARegularFile) {
    TempFolder dir;
    const auto fifo = dir.path / "pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo.string(), dir.path.string(), std::string("/dev/zero")}) {
        Mp4File f;
        EXPECT_FALSE(openMp4File(path, f)) << path;
        EXPECT_EQ(f.error, translate("파일을 열 수 없습니다"));
    }
}

TEST(Mp4Reader, NestedTrakDoesNotLeaveADanglingTrack) {
    // A trak inside a trak grows the track list while the outer one is being parsed.
    Bytes inner = box("trak", fullBox("mdhd", 0, 0, cat({be32(0), be32(0), be32(90000), be32(1), be32(0)})));
    Bytes outer = box("trak", cat({inner, inner, inner, fullBox("mdhd", 0, 0, cat({be32(0), be32(0), be32(1), be32(1), be32(0)}))}));
    Opened o = openBytes(cat({ftyp(), minimalMoov(cat({outer, outer}))}));
    ASSERT_TRUE(o.ok) << o.file.error;
    EXPECT_EQ(o.file.tracks.size(), 8u);
}
