// The moov builder, the JSON line, the command-line words and the output-file layer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <tuple>

#include "remux/box_writer.h"
#include "remux/command_line.h"
#include "remux/joined_file.h"
#include "remux/json_line.h"
#include "remux/messages.h"
#include "remux/mp4_reader.h"
#include "remux/output_file.h"
#include "remux/sample_tables.h"
#include "tests/remux/remux_test_util.h"

using namespace remuxtest;

namespace {

// The payload of the first box of `type` anywhere below `b` (boxes nest only through the
// containers a moov built by us holds).
Bytes findBox(const Bytes& b, const std::string& type, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, b.size());
    for (std::size_t p = from; p + 8 <= to;) {
        std::size_t size = readBE32(b.data() + p);
        std::string t(b.begin() + p + 4, b.begin() + p + 8);
        if (size < 8 || p + size > to) break;
        if (t == type) return Bytes(b.begin() + p + 8, b.begin() + p + size);
        if (t == "moov" || t == "trak" || t == "mdia" || t == "minf" || t == "stbl" || t == "edts" || t == "dinf") {
            Bytes inner = findBox(b, type, p + 8, p + size);
            if (!inner.empty()) return inner;
        }
        p += size;
    }
    return {};
}

struct Plan {
    Mp4Track source;
    OutTrack track;
};

void fillPlan(Plan& plan, bool withStss, bool withCtts) {
    plan.source.handler = "vide";
    plan.source.timescale = 1000;
    plan.source.stsd = fullPayload(0, be32(0));
    plan.source.hasStss = withStss;
    plan.source.hasCtts = withCtts;
    plan.track.source = &plan.source;
    for (int i = 0; i < 6; ++i) {
        OutSample s;
        s.dts = i * 40;
        s.duration = 40;
        s.size = 100;
        s.sync = i % 3 == 0;
        s.chunk = 1 + i / 2;
        plan.track.samples.push_back(s);
    }
}

// The moov of `tracks` as the writer builds it, their summaries made here.
Bytes moovOf(const std::vector<OutTrack>& tracks, std::uint32_t movieTimescale, std::uint64_t movieDuration,
             const ChunkOffsets& chunks, bool use64, bool& v1, std::uint64_t shift = 0) {
    return buildMoovBox(tracks, summarizeOutTracks(tracks), movieTimescale, movieDuration, chunks, use64, v1, 0, shift);
}

}  // namespace

