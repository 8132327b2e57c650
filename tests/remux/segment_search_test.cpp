// What one piece of a trim or join keeps, on a recording held in memory: the samples of each track
// found by search, at a cost that follows the piece, and gathered a record a second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "remux/box_writer.h"
#include "remux/media_time.h"
#include "remux/segment_range.h"
#include "remux/segment_samples.h"
#include "remux/track_index.h"

namespace {

constexpr std::uint32_t kFrame = 256;  // ticks of a picture at 60 fps
constexpr std::uint32_t kPictureScale = 15360;
constexpr std::uint32_t kSoundFrame = 1024;
constexpr std::uint32_t kSoundScale = 48000;

// A camera's recording of `seconds`: pictures at 60 fps in decode order, two B-frames before each
// later reference and a keyframe every 2 s, and AAC sound at 48 kHz; a second sound track whose
// times are damaged (every 500th frame presented an hour late, every 700th before the start), so
// its presentation times do not rise with decode order.
struct Recording {
    Mp4File file;
    std::vector<std::size_t> kept = {0, 1, 2};
    std::vector<TrackIndex> index;

    explicit Recording(int seconds) {
        file.path = "recording.mp4";
        file.fileBytes = 1ULL << 40;
        file.movieTimescale = 1000;
        file.tracks.resize(3);
        Mp4Track& pictures = file.tracks[0];
        pictures.handler = "vide";
        pictures.timescale = kPictureScale;
        const int frames = seconds * 60, gop = 120;
        std::uint64_t offset = 0;
        for (int start = 0; start < frames; start += gop) {
            const int n = std::min(gop, frames - start);
            std::vector<int> shown = {start};
            for (int a = 1; a < n; a += 3) {
                const int last = std::min(a + 2, n - 1);
                shown.push_back(start + last);
                for (int b = a; b < last; ++b) shown.push_back(start + b);
            }
            for (int d : shown) {
                const int i = static_cast<int>(pictures.samples.size());
                SampleEntry s;
                s.offset = offset;
                s.size = 100 + std::uint32_t(i % 7);
                s.dts = std::int64_t(i) * kFrame;
                s.duration = kFrame;
                s.ctsOffset = std::int64_t(d - i + 1) * kFrame;
                s.sync = s.cutSafe = d == start;
                pictures.samples.push_back(s);
                offset += s.size;
            }
        }
        for (std::size_t k : {1, 2}) {
            Mp4Track& sound = file.tracks[k];
            sound.handler = "soun";
            sound.timescale = kSoundScale;
            const int count = seconds * kSoundScale / kSoundFrame;
            for (int i = 0; i < count; ++i) {
                SampleEntry s;
                s.offset = (k << 36) + std::uint64_t(i) * 300;
                s.size = 300;
                s.dts = std::int64_t(i) * kSoundFrame;
                s.duration = kSoundFrame;
                if (k == 2 && i % 500 == 499) s.ctsOffset = std::int64_t(3600) * kSoundScale;
                if (k == 2 && i % 700 == 699) s.ctsOffset = -s.dts - 5 * kSoundFrame;
                s.sync = s.cutSafe = true;
                sound.samples.push_back(s);
            }
        }
        index.resize(kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) EXPECT_TRUE(indexTrack(file, file.tracks[kept[k]], index[k]));
    }
};

double startOf(const Mp4File& f, const Mp4Track& t, const SampleEntry& s) {
    return mediaTimeToSeconds(f, t, presentationTime(s));
}

}  // namespace

