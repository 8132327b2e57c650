// Files of several cameras, cut and joined by the kordane-remux program: every track of every
// output shows, piece by piece, the pictures (and plays the sound) its input has over the piece's
// kept range, each at its place on the output, whatever its own keyframes, B-frames, open groups,
// late start or early end. Pictures are compared decoded, by digest and time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "tests/remux/remux_test_util.h"

using namespace remuxtest;
namespace fs = std::filesystem;

namespace {

const std::string kExe = KD_REMUX_EXE;

struct Frame {
    double pts = 0;  // seconds, as the demuxer presents it (edit lists applied)
    std::string hash;
};

// A file's streams as ffmpeg's framemd5 lists them, each in its order: its picture streams decoded
// (pictures in the order they are shown) or copied (packets in decode order), its sound streams
// copied. `errors` holds what decoding reported, CRCs checked.
struct Streams {
    std::vector<std::vector<Frame>> pictures, sound;
    std::string errors;
};

Streams readStreams(const std::string& file, bool decode) {
    const TempFolder dir;
    const std::string err = (dir.path / "err.txt").string();
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-err_detect", "crccheck+explode", "-xerror", "-copyts",
                                        "-i", file, "-map", "0:v", "-map", "0:a?"};
    if (decode) command.insert(command.end(), {"-fps_mode", "passthrough", "-c:a", "copy"});
    else command.insert(command.end(), {"-c", "copy"});
    command.insert(command.end(), {"-f", "framemd5", "-"});
    const RunResult r = run(command, {}, err);
    Streams streams;
    const Bytes errors = readFile(err);
    streams.errors.assign(errors.begin(), errors.end());
    if (r.exitCode != 0) streams.errors += " (exit code " + std::to_string(r.exitCode) + ")";
    std::map<int, double> timeBase;
    std::map<int, std::vector<Frame>*> list;
    bool listed = false;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#tb ", 0) == 0) {  // #tb 0: 1/30
            const std::size_t colon = line.find(':'), slash = line.find('/');
            timeBase[std::stoi(line.substr(4))] =
                std::stod(line.substr(colon + 1, slash - colon - 1)) / std::stod(line.substr(slash + 1));
        }
        if (line.rfind("#media_type ", 0) == 0) {  // #media_type 0: video
            std::vector<std::vector<Frame>>& kind = line.find("video") != std::string::npos ? streams.pictures : streams.sound;
            kind.emplace_back();
            list[std::stoi(line.substr(12))] = nullptr;
        }
        if (line.empty() || line[0] == '#') continue;
        if (!listed) {
            // Every stream is declared by now (the pictures first): point each at its list.
            std::size_t v = 0, a = 0;
            for (auto& [index, to] : list) to = v < streams.pictures.size() ? &streams.pictures[v++] : &streams.sound[a++];
            listed = true;
        }
        std::istringstream fields(line);  // stream, dts, pts, duration, size, hash
        std::string field[6];
        for (std::string& f : field) {
            std::getline(fields, f, ',');
            f.erase(0, f.find_first_not_of(' '));
        }
        const int stream = std::stoi(field[0]);
        list[stream]->push_back(Frame{std::stod(field[2]) * timeBase[stream], field[5]});
    }
    return streams;
}

// One piece of an output: its input and its kept range in the input's seconds.
struct Piece {
    std::string in;
    double start = 0, end = 0;
};

constexpr double kPicture = 1.0 / 30;  // every picture track of the fixtures runs at 30 fps
constexpr double kEps = 1e-3;

// The input pictures of stream `map` that a piece of [start, end) shows: those presented in it,
// save those decoded after the first picture presented at or past the end (in decode order), as
// the piece's lead track ends: one of them may refer to that picture, which is not written.
std::vector<Frame> shownOver(const std::vector<Frame>& pictures, const std::vector<Frame>& packets, double start,
                             double end) {
    std::size_t stop = packets.size();
    for (std::size_t i = 0; i < packets.size() && stop == packets.size(); ++i)
        if (packets[i].pts >= end - kEps) stop = i;
    std::set<double> excused;
    for (std::size_t i = stop; i < packets.size(); ++i) excused.insert(std::round(packets[i].pts * 1e4));
    std::vector<Frame> shown;
    for (const Frame& p : pictures)
        if (p.pts >= start - kEps && p.pts < end - kEps && !excused.count(std::round(p.pts * 1e4))) shown.push_back(p);
    return shown;
}