TEST(BoxWriter, RebuildsTablesCompactly) {
    Plan plan;
    fillPlan(plan, true, true);
    bool v1 = false;
    Bytes moov = moovOf({plan.track}, 1000, 240, {{0, 200, 400}}, false, v1);
    EXPECT_FALSE(v1);
    EXPECT_EQ(findBox(moov, "stts"), fullPayload(0, cat({be32(1), be32(6), be32(40)})));
    EXPECT_EQ(findBox(moov, "stsc"), fullPayload(0, cat({be32(1), be32(1), be32(2), be32(1)})));
    EXPECT_EQ(findBox(moov, "stss"), fullPayload(0, cat({be32(2), be32(1), be32(4)})));
    EXPECT_EQ(findBox(moov, "ctts"), fullPayload(0, cat({be32(1), be32(6), be32(0)})));
    EXPECT_EQ(findBox(moov, "elst"), fullPayload(0, cat({be32(1), be32(240), be32(0), be32(0x00010000)})));
    EXPECT_EQ(findBox(moov, "stco"), fullPayload(0, cat({be32(3), be32(0), be32(200), be32(400)})));
    // Offsets shifted to where the data starts: the same box, of the same size.
    const Bytes shifted = moovOf({plan.track}, 1000, 240, {{0, 200, 400}}, false, v1, 5000);
    EXPECT_EQ(findBox(shifted, "stco"), fullPayload(0, cat({be32(3), be32(5000), be32(5200), be32(5400)})));
    EXPECT_EQ(shifted.size(), moov.size());
    Bytes hdlr = findBox(moov, "hdlr");
    EXPECT_EQ(std::string(hdlr.begin() + 24, hdlr.end()), std::string("KordaneVideo") + '\0');
    Bytes tkhd = findBox(moov, "tkhd");
    EXPECT_EQ(readBE32(tkhd.data() + 12), 1u) << "track ID 0 is written as 1";

    // Without stss and ctts in the source none is written; an empty edit gives two entries;
    // a named handler keeps its name with one terminating zero.
    Plan bare;
    fillPlan(bare, false, false);
    bare.track.emptyEdit = 100;
    bare.source.handlerName = std::string("Mine\0\0", 6);
    bare.source.trackID = 9;
    Bytes moov2 = moovOf({bare.track}, 1000, 340, {{0, 200, 400}}, true, v1);
    EXPECT_TRUE(findBox(moov2, "stss").empty());
    EXPECT_TRUE(findBox(moov2, "ctts").empty());
    EXPECT_FALSE(findBox(moov2, "co64").empty());
    EXPECT_EQ(findBox(moov2, "elst"), fullPayload(0, cat({be32(2), be32(100), be32(0xFFFFFFFFu), be32(0x00010000),
                                                          be32(240), be32(0), be32(0x00010000)})));
    Bytes hdlr2 = findBox(moov2, "hdlr");
    EXPECT_EQ(std::string(hdlr2.begin() + 24, hdlr2.end()), std::string("Mine") + '\0');
    Bytes mvhd = findBox(moov2, "mvhd");
    EXPECT_EQ(readBE32(mvhd.data() + 96), 10u);
}

TEST(BoxWriter, RunsWriteTheTablesOfTheirSamples) {
    // Six samples one by one, and the same six as runs split elsewhere than the tables split them:
    // the same moov. One size for every sample is written once; sizes that differ are listed.
    Plan single;
    fillPlan(single, true, true);
    for (OutSample& s : single.track.samples) s.sync = s.dts >= 120;
    Plan runs;
    fillPlan(runs, true, true);
    runs.track.samples.clear();
    for (auto [first, count, chunk] : {std::tuple{0, 1, 1}, std::tuple{1, 2, 1}, std::tuple{3, 1, 2}, std::tuple{4, 2, 3}}) {
        OutSample s = single.track.samples[first];
        s.count = count;
        s.chunk = chunk;
        runs.track.samples.push_back(s);
    }
    for (OutSample& s : single.track.samples) s.chunk = s.dts < 120 ? 1 : s.dts < 160 ? 2 : 3;
    bool v1 = false;
    const Bytes moov = moovOf({single.track}, 1000, 240, {{0, 300, 400}}, false, v1);
    EXPECT_EQ(moovOf({runs.track}, 1000, 240, {{0, 300, 400}}, false, v1), moov);
    EXPECT_EQ(findBox(moov, "stsz"), fullPayload(0, cat({be32(100), be32(6)})));
    EXPECT_EQ(findBox(moov, "stsc"), fullPayload(0, cat({be32(3), be32(1), be32(3), be32(1), be32(2), be32(1), be32(1),
                                                         be32(3), be32(2), be32(1)})));
    EXPECT_EQ(findBox(moov, "stss"), fullPayload(0, cat({be32(3), be32(4), be32(5), be32(6)})));
    single.track.samples[4].size = 7;
    EXPECT_EQ(findBox(moovOf({single.track}, 1000, 240, {{0, 300, 400}}, false, v1), "stsz"),
              fullPayload(0, cat({be32(0), be32(6), be32(100), be32(100), be32(100), be32(100), be32(7), be32(100)})));
}