TEST(PieceSearch, FindsWhatAWalkOverEverySampleFinds) {
    // Each piece against the rules walked sample by sample: the keyframe at or before the start
    // (the last cut-safe one before the first presented after it), the lead samples up to the
    // first presented at or after the end, and for every other track from the first sample that
    // ends after the piece's start and starts before its end (a frame more in front of sound) up to
    // the first one after it presented at or after the end, as the lead ends, damaged times
    // included: a frame presented an hour late ends the track's piece there, one presented before
    // the start far into the file does not stretch it to there. Where times rise with decode order, finding them looks at a few
    // blocks and the piece's own samples, never the whole file (600 s of it here).
    const Recording rec(600);
    const Mp4File& F = rec.file;
    const Mp4Track& L = F.tracks[0];
    const struct {
        double start, end;
    } pieces[] = {{0, 1}, {0.5, 1.5}, {3.3, 4}, {100.01, 101}, {250, 250.1}, {599.5, -1}, {0, -1}, {598, 1e300}};
    for (const auto& p : pieces) {
        SCOPED_TRACE(testing::Message() << p.start << "-" << p.end);
        const CutSegment piece{F.path, p.start, p.end};
        PieceRange range;
        std::string error;
        const std::vector<std::size_t> healthy(rec.kept.begin(), rec.kept.begin() + 2);
        const std::vector<TrackIndex> healthyIndex(rec.index.begin(), rec.index.begin() + 2);
        const std::uint64_t before = runsLookedAt();
        ASSERT_TRUE(findPieceRange(piece, F, healthy, healthyIndex, 0, range, error)) << error;
        const std::uint64_t looked = runsLookedAt() - before;
        std::uint64_t kept = 0;
        for (const TrackRange& r : range.tracks) kept += r.last - r.first + 1;
        EXPECT_LE(looked, 4 * kept + 64) << "samples kept: " << kept;
        ASSERT_TRUE(findPieceRange(piece, F, rec.kept, rec.index, 0, range, error)) << error;

        const std::int64_t startTicks = std::max<std::int64_t>(0, secondsToMediaTicks(F, L, p.start));
        std::uint64_t keyframe = 0;
        bool seen = false;
        for (std::uint64_t i = 0; i < L.samples.size(); ++i) {
            const SampleEntry s = L.samples[i];
            if (!s.cutSafe) continue;
            if (static_cast<std::uint64_t>(presentationTime(s)) > static_cast<std::uint64_t>(startTicks)) {
                if (!seen) keyframe = i;
                break;
            }
            keyframe = i;
            seen = true;
        }
        EXPECT_EQ(range.keyframe, keyframe);
        const bool toEnd = p.end < 0 || p.end >= 600;
        std::uint64_t last = L.samples.size() - 1;
        for (std::uint64_t i = keyframe; !toEnd && i < L.samples.size(); ++i)
            if (presentationTime(L.samples[i]) >= secondsToMediaTicks(F, L, p.end)) {
                last = i - 1;
                break;
            }
        EXPECT_EQ(range.tracks[0].first, keyframe);
        EXPECT_EQ(range.tracks[0].last, last);

        for (std::size_t k = 1; k < rec.kept.size(); ++k) {
            SCOPED_TRACE(k);
            const Mp4Track& T = F.tracks[rec.kept[k]];
            const double from = range.keyframe > 0 ? range.start : -1e18;
            std::uint64_t first = UINT64_MAX;
            for (std::uint64_t i = 0; i < T.samples.size() && first == UINT64_MAX; ++i) {
                const SampleEntry s = T.samples[i];
                const double at = startOf(F, T, s);
                if (at + double(s.duration) / T.timescale > from && at < range.end) first = i;
            }
            ASSERT_NE(first, UINT64_MAX);
            if (first > 0 && range.keyframe > 0) --first;
            std::uint64_t final = first;
            while (final + 1 < T.samples.size() && startOf(F, T, T.samples[final + 1]) < range.end) ++final;
            EXPECT_FALSE(range.tracks[k].empty);
            EXPECT_EQ(range.tracks[k].first, first);
            EXPECT_EQ(range.tracks[k].last, final);
        }
    }
}

TEST(PieceSamples, APieceTakesARecordASecondAndWritesEverySample) {
    // Ten minutes of pictures joined after themselves with a gap: the records are a few a second
    // of output, not one a sample (a day at 60 fps would take gigabytes so), and the tables they
    // make are those of the samples placed one by one, the sample before the join lasting up to
    // the next piece.
    const Recording rec(600);
    const Mp4File& F = rec.file;
    const Mp4Track& V = F.tracks[0];
    const std::uint64_t n = V.samples.size();
    OutTrack out, expected;
    out.source = expected.source = &V;
    TrackJoin join;
    std::uint64_t base = 0;
    for (int piece = 0; piece < 2; ++piece) {
        const PieceTrack track{&F, &V, TrackRange{0, n - 1, false}, 0.0};
        Placement placement;
        placement.first = 0;
        placement.decodeTime = piece == 0 ? 0 : join.next + 5000;
        std::uint64_t largestSecond = 0;
        std::string error;
        ASSERT_TRUE(gatherPieceSamples(out, join, track, placement, base, largestSecond, error)) << error;
        for (std::uint64_t i = 0; i < n; ++i) {
            const SampleEntry s = V.samples[i];
            OutSample o;
            o.dts = placement.decodeTime + s.dts;
            o.duration = s.duration;
            o.ctsOffset = s.ctsOffset;
            o.size = s.size;
            o.sync = s.sync;
            o.file = &F;
            o.offset = s.offset;
            o.chunk = base + 1 + std::uint64_t(s.dts) / kPictureScale;
            if (!expected.samples.empty())
                expected.samples.back().duration = std::uint32_t(o.dts - expected.samples.back().dts);
            expected.samples.push_back(o);
        }
        base += largestSecond + 1;
    }
    EXPECT_LE(out.samples.size(), 2 * 601u);

    std::vector<std::uint64_t> chunks;
    for (std::size_t i = 0; i < expected.samples.size(); ++i)
        if (i == 0 || expected.samples[i].chunk != expected.samples[i - 1].chunk) chunks.push_back(chunks.size() * 1000);
    bool v1 = false;
    const std::vector<OutTrack> outs{out}, expecteds{expected};
    const std::vector<OutTrackSummary> outSummaries = summarizeOutTracks(outs), expectedSummaries = summarizeOutTracks(expecteds);
    const std::vector<std::uint8_t> moov = buildMoovBox(outs, outSummaries, 1000, 1205000, {chunks}, false, v1, 0);
    EXPECT_TRUE(moov == buildMoovBox(expecteds, expectedSummaries, 1000, 1205000, {chunks}, false, v1, 0));
    EXPECT_EQ(moovBytesAtMost(outs, outSummaries, {chunks}), moovBytesAtMost(expecteds, expectedSummaries, {chunks}));
    EXPECT_LE(moov.size(), moovBytesAtMost(outs, outSummaries, {chunks}));
}