// Checks every track of `out`, made of `pieces`: the lead picture track (the first) shows over
// each piece exactly what its input shows there, which fixes where each piece starts on the output;
// every other picture track shows only pictures of its input from each piece's range, each within
// half a picture of its place, and all of them, by the lead's end rule; every sound frame copied
// plays within half a frame of its place.
void expectEveryTrackInPlace(const std::string& out, const std::vector<Piece>& pieces) {
    // Inputs are read once for every output made of them.
    struct Input {
        Streams shown, packets;
    };
    static std::map<std::string, Input> inputs;
    for (const Piece& piece : pieces)
        if (!inputs.count(piece.in)) inputs[piece.in] = Input{readStreams(piece.in, true), readStreams(piece.in, false)};
    const Streams output = readStreams(out, true);
    EXPECT_EQ(output.errors, "") << "decoding the output";
    const std::size_t pictureTracks = output.pictures.size(), soundTracks = output.sound.size();
    ASSERT_GE(pictureTracks, 1u);
    for (const Piece& piece : pieces) {
        ASSERT_EQ(inputs[piece.in].shown.pictures.size(), pictureTracks);
        ASSERT_EQ(inputs[piece.in].shown.sound.size(), soundTracks);
    }

    // The lead track: piece by piece, the pictures its input shows, each piece moved as one.
    std::vector<double> offset;  // output time less input time, by piece
    {
        SCOPED_TRACE("video track 1");
        const std::vector<Frame>& shown = output.pictures[0];
        std::size_t at = 0;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Input& input = inputs[pieces[i].in];
            const std::vector<Frame> expected =
                shownOver(input.shown.pictures[0], input.packets.pictures[0], pieces[i].start, pieces[i].end);
            ASSERT_FALSE(expected.empty());
            ASSERT_LE(at + expected.size(), shown.size()) << "piece " << i + 1;
            offset.push_back(shown[at].pts - expected[0].pts);
            std::size_t wrong = 0;
            for (const Frame& picture : expected) {
                if ((shown[at].hash != picture.hash || std::fabs(shown[at].pts - picture.pts - offset.back()) > kEps) &&
                    wrong++ == 0)
                    ADD_FAILURE() << "piece " << i + 1 << " shows at " << shown[at].pts << " s other than the input's picture at "
                                  << picture.pts << " s";
                ++at;
            }
            if (i == 0) EXPECT_NEAR(offset[0], -pieces[0].start, kEps) << "the output starts with the first piece";
            else
                EXPECT_NEAR(offset[i] + pieces[i].start, offset[i - 1] + pieces[i - 1].end + 0.025, 0.026)
                    << "piece " << i + 1 << " starts where the one before ends, or up to a sound frame later";
        }
        EXPECT_EQ(at, shown.size()) << "pictures shown after the last piece";
    }

    // Which piece shows input time `pts` at output time `t`, within `within` seconds; -1 for none.
    auto pieceOf = [&](double t, double pts, double within, double before, double after) {
        for (std::size_t i = 0; i < pieces.size(); ++i)
            if (std::fabs(t - offset[i] - pts) < within && pts > pieces[i].start - before && pts < pieces[i].end + after)
                return static_cast<int>(i);
        return -1;
    };
    for (std::size_t s = 1; s < pictureTracks; ++s) {
        SCOPED_TRACE("video track " + std::to_string(s + 1));
        std::vector<std::set<std::string>> seen(pieces.size());
        std::size_t misplaced = 0, missing = 0;
        std::ostringstream first;  // the first of each fault, for the message
        for (const Frame& picture : output.pictures[s]) {
            int piece = -1;
            for (std::size_t i = 0; i < pieces.size() && piece < 0; ++i)
                for (const Frame& candidate : inputs[pieces[i].in].shown.pictures[s])
                    if (candidate.hash == picture.hash) {
                        const int found = pieceOf(picture.pts, candidate.pts, kPicture / 2, kPicture - kEps, -kEps);
                        if (found == static_cast<int>(i)) piece = found;
                    }
            if (piece >= 0) seen[piece].insert(picture.hash);
            else if (misplaced++ == 0)
                first << "the picture shown at " << picture.pts << " s is not its input's picture of that place; ";
        }
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Input& input = inputs[pieces[i].in];
            for (const Frame& picture :
                 shownOver(input.shown.pictures[s], input.packets.pictures[s], pieces[i].start, pieces[i].end))
                if (!seen[i].count(picture.hash) && missing++ == 0)
                    first << "piece " << i + 1 << " leaves out the input's picture at " << picture.pts << " s";
        }
        EXPECT_EQ(misplaced, 0u) << first.str();
        EXPECT_EQ(missing, 0u) << first.str();
    }
    for (std::size_t s = 0; s < soundTracks; ++s) {
        SCOPED_TRACE("sound track " + std::to_string(s + 1));
        const double frame = 1024.0 / 48000;
        std::string silence;  // the one frame of our own that fills gaps
        std::size_t misplaced = 0, foreign = 0;
        std::ostringstream first;
        for (const Frame& packet : output.sound[s]) {
            bool copied = false, placed = false;
            for (const Piece& piece : pieces)
                for (const Frame& candidate : inputs[piece.in].shown.sound[s])
                    if (candidate.hash == packet.hash) {
                        copied = true;
                        placed = placed || pieceOf(packet.pts, candidate.pts, frame / 2 + kEps, 2 * frame, frame) >= 0;
                    }
            if (!copied && !silence.empty() && silence != packet.hash && foreign++ == 0)
                first << "the frame at " << packet.pts << " s is in no input; ";
            if (!copied) silence = packet.hash;
            if (copied && !placed && misplaced++ == 0) first << "the frame at " << packet.pts << " s plays away from its place";
        }
        EXPECT_EQ(foreign, 0u) << first.str();
        EXPECT_EQ(misplaced, 0u) << first.str();
    }
}