TEST(JoinedFile, RefusesMoreSamplesThanATrackCanCountOrPlayersRead) {
    // Plain PCM joined many times over can reach more samples than the 32-bit counts of the sample
    // tables hold; written anyway, the counts would wrap and the file would play wrong. Players
    // read plain PCM of one tick a sample a chunk at a time; every other track they index sample by
    // sample, and a track that lists more samples than they read cannot be opened at all.
    TempFolder dir;
    Mp4File lead;
    lead.movieTimescale = 1000;
    static const std::uint8_t silence = 0x80;
    EditRequest request;
    request.progress = [](std::uint64_t, std::uint64_t) { return false; };  // no large write here
    const std::string out = (dir.path / "out.mov").string();
    const std::string cancelled = translate("취소했습니다(임시 파일을 지웠습니다)");
    auto tooMany = [](const char* handler) {
        return translateFormat("트랙 %s(%s)의 샘플이 한 트랙에 쓸 수 있는 수(4294967295개)를 넘습니다", "2", handler);
    };
    auto unread = [](const char* handler, std::uint64_t samples) {
        return translateFormat("트랙 %s(%s)의 샘플 %s개는 재생기가 한 트랙에서 읽는 수(%s개)를 넘습니다", "2", handler,
                               std::to_string(samples).c_str(), std::to_string(kMostSamplesPlayersRead).c_str());
    };
    struct Case {
        const char* handler;
        const char* codec;
        std::uint32_t duration;
        std::uint64_t samples;
        std::string error;
    };
    const std::uint64_t most = kMostSamplesPlayersRead;
    const std::vector<Case> cases = {
        {"soun", "sowt", 1, 0x100000000ULL, tooMany("soun")},
        {"soun", "sowt", 1, 0xFFFFFFFFULL, cancelled},
        {"soun", "sowt", 2, most + 1, unread("soun", most + 1)},
        {"soun", "mp4a", 1024, most + 1, unread("soun", most + 1)},
        {"soun", "mp4a", 1024, most, cancelled},
        {"vide", "avc1", 40, most + 1, unread("vide", most + 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.duration) + " " + std::to_string(c.samples));
        Mp4Track source;
        source.trackID = 2;
        source.handler = c.handler;
        source.codec = c.codec;
        source.timescale = 48000;
        source.stsd = fullPayload(0, be32(0));
        OutTrack track;
        track.source = &source;
        for (std::uint64_t placed = 0; placed < c.samples;) {
            OutSample run;
            run.dts = static_cast<std::int64_t>(placed * c.duration);
            run.duration = c.duration;
            run.size = 1;
            run.sync = true;
            run.bytes = &silence;
            run.chunk = 1;
            run.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(c.samples - placed, UINT32_MAX));
            track.samples.push_back(run);
            placed += run.count;
        }
        EditResult result;
        writeJoinedFile({track}, lead, 10.0, out, request, result);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, c.error);
        EXPECT_TRUE(std::filesystem::is_empty(dir.path));
    }
}

TEST(JoinedFile, WritesPatchedBytesInPlaceOfTheirInput) {
    // A sample written with a few bytes of its own (a picture relabelled where pieces meet) is
    // copied around them: the bytes before and after come from the input, also where the copy of a
    // large sample goes file to file, and nothing moves.
    TempFolder dir;
    Bytes input(180100);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 % 251);
    const std::string in = (dir.path / "in.mp4").string();
    writeFile(in, input);
    Mp4File lead;
    lead.path = in;
    lead.fileBytes = input.size();
    lead.movieTimescale = 1000;
    Mp4Track source;
    source.handler = "vide";
    source.timescale = 1000;
    source.stsd = fullPayload(0, be32(0));
    OutTrack track;
    track.source = &source;
    // Two small samples alike, a large one (past the size copied through the buffer), then a small
    // one that follows it in the input: one chunk each.
    struct Stretch {
        std::uint64_t offset;
        std::uint32_t size;
        std::uint32_t count;
    };
    for (const Stretch& stretch : {Stretch{0, 40000, 2}, Stretch{80000, 100000, 1}, Stretch{180000, 50, 1}}) {
        OutSample s;
        s.dts = track.samples.empty() ? 0 : lastDts(track.samples.back()) + 40;
        s.duration = 40;
        s.size = stretch.size;
        s.sync = true;
        s.file = &lead;
        s.offset = stretch.offset;
        s.count = stretch.count;
        s.chunk = track.samples.size() + 1;
        track.samples.push_back(s);
    }
    // The first byte of the first record, the second and the last byte of the large sample.
    track.patches = {BytePatch{0, 0, 0xA0}, BytePatch{1, 80001, 0xA1}, BytePatch{1, 179999, 0xA2}};
    const std::string out = (dir.path / "out.mp4").string();
    EditResult result;
    writeJoinedFile({track}, lead, 0.16, out, EditRequest{}, result);
    ASSERT_TRUE(result.ok) << result.error;
    Bytes expected(input.begin(), input.begin() + 180050);
    for (const BytePatch& patch : track.patches) expected[patch.offset] = patch.value;
    const Bytes written = readFile(out);
    ASSERT_GE(written.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), written.end() - static_cast<long>(expected.size())))
        << "mdat differs from the input with its patches";
}

TEST(BoxWriter, SwitchesToVersion1AtThe32BitLimit) {
    Plan plan;
    fillPlan(plan, false, false);
    bool v1 = false;
    Bytes small = moovOf({plan.track}, 1000, 4294967295ULL, {{0, 1, 2}}, false, v1);
    EXPECT_FALSE(v1);
    EXPECT_EQ(findBox(small, "mvhd")[0], 0);
    Bytes large = moovOf({plan.track}, 1000, 4294967296ULL, {{0, 1, 2}}, false, v1);
    EXPECT_TRUE(v1);
    EXPECT_EQ(findBox(large, "mvhd")[0], 1);
    EXPECT_EQ(findBox(large, "mvhd").size(), 112u);
    // Same inputs, same bytes: the engine relies on it to fix the offsets before writing.
    bool again = false;
    EXPECT_EQ(moovOf({plan.track}, 1000, 240, {{0, 1, 2}}, false, again),
              moovOf({plan.track}, 1000, 240, {{0, 1, 2}}, false, again));
}