TEST(RemuxMultiCamera, EveryTrackKeepsItsPlaceThroughCutsAndJoins) {
    TempFolder dir;
    auto p = [&](const char* name) { return (dir.path / name).string(); };
    auto ffmpeg = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
        ASSERT_EQ(run(args).exitCode, 0) << args.back();
    };
    // Pictures that differ from each other, sound whose frames do.
    auto pictures = [](const char* size, const char* hue) {
        return std::string("testsrc2=size=") + size + ":rate=30,hue=h=" + hue;
    };
    const std::string noise = "anoisesrc=sample_rate=48000:amplitude=0.3";
    // Three cameras, the second between two sound tracks: H.264 with B-frames and a keyframe every
    // 0.4 s; H.265 with open groups (CRA pictures) and B-frames on the same keyframes; and H.264
    // with a keyframe every 0.8 s and a B-frame.
    ffmpeg({"-f", "lavfi", "-i", pictures("96x72", "0"), "-f", "lavfi", "-i", noise, "-f", "lavfi", "-i",
            pictures("64x48", "120"), "-f", "lavfi", "-i", noise + ":seed=3", "-f", "lavfi", "-i", pictures("48x32", "240"),
            "-t", "4", "-map", "0", "-map", "1", "-map", "2", "-map", "3", "-map", "4", "-c:v:0", "libx264", "-g:v:0", "12",
            "-bf:v:0", "2", "-x264-params", "scenecut=0", "-c:v:1", "libx265", "-tag:v:1", "hvc1", "-x265-params",
            "keyint=12:min-keyint=12:scenecut=0:open-gop=1:bframes=3:log-level=error", "-c:v:2", "libx264", "-g:v:2", "24", "-bf:v:2", "1",
            "-c:a", "aac", p("three.mp4")});
    // Two cameras: a keyframe every 0.5 s and every third of a second, three B-frames in the second.
    ffmpeg({"-f", "lavfi", "-i", pictures("96x72", "0"), "-f", "lavfi", "-i", pictures("64x48", "120"), "-f", "lavfi", "-i",
            noise, "-t", "4", "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-x264-params", "scenecut=0",
            "-g:v:0", "15", "-g:v:1", "10", "-bf:v:0", "2", "-bf:v:1", "3", "-c:a", "aac", p("two.mp4")});
    // A second camera that starts 2.5 s after the first (an empty edit), and one that stops at
    // 2 s with the sound while the first runs on to 4 s.
    ffmpeg({"-f", "lavfi", "-i", pictures("96x72", "0"), "-f", "lavfi", "-i", noise, "-t", "4", "-c:v", "libx264", "-g", "30",
            "-bf", "2", "-x264-params", "scenecut=0", "-c:a", "aac", p("first.mp4")});
    ffmpeg({"-f", "lavfi", "-i", pictures("64x48", "120"), "-f", "lavfi", "-i", noise + ":seed=5", "-t", "1.5", "-c:v",
            "libx264", "-g", "15", "-bf", "3", "-x264-params", "scenecut=0", "-c:a", "aac", p("second.mp4")});
    ffmpeg({"-i", p("first.mp4"), "-itsoffset", "2.5", "-i", p("second.mp4"), "-map", "0:v", "-map", "1:v", "-c", "copy",
            p("late.mp4")});
    ffmpeg({"-i", p("first.mp4"), "-i", p("second.mp4"), "-map", "0:v", "-map", "1:v", "-map", "1:a", "-c", "copy",
            p("early.mp4")});

    struct Case {
        const char* what;
        std::string in;
        std::string segments;  // trim into these; empty: the file joined with itself
    };
    const Case cases[] = {
        {"three cameras, pieces at keyframes of all", p("three.mp4"), "0-1.2,1.6-2.3,2.4-3.6"},
        {"three cameras, a piece between keyframes of the third that ends inside groups of B-frames", p("three.mp4"),
         "0.5-2.9"},
        {"three cameras, pieces out of order", p("three.mp4"), "2.4-3.1,0.8-1.35"},
        {"three cameras, a file with itself", p("three.mp4"), ""},
        {"two cameras, ends inside groups", p("two.mp4"), "0-1.9,2-3.3"},
        {"two cameras, a file with itself", p("two.mp4"), ""},
        {"a camera that starts late, first in the second piece", p("late.mp4"), "0-1,1.44-4"},
        {"a camera that starts late, a file with itself", p("late.mp4"), ""},
        {"a camera and sound that end early, first in the second piece", p("early.mp4"), "3-4,0-1.5"},
        {"a camera and sound that end early, a file with itself", p("early.mp4"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = p("out.mp4");
        const RunResult r =
            c.segments.empty()
                ? run({kExe, "concat", "--ins", c.in + "|" + c.in, "--out", out, "--overwrite", "1"}, {"KD_LANG=en"})
                : run({kExe, "trim", "--in", c.in, "--out", out, "--segments", c.segments, "--overwrite", "1"}, {"KD_LANG=en"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // The kept ranges, from the line: ..."kept":[{"startSec":0.000000,"endSec":1.200000},...]
        std::vector<Piece> pieces;
        for (std::size_t at = r.out.find("\"startSec\":"); at != std::string::npos; at = r.out.find("\"startSec\":", at + 1)) {
            const std::size_t end = r.out.find("\"endSec\":", at);
            pieces.push_back(Piece{c.in, std::stod(r.out.substr(at + 11)), std::stod(r.out.substr(end + 9))});
        }
        ASSERT_EQ(pieces.size(), c.segments.empty() ? 2u : std::size_t(std::count(c.segments.begin(), c.segments.end(), ',') + 1));
        expectEveryTrackInPlace(out, pieces);
    }
}

}  // namespace