TEST(JsonLine, EscapesAndFormats) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b\\c", "a\\\"b\\\\c"},
        {"tab\tline\nret\r", "tab\\tline\\nret\\r"},
        {std::string("\x1f\x01", 2), "\\u001f\\u0001"},
        {"자막 ok", "자막 ok"},
        {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
        {"cut\xed\x95", "cut\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonEscape(c.first), c.second) << c.first;
    EXPECT_EQ(jsonStringArray({}), "[]");
    EXPECT_EQ(jsonStringArray({"a", "b\""}), "[\"a\",\"b\\\"\"]");
    EXPECT_EQ(jsonSeconds(2.5), "2.500000");
    EXPECT_EQ(jsonSeconds(-1), "-1.000000");

    EXPECT_EQ(formatEditResult("concat", EditResult{}, {"a.mp4"}, "o.mp4"), "{\"op\":\"concat\",\"ok\":false,\"error\":\"\"}\n");
    InspectReport r;
    r.ok = true;
    r.majorBrand = "isom";
    TrackInfo t;
    t.kept = false;
    t.elstMediaTimeSec = -1;
    r.tracks.push_back(t);
    EXPECT_EQ(formatInspectReport(r),
              "{\"op\":\"inspect\",\"ok\":true,\"majorBrand\":\"isom\",\"compat\":[],\"fragmented\":false,\"fileBytes\":0,"
              "\"durationSec\":0.000000,\"trackCount\":1,\"tracks\":[{\"trackID\":0,\"handler\":\"\",\"codec\":\"\","
              "\"timescale\":0,\"durationSec\":0.000000,\"samples\":0,\"syncSamples\":0,\"allSync\":false,\"hasCtts\":false,"
              "\"width\":0,\"height\":0,\"rotation\":0,\"matrixOther\":false,\"hasElst\":false,\"elstMediaTimeSec\":-1.000000,"
              "\"elstEmptySec\":0.000000,\"kept\":false,\"language\":\"\"}],\"keyframesSec\":[],\"editable\":false,"
              "\"whyNot\":[],\"dropped\":[]}\n");
}

TEST(CommandLine, PairsOptionsByPosition) {
    using W = std::vector<std::string>;
    EXPECT_EQ(readCommandOptions(W{"p", "inspect", "--in", "a", "--in", "b"}).at("in"), "b");
    EXPECT_EQ(readCommandOptions(W{"p", "trim", "--in", "a", "--out", "b", "--end"}).count("end"), 0u);
    CommandOptions skipped = readCommandOptions(W{"p", "inspect", "x", "--in", "a.mp4"});
    EXPECT_EQ(skipped.count("in"), 0u);
    CommandOptions joined = readCommandOptions(W{"p", "trim", "--lang=en", "--in", "a.mp4", "--out", "b.mp4"});
    EXPECT_EQ(joined.at("lang=en"), "--in");
    EXPECT_EQ(joined.count("out"), 0u);
    EXPECT_EQ(readCommandOptions(W{"p", "x", "--", "v"}).at(""), "v");
    EXPECT_TRUE(readCommandOptions(W{"p", "x", "--in"}).empty());

    EXPECT_EQ(splitInputList("a.mp4||"), (W{"a.mp4"}));
    EXPECT_EQ(splitInputList("|a b| c|"), (W{"a b", " c"}));

    struct Seg {
        double start, end;
    };
    auto segs = [](const std::string& v) {
        std::vector<std::pair<double, double>> out;
        for (const CutSegment& c : parseSegmentList(v, "f")) out.emplace_back(c.startSec, c.endSec);
        return out;
    };
    using P = std::vector<std::pair<double, double>>;
    EXPECT_EQ(segs("10-20,30-"), (P{{10, 20}, {30, -1}}));
    EXPECT_EQ(segs("5"), (P{{5, -1}}));
    EXPECT_EQ(segs("-7"), (P{{0, 7}}));
    EXPECT_EQ(segs("2--1"), (P{{2, -1}}));
    EXPECT_EQ(segs(",,1.5s-abc,"), (P{{1.5, 0}}));
    EXPECT_TRUE(segs(",").empty());
}

TEST(OutputFile, SameFileAndExistence) {
    TempFolder dir;
    const std::string a = (dir.path / "a.mp4").string();
    writeFile(a, {1, 2, 3});
    const std::string link = (dir.path / "hard.mp4").string();
    ASSERT_EQ(::link(a.c_str(), link.c_str()), 0);
    EXPECT_TRUE(isSameFile(a, link));
    EXPECT_TRUE(isSameFile(a, (dir.path / "." / "a.mp4").string()));
    EXPECT_TRUE(isSameFile((dir.path / "new.mp4").string(), (dir.path / "x" / ".." / "new.mp4").string()));
    EXPECT_FALSE(isSameFile((dir.path / "New.mp4").string(), (dir.path / "new.mp4").string()));
    EXPECT_TRUE(pathExists(a));
    EXPECT_FALSE(pathExists(dir.path.string()));
    EXPECT_FALSE(pathExists((dir.path / "none").string()));
}

namespace {

// The runs handed out `perBatch` at a time, as the joined file's copy hands them out.
CopyRunSource inBatches(std::vector<CopyRun> runs, std::size_t perBatch = SIZE_MAX) {
    return [runs = std::move(runs), perBatch, next = std::size_t(0)](std::vector<CopyRun>& batch) mutable {
        batch.clear();
        for (; next < runs.size() && batch.size() < perBatch; ++next) batch.push_back(runs[next]);
        return !batch.empty();
    };
}

std::vector<std::string> folderNames(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(OutputFile, FailuresLeaveNoTemporaryAndTheOldOutput) {
    TempFolder dir;
    Mp4File input;
    input.path = (dir.path / "in.bin").string();
    writeFile(input.path, Bytes(1000, 0xAB));
    const std::string out = (dir.path / "out.mp4").string();
    writeFile(out, text("old"));
    const std::vector<CopyRun> runs = {{&input, 10, 500}, {&input, 600, 400}};

    EditResult cancelled;
    EXPECT_FALSE(writeOutputFile(out, text("ftyp"), text("moov"), text("mdat"), 900, inBatches(runs),
                                 [](std::uint64_t, std::uint64_t) { return false; }, cancelled));
    EXPECT_EQ(cancelled.error, translate("취소했습니다(임시 파일을 지웠습니다)"));
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"in.bin", "out.mp4"}));
    EXPECT_EQ(readFile(out), text("old"));

    // The input shrank after it was parsed.
    const std::vector<CopyRun> pastEnd = {{&input, 900, 200}};
    EditResult shrunk;
    EXPECT_FALSE(writeOutputFile(out, {}, {}, {}, 200, inBatches(pastEnd), nullptr, shrunk));
    EXPECT_EQ(shrunk.error, translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"in.bin", "out.mp4"}));

    // A folder standing at the output path: the final rename fails and nothing is left over.
    const std::string folderOut = (dir.path / "sub").string();
    std::filesystem::create_directory(folderOut);
    std::filesystem::create_directory(dir.path / "sub" / "keep");
    EditResult onFolder;
    EXPECT_FALSE(writeOutputFile(folderOut, text("x"), {}, {}, 0, inBatches({}), nullptr, onFolder));
    EXPECT_EQ(onFolder.error, translateFormat("출력을 제자리로 옮기지 못했습니다(파일이 쓰이는 중이거나 권한): %s", folderOut.c_str()));
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"in.bin", "out.mp4", "sub"}));

    // A folder that does not exist.
    const std::string nowhere = (dir.path / "missing" / "o.mp4").string();
    EditResult noFolder;
    EXPECT_FALSE(writeOutputFile(nowhere, {}, {}, {}, 0, inBatches({}), nullptr, noFolder));
    EXPECT_EQ(noFolder.error, translateFormat("출력을 만들 수 없습니다(폴더·권한): %s", nowhere.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.path / "missing"));

    // Success replaces the old output with exactly the planned bytes.
    std::uint64_t lastDone = 0;
    EditResult ok;
    ASSERT_TRUE(writeOutputFile(out, text("F"), text("M"), text("D"), 900, inBatches(runs, 1),
                                [&](std::uint64_t done, std::uint64_t total) {
                                    lastDone = done;
                                    return total == 900;
                                },
                                ok))
        << ok.error;
    EXPECT_EQ(lastDone, 900u);
    EXPECT_EQ(readFile(out), cat({text("FMD"), Bytes(900, 0xAB)}));
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"in.bin", "out.mp4", "sub"}));
}

TEST(OutputFile, CopiesAcrossFileSystemsThroughTheBuffer) {
    // tmpfs to the temporary folder's file system: the kernel refuses the direct copy and the
    // bytes go through the copy buffer instead, with the same result.
    if (!std::filesystem::is_directory("/dev/shm") || std::filesystem::space("/dev/shm").available < (1 << 24))
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    TempFolder dir;
    Mp4File input;
    input.path = "/dev/shm/kd-remux-copy-" + std::to_string(::getpid()) + ".bin";
    Bytes pattern(3 * 1024 * 1024);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t(i * 7 + i / 4096);
    writeFile(input.path, pattern);
    const std::string out = (dir.path / "o.mp4").string();
    EditResult result;
    const bool ok = writeOutputFile(
        out, text("H"), {}, {}, pattern.size() - 10,
        inBatches({{&input, 10, 1024 * 1024}, {&input, 1024 * 1024 + 10, pattern.size() - 1024 * 1024 - 20}}), nullptr,
        result);
    EditResult shortRead;
    const bool shortOk =
        writeOutputFile(out, {}, {}, {}, 100, inBatches({{&input, pattern.size() - 50, 100}}), nullptr, shortRead);
    ::unlink(input.path.c_str());
    ASSERT_TRUE(ok) << result.error;
    Bytes expected = text("H");
    expected.insert(expected.end(), pattern.begin() + 10, pattern.end() - 10);
    EXPECT_EQ(readFile(out), expected);
    EXPECT_FALSE(shortOk);
    EXPECT_EQ(shortRead.error, translate("입력 읽기 실패(파일이 바뀌었거나 손상)"));
    EXPECT_EQ(folderNames(dir.path), (std::vector<std::string>{"o.mp4"}));
}

TEST(OutputFile, MixedRunsLandInPlanOrder) {
    // Large runs go file to file inside the kernel, small ones gather in the copy buffer; whatever
    // way each run takes, the output holds the runs in plan order. Small runs fill the buffer many
    // times over, and one large run is longer than a copy piece. The input lies once on the output's
    // own file system and once on tmpfs, where every run goes through the buffer.
    Bytes pattern(20u << 20);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = std::uint8_t(i * 13 + i / 4093);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> plan = {{5, 100}, {1u << 20, 3u << 20}, {7, 3}};
    for (std::uint64_t i = 0; i < 150; ++i) plan.push_back({(i * 977 * 1024) % (18u << 20), 60 * 1024 - i});
    plan.push_back({2u << 20, 9u << 20});
    plan.push_back({999, 1});
    // Small runs close together in the input are read in one window: in and out of order, up to
    // the window's last byte, and one just across it. The runs come a few at a time, so windows
    // end where a batch does too.
    const std::uint64_t window = 4u << 20;
    for (auto [offset, length] : {std::pair{0, 5000}, {9000, 3000}, {6000, 2000}, {20000, 7000}, {(1 << 20) - 10, 10},
                                  {5000, 1}, {(1 << 20) - 5, 20}, {100, 4096}})
        plan.push_back({window + offset, length});

    TempFolder dir;
    std::vector<std::string> folders = {dir.path.string()};
    if (std::filesystem::is_directory("/dev/shm") && std::filesystem::space("/dev/shm").available > (64u << 20))
        folders.push_back("/dev/shm");
    for (const std::string& folder : folders) {
        SCOPED_TRACE(folder);
        Mp4File input;
        input.path = folder + "/kd-remux-mixed-" + std::to_string(::getpid()) + ".bin";
        writeFile(input.path, pattern);
        std::vector<CopyRun> runs;
        Bytes expected = text("head");
        std::uint64_t total = 0;
        for (const auto& [offset, length] : plan) {
            runs.push_back({&input, offset, length});
            expected.insert(expected.end(), pattern.begin() + long(offset), pattern.begin() + long(offset + length));
            total += length;
        }
        const std::string out = (dir.path / "o.mp4").string();
        std::uint64_t lastDone = 0;
        bool rising = true;
        EditResult result;
        const bool ok = writeOutputFile(out, text("head"), {}, {}, total, inBatches(runs, 5),
                                        [&](std::uint64_t done, std::uint64_t) {
                                            rising = rising && done > lastDone;
                                            lastDone = done;
                                            return true;
                                        },
                                        result);
        ::unlink(input.path.c_str());
        ASSERT_TRUE(ok) << result.error;
        EXPECT_TRUE(readFile(out) == expected);
        EXPECT_TRUE(rising);
        EXPECT_EQ(lastDone, total);
    }
}
