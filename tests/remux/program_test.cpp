// End-to-end runs of kordane-remux on small files made by the ffmpeg command: the inspect line
// against ffprobe and the bitstream trace, trims and joins checked packet by packet, and every
// refusal with its exit code and translated text.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <tuple>

#include "remux/edit.h"
#include "remux/inspection.h"
#include "remux/json_line.h"
#include "remux/mp4_reader.h"
#include "remux/sample_tables.h"
#include "tests/remux/remux_test_util.h"
#include "tests/support/short_file_text.h"
#include "tests/support/wait_for.h"

using namespace remuxtest;
namespace fs = std::filesystem;

namespace {

const std::string kExe = KD_REMUX_EXE;

// Copies the sound decoder description (esds) of `from` over the one of `to`; both must have one
// of the same size.
void copyDecoderDescription(const fs::path& from, const fs::path& to) {
    const Bytes source = readFile(from);
    Bytes target = readFile(to);
    auto find = [](const Bytes& b) {
        const char tag[] = "esds";
        auto at = std::search(b.begin(), b.end(), tag, tag + 4);
        if (at == b.end() || at - b.begin() < 4) return std::pair<std::size_t, std::size_t>(0, 0);
        const std::size_t start = static_cast<std::size_t>(at - b.begin()) - 4;
        return std::pair<std::size_t, std::size_t>(start, (std::size_t(b[start]) << 24) | (std::size_t(b[start + 1]) << 16) |
                                                              (std::size_t(b[start + 2]) << 8) | b[start + 3]);
    };
    const auto [sourceAt, sourceSize] = find(source);
    const auto [targetAt, targetSize] = find(target);
    if (sourceSize == 0 || sourceSize != targetSize || sourceAt + sourceSize > source.size() ||
        targetAt + targetSize > target.size()) {
        ADD_FAILURE() << "no matching esds in " << from << " and " << to;
        return;
    }
    std::copy(source.begin() + long(sourceAt), source.begin() + long(sourceAt + sourceSize), target.begin() + long(targetAt));
    writeFile(to, target);
}

// Replaces the first run of `from` in the file by `to`, of the same length.
void replaceBytes(const fs::path& file, const Bytes& from, const Bytes& to) {
    Bytes bytes = readFile(file);
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    if (at == bytes.end() || from.size() != to.size()) {
        ADD_FAILURE() << "nothing to replace in " << file;
        return;
    }
    std::copy(to.begin(), to.end(), at);
    writeFile(file, bytes);
}

// The boxes of `type` among the boxes in [from, to): where each one's payload starts and ends.
std::vector<std::pair<std::size_t, std::size_t>> childBoxes(const Bytes& b, std::size_t from, std::size_t to,
                                                            const char* type) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    while (from + 8 <= to) {
        const std::size_t size = readBE32(b.data() + from);
        if (size < 8 || size > to - from) break;
        if (std::equal(type, type + 4, b.begin() + static_cast<long>(from + 4))) found.emplace_back(from + 8, from + size);
        from += size;
    }
    return found;
}

// Where the payload of table `type` ("stts", "stco") of the first track with `handler` ("vide",
// "soun"), or the one after `skip` others, starts in the file; 0 when there is none.
std::size_t tablePayload(const Bytes& file, const char* handler, const char* type, int skip = 0) {
    for (const auto& [moovFrom, moovTo] : childBoxes(file, 0, file.size(), "moov"))
        for (const auto& [trakFrom, trakTo] : childBoxes(file, moovFrom, moovTo, "trak"))
            for (const auto& [mdiaFrom, mdiaTo] : childBoxes(file, trakFrom, trakTo, "mdia")) {
                const auto hdlr = childBoxes(file, mdiaFrom, mdiaTo, "hdlr");
                if (hdlr.empty() || !std::equal(handler, handler + 4, file.begin() + static_cast<long>(hdlr[0].first + 8)) ||
                    skip-- > 0)
                    continue;
                for (const auto& [minfFrom, minfTo] : childBoxes(file, mdiaFrom, mdiaTo, "minf"))
                    for (const auto& [stblFrom, stblTo] : childBoxes(file, minfFrom, minfTo, "stbl"))
                        for (const auto& [tableFrom, tableTo] : childBoxes(file, stblFrom, stblTo, type)) return tableFrom;
            }
    ADD_FAILURE() << "no " << handler << " track with a " << type;
    return 0;
}

void setBE32(Bytes& file, std::size_t at, std::uint32_t value) {
    const Bytes bytes = be32(value);
    std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<long>(at));
}

enum class Entry { first, last };

// Sets the sample delta of the first or last stts entry of the first track with `handler`: the
// damage a muxer that garbles an entry leaves. ffmpeg's sound tables give every frame but the last
// to their first entry.
void setTableDuration(Bytes& file, const char* handler, Entry entry, std::uint32_t ticks) {
    const std::size_t stts = tablePayload(file, handler, "stts");
    if (stts == 0) return;
    const std::size_t entries = readBE32(file.data() + stts + 4);
    setBE32(file, stts + 4 + 8 * (entry == Entry::first ? 1 : entries), ticks);
}

// Moves the first chunk of the first track with `handler` to `offset` (its 32-bit stco entry).
void setFirstChunkOffset(Bytes& file, const char* handler, std::uint32_t offset) {
    const std::size_t stco = tablePayload(file, handler, "stco");
    if (stco != 0) setBE32(file, stco + 8, offset);
}

// Fixtures are made once per build folder (every test runs in its own process) under a lock, so
// parallel test processes share them.
const fs::path& fixtures() {
    static const fs::path dir = [] {
        fs::path d = fs::path(KD_BUILD_DIR) / "remux-fixtures";
        fs::create_directories(d);
        int lock = ::open((d / ".lock").c_str(), O_CREAT | O_RDWR, 0644);
        ::flock(lock, LOCK_EX);
        // The marker names the fixture set; change it whenever the recipes below change.
        if (!fs::exists(d / "done-6")) {
            const std::string v = "testsrc2=size=160x120:rate=24";
            const std::string a = "sine=frequency=440:sample_rate=44100";
            auto make = [&](const std::vector<std::string>& args) {
                std::vector<std::string> cmd = {"ffmpeg", "-v", "error", "-y"};
                cmd.insert(cmd.end(), args.begin(), args.end());
                RunResult r = run(cmd);
                if (r.exitCode != 0) ADD_FAILURE() << "ffmpeg failed making " << args.back();
            };
            auto p = [&](const char* name) { return (d / name).string(); };
            make({"-f", "lavfi", "-i", v, "-f", "lavfi", "-i", a, "-t", "2", "-c:v", "libx264", "-bf", "2", "-g", "12",
                  "-c:a", "aac", "-shortest", p("h264.mp4")});
            make({"-i", p("h264.mp4"), "-c", "copy", "-movflags", "+faststart", p("h264fs.mp4")});
            make({"-f", "lavfi", "-i", v, "-t", "2", "-c:v", "libx264", "-bf", "2", "-x264-params", "open-gop=1:keyint=12",
                  p("opengop.mp4")});
            for (const char* tag : {"hev1", "hvc1"})
                make({"-f", "lavfi", "-i", v, "-f", "lavfi", "-i", a, "-t", "2", "-c:v", "libx265", "-tag:v", tag,
                      "-x265-params", "keyint=12:min-keyint=12:log-level=error", "-c:a", "aac", "-shortest",
                      p((std::string(tag) + ".mp4").c_str())});
            std::ofstream(d / "subs.srt") << "1\n00:00:00,200 --> 00:00:01,000\nhello\n\n2\n00:00:01,200 --> 00:00:01,800\nworld\n";
            make({"-i", p("h264.mp4"), "-i", p("subs.srt"), "-map", "0", "-map", "1", "-c", "copy", "-c:s", "mov_text",
                  p("subs.mp4")});
            make({"-i", p("h264.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", p("rotated.mp4")});
            make({"-i", p("h264.mp4"), "-c", "copy", "-movflags", "frag_keyframe+empty_moov", p("frag.mp4")});
            // Joinable files whose packets all differ within a file (noise for sound, a moving
            // picture), with keyframes every 0.5 s; the pictures differ between the files, the
            // sound is the same, so the sample descriptions (bit rates included) match. The last
            // one starts its picture 0.25 s after its sound through a leading empty edit.
            for (int i = 1; i <= 3; ++i)
                make({"-f", "lavfi", "-i", v, "-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:amplitude=0.3:seed=7",
                      "-t", "4", "-vf", "hue=h=" + std::to_string(100 * i), "-c:v", "libx264", "-bf", "2", "-g", "12",
                      "-c:a", "aac", "-shortest", "-write_btrt", "0", p(("sync" + std::to_string(i) + ".mp4").c_str())});
            make({"-itsoffset", "0.25", "-i", p("sync1.mp4"), "-i", p("sync1.mp4"), "-map", "0:v", "-map", "1:a", "-c",
                  "copy", "-write_btrt", "0", p("delayed.mp4")});
            // Clips whose first picture is white and the rest black, with a 1 kHz beep from 0 s to
            // 0.1 s and silence after, to measure where each joined piece is heard against where it
            // is seen. The 1.3 s clip takes the 2 s clip's decoder description (the muxer writes the
            // measured bit rate into it, which is all that differs) so the two can be joined.
            auto beepClip = [&](const char* name, const char* seconds, const char* rate, const char* codec = "aac") {
                make({"-f", "lavfi", "-i",
                      std::string("color=c=black:size=160x120:rate=30:d=") + seconds +
                          ",drawbox=enable='eq(n\\,0)':t=fill:c=white",
                      "-f", "lavfi", "-i",
                      std::string("aevalsrc=if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=") + rate + ":d=" + seconds,
                      "-c:v", "libx264", "-bf", "2", "-g", "30", "-c:a", codec, "-write_btrt", "0", p(name)});
            };
            beepClip("beep-2s.mp4", "2", "48000");
            beepClip("beep-1.3s.mp4", "1.3", "48000");
            beepClip("beep-44k.mp4", "2", "44100");
            copyDecoderDescription(d / "beep-2s.mp4", d / "beep-1.3s.mp4");
            // The 2 s beep clip with its picture starting 0.1 s after its sound, and with its sound
            // starting 46 ms after its picture, as two recorders' tracks are put together.
            make({"-itsoffset", "0.1", "-i", p("beep-2s.mp4"), "-i", p("beep-2s.mp4"), "-map", "0:v", "-map", "1:a", "-c",
                  "copy", "-write_btrt", "0", p("beep-late-picture.mp4")});
            make({"-i", p("beep-2s.mp4"), "-itsoffset", "0.046", "-i", p("beep-2s.mp4"), "-map", "0:v", "-map", "1:a", "-c",
                  "copy", "-write_btrt", "0", p("beep-late-sound.mp4")});
            for (const char* name : {"beep-late-picture.mp4", "beep-late-sound.mp4"})
                copyDecoderDescription(d / "beep-2s.mp4", d / name);
            // The same gaps in other sound formats: MP3, AC-3, and AAC-LC frames under an HE-AAC v2
            // configuration (a 24 kHz mono core, SBR to 48 kHz and parametric stereo, signalled
            // explicitly): this ffmpeg has no HE-AAC encoder, and such frames decode as the core of an
            // HE-AAC stream does. Each is joined only with itself.
            beepClip("beep-mp3.mp4", "2", "48000", "libmp3lame");
            beepClip("beep-ac3.mp4", "2", "48000", "ac3");
            beepClip("beep-he.mp4", "2", "24000");
            replaceBytes(d / "beep-he.mp4", {0x13, 0x08, 0x56, 0xE5, 0x00}, {0xEB, 0x09, 0x88, 0x00, 0x00});
            for (const std::string format : {"mp3", "ac3", "he"}) {
                const std::string clip = p(("beep-" + format + ".mp4").c_str());
                make({"-itsoffset", "0.1", "-i", clip, "-i", clip, "-map", "0:v", "-map", "1:a", "-c", "copy", "-write_btrt",
                      "0", p(("beep-" + format + "-late-picture.mp4").c_str())});
                make({"-i", clip, "-itsoffset", "0.046", "-i", clip, "-map", "0:v", "-map", "1:a", "-c", "copy", "-write_btrt",
                      "0", p(("beep-" + format + "-late-sound.mp4").c_str())});
            }
            // Gaps longer than the sound before them: a 6 s picture whose sound lasts 1 s, and a
            // picture of 20 minutes and 3 s (one picture a second) whose 2 s of 48 kHz sound start
            // 20 minutes in, as AAC and as plain PCM: each gap of a join takes more silent frames
            // than the whole output copies from its inputs.
            make({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=30:d=6,drawbox=enable='eq(n\\,0)':t=fill:c=white",
                  "-f", "lavfi", "-i", "aevalsrc=if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=48000:d=1", "-c:v",
                  "libx264", "-bf", "2", "-g", "30", "-c:a", "aac", p("beep-short-sound.mp4")});
            make({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=1:d=1203,drawbox=enable='eq(n\\,0)':t=fill:c=white",
                  "-c:v", "libx264", "-g", "60", p("picture-1203s.mp4")});
            for (const std::string codec : {"aac", "pcm_s16le"}) {
                const std::string sound = p(("beep-2s-" + codec + ".mov").c_str());
                make({"-f", "lavfi", "-i", "aevalsrc=if(lt(t\\,0.1)\\,0.5*sin(2*PI*1000*t)\\,0):s=48000:d=2", "-c:a",
                      codec, sound});
                make({"-i", p("picture-1203s.mp4"), "-itsoffset", "1200", "-i", sound, "-map", "0:v", "-map", "1:a", "-c",
                      "copy", p(("beep-1200s-late-" + codec + ".mov").c_str())});
            }
            std::ofstream(d / "done-6") << "ok\n";
        }
        ::close(lock);
        return d;
    }();
    return dir;
}

std::string fixture(const char* name) { return (fixtures() / name).string(); }

RunResult remux(std::vector<std::string> args, const std::string& lang = "en") {
    args.insert(args.begin(), kExe);
    return run(args, {"KD_LANG=" + lang});
}

// A run of the program and its peak resident size in KiB, as GNU time reports it: the kernel
// counts this test process's own size into that of a program it starts directly. `env` adds to
// the program's environment.
RunResult remuxMeasured(std::vector<std::string> args, long& peakKiB, std::vector<std::string> env = {}) {
    TempFolder dir;
    const std::string report = (dir.path / "peak.txt").string();
    args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", report, kExe});
    env.push_back("KD_LANG=en");
    RunResult r = run(args, env);
    // A run that failed has GNU time's note of its exit status on the line before.
    std::ifstream in(report);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    peakKiB = last.empty() ? -1 : std::atol(last.c_str());
    return r;
}

// The system's Python, started directly: a version manager's `python3` on the PATH is a script
// that takes a second of processor time to start one, and these tests start hundreds.
const std::string& pythonProgram() {
    static const std::string program = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    return program;
}

// Rewrites the tables of a file ffmpeg made into a hostile shape: tools/mp4_tables.py with `args`.
void rewriteTables(const std::vector<std::string>& args) {
    std::vector<std::string> command = {pythonProgram(), std::string(KD_SOURCE_DIR) + "/tools/mp4_tables.py"};
    command.insert(command.end(), args.begin(), args.end());
    EXPECT_EQ(run(command).exitCode, 0) << "mp4_tables.py " << args[0];
}

// Evaluates a Python expression over the parsed JSON line `d`; a line that is not exactly one
// valid JSON object, or one that lacks what the expression reads, fails the evaluation with what
// was wrong.
std::string py(const std::string& line, const std::string& expr) {
    TempFolder dir;
    fs::path file = dir.path / "line.json";
    const fs::path why = dir.path / "why.txt";
    std::ofstream(file, std::ios::binary) << line;
    RunResult r = run({pythonProgram(), "-c",
                       "import json,sys\n"
                       "t=open(sys.argv[1],encoding='utf-8').read()\n"
                       "if not (t.endswith('\\n') and t.count('\\n')==1): sys.exit('not one line')\n"
                       "try: d=json.loads(t)\n"
                       "except ValueError as e: sys.exit('not a JSON line (%s)' % e)\n"
                       "try: v=(" + expr + ")\n"
                       "except KeyError as e: sys.exit('the line has no %s' % e)\n"
                       "except (IndexError, TypeError) as e: sys.exit('the line does not hold what %s reads (%s)' % (sys.argv[2], e))\n"
                       "print(v)",
                       file.string(), expr},
                      {}, why.string());
    std::ifstream whyIn(why);
    std::string reason((std::istreambuf_iterator<char>(whyIn)), std::istreambuf_iterator<char>());
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    EXPECT_EQ(r.exitCode, 0) << reason << ": " << line;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

std::vector<double> numbers(const std::string& text) {
    std::vector<double> out;
    std::istringstream in(text);
    double v;
    while (in >> v) out.push_back(v);
    return out;
}

std::string stderrOf(const std::vector<std::string>& args, int* exitCode = nullptr) {
    TempFolder dir;
    fs::path err = dir.path / "err.txt";
    RunResult r = run(args, {}, err.string());
    if (exitCode) *exitCode = r.exitCode;
    std::ifstream in(err);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double probeValue(const std::string& file, const std::string& entries, const std::string& select = "") {
    std::vector<std::string> args = {"ffprobe", "-v", "error"};
    if (!select.empty()) args.insert(args.end(), {"-select_streams", select});
    args.insert(args.end(), {"-show_entries", entries, "-of", "csv=p=0", file});
    std::string out = run(args).out;
    std::size_t slash = out.find('/');
    if (slash != std::string::npos) return std::stod(out.substr(0, slash)) / std::stod(out.substr(slash + 1));
    return std::stod(out);
}

// Presentation times of the packets whose first deciding NAL unit is an IDR (or for H.265 a
// BLA, IDR or CRA) picture, from the bitstream trace.
std::vector<double> randomAccessTimes(const std::string& file, bool hevc) {
    const double tb = probeValue(file, "stream=time_base", "v:0");
    std::string trace = stderrOf({"ffmpeg", "-hide_banner", "-nostats", "-i", file, "-map", "0:v", "-c", "copy", "-bsf:v",
                                  "trace_headers", "-f", "null", "-"});
    std::vector<double> times;
    std::istringstream in(trace);
    std::string line;
    bool inPacket = false, decided = false;
    long long pts = 0;
    while (std::getline(in, line)) {
        std::size_t at = line.find("Packet: ");
        if (at != std::string::npos) {
            std::size_t p = line.find("pts ");
            pts = std::stoll(line.substr(p + 4));
            inPacket = true;
            decided = false;
            continue;
        }
        at = line.find("nal_unit_type");
        if (!inPacket || decided || at == std::string::npos) continue;
        int type = std::stoi(line.substr(line.rfind('=') + 1));
        bool safe = hevc ? (type >= 16 && type <= 21) : type == 5;
        bool unsafe = hevc ? (type <= 15 || type == 22 || type == 23) : (type >= 1 && type <= 4);
        if (safe) times.push_back(pts * tb);
        if (safe || unsafe) decided = true;
    }
    std::sort(times.begin(), times.end());
    return times;
}

struct Packet {
    double pts = 0;  // seconds, as the demuxer presents it (edit lists applied)
    std::string hash;
};

// What ffmpeg's framemd5 lists per output stream for `file` with `args` (maps, codecs), times as
// the file has them.
std::map<int, std::vector<Packet>> framemd5(const std::string& file, const std::vector<std::string>& args) {
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-copyts", "-i", file};
    command.insert(command.end(), args.begin(), args.end());
    command.insert(command.end(), {"-f", "framemd5", "-"});
    RunResult r = run(command);
    std::map<int, std::vector<Packet>> streams;
    std::map<int, double> timeBase;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#tb ", 0) == 0) {  // #tb 1: 1/48000
            std::size_t colon = line.find(':'), slash = line.find('/');
            timeBase[std::stoi(line.substr(4, colon - 4))] =
                std::stod(line.substr(colon + 1, slash - colon - 1)) / std::stod(line.substr(slash + 1));
        }
        if (line.empty() || line[0] == '#') continue;
        // stream, dts, pts, duration, size, hash, then optional side data (skip samples, ...).
        std::istringstream fields(line);
        std::string field[6];
        for (std::string& f : field) {
            std::getline(fields, f, ',');
            f.erase(0, f.find_first_not_of(' '));
        }
        const int stream = std::stoi(field[0]);
        streams[stream].push_back(Packet{std::stod(field[2]) * timeBase[stream], field[5]});
    }
    return streams;
}

// Per-stream packets in decode order.
std::map<int, std::vector<Packet>> packets(const std::string& file) { return framemd5(file, {"-map", "0", "-c", "copy"}); }

// Per-stream packet hashes in decode order.
std::map<int, std::vector<std::string>> packetHashes(const std::string& file) {
    std::map<int, std::vector<std::string>> streams;
    for (const auto& [stream, list] : packets(file))
        for (const Packet& packet : list) streams[stream].push_back(packet.hash);
    return streams;
}

// Where each piece of a joined output moved its packets: for every stream, the offsets (output
// time minus input time) of the runs of consecutive packets that keep one offset, matching each
// output packet to an input packet by its hash; the sound may also hold one silent frame of our
// own, repeated where it fills gaps. In sync, a piece's sound moved as far as its picture did.
std::map<int, std::vector<double>> pieceOffsets(const std::string& out, const std::vector<std::string>& inputs) {
    std::map<int, std::map<std::string, double>> inputTimes;
    for (const std::string& in : inputs)
        for (const auto& [stream, list] : packets(in))
            for (const Packet& packet : list) inputTimes[stream].emplace(packet.hash, packet.pts);
    std::map<int, std::vector<double>> offsets;
    for (const auto& [stream, list] : packets(out)) {
        std::vector<double>& runs = offsets[stream];
        std::string silentFrame;  // the one packet of the sound (stream 1) that fills gaps
        for (const Packet& packet : list) {
            auto found = inputTimes[stream].find(packet.hash);
            if (found == inputTimes[stream].end()) {
                if (stream != 1 || (!silentFrame.empty() && packet.hash != silentFrame))
                    ADD_FAILURE() << "stream " << stream << ": packet at " << packet.pts << " s is in no input";
                silentFrame = packet.hash;
                continue;
            }
            const double offset = packet.pts - found->second;
            if (runs.empty() || std::fabs(offset - runs.back()) > 1e-4) runs.push_back(offset);
        }
    }
    return offsets;
}

// Index where `part` occurs as a contiguous run inside `whole`, or -1.
long findRun(const std::vector<std::string>& whole, const std::vector<std::string>& part, std::size_t from = 0) {
    if (part.empty() || part.size() > whole.size()) return -1;
    for (std::size_t i = from; i + part.size() <= whole.size(); ++i)
        if (std::equal(part.begin(), part.end(), whole.begin() + static_cast<long>(i))) return static_cast<long>(i);
    return -1;
}

bool isSubsequence(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
    std::size_t at = 0;
    for (const std::string& h : whole)
        if (at < part.size() && h == part[at]) ++at;
    return !part.empty() && at == part.size();
}

// Every stream ffmpeg picks (one picture, one sound), or the streams `map` names, decodes without
// an error, the CRCs that frames carry checked.
void expectDecodesSilently(const std::string& file, const std::string& map = "") {
    int code = -1;
    std::vector<std::string> command = {"ffmpeg", "-v", "error", "-err_detect", "crccheck+explode", "-xerror", "-i", file};
    if (!map.empty()) command.insert(command.end(), {"-map", map});
    command.insert(command.end(), {"-f", "null", "-"});
    std::string err = stderrOf(command, &code);
    EXPECT_EQ(code, 0) << file << " " << map;
    EXPECT_EQ(err, "") << file << " " << map;
}

// A file's decoded pictures of its picture stream `stream` (counted from 0), in the order they are
// shown, each with its digest and the second it is shown at.
std::vector<Packet> decodedPictures(const std::string& file, int stream = 0) {
    return framemd5(file, {"-map", "0:v:" + std::to_string(stream), "-fps_mode", "passthrough"})[0];
}

std::vector<std::string> digestsOf(const std::vector<Packet>& pictures) {
    std::vector<std::string> digests;
    for (const Packet& picture : pictures) digests.push_back(picture.hash);
    return digests;
}

bool hasTemporary(const fs::path& dir) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".kdcut-") != std::string::npos) return true;
    return false;
}

void expectNoTemporaries(const fs::path& dir) { EXPECT_FALSE(hasTemporary(dir)) << dir; }

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture track of `count` one-second samples of `sampleBytes` each, one chunk a sample, in a
// sparse mdat: long to write, nothing to store.
void writeSparseMp4(const fs::path& path, std::uint32_t count, std::uint32_t sampleBytes) {
    auto moovAt = [&](std::uint64_t dataStart) {
        Bytes stco = be32(count);
        for (std::uint32_t i = 0; i < count; ++i) stco = cat({stco, be32(std::uint32_t(dataStart + std::uint64_t(i) * sampleBytes))});
        Bytes stbl = box("stbl", cat({fullBox("stsd", 0, 0, cat({be32(1), box("mp4v", Bytes(78, 0))})),
                                      fullBox("stts", 0, 0, cat({be32(1), be32(count), be32(1000)})),
                                      fullBox("stsc", 0, 0, cat({be32(1), be32(1), be32(1), be32(1)})),
                                      fullBox("stsz", 0, 0, cat({be32(sampleBytes), be32(count)})),
                                      fullBox("stco", 0, 0, stco)}));
        Bytes mdia = box("mdia", cat({fullBox("mdhd", 0, 0, cat({be32(0), be32(0), be32(1000), be32(count * 1000), be32(0)})),
                                      fullBox("hdlr", 0, 0, cat({be32(0), text("vide"), Bytes(12, 0)})),
                                      box("minf", stbl)}));
        return box("moov", cat({mvhd(1000, count * 1000), box("trak", mdia)}));
    };
    const Bytes ftypBox = box("ftyp", cat({text("isom"), be32(0)}));
    const std::uint64_t dataStart = ftypBox.size() + moovAt(0).size() + 8;
    const std::uint64_t mdatBytes = 8 + std::uint64_t(count) * sampleBytes;
    writeFile(path, cat({ftypBox, moovAt(dataStart), be32(std::uint32_t(mdatBytes)), text("mdat")}));
    fs::resize_file(path, dataStart + mdatBytes - 8);
}

struct Beep {
    double onset = 0;  // seconds from the start of the decoded sound
    double end = 0;
};

// A file's first sound stream as one ffprobe call tells it: its codec, sample rate, channels, time
// base, start and the duration in ticks of every packet in decode order.
struct SoundStream {
    std::string codec;
    double rate = 0;
    double channels = 0;
    double timeBase = 0;
    double start = 0;
    std::vector<double> durations;
    // Plain PCM has no codec frames: a player plays it sample by sample, however it is packed.
    bool plain() const { return codec.rfind("pcm_", 0) == 0; }
};

SoundStream soundStream(const std::string& file) {
    const std::string out = run({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                 "stream=codec_name,sample_rate,channels,time_base,start_time:packet=duration", "-of", "default=nw=1",
                                 file})
                                .out;
    SoundStream sound;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") sound.codec = value;
        if (value == "N/A") {  // a packet of no duration (a last sample that a muxer gave 0 ticks)
            if (key == "duration") sound.durations.push_back(0);
            continue;
        }
        if (key == "duration") sound.durations.push_back(std::stod(value));
        else if (key == "sample_rate") sound.rate = std::stod(value);
        else if (key == "channels") sound.channels = std::stod(value);
        else if (key == "start_time") sound.start = std::stod(value);
        else if (key == "time_base") sound.timeBase = std::stod(value.substr(0, value.find('/'))) / std::stod(value.substr(value.find('/') + 1));
    }
    EXPECT_GT(sound.rate, 0) << file;
    return sound;
}

// The same for an input, which no test changes once made: asked once per file.
const SoundStream& inputSoundStream(const std::string& file) {
    static std::map<std::string, SoundStream> known;
    auto found = known.find(file);
    if (found == known.end()) found = known.emplace(file, soundStream(file)).first;
    return found->second;
}

// The beeps of a file's sound decoded as one continuous stream from where the sound starts, every
// frame played whole after the one before, as a player does.
std::vector<Beep> decodedBeeps(const std::string& file, const SoundStream& sound) {
    const std::string pcm =
        run({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a", "-f", "s16le", "-ac", "1", "-"}).out;
    std::vector<Beep> beeps;
    const double rate = sound.rate;
    const std::size_t gap = static_cast<std::size_t>(rate / 4);  // beeps lie at least 1.3 s apart
    std::size_t last = 0;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const int v = static_cast<std::int16_t>(std::uint16_t(std::uint8_t(pcm[i])) | std::uint16_t(std::uint8_t(pcm[i + 1])) << 8);
        if (std::abs(v) <= 3000) continue;
        const std::size_t n = i / 2;
        if (beeps.empty() || n - last > gap) beeps.push_back(Beep{sound.start + n / rate, sound.start + n / rate});
        beeps.back().end = sound.start + n / rate;
        last = n;
    }
    return beeps;
}


// The value most of `values` have; 0 for none.
double mostCommon(const std::vector<double>& values) {
    std::map<double, int> counts;
    for (double v : values) ++counts[v];
    if (counts.empty()) return 0;
    return std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
}

// A decoder plays every sound frame whole, so a frame written longer or shorter than the codec's
// frame moves all the sound after it: only the output's last frame may differ from the input's.
void expectWholeSoundFrames(const std::string& outName, const SoundStream& out, const std::string& input) {
    const std::vector<double>& own = inputSoundStream(input).durations;
    ASSERT_FALSE(own.empty()) << input;
    const double frame = mostCommon(own);
    const std::vector<double>& durations = out.durations;
    ASSERT_GT(durations.size(), 1u) << outName;
    std::vector<std::size_t> other;
    for (std::size_t i = 0; i + 1 < durations.size(); ++i)
        if (durations[i] != frame) other.push_back(i);
    if (!other.empty())
        ADD_FAILURE() << other.size() << " of " << durations.size() << " sound frames in " << outName << " are not "
                      << frame << " ticks long, the first is frame " << other.front() << " with " << durations[other.front()];
}

void expectWholeSoundFrames(const std::string& out, const std::string& input) {
    expectWholeSoundFrames(out, soundStream(out), input);
}

// Presentation times of the decoded pictures that are mostly white, from one decode that reports
// each picture's time and mean level.
std::vector<double> flashTimes(const std::string& file) {
    const std::string log = stderrOf({"ffmpeg", "-hide_banner", "-nostats", "-copyts", "-i", file, "-map", "0:v",
                                      "-fps_mode", "passthrough", "-vf", "scale=4:4,format=gray,showinfo", "-f", "null", "-"});
    std::vector<double> flashes;
    std::istringstream in(log);
    std::string line;
    std::size_t pictures = 0;
    while (std::getline(in, line)) {
        const std::size_t time = line.find(" pts_time:"), mean = line.find(" mean:[");
        if (line.find("Parsed_showinfo") == std::string::npos || time == std::string::npos || mean == std::string::npos)
            continue;
        ++pictures;
        if (std::stoi(line.substr(mean + 7)) > 128) flashes.push_back(std::stod(line.substr(time + 10)));
    }
    EXPECT_GT(pictures, 0u) << file;
    return flashes;
}

// The samples one sound frame of a stream decodes to (its most common packet duration); one for
// plain PCM.
double soundFrameSamples(const SoundStream& sound) {
    return sound.plain() ? 1.0 : mostCommon(sound.durations) * sound.timeBase * sound.rate;
}

// Where a clip on its own is heard against where it is seen: its beep's onset and end less its
// flash, both decoded.
Beep heardAgainstSeen(const std::string& clip) {
    static std::map<std::string, Beep> known;
    auto found = known.find(clip);
    if (found != known.end()) return found->second;
    const std::vector<Beep> beeps = decodedBeeps(clip, inputSoundStream(clip));
    const std::vector<double> flashes = flashTimes(clip);
    EXPECT_EQ(beeps.size(), 1u) << clip;
    EXPECT_EQ(flashes.size(), 1u) << clip;
    if (beeps.size() != 1 || flashes.size() != 1) return Beep{};
    return known[clip] = Beep{beeps[0].onset - flashes[0], beeps[0].end - flashes[0]};
}

// Played as a player plays it, every piece's beep stays within half a sound frame of its flash,
// however many pieces are joined: a short last frame decodes whole, so each join must start from
// where the sound really ends, and a gap before a piece's sound must be heard as long as it lasts.
// The beep's end is measured for that. After a join the onset, what a listener notices, may come
// later than the end says, by at most two frames: a frame left out at a join can take the beep's
// first milliseconds, and the first frame after a join decodes without its predecessor. It may
// also come earlier, by at most a frame: the encoder's delay frame in front of a piece, which the
// clip on its own cuts through its edit list, is played after a join and carries the pre-echo of
// a beep that starts with the sound (loud enough to count with HE-AAC's longer frames).
// Coded sound is first held to whole frames (expectWholeSoundFrames against the first piece).
void expectHeardWithItsPicture(const std::string& out, const std::vector<std::string>& pieces) {
    const SoundStream sound = soundStream(out);
    if (!sound.plain()) expectWholeSoundFrames(out, sound, pieces[0]);
    const double frame = soundFrameSamples(sound);
    const double slack = 0.001;
    const double rate = sound.rate;
    const std::vector<Beep> beeps = decodedBeeps(out, sound);
    const std::vector<double> flashes = flashTimes(out);
    ASSERT_GT(frame, 0);
    ASSERT_EQ(beeps.size(), pieces.size());
    ASSERT_EQ(flashes.size(), pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const Beep ideal = heardAgainstSeen(pieces[k]);
        const double endError = beeps[k].end - flashes[k] - ideal.end;
        const double onsetError = beeps[k].onset - flashes[k] - ideal.onset;
        EXPECT_LE(std::fabs(endError), frame / 2 / rate + slack)
            << "piece " << k + 1 << ": beep ends " << endError * 1000 << " ms from where it belongs";
        if (k == 0) {
            EXPECT_LE(std::fabs(onsetError), slack);
        }
        EXPECT_GE(onsetError - endError, k == 0 ? -slack : -frame / rate - slack) << "piece " << k + 1 << ": beep starts early";
        EXPECT_LE(onsetError - endError, 2 * frame / rate + slack) << "piece " << k + 1 << ": beep starts late";
    }
}

}  // namespace

TEST(RemuxProgram, LinksNoMediaOrCryptoLibrary) {
    RunResult r = run({"ldd", kExe});
    ASSERT_EQ(r.exitCode, 0);
    for (const char* banned : {"libQt", "libav", "libsw", "libssl", "libcrypto", "libcurl", "libasound"})
        EXPECT_EQ(r.out.find(banned), std::string::npos) << banned << " in\n" << r.out;
}

TEST(RemuxProgram, InspectAgreesWithTheBitstream) {
    struct Case {
        const char* file;
        bool hevc;
        int videoTrack;
    };
    for (const Case& c : {Case{"h264.mp4", false, 0}, Case{"h264fs.mp4", false, 0}, Case{"opengop.mp4", false, 0},
                          Case{"hev1.mp4", true, 0}, Case{"hvc1.mp4", true, 0}, Case{"subs.mp4", false, 0}}) {
        SCOPED_TRACE(c.file);
        const std::string file = fixture(c.file);
        RunResult r = remux({"inspect", "--in", file});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(py(r.out, "d['ok'] and d['editable']"), "True");
        std::vector<double> ours = numbers(py(r.out, "' '.join('%.6f' % x for x in d['keyframesSec'])"));
        std::vector<double> theirs = randomAccessTimes(file, c.hevc);
        ASSERT_EQ(ours.size(), theirs.size());
        for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], theirs[i], 1e-3) << i;
        // Sample counts of the kept tracks equal ffprobe's packet counts, stream by stream.
        std::string counts = run({"ffprobe", "-v", "error", "-count_packets", "-show_entries", "stream=nb_read_packets",
                                  "-of", "csv=p=0", file}).out;
        std::vector<double> packets = numbers(counts);
        std::vector<double> samples = numbers(py(r.out, "' '.join(str(t['samples']) for t in d['tracks'] if t['kept'])"));
        ASSERT_LE(samples.size(), packets.size());
        for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i], packets[i]) << "stream " << i;
        EXPECT_NEAR(std::stod(py(r.out, "d['durationSec']")), probeValue(file, "format=duration"), 1.0 / 24);
    }
    // Open-GOP recovery points are sync samples but no place to start a piece.
    RunResult og = remux({"inspect", "--in", fixture("opengop.mp4")});
    EXPECT_GT(std::stoi(py(og.out, "d['tracks'][0]['syncSamples']")), std::stoi(py(og.out, "len(d['keyframesSec'])")));
}

TEST(RemuxProgram, InspectNotesWhatAnEditWouldDrop) {
    RunResult subs = remux({"inspect", "--in", fixture("subs.mp4")});
    ASSERT_EQ(subs.exitCode, 0);
    EXPECT_EQ(py(subs.out, "[t['kept'] for t in d['tracks']]"), "[True, True, False]");
    EXPECT_EQ(py(subs.out, "d['dropped']"), "['Track 3 sbtl(tx3g) subtitles — not kept']");
    EXPECT_EQ(py(subs.out, "d['tracks'][2]['samples']"), "0");

    RunResult rotated = remux({"inspect", "--in", fixture("rotated.mp4")});
    EXPECT_EQ(py(rotated.out, "d['tracks'][0]['rotation'] in (90, 270) and not d['tracks'][0]['matrixOther']"), "True");

    RunResult frag = remux({"inspect", "--in", fixture("frag.mp4")});
    ASSERT_EQ(frag.exitCode, 0);
    EXPECT_EQ(py(frag.out, "(d['fragmented'], d['editable'], d['whyNot'][0])"),
              "(True, False, 'Fragmented MP4 (moof) files are not edited')");
}

TEST(RemuxProgram, TrimCopiesExactlyTheKeptPackets) {
    TempFolder dir;
    for (const char* name : {"h264.mp4", "h264fs.mp4", "hev1.mp4", "subs.mp4", "rotated.mp4"}) {
        SCOPED_TRACE(name);
        const std::string in = fixture(name);
        const std::string out = (dir.path / (std::string("t-") + name)).string();
        RunResult r = remux({"trim", "--in", in, "--out", out, "--start", "0.7", "--end", "1.6"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // The piece starts at the keyframe at or before 0.7 s.
        EXPECT_EQ(py(r.out, "d['kept'][0]['startSec']"), "0.5");
        EXPECT_EQ(py(r.out, "(d['tracks'], d['largesize'], d['v1Headers'], d['outBytes'])"),
                  "(2, False, False, " + std::to_string(fs::file_size(out)) + ")");
        expectDecodesSilently(out);
        auto before = packetHashes(in);
        auto after = packetHashes(out);
        ASSERT_EQ(after.size(), 2u);
        for (int stream : {0, 1}) {
            EXPECT_GT(after[stream].size(), 5u);
            // Open-GOP H.265 starts at a CRA picture and leaves out the leading pictures shown
            // before it; everything else is one unbroken run of the input.
            if (std::string(name) == "hev1.mp4" && stream == 0)
                EXPECT_TRUE(isSubsequence(before[stream], after[stream]));
            else
                EXPECT_GE(findRun(before[stream], after[stream]), 0) << "stream " << stream;
        }
        EXPECT_NEAR(probeValue(out, "format=duration"), std::stod(py(r.out, "d['durationSec']")), 1.0 / 24);
        RunResult again = remux({"inspect", "--in", out});
        EXPECT_EQ(py(again.out, "d['editable']"), "True");
        EXPECT_EQ(py(again.out, "d['tracks'][0]['rotation']"),
                  py(remux({"inspect", "--in", in}).out, "d['tracks'][0]['rotation']"));
    }
    expectNoTemporaries(dir.path);
}

TEST(RemuxProgram, SegmentsAndConcatJoinWholeRuns) {
    TempFolder dir;
    const std::string in = fixture("h264.mp4");
    auto source = packetHashes(in);

    const std::string seg = (dir.path / "seg.mp4").string();
    RunResult r = remux({"trim", "--in", in, "--out", seg, "--segments", "0-0.6,1.0-1.8"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Each piece ends before the first sample in decode order presented at or after its end:
    // pictures decoded later but shown earlier depend on that one and cannot stay.
    EXPECT_EQ(py(r.out, "[k['startSec'] for k in d['kept']]"), "[0.0, 1.0]");
    expectDecodesSilently(seg);
    auto joined = packetHashes(seg);
    // Video: a run of the source from its first packet, then a run from the keyframe at 1 s.
    const std::vector<std::string>& v = joined[0];
    std::size_t split = 1;
    while (split < v.size() && v[split] != source[0][24]) ++split;
    ASSERT_LT(split, v.size());
    EXPECT_EQ(findRun(source[0], std::vector<std::string>(v.begin(), v.begin() + static_cast<long>(split))), 0);
    EXPECT_EQ(findRun(source[0], std::vector<std::string>(v.begin() + static_cast<long>(split), v.end())), 24);
    EXPECT_GE(findRun(source[1], std::vector<std::string>(joined[1].begin(), joined[1].begin() + 10)), 0);
    EXPECT_NEAR(probeValue(seg, "format=duration"), std::stod(py(r.out, "d['durationSec']")), 1.0 / 24);

    // Two inputs with the same settings (one with moov in front) join whole, packet for packet.
    const std::string cat2 = (dir.path / "cat.mp4").string();
    RunResult c = remux({"concat", "--ins", in + "|" + fixture("h264fs.mp4"), "--out", cat2});
    ASSERT_EQ(c.exitCode, 0) << c.out;
    EXPECT_EQ(py(c.out, "(d['inputs'], len(d['kept']))"), "(['" + in + "', '" + fixture("h264fs.mp4") + "'], 2)");
    expectDecodesSilently(cat2);
    auto both = packetHashes(cat2);
    for (int stream : {0, 1}) {
        // The first file's sound ends in a frame of 136 samples that plays as a whole frame of
        // 1024, 888 samples past the picture's end. The second file's priming frame and its first
        // frame belong more than half a frame before that and are left out; everything else
        // follows whole.
        std::vector<std::string> twice = source[stream];
        twice.insert(twice.end(), source[stream].begin() + (stream == 1 ? 2 : 0), source[stream].end());
        EXPECT_EQ(both[stream], twice) << "stream " << stream;
    }
    EXPECT_NEAR(probeValue(cat2, "format=duration"), std::stod(py(c.out, "d['durationSec']")), 1.0 / 24);
    EXPECT_NEAR(std::stod(py(c.out, "d['durationSec']")), 4.0, 1.0 / 24);

    // An end beyond the file keeps everything to the end, however it is written.
    for (const char* end : {"inf", "1e300", "99"}) {
        const std::string out = (dir.path / (std::string("end-") + end + ".mp4")).string();
        RunResult e = remux({"trim", "--in", in, "--out", out, "--start", "1.1", "--end", end});
        ASSERT_EQ(e.exitCode, 0) << end << e.out;
        EXPECT_EQ(py(e.out, "d['kept']"), "[{'startSec': 1.0, 'endSec': 2.0}]") << end;
        EXPECT_EQ(packetHashes(out)[0].size(), 24u) << end;
    }
    expectNoTemporaries(dir.path);
}

TEST(RemuxProgram, JoinedPiecesDecodeAsEachDoesAlone) {
    // H.265 files from x265 open their groups with CRA pictures, whose leading pictures refer to
    // pictures before them and whose picture numbers go on from them. A piece that starts at one
    // after another piece (of the same file, overlapping it or from earlier in it, or a file that
    // starts at one) must still decode as it does alone: every picture, in its order, none twice.
    // H.264 pieces start only at IDR pictures, open groups or not. A second picture track, its
    // keyframes at other places than the first's (as a second camera's), starts at one of its own:
    // each piece shows, track by track, the pictures its input shows over the piece's kept range.
    TempFolder dir;
    const std::string hevc = (dir.path / "hevc.mp4").string();
    const std::string fromCra = (dir.path / "from-cra.mp4").string();
    const std::string two = (dir.path / "two-pictures.mp4").string();
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=48000", "-t", "2", "-c:v", "libx265", "-g", "15", "-tag:v", "hvc1",
                   "-x265-params", "log-level=error", "-c:a", "ac3", "-shortest", hevc})
                  .exitCode,
              0);
    // Cut by ffmpeg at the CRA picture at 0.5 s, its leading pictures kept in front of it: a
    // decoder drops them at the start of a stream.
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-ss", "0.5", "-i", hevc, "-c", "copy", fromCra}).exitCode, 0);
    // Keyframes every 0.5 s in the first picture track, every third of a second in the second:
    // both at 0, 1 and 2 s only.
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30", "-f", "lavfi", "-i",
                   "testsrc=size=96x72:rate=30", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "2",
                   "-map", "0", "-map", "1", "-map", "2", "-c:v", "libx264", "-x264-params", "scenecut=0", "-g:v:0", "15",
                   "-g:v:1", "10", "-c:a", "aac", "-shortest", two})
                  .exitCode,
              0);
    using Piece = std::pair<std::string, std::string>;  // start, end
    struct Case {
        const char* what;
        std::string in;
        std::vector<Piece> pieces;
        bool concat;  // the file joined with itself, else trimmed into the pieces
        int pictureTracks = 1;
    };
    const std::vector<Piece> whole = {{"0", "inf"}, {"0", "inf"}};
    for (const Case& c : {Case{"overlapping pieces", hevc, {{"0", "1"}, {"0.5", "1.5"}}, false},
                          Case{"a piece from earlier in the file", hevc, {{"1", "1.5"}, {"0.5", "1"}}, false},
                          Case{"pieces in order", hevc, {{"0", "0.6"}, {"1", "1.8"}}, false},
                          Case{"a file with itself", hevc, whole, true},
                          Case{"a file that starts at a CRA picture with itself", fromCra, whole, true},
                          Case{"H.264 open groups", fixture("opengop.mp4"), {{"0", "1"}, {"0.5", "1.5"}}, false},
                          Case{"two picture tracks, pieces at keyframes of both", two, {{"0", "0.8"}, {"1", "1.8"}}, false, 2},
                          Case{"two picture tracks, the first piece between keyframes of the second", two,
                               {{"0.6", "1.4"}, {"1", "1.8"}}, false, 2},
                          Case{"two picture tracks, a file with itself", two, whole, true, 2}}) {
        SCOPED_TRACE(c.what);
        const std::string out = (dir.path / "joined.mp4").string();
        std::string segments;
        for (const Piece& piece : c.pieces) segments += (segments.empty() ? "" : ",") + piece.first + "-" + piece.second;
        RunResult r = c.concat ? remux({"concat", "--ins", c.in + "|" + c.in, "--out", out, "--overwrite", "1"})
                               : remux({"trim", "--in", c.in, "--out", out, "--segments", segments, "--overwrite", "1"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> parts;
        std::vector<std::pair<double, double>> keptRanges;
        for (const Piece& piece : c.pieces) {
            parts.push_back((dir.path / ("alone-" + std::to_string(parts.size()) + ".mp4")).string());
            RunResult p = remux({"trim", "--in", c.in, "--out", parts.back(), "--start", piece.first, "--end", piece.second,
                                 "--overwrite", "1"});
            ASSERT_EQ(p.exitCode, 0) << p.out;
            keptRanges.emplace_back(std::stod(py(p.out, "d['kept'][0]['startSec']")), std::stod(py(p.out, "d['kept'][0]['endSec']")));
        }
        for (int stream = 0; stream < c.pictureTracks; ++stream) {
            SCOPED_TRACE("picture track " + std::to_string(stream + 1));
            expectDecodesSilently(out, "0:v:" + std::to_string(stream));
            const std::vector<Packet> input = decodedPictures(c.in, stream);
            std::vector<std::string> alone, shown;
            for (std::size_t i = 0; i < parts.size(); ++i) {
                const std::vector<std::string> pictures = digestsOf(decodedPictures(parts[i], stream));
                alone.insert(alone.end(), pictures.begin(), pictures.end());
                for (const Packet& picture : input)
                    if (picture.pts > keptRanges[i].first - 1e-4 && picture.pts < keptRanges[i].second - 1e-4)
                        shown.push_back(picture.hash);
            }
            const std::vector<std::string> joined = digestsOf(decodedPictures(out, stream));
            EXPECT_EQ(joined.size(), alone.size()) << "pictures shown";
            EXPECT_TRUE(joined == alone) << "the pictures shown differ from the pieces' own";
            EXPECT_EQ(alone.size(), shown.size()) << "pictures the input shows over the pieces";
            EXPECT_TRUE(alone == shown) << "the pieces show other pictures than their input over their kept ranges";
        }
    }
    // A piece after another whose second picture track has its last keyframe before the piece's
    // start would show that track's pictures from before the start: refused, naming the track.
    RunResult r = remux({"trim", "--in", two, "--out", (dir.path / "refused.mp4").string(), "--segments", "0-0.8,0.6-1.4"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(py(r.out, "'%s | %s' % (d['ok'], d['error'])"),
              "False | " + two + ": video track 2 has no keyframe at the piece's start (0.500000 s; the one before is "
                                 "at 0.333333 s), so the piece cannot follow another — cut where every video track has a "
                                 "keyframe");
    EXPECT_FALSE(fs::exists(dir.path / "refused.mp4"));
    // So is a piece whose second picture track has no keyframe to cut at: its sync samples are all
    // P pictures.
    Bytes bytes = readFile(two);
    const std::size_t stss = tablePayload(bytes, "vide", "stss", 1);
    ASSERT_NE(stss, 0u);
    for (std::size_t i = 0; i < readBE32(bytes.data() + stss + 4); ++i)
        setBE32(bytes, stss + 8 + 4 * i, readBE32(bytes.data() + stss + 8 + 4 * i) + 1);
    const std::string keyless = (dir.path / "keyless.mp4").string();
    writeFile(keyless, bytes);
    r = remux({"trim", "--in", keyless, "--out", (dir.path / "refused.mp4").string(), "--start", "0.6"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(py(r.out, "'%s | %s' % (d['ok'], d['error'])"), "False | " + keyless + ": video track 2 has no keyframe to cut at");
    EXPECT_FALSE(fs::exists(dir.path / "refused.mp4"));
    expectNoTemporaries(dir.path);
}

TEST(RemuxProgram, SoundStaysInSyncAcrossJoins) {
    // Every piece's sound moves as far as its picture, to within half a sound frame (1024 samples
    // at 48 kHz), however many pieces are joined: the same bound for the eighth piece as for the
    // first means the error cannot grow join by join.
    TempFolder dir;
    const std::string s1 = fixture("sync1.mp4"), s2 = fixture("sync2.mp4"), s3 = fixture("sync3.mp4");
    const std::string delayed = fixture("delayed.mp4");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> inputs;
        std::size_t pieces;
    };
    const Case cases[] = {
        {{"trim", "--in", s1, "--start", "1.3", "--end", "2.6"}, {s1}, 1},  // starts mid-GOP
        {{"concat", "--ins", s1 + "|" + s2 + "|" + s3}, {s1, s2, s3}, 3},
        {{"trim", "--in", s1, "--segments", "0.1-0.4,0.6-0.9,1.1-1.4,1.6-1.9,2.1-2.4,2.6-2.9,3.1-3.4,3.6-3.9"}, {s1}, 8},
        {{"trim", "--in", delayed, "--start", "0.9", "--end", "3.1"}, {delayed}, 1},
        {{"concat", "--ins", delayed + "|" + s2 + "|" + delayed}, {delayed, s2}, 3},
    };
    const double halfSoundFrame = 512.0 / 48000;
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2] + (c.args.size() > 4 ? " " + c.args[4] : ""));
        const std::string out = (dir.path / ("sync-" + std::to_string(++number) + ".mp4")).string();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", out});
        RunResult r = remux(args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        expectDecodesSilently(out);
        std::map<int, std::vector<double>> offsets = pieceOffsets(out, c.inputs);
        ASSERT_EQ(offsets[0].size(), c.pieces);
        ASSERT_EQ(offsets[1].size(), c.pieces);
        for (std::size_t k = 0; k < c.pieces; ++k)
            EXPECT_LT(std::fabs(offsets[1][k] - offsets[0][k]), halfSoundFrame + 1e-4)
                << "piece " << k + 1 << ": picture moved " << offsets[0][k] << " s, sound " << offsets[1][k] << " s";
        expectWholeSoundFrames(out, c.inputs[0]);
        // The reported length is where the last piece really ends.
        EXPECT_NEAR(probeValue(out, "format=duration"), std::stod(py(r.out, "d['durationSec']")), 1.0 / 24);
    }
}

TEST(RemuxProgram, JoinedSoundIsHeardWithItsPicture) {
    TempFolder dir;
    const std::string two = fixture("beep-2s.mp4"), shorter = fixture("beep-1.3s.mp4"), khz44 = fixture("beep-44k.mp4");
    const std::string latePicture = fixture("beep-late-picture.mp4"), lateSound = fixture("beep-late-sound.mp4");
    struct Case {
        std::vector<std::string> clips;  // joined in turn
        std::vector<std::size_t> joins;
    };
    const Case cases[] = {
        {{two}, {2, 16}},
        {{two, shorter}, {2, 16}},
        {{khz44}, {2, 16}},
        // Pieces whose picture and sound start apart leave gaps and overlaps at the joins, in every
        // sound format we fill gaps in.
        {{latePicture}, {2, 16}},
        {{lateSound}, {2, 16}},
        {{latePicture, two, lateSound, two}, {4, 16}},
        {{fixture("beep-mp3-late-picture.mp4")}, {3}},
        {{fixture("beep-mp3-late-sound.mp4")}, {3}},
        {{fixture("beep-ac3-late-picture.mp4")}, {3}},
        {{fixture("beep-ac3-late-sound.mp4")}, {3}},
        {{fixture("beep-he-late-picture.mp4")}, {3}},
        {{fixture("beep-he-late-sound.mp4")}, {3}},
        // Gaps far longer than the sound copied before them: 5 s after each 1 s of sound, and
        // 20 minutes after 2 s.
        {{fixture("beep-short-sound.mp4")}, {3}},
        {{fixture("beep-1200s-late-aac.mov")}, {3}},
        {{fixture("beep-1200s-late-pcm_s16le.mov")}, {2}},
    };
    for (const Case& c : cases)
        for (std::size_t joins : c.joins) {
            std::vector<std::string> pieces;
            std::string ins;
            for (std::size_t i = 0; i < joins; ++i) {
                pieces.push_back(c.clips[i % c.clips.size()]);
                ins += (i ? "|" : "") + pieces.back();
            }
            std::string names;
            for (const std::string& clip : c.clips) names += fs::path(clip).filename().string() + " ";
            SCOPED_TRACE(names + "joined " + std::to_string(joins) + " times");
            const std::string out = (dir.path / "joined.mp4").string();
            RunResult r = remux({"concat", "--ins", ins, "--out", out, "--overwrite", "1"});
            ASSERT_EQ(r.exitCode, 0) << r.out;
            expectHeardWithItsPicture(out, pieces);
        }
}

TEST(RemuxProgram, ADamagedSoundFrameDurationCountsAsOneFrame) {
    // A clip whose sound table gives its last frame 0x7FFFFFFF ticks (12.4 hours at 48 kHz), or
    // every frame but the last (its first stts entry), plays for 2 s, its edit list cutting the
    // rest; trimmed or joined first, in the middle or alone, it lasts those 2 s, and every piece
    // after it is heard with its picture. An AAC frame lasts 1024 samples, whatever most frames say.
    TempFolder dir;
    const std::string two = fixture("beep-2s.mp4");
    for (const Entry entry : {Entry::last, Entry::first}) {
        SCOPED_TRACE(entry == Entry::last ? "the last frame damaged" : "all frames but the last damaged");
        const std::string damaged = (dir.path / "damaged.mp4").string();
        Bytes bytes = readFile(two);
        setTableDuration(bytes, "soun", entry, 0x7FFFFFFF);
        writeFile(damaged, bytes);
        ASSERT_NEAR(probeValue(damaged, "format=duration"), 2.0, 0.05);
        const std::vector<std::vector<std::string>> cases = {{damaged}, {damaged, two}, {two, damaged, two}};
        for (const std::vector<std::string>& pieces : cases) {
            SCOPED_TRACE(std::to_string(pieces.size()) + " pieces");
            const std::string out = (dir.path / "out.mp4").string();
            std::string ins;
            for (const std::string& piece : pieces) ins += (ins.empty() ? "" : "|") + piece;
            RunResult r = pieces.size() == 1 ? remux({"trim", "--in", damaged, "--out", out, "--overwrite", "1"})
                                             : remux({"concat", "--ins", ins, "--out", out, "--overwrite", "1"});
            ASSERT_EQ(r.exitCode, 0) << r.out;
            const double length = 2.0 * static_cast<double>(pieces.size());
            EXPECT_NEAR(std::stod(py(r.out, "d['durationSec']")), length, 0.05);
            EXPECT_NEAR(probeValue(out, "format=duration"), length, 0.05);
            expectHeardWithItsPicture(out, pieces);
        }
        // Its first second: a second of picture and of sound, a frame of sound more at most.
        const std::string out = (dir.path / "second.mp4").string();
        RunResult r = remux({"trim", "--in", damaged, "--out", out, "--end", "1", "--overwrite", "1"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_NEAR(std::stod(py(r.out, "d['durationSec']")), 1.0, 0.05);
        EXPECT_NEAR(probeValue(out, "stream=duration", "a:0"), 1.0, 0.05);
    }
}

TEST(RemuxProgram, GapsAreFilledWithSilenceOfTheTrackOwnFormat) {
    // A piece whose picture starts 0.1 s after its sound leaves a gap of 0.1 s before the next
    // piece's sound. It is filled with coded silence in the track's own format, so the sound decodes
    // to as many samples as its timestamps say, all of them silent, and without an error (CRCs
    // checked): AAC-LC in every channel layout its decoder configuration can name; the AAC-LC core
    // of HE-AAC, signalled explicitly, behind an AAC-LC configuration and with parametric stereo
    // (AAC-LC frames under that configuration: this ffmpeg has no HE-AAC encoder); MP3 of MPEG-1
    // and MPEG-2; AC-3 in its channel layouts and rates; plain PCM (unsigned 8-bit sits at 0x80,
    // A-law and mu-law have their own zero codes). A format we make no silence for is refused with
    // its reason rather than written to play early.
    TempFolder dir;
    struct Case {
        const char* codec;
        const char* layout;
        int rate;
        const char* container;
        Bytes config;     // decoder configuration put in place of the encoder's, when not empty
        Bytes encoded;    // the encoder's
        bool filled;
    };
    const Bytes stereo24k = {0x13, 0x10, 0x56, 0xE5, 0x00}, mono24k = {0x13, 0x08, 0x56, 0xE5, 0x00};
    const Case cases[] = {
        {"aac", "mono", 48000, "mp4", {}, {}, true},
        {"aac", "stereo", 48000, "mp4", {}, {}, true},
        {"aac", "3.0", 48000, "mp4", {}, {}, true},
        {"aac", "4.0", 48000, "mp4", {}, {}, true},
        {"aac", "5.0", 48000, "mp4", {}, {}, true},
        {"aac", "5.1", 48000, "mp4", {}, {}, true},
        {"aac", "7.1", 48000, "mp4", {}, {}, true},
        {"aac", "stereo", 48000, "mov", {}, {}, true},
        {"aac", "stereo", 24000, "mp4", {0x2B, 0x11, 0x88, 0x00, 0x00}, stereo24k, true},  // HE-AAC, explicit
        {"aac", "stereo", 24000, "mp4", {0x13, 0x10, 0x56, 0xE5, 0x98}, stereo24k, true},  // behind AAC-LC
        {"aac", "mono", 24000, "mp4", {0xEB, 0x09, 0x88, 0x00, 0x00}, mono24k, true},      // HE-AAC v2
        {"libmp3lame", "mono", 48000, "mp4", {}, {}, true},
        {"libmp3lame", "stereo", 44100, "mov", {}, {}, true},
        {"libmp3lame", "stereo", 22050, "mp4", {}, {}, true},  // MPEG-2
        {"ac3", "mono", 32000, "mp4", {}, {}, true},
        {"ac3", "stereo", 44100, "mov", {}, {}, true},
        {"ac3", "3.0", 48000, "mp4", {}, {}, true},
        {"ac3", "quad", 48000, "mp4", {}, {}, true},
        {"ac3", "5.1", 48000, "mp4", {}, {}, true},
        {"pcm_s16le", "stereo", 48000, "mov", {}, {}, true},
        {"pcm_u8", "stereo", 48000, "mov", {}, {}, true},
        {"pcm_alaw", "mono", 48000, "mov", {}, {}, true},
        {"pcm_mulaw", "mono", 48000, "mov", {}, {}, true},
        {"eac3", "stereo", 48000, "mp4", {}, {}, false},
        {"mp2", "stereo", 48000, "mp4", {}, {}, false},  // MPEG audio as MP3 is, but layer II
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.codec) + "-" + c.layout + "-" + std::to_string(c.rate) +
                                 (c.config.empty() ? "" : "-" + std::to_string(c.config[0])) + "-" + c.container;
        SCOPED_TRACE(name);
        const std::string clip = (dir.path / (name + "." + c.container)).string();
        const std::string late = (dir.path / (name + "-late." + c.container)).string();
        const std::string out = (dir.path / (name + "-joined." + c.container)).string();
        ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:size=64x48:rate=30:d=1", "-f",
                       "lavfi", "-i", "anullsrc=r=" + std::to_string(c.rate) + ":cl=" + c.layout, "-t", "1", "-c:v",
                       "libx264", "-c:a", c.codec, clip})
                      .exitCode,
                  0);
        if (!c.config.empty()) replaceBytes(clip, c.encoded, c.config);
        ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-itsoffset", "0.1", "-i", clip, "-i", clip, "-map", "0:v", "-map",
                       "1:a", "-c", "copy", late})
                      .exitCode,
                  0);
        RunResult r = remux({"concat", "--ins", late + "|" + late, "--out", out});
        if (!c.filled) {
            EXPECT_EQ(r.exitCode, 1) << r.out;
            EXPECT_NE(py(r.out, "d['ok'] or d['error']").find("silence to fill its gap"), std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(out));
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.out;

        // Every frame decodes without an error (the CRCs that frames carry checked) and silent.
        const fs::path errors = dir.path / "decode-errors.txt";
        const RunResult decode = run({"ffmpeg", "-v", "error", "-err_detect", "crccheck+explode", "-xerror", "-i", out, "-map",
                                      "0:a", "-f", "s16le", "-"},
                                     {}, errors.string());
        EXPECT_EQ(decode.exitCode, 0);
        EXPECT_EQ(fileText(errors), "");
        const std::string& pcm = decode.out;
        long loudest = 0;
        for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
            loudest = std::max<long>(loudest, std::abs(static_cast<std::int16_t>(std::uint16_t(std::uint8_t(pcm[i])) |
                                                                                 std::uint16_t(std::uint8_t(pcm[i + 1])) << 8)));
        EXPECT_LE(loudest, 8) << "the joined silence decodes loud";

        // Decoded, the sound lasts as long as its timestamps say (and the 2.1 s of the two pieces),
        // to within the encoder's priming and the last frame's padding, a frame each.
        const SoundStream sound = soundStream(out);
        const std::vector<double>& durations = sound.durations;
        const double decoded = pcm.size() / 2.0 / sound.channels / sound.rate;
        const double twoFrames = 2 * mostCommon(durations) * sound.timeBase;
        EXPECT_NEAR(decoded, std::accumulate(durations.begin(), durations.end(), 0.0) * sound.timeBase, twoFrames);
        EXPECT_NEAR(decoded, 2.1, twoFrames);
    }
}

TEST(RemuxProgram, LongPlainPcmIsCutInLittleMemory) {
    // Eighteen minutes of 8-bit mono PCM at 48 kHz: 51.84 million samples of one byte, past what a
    // record per sample ever allowed and gigabytes if held so. Held as runs, the file is inspected,
    // trimmed and joined with itself in a few tens of MiB, and every sample it keeps is decoded
    // from the output, in its place (noise: no stretch of it repeats).
    TempFolder dir;
    const std::string in = (dir.path / "long.mov").string();
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:size=64x48:rate=1", "-f", "lavfi",
                   "-i", "anoisesrc=sample_rate=48000:amplitude=0.5:seed=3", "-t", "1080", "-c:v", "libx264", "-g", "10",
                   "-c:a", "pcm_u8", in})
                  .exitCode,
              0);
    const long boundKiB = 128 * 1024;  // one record per sample would take 2.4 GiB
    long peakKiB = 0;
    RunResult inspect = remuxMeasured({"inspect", "--in", in}, peakKiB);
    ASSERT_EQ(inspect.exitCode, 0) << inspect.out.substr(0, 1000);
    EXPECT_EQ(py(inspect.out, "(d['editable'], d['tracks'][1]['samples'])"), "(True, 51840000)");
    ASSERT_GT(peakKiB, 0);
    ASSERT_LT(peakKiB, boundKiB);

    auto soundDigest = [](const std::string& pipeline) {
        return run({"sh", "-c", pipeline + " | md5sum"}).out.substr(0, 32);
    };
    // Silence is held as runs too: twenty minutes of it (57.6 million samples) before the second
    // piece's sound.
    const std::string late = fixture("beep-1200s-late-pcm_s16le.mov");
    const std::string joined = (dir.path / "joined.mov").string();
    RunResult join = remuxMeasured({"concat", "--ins", late + "|" + late, "--out", joined}, peakKiB);
    ASSERT_EQ(join.exitCode, 0) << join.out;
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, boundKiB);
    fs::remove(joined);

    const std::string decode = "ffmpeg -v error -i '" + in + "' -map 0:a";
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // the input's decoded sound the output must hold
    };
    const Case cases[] = {
        {{"trim", "--in", in, "--start", "500", "--end", "700"},
         decode + " -af atrim=start_sample=24000000:end_sample=33600000 -f u8 -"},
        {{"concat", "--ins", in + "|" + in}, "(" + decode + " -f u8 -; " + decode + " -f u8 -)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string out = (dir.path / "out.mov").string();
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", out, "--overwrite", "1"});
        RunResult r = remuxMeasured(args, peakKiB);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_GT(peakKiB, 0);
        EXPECT_LT(peakKiB, boundKiB);
        EXPECT_EQ(soundDigest("ffmpeg -v error -i '" + out + "' -map 0:a -f u8 -"), soundDigest(c.expected));
    }
}

TEST(RemuxProgram, PlainPcmCutsAsIfHeldSampleBySample) {
    // Plain PCM is held as runs, every other sound a sample at a time. A copy of a PCM file whose
    // sample entry names another format goes the sample-by-sample way through the same rules (a
    // frame of one tick), so where no gap needs silence its output is the PCM output byte for
    // byte but for that name: pieces that start and end inside runs, the sample kept in front of
    // a cut, pieces of the sound alone, several formats and channel counts.
    TempFolder dir;
    struct Clip {
        const char* name;
        std::vector<std::string> make;  // ffmpeg arguments
        const char* tag;                // the PCM sample entry's format
    };
    const std::string picture = "testsrc2=size=64x48:rate=25";
    const Clip clips[] = {
        {"s16", {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "anoisesrc=sample_rate=44100:seed=1", "-t", "5", "-c:v",
                 "libx264", "-g", "12", "-bf", "2", "-c:a", "pcm_s16le"}, "sowt"},
        {"s24", {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:seed=2", "-t", "5", "-ac",
                 "6", "-c:v", "libx264", "-g", "12", "-c:a", "pcm_s24le"}, "in24"},
        {"only", {"-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:seed=3", "-t", "4", "-ac", "6", "-c:a", "pcm_s24le"},
         "in24"},
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        const std::string pcm = (dir.path / (std::string(clip.name) + ".mov")).string();
        const std::string renamed = (dir.path / (std::string(clip.name) + "-renamed.mov")).string();
        std::vector<std::string> make = {"ffmpeg", "-v", "error", "-y"};
        make.insert(make.end(), clip.make.begin(), clip.make.end());
        make.push_back(pcm);
        ASSERT_EQ(run(make).exitCode, 0);
        // The sample entry's format follows the stsd box's version, flags, entry count and entry size.
        const std::string tag = clip.tag, other = "xpcm";
        auto rename = [](Bytes bytes, const std::string& from, const std::string& to) {
            const char stsd[] = "stsd";
            int renamedEntries = 0;
            for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), stsd, stsd + 4)) != bytes.end(); ++at)
                if (bytes.end() - at >= 20 && std::equal(from.begin(), from.end(), at + 16)) {
                    std::copy(to.begin(), to.end(), at + 16);
                    ++renamedEntries;
                }
            EXPECT_EQ(renamedEntries, 1);
            return bytes;
        };
        writeFile(renamed, rename(readFile(pcm), tag, other));

        const bool pictures = std::string(clip.name) != "only";
        if (!pictures) {
            // Sound alone leads: any of its samples may start a piece (the trims below start
            // inside runs), and inspect names where each run starts, not each of its samples (its
            // chunks lie back to back, so they make one run).
            RunResult info = remux({"inspect", "--in", pcm});
            EXPECT_EQ(py(info.out, "(d['keyframesSec'][0], len(d['keyframesSec']) < 20)"), "(0.0, True)");
        }
        const std::vector<std::vector<std::string>> edits =
            pictures ? std::vector<std::vector<std::string>>{{"trim", "--start", "1.3", "--end", "3.7"},
                                                            {"trim", "--segments", "0.2-1.1,2.5-4.1,0-0.5"},
                                                            {"concat"}}
                     : std::vector<std::vector<std::string>>{{"trim", "--start", "0.7777", "--end", "2.31"},
                                                            {"trim", "--segments", "0.01-0.02,1-3,2.9-9"},
                                                            {"concat"}};
        for (const std::vector<std::string>& edit : edits) {
            SCOPED_TRACE(edit.size() > 1 ? edit[0] + " " + edit[1] + " " + edit[2] : edit[0]);
            auto cut = [&](const std::string& input, const char* out) {
                std::vector<std::string> args = {edit[0]};
                if (edit[0] == "concat") args.insert(args.end(), {"--ins", input + "|" + input + "|" + input});
                else args.insert(args.end(), {"--in", input});
                args.insert(args.end(), edit.begin() + 1, edit.end());
                args.insert(args.end(), {"--out", (dir.path / out).string(), "--overwrite", "1"});
                RunResult r = remux(args);
                EXPECT_EQ(r.exitCode, 0) << r.out;
                return readFile(dir.path / out);
            };
            const Bytes runs = cut(pcm, "runs.mov");
            const Bytes oneByOne = cut(renamed, "one-by-one.mov");
            ASSERT_FALSE(runs.empty());
            EXPECT_TRUE(rename(oneByOne, other, tag) == runs) << "the outputs differ";
            expectDecodesSilently((dir.path / "runs.mov").string());
        }
    }
}

TEST(RemuxProgram, InterruptedWriteLeavesNothingBehind) {
    TempFolder dir;
    const fs::path big = dir.path / "big.mp4";
    writeSparseMp4(big, 4, 8u << 20);  // 32 MiB to copy, in several pieces
    const fs::path out = dir.path / "out.mp4";
    std::ofstream(out) << "old output";
    const fs::path line = dir.path / "line.json";
    // The copy waits here once its first piece is in the temporary file (the test build's pause).
    const fs::path pause = dir.path / "pause";
    ASSERT_EQ(::mkfifo(pause.c_str(), 0600), 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        int fd = ::open(line.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        const pid_t pid = spawnProgram({kExe, "trim", "--in", big.string(), "--out", out.string(), "--overwrite", "1"},
                                       fd, {"KD_LANG=en", "KD_REMUXTEST_PAUSE=" + pause.string()});
        ::close(fd);
        ASSERT_GT(pid, 0);
        // Opening the write end succeeds once the program waits at the pause; closing it lets the
        // program go on, with the signal already delivered.
        int held = -1;
        waitFor([&] {
            held = ::open(pause.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            siginfo_t ended{};
            return held >= 0 || (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid);
        });
        EXPECT_GE(held, 0) << "the copy ended without reaching its pause";
        EXPECT_TRUE(hasTemporary(dir.path));
        ::kill(pid, signal);
        if (held >= 0) ::close(held);
        EXPECT_EQ(waitProgram(pid), 1);
        EXPECT_EQ(py(fileText(line), "(d['ok'], d['error'])"), "(False, 'Cancelled (the temporary file was deleted)')");
        expectNoTemporaries(dir.path);
        EXPECT_EQ(shortFileText(out), "old output");
    }
}

TEST(RemuxProgram, AnUnwritableResultLineIsAFailure) {
    // A full device or a reader that went away: exit code 1, never 0 and never death by SIGPIPE.
    for (const std::vector<std::string>& args : {std::vector<std::string>{kExe, "inspect", "--in", fixture("h264.mp4")},
                                                std::vector<std::string>{kExe, "inspect"}}) {
        SCOPED_TRACE(args.size());
        int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
        ASSERT_GE(full, 0);
        EXPECT_EQ(waitProgram(spawnProgram(args, full)), 1);
        ::close(full);
        int pipeFds[2];
        ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
        ::close(pipeFds[0]);
        EXPECT_EQ(waitProgram(spawnProgram(args, pipeFds[1])), 1);
        ::close(pipeFds[1]);
    }
}

TEST(RemuxProgram, ReplacedOutputKeepsItsMode) {
    TempFolder dir;
    const std::string in = fixture("h264.mp4");
    // Modes wider and narrower than the umask would give a new file.
    for (fs::perms mode : {fs::perms(0666), fs::perms(0600)}) {
        const fs::path out = dir.path / "kept.mp4";
        std::ofstream(out) << "old";
        fs::permissions(out, mode);
        ASSERT_EQ(remux({"trim", "--in", in, "--out", out.string(), "--overwrite", "1"}).exitCode, 0);
        EXPECT_EQ(fs::status(out).permissions(), mode);
        EXPECT_NE(fileText(out), "old");
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const fs::path fresh = dir.path / "fresh.mp4";
    ASSERT_EQ(remux({"trim", "--in", in, "--out", fresh.string()}).exitCode, 0);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms(0666 & ~mask));
}

TEST(RemuxProgram, ALargeReplacedOutputIsLetGoAfterTheRun) {
    // Giving back a large replaced output is left to a helper that takes over the old file once the
    // new one is in place: the run still prints one line and ends with its output pipe closed, only
    // the new output stands in the folder, and soon nothing holds the old file any more.
    TempFolder dir;
    const fs::path out = dir.path / "old.mp4";
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::posix_fallocate(fd, 0, 96 << 20), 0);
    ::close(fd);
    RunResult r = remux({"trim", "--in", fixture("h264.mp4"), "--out", out.string(), "--overwrite", "1"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(py(r.out, "d['ok']"), "True");
    EXPECT_EQ(fs::file_size(out), std::stoull(py(r.out, "d['outBytes']")));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"old.mp4"});

    const std::string held = out.string() + " (deleted)";
    bool stillHeld = true;
    for (int wait = 0; wait < 2400 && stillHeld; ++wait) {  // up to two minutes
        stillHeld = false;
        std::error_code ec;
        for (const auto& process : fs::directory_iterator("/proc", ec)) {
            std::error_code denied;
            for (const auto& link : fs::directory_iterator(process.path() / "fd", denied)) {
                std::error_code gone;
                stillHeld = stillHeld || fs::read_symlink(link.path(), gone).string() == held;
            }
        }
        if (stillHeld) ::usleep(50000);
    }
    EXPECT_FALSE(stillHeld) << "something still holds the replaced output";
}

TEST(RemuxProgram, RefusalsCarryTheirTextAndExitCode) {
    TempFolder dir;
    const std::string in = fixture("h264.mp4");
    const std::string existing = (dir.path / "exists.mp4").string();
    std::ofstream(existing) << "keep me";
    const std::string link = (dir.path / "link.mp4").string();
    fs::create_hard_link(in, link);
    const std::string out = (dir.path / "o.mp4").string();
    const fs::path dangling = dir.path / "dangling.mp4";
    fs::create_symlink(dir.path / "nowhere.mp4", dangling);
    Bytes deep = box("moov", cat({mvhd(1000, 1000), box("udta", {})}));
    for (int i = 0; i < 40; ++i) deep = box("moov", cat({mvhd(1000, 1000), box("udta", Bytes(deep.begin() + 8, deep.end()))}));
    const std::string deepFile = (dir.path / "deep.mp4").string();
    writeFile(deepFile, cat({box("ftyp", cat({text("isom"), be32(0)})), deep}));
    // A 6 s clip whose picture table says 13 s a picture (its edit list still shows 6 s), with 1 s of
    // sound: joined with itself, the second piece's sound would need 40 minutes of silence in front
    // of it, from a file of a few hundred samples.
    const fs::path stretched = dir.path / "stretched.mp4";
    Bytes stretchedBytes = readFile(fixture("beep-short-sound.mp4"));
    setTableDuration(stretchedBytes, "vide", Entry::last, 13 * 15360 + 5120);
    writeFile(stretched, stretchedBytes);
    // The same without its edit lists: its media header still says the picture lasts 6 s.
    const fs::path bare = dir.path / "stretched-bare.mp4";
    const Bytes edts = text("edts"), free = text("free");
    for (auto at = stretchedBytes.begin(); (at = std::search(at, stretchedBytes.end(), edts.begin(), edts.end())) != stretchedBytes.end();)
        at = std::copy(free.begin(), free.end(), at);
    writeFile(bare, stretchedBytes);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    };
    const Case cases[] = {
        {{"trim", "--in", in, "--out", existing}, 1, "The output file already exists (overwriting was not allowed)"},
        {{"trim", "--in", in, "--out", existing, "--overwrite", "0"}, 1,
         "The output file already exists (overwriting was not allowed)"},
        {{"trim", "--in", in, "--out", dangling.string(), "--overwrite", "0"}, 1,
         "The output file already exists (overwriting was not allowed)"},
        {{"trim", "--in", link, "--out", in, "--overwrite", "1"}, 1,
         "The output is the same file as an input — save it under another name"},
        {{"trim", "--in", in, "--out", out, "--start", "nan"}, 1, "Start or end is not a number (NaN)"},
        {{"trim", "--in", in, "--out", out, "--end", "NAN"}, 1, "Start or end is not a number (NaN)"},
        {{"trim", "--in", in, "--out", out, "--start", "5"}, 1, "The start (5.000000 s) is beyond the video length (2.000000 s)"},
        {{"trim", "--in", in, "--out", out, "--segments", "3-1"}, 1, "The start (3.000000 s) is beyond the video length (2.000000 s)"},
        {{"trim", "--in", in, "--out", out, "--segments", "1.2-1"}, 1, "The end is before the start"},
        {{"trim", "--in", in, "--out", out, "--start", "1.2", "--end", "1.1"}, 1, "The end is before the start"},
        {{"trim", "--in", in, "--out", out, "--start", "1.3", "--end", "0.99"}, 1, "The end is before the start"},
        {{"trim", "--in", in, "--out", out, "--segments", ","}, 1, "No pieces"},
        {{"trim", "--in", fixture("frag.mp4"), "--out", out}, 1, fixture("frag.mp4") + ": fragmented MP4 (moof) files are not edited"},
        {{"concat", "--ins", in + "|" + fixture("hev1.mp4"), "--out", out}, 1,
         fixture("hev1.mp4") + ": track 1 (vide) is not compatible with the first file (codec settings, timescale and "
                               "resolution must match for a lossless join)"},
        {{"concat", "--ins", fixture("beep-2s.mp4") + "|" + fixture("beep-44k.mp4"), "--out", out}, 1,
         fixture("beep-44k.mp4") + ": track 2 (soun) is not compatible with the first file (codec settings, timescale "
                                   "and resolution must match for a lossless join)"},
        {{"concat", "--ins", in + "|" + fixture("opengop.mp4"), "--out", out}, 1,
         fixture("opengop.mp4") + ": different track layout (video/audio tracks 1 ≠ 2)"},
        {{"concat", "--ins", in + "|" + fixture("rotated.mp4"), "--out", out}, 1,
         fixture("rotated.mp4") + ": track 1 rotation (matrix) differs from the first file"},
        {{"concat", "--ins", stretched.string() + "|" + stretched.string(), "--out", out}, 1,
         stretched.string() + ": audio track 2: its gap of 2398.976000 s is too long to fill with silence (the times "
                              "in the file are damaged)"},
        {{"concat", "--ins", bare.string() + "|" + bare.string(), "--out", out}, 1,
         bare.string() + ": audio track 2: its gap of 2398.976333 s is too long to fill with silence (the times "
                         "in the file are damaged)"},
        {{"inspect", "--in", deepFile}, 1, "Boxes inside moov are nested too deeply (more than 32 levels)"},
        {{"inspect", "--in", (dir.path / "none.mp4").string()}, 1, "Cannot open the file"},
        {{"trim", "--in", (dir.path / "none.mp4").string(), "--out", out}, 1, (dir.path / "none.mp4").string() + ": Cannot open the file"},
    };
    for (const Case& c : cases) {
        RunResult r = remux(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
        EXPECT_EQ(py(r.out, "(d['ok'], d['error'])"), "(False, '" + c.error + "')") << r.out;
    }
    std::ifstream kept(existing);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), "keep me");
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dangling)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path / "nowhere.mp4")));
    expectNoTemporaries(dir.path);

    // Broken UTF-8 in a path still gives a valid JSON line.
    RunResult bad = remux({"trim", "--in", (dir.path / "bad\xff.mp4").string(), "--out", out});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(py(bad.out, "'\\ufffd' in d['error']"), "True");
}

TEST(RemuxProgram, UnusableCommandLines) {
    const std::string usage =
        "{\"op\":\"error\",\"msg\":\"usage: kordane-remux inspect --in F | trim --in F --out G [--start S][--end S]"
        "[--segments a-b,c-d][--overwrite 1] | concat --ins \\\"A|B\\\" --out G [--overwrite 1]\"}\n";
    struct Case {
        std::vector<std::string> args;
        std::string lang;
        std::string line;
    };
    const Case cases[] = {
        {{}, "en", usage},
        {{"INSPECT", "--in", "a.mp4"}, "ko", usage},
        {{"inspect"}, "ko", "{\"op\":\"inspect\",\"ok\":false,\"error\":\"--in 필요\"}\n"},
        {{"inspect", "x", "--in", "a.mp4"}, "en", "{\"op\":\"inspect\",\"ok\":false,\"error\":\"--in required\"}\n"},
        {{"trim", "--lang=en", "--in", "a.mp4", "--out", "b.mp4"}, "en",
         "{\"op\":\"trim\",\"ok\":false,\"error\":\"--in, --out required\"}\n"},
        {{"concat", "--out", "b.mp4"}, "en", "{\"op\":\"concat\",\"ok\":false,\"error\":\"--ins \\\"A|B|..\\\", --out required\"}\n"},
        {{"concat", "--ins", "a.mp4||", "--out", "b.mp4"}, "de",
         "{\"op\":\"concat\",\"ok\":false,\"error\":\"mindestens 2 Eingaben erforderlich\"}\n"},
        {{"concat", "--ins", "a.mp4||", "--out", "b.mp4"}, "ko", "{\"op\":\"concat\",\"ok\":false,\"error\":\"입력 2개 이상 필요\"}\n"},
    };
    for (const Case& c : cases) {
        RunResult r = remux(c.args, c.lang);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, c.line);
        py(r.out, "d['op']");
    }
}

TEST(RemuxProgram, MessagesFollowTheLanguage) {
    TempFolder dir;
    const std::string existing = (dir.path / "x.mp4").string();
    std::ofstream(existing) << "x";
    const std::vector<std::string> args = {"trim", "--in", fixture("h264.mp4"), "--out", existing};
    EXPECT_EQ(py(remux(args, "ko").out, "d['error']"), "출력 파일이 이미 있습니다(덮어쓰기를 허락하지 않았습니다)");
    EXPECT_EQ(py(remux(args, "ja").out, "d['error']"), "出力ファイルが既にあります（上書きは許可されていません）");
    std::vector<std::string> withLang = args;
    withLang.insert(withLang.end(), {"--lang", "fr"});
    EXPECT_EQ(py(remux(withLang, "ko").out, "d['error']"), "Le fichier de sortie existe déjà (l'écrasement n'a pas été autorisé)");
    // The language stored by the editor's settings, in a file the user saved as a registry export
    // (UTF-16 with a byte-order mark, CR LF, a value of another type): read as the editor reads it.
    const std::u16string exported =
        u"Windows Registry Editor Version 5.00\r\n\r\n[HKCU\\Software\\Kordane]\r\n\"Old\"=hex:01\r\n"
        u"\"Lang\"=\"ja\"\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char16_t unit : exported) utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
    std::filesystem::create_directories(dir.path / "config" / "Kordane");
    std::ofstream(dir.path / "config" / "Kordane" / "registry.reg", std::ios::binary) << utf16;
    std::vector<std::string> stored = args;
    stored.insert(stored.begin(), kExe);
    EXPECT_EQ(py(run(stored, {"KD_LANG=", "XDG_CONFIG_HOME=" + (dir.path / "config").string()}).out, "d['error']"),
              "出力ファイルが既にあります（上書きは許可されていません）");
}

TEST(RemuxProgram, DamagedCopiesOfRealFilesNeverCrash) {
    // Every damage the reader meets in the wild, on real files: cut short anywhere, and bytes of
    // the movie box overwritten. Each copy is inspected and trimmed; the run must end with a
    // well-formed result (the sanitizers watch every read).
    TempFolder dir;
    const fs::path damaged = dir.path / "damaged.mp4";
    const std::string out = (dir.path / "out.mp4").string();
    EditRequest request;
    request.overwrite = true;
    auto exercise = [&](const Bytes& bytes) {
        writeFile(damaged, bytes);
        InspectReport report = inspectFile(damaged.string());
        std::string line = formatInspectReport(report);
        ASSERT_EQ(line.back(), '\n');
        EditResult result;
        remuxSegments(result, {CutSegment{damaged.string(), 0.6, 1.4}}, out, request);
        ASSERT_EQ(formatEditResult("trim", result, {damaged.string()}, out).back(), '\n');
        if (!result.ok) {
            EXPECT_FALSE(result.error.empty());
        }
    };
    for (const char* name : {"h264fs.mp4", "hvc1.mp4"}) {
        const Bytes original = readFile(fixture(name));
        for (std::size_t cut = 0; cut < original.size(); cut += original.size() / 97 + 1)
            exercise(Bytes(original.begin(), original.begin() + static_cast<long>(cut)));
        // Overwrite bytes inside moov (at the front of the faststart copy): sizes, counts and
        // offsets all get hit over enough rounds.
        std::size_t moovEnd = 0;
        for (std::size_t p = 0; p + 8 <= original.size();) {
            std::size_t size = readBE32(original.data() + p);
            if (std::string(original.begin() + static_cast<long>(p) + 4, original.begin() + static_cast<long>(p) + 8) == "moov") {
                moovEnd = p + size;
                break;
            }
            if (size < 8) break;
            p += size;
        }
        ASSERT_GT(moovEnd, 0u);
        std::uint64_t state = 0x9E3779B97F4A7C15ULL;
        for (int round = 0; round < 150; ++round) {
            Bytes copy = original;
            for (int hit = 0; hit < 4; ++hit) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                std::size_t at = static_cast<std::size_t>((state >> 33) % moovEnd);
                const std::uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
                copy[at] = values[(state >> 20) % 5];
            }
            exercise(copy);
        }
    }
    expectNoTemporaries(dir.path);
}

namespace {

// A box of a file read as a tree, to rewrite the tables of a file whose movie box follows its
// media data (ffmpeg's default), so that a table of another length moves no sample.
struct TreeBox {
    std::string type;
    Bytes payload;  // of a box that holds no boxes
    std::vector<TreeBox> children;
    bool container = false;
    TreeBox& child(const std::string& name) {
        for (TreeBox& c : children)
            if (c.type == name) return c;
        ADD_FAILURE() << "no " << name << " in " << type;
        static TreeBox none;
        return none;
    }
};

std::vector<TreeBox> readTree(const Bytes& b, std::size_t from, std::size_t to) {
    static const std::set<std::string> containers = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"};
    std::vector<TreeBox> boxes;
    while (from + 8 <= to) {
        const std::size_t size = readBE32(b.data() + from);
        if (size < 8 || size > to - from) break;
        TreeBox box;
        box.type.assign(b.begin() + long(from) + 4, b.begin() + long(from) + 8);
        box.container = containers.count(box.type) != 0;
        if (box.container) box.children = readTree(b, from + 8, from + size);
        else box.payload.assign(b.begin() + long(from) + 8, b.begin() + long(from + size));
        boxes.push_back(std::move(box));
        from += size;
    }
    return boxes;
}

Bytes writeTree(const TreeBox& box) {
    Bytes body = box.payload;
    for (const TreeBox& c : box.children) body = cat({body, writeTree(c)});
    return cat({be32(std::uint32_t(body.size() + 8)), text(box.type), body});
}

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    const Bytes bytes = be32(v);
    std::copy(bytes.begin(), bytes.end(), b.begin() + long(at));
}

// Rewrites the movie box, the last box of `file`, with `change`.
void rewriteMoov(const fs::path& file, const std::function<void(TreeBox&)>& change) {
    Bytes bytes = readFile(file);
    std::size_t at = 0;
    while (at + 8 <= bytes.size() && std::string(bytes.begin() + long(at) + 4, bytes.begin() + long(at) + 8) != "moov")
        at += readBE32(bytes.data() + at);
    ASSERT_EQ(at + readBE32(bytes.data() + at), bytes.size()) << "the movie box must come last in " << file;
    TreeBox moov{"moov", {}, readTree(bytes, at + 8, bytes.size()), true};
    change(moov);
    bytes.resize(at);
    writeFile(file, cat({bytes, writeTree(moov)}));
}

TreeBox& trackOf(TreeBox& moov, const char* handler) {
    for (TreeBox& trak : moov.children)
        if (trak.type == "trak" && std::string(trak.child("mdia").child("hdlr").payload.begin() + 8,
                                               trak.child("mdia").child("hdlr").payload.begin() + 12) == handler)
            return trak;
    ADD_FAILURE() << "no " << handler << " track";
    return moov;
}

TreeBox& tableOf(TreeBox& trak, const char* type) { return trak.child("mdia").child("minf").child("stbl").child(type); }

// The one picture of `file` shown for `ticks` of its track, every header saying so (the media and
// track headers, the edit list, the movie header): a still picture for hours or weeks, with headers
// that agree with its table.
void makeStillPicture(const fs::path& file, std::uint32_t ticks) {
    rewriteMoov(file, [&](TreeBox& moov) {
        TreeBox& trak = trackOf(moov, "vide");
        Bytes& stts = tableOf(trak, "stts").payload;
        ASSERT_EQ(readBE32(stts.data() + 4), 1u);
        ASSERT_EQ(readBE32(stts.data() + 8), 1u) << "one picture";
        put32(stts, 12, ticks);
        Bytes& mdhd = trak.child("mdia").child("mdhd").payload;
        Bytes& mvhd = moov.child("mvhd").payload;
        ASSERT_EQ(mdhd[0] | mvhd[0] | trak.child("tkhd").payload[0], 0) << "version 0 headers";
        put32(mdhd, 16, ticks);
        const std::uint64_t shown = std::uint64_t(ticks) * readBE32(mvhd.data() + 12) / readBE32(mdhd.data() + 12);
        ASSERT_LE(shown, UINT32_MAX);
        put32(trak.child("tkhd").payload, 20, std::uint32_t(shown));
        Bytes& elst = trak.child("edts").child("elst").payload;
        for (std::size_t e = 8; e + 12 <= elst.size(); e += 12)
            if (readBE32(elst.data() + e + 4) != 0xFFFFFFFFu) put32(elst, e, std::uint32_t(shown));
        put32(mvhd, 16, std::max(readBE32(mvhd.data() + 16), std::uint32_t(shown)));
    });
}

// Files whose headers claim far more than they hold, made once per build folder as fixtures() are.
const fs::path& claimFixtures() {
    static const fs::path dir = [] {
        fs::path d = fs::path(KD_BUILD_DIR) / "remux-fixtures";
        fs::create_directories(d);
        int lock = ::open((d / ".lock-claims").c_str(), O_CREAT | O_RDWR, 0644);
        ::flock(lock, LOCK_EX);
        if (!fs::exists(d / "claims-3")) {
            auto make = [&](const std::vector<std::string>& args) {
                std::vector<std::string> cmd = {"ffmpeg", "-v", "error", "-y"};
                cmd.insert(cmd.end(), args.begin(), args.end());
                if (run(cmd).exitCode != 0) ADD_FAILURE() << "ffmpeg failed making " << args.back();
            };
            const std::string picture = "color=c=black:size=64x48:rate=1:d=1";
            // One picture and ten seconds of quiet AAC, 6 KB, whose picture lasts 2^31 ms: joined
            // with itself, the second piece's sound would follow 25 days of silence.
            make({"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "9.98", "-c:v",
                  "libx264", "-c:a", "aac", "-video_track_timescale", "1000", (d / "still-25-days.mov").string()});
            makeStillPicture(d / "still-25-days.mov", 0x80000000u);
            // A picture of 26 hours whose tenth of a second of PCM starts 25 hours in: a file that
            // is not damaged, whose join needs more silent samples than a track can count.
            make({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=mono", "-t", "0.1", "-c:a", "pcm_u8", (d / "tenth.mov").string()});
            make({"-f", "lavfi", "-i", picture, "-c:v", "libx264", "-video_track_timescale", "1000",
                  (d / "one-picture.mp4").string()});
            make({"-i", (d / "one-picture.mp4").string(), "-itsoffset", "90000", "-i", (d / "tenth.mov").string(), "-map",
                  "0:v", "-map", "1:a", "-c", "copy", "-video_track_timescale", "1000", (d / "sound-a-day-late.mov").string()});
            makeStillPicture(d / "sound-a-day-late.mov", 26 * 3600 * 1000);
            // A 4 s clip whose picture starts 23 days late (an empty edit of 2,000,000,000 ms in
            // front of it): joined with itself, the second piece's sound follows 23 days of silence.
            const fs::path late = d / "picture-23-days-late.mp4";
            make({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t",
                  "4", "-c:v", "libx264", "-c:a", "aac", "-shortest", late.string()});
            rewriteMoov(late, [](TreeBox& moov) {
                ASSERT_EQ(readBE32(moov.child("mvhd").payload.data() + 12), 1000u) << "movie timescale";
                Bytes& elst = trackOf(moov, "vide").child("edts").child("elst").payload;
                ASSERT_EQ(elst[0], 0) << "version 0 edit list";
                put32(elst, 4, readBE32(elst.data() + 4) + 1);
                const Bytes empty = cat({be32(2000000000), be32(0xFFFFFFFFu), be32(0x00010000)});
                elst.insert(elst.begin() + 8, empty.begin(), empty.end());
            });
            // A clip whose picture, counted in 90 kHz ticks, starts 14 hours after its sound: joined
            // with itself, the picture before the second piece would last more ticks than a table's
            // 32 bits hold.
            const fs::path far = d / "picture-14-hours-late.mp4";
            make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=48000", "-t", "1",
                  "-c:v", "libx264", "-c:a", "aac", "-video_track_timescale", "90000", "-shortest", far.string()});
            rewriteMoov(far, [](TreeBox& moov) {
                Bytes& elst = trackOf(moov, "vide").child("edts").child("elst").payload;
                put32(elst, 4, readBE32(elst.data() + 4) + 1);
                const Bytes empty = cat({be32(14 * 3600 * 1000), be32(0xFFFFFFFFu), be32(0x00010000)});
                elst.insert(elst.begin() + 8, empty.begin(), empty.end());
            });
            std::ofstream(d / "claims-3") << "ok\n";
        }
        ::close(lock);
        return d;
    }();
    return dir;
}

std::string claimFixture(const char* name) { return (claimFixtures() / name).string(); }

// A picture track of `count` one-byte samples, 25 a second, all in one chunk, its bytes sparse:
// a file of that many bytes whose moov is a few hundred.
void writeManySampleMp4(const fs::path& path, std::uint32_t count) {
    auto moovAt = [&](std::uint32_t dataStart) {
        Bytes stbl = box("stbl", cat({fullBox("stsd", 0, 0, cat({be32(1), box("mp4v", Bytes(78, 0))})),
                                      fullBox("stts", 0, 0, cat({be32(1), be32(count), be32(40)})),
                                      fullBox("stsc", 0, 0, cat({be32(1), be32(1), be32(count), be32(1)})),
                                      fullBox("stsz", 0, 0, cat({be32(1), be32(count)})),
                                      fullBox("stco", 0, 0, cat({be32(1), be32(dataStart)}))}));
        Bytes mdia = box("mdia", cat({fullBox("mdhd", 0, 0, cat({be32(0), be32(0), be32(1000), be32(count * 40), be32(0)})),
                                      fullBox("hdlr", 0, 0, cat({be32(0), text("vide"), Bytes(12, 0)})),
                                      box("minf", stbl)}));
        return box("moov", cat({mvhd(1000, count * 40), box("trak", mdia)}));
    };
    const Bytes ftypBox = box("ftyp", cat({text("isom"), be32(0)}));
    const std::uint32_t dataStart = std::uint32_t(ftypBox.size() + moovAt(0).size() + 8);
    writeFile(path, cat({ftypBox, moovAt(dataStart), be32(8 + count), text("mdat")}));
    fs::resize_file(path, std::uint64_t(dataStart) + count);
}

}  // namespace

TEST(RemuxProgram, WorkAndMemoryFollowWhatTheFilesHold) {
    // Headers may claim what no file holds. A 6 KB file whose one picture lasts 25 days, joined
    // with itself, would write a gigabyte of silence: refused for what it would make of a few KB of
    // media, at once and in little memory. Twenty-five million one-byte samples in one chunk would
    // take more sample records than a run may hold: refused before they are made, inspect saying
    // why. A hundred thousand fit, and inspect lists every one of their keyframes on one line.
    TempFolder dir;
    const long boundKiB = 64 * 1024;
    const std::string still = claimFixture("still-25-days.mov");
    const std::string joined = (dir.path / "joined.mov").string();
    long peakKiB = 0;
    RunResult join = remuxMeasured({"concat", "--ins", still + "|" + still, "--out", joined}, peakKiB);
    EXPECT_EQ(join.exitCode, 1);
    EXPECT_EQ(py(join.out, "(d['ok'], d['error'])"),
              "(False, '" + still + ": audio track 2: the silence to fill its gap of 2147473.640204 s would make the "
                                    "output far larger than the media its inputs hold (6688 bytes)')");
    EXPECT_GT(peakKiB, 0);
    EXPECT_LT(peakKiB, boundKiB);
    EXPECT_FALSE(fs::exists(joined));
    expectNoTemporaries(dir.path);

    const fs::path many = dir.path / "many.mp4";
    writeManySampleMp4(many, 25000000);
    const std::string ceiling = "Sample records would pass the memory ceiling (1024 MiB) — the file has too many samples";
    RunResult info = remuxMeasured({"inspect", "--in", many.string()}, peakKiB);
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(py(info.out, "(d['editable'], d['whyNot'], d['keyframesSec'])"),
              "(False, ['Track 0 (vide): " + ceiling + "', 'No editable video or audio track'], [])");
    EXPECT_LT(peakKiB, boundKiB);
    RunResult cut = remuxMeasured({"trim", "--in", many.string(), "--out", joined, "--end", "10"}, peakKiB);
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_EQ(py(cut.out, "(d['ok'], d['error'])"), "(False, '" + many.string() + ": track 0 " + ceiling + "')");
    EXPECT_LT(peakKiB, boundKiB);
    EXPECT_FALSE(fs::exists(joined));

    writeManySampleMp4(many, 100000);
    RunResult listed = remux({"inspect", "--in", many.string()});
    EXPECT_EQ(py(listed.out, "(d['editable'], len(d['keyframesSec']), d['keyframesSec'][-1])"), "(True, 100000, 3999.96)");
}

TEST(RemuxProgram, ARecordingInterleavedSampleBySampleJoinsWhole) {
    // Five minutes shaped as a camera writes them (tools/mp4_tables.py recording): pictures and
    // sound interleaved a sample or two at a time, each sample's bytes its own. Joined with itself,
    // the output is copied in tens of thousands of runs, handed to the copy a batch at a time:
    // every picture of both pieces is there in order with its bytes, and the sound of both pieces
    // but for the frames the join leaves out or adds where they meet.
    TempFolder dir;
    const fs::path model = dir.path / "model.mp4", in = dir.path / "recording.mp4", out = dir.path / "joined.mp4";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=60", "-f", "lavfi", "-i",
                   "sine=sample_rate=48000", "-t", "2", "-c:v", "libx264", "-bf", "2", "-c:a", "aac", model.string()})
                  .exitCode,
              0);
    rewriteTables({"recording", model.string(), in.string(), "300"});
    RunResult r = remux({"concat", "--ins", in.string() + "|" + in.string(), "--out", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    Mp4File input, joined;
    ASSERT_TRUE(openMp4File(in.string(), input) && openMp4File(out.string(), joined));
    const Bytes inBytes = readFile(in), outBytes = readFile(out);
    auto bytesOf = [](const Bytes& file, const SampleEntry& s) {
        return Bytes(file.begin() + long(s.offset), file.begin() + long(s.offset + s.size));
    };
    ASSERT_EQ(joined.tracks.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(input.tracks[k].handler);
        ASSERT_TRUE(loadSampleTables(input, input.tracks[k]) && loadSampleTables(joined, joined.tracks[k]));
        const SampleList& once = input.tracks[k].samples;
        const SampleList& twice = joined.tracks[k].samples;
        const std::uint64_t n = once.size();
        const bool pictures = k == 0;
        if (pictures) {
            EXPECT_EQ(twice.size(), 2 * n);
        }
        ASSERT_GE(twice.size(), 2 * n - 2);
        std::uint64_t differ = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
            differ += bytesOf(outBytes, twice[i]) != bytesOf(inBytes, once[i]);
            if (pictures || i >= 2)  // the second piece, counted back from the end
                differ += bytesOf(outBytes, twice[twice.size() - n + i]) != bytesOf(inBytes, once[i]);
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST(RemuxProgram, InspectCallsEditableWhatTrimReads) {
    // With the ceiling lowered to 13 MiB (a test build's seam), the records of 200,000 one-byte
    // pictures take 9.6 MB: inspect lists every one of their keyframes and calls the file editable,
    // and trim keeps the whole of it. Those of 300,000 pass the ceiling: both refuse, saying why.
    TempFolder dir;
    const fs::path many = dir.path / "many.mp4";
    const std::string out = (dir.path / "out.mp4").string();
    auto remuxLow = [&](std::vector<std::string> args) {
        args.insert(args.begin(), kExe);
        return run(args, {"KD_LANG=en", "KD_REMUXTEST_CEILING_MIB=13"});
    };
    const std::string ceiling = "Sample records would pass the memory ceiling (13 MiB) — the file has too many samples";
    writeManySampleMp4(many, 200000);
    RunResult info = remuxLow({"inspect", "--in", many.string()});
    EXPECT_EQ(py(info.out, "(d['editable'], d['whyNot'], len(d['keyframesSec']))"), "(True, [], 200000)");
    RunResult cut = remuxLow({"trim", "--in", many.string(), "--out", out});
    EXPECT_EQ(py(cut.out, "(d['ok'], d['kept'])"), "(True, [{'startSec': 0.0, 'endSec': 8000.0}])");

    writeManySampleMp4(many, 300000);
    info = remuxLow({"inspect", "--in", many.string()});
    EXPECT_EQ(py(info.out, "(d['editable'], d['whyNot'][0])"), "(False, 'Track 0 (vide): " + ceiling + "')");
    cut = remuxLow({"trim", "--in", many.string(), "--out", out, "--overwrite", "1"});
    EXPECT_EQ(py(cut.out, "(d['ok'], d['error'])"), "(False, '" + many.string() + ": track 0 " + ceiling + "')");
}

TEST(RemuxProgram, OnlyKeptTracksHaveTheirTablesReadAndTheyCount) {
    // A clip beside a subtitle track whose sample-size table lists 30 million sizes, 120 MB of its
    // movie box: the tables of a track an edit drops are never read, so inspect and trim run in
    // what the clip alone takes. Those of a kept track count against the memory ceiling while they
    // are held: a picture track whose composition-offset table holds 16 MiB of entries past its
    // samples is read at the usual ceiling, and refused under one of 13 MiB (a test build's seam),
    // by inspect as by trim.
    TempFolder dir;
    const std::string clip = fixture("h264.mp4");
    const std::string text = (dir.path / "text.mp4").string(), out = (dir.path / "out.mp4").string();
    rewriteTables({"text", clip, text, "30000000"});
    long peakKiB = 0;
    RunResult info = remuxMeasured({"inspect", "--in", text}, peakKiB);
    EXPECT_EQ(py(info.out, "(d['editable'], d['dropped'])"), "(True, ['Track 3 sbtl(tx3g) subtitles — not kept'])");
    EXPECT_LT(peakKiB, 64 * 1024);
    RunResult cut = remuxMeasured({"trim", "--in", text, "--out", out}, peakKiB);
    EXPECT_EQ(py(cut.out, "(d['ok'], d['tracks'])"), "(True, 2)");
    EXPECT_LT(peakKiB, 64 * 1024);

    const fs::path offsets = dir.path / "offsets.mp4";
    fs::copy_file(clip, offsets);
    std::size_t cttsBytes = 0;
    rewriteMoov(offsets, [&](TreeBox& moov) {
        Bytes& ctts = tableOf(trackOf(moov, "vide"), "ctts").payload;
        const std::uint32_t spare = 2 * 1024 * 1024;  // entries of no sample, 8 bytes each
        put32(ctts, 4, readBE32(ctts.data() + 4) + spare);
        ctts.resize(ctts.size() + 8 * std::size_t(spare), 0);
        cttsBytes = ctts.size();
    });
    auto remuxWithCeiling = [&](std::vector<std::string> args, const char* mib) {
        args.insert(args.begin(), kExe);
        return run(args, {"KD_LANG=en", std::string("KD_REMUXTEST_CEILING_MIB=") + mib});
    };
    EXPECT_EQ(py(remuxWithCeiling({"inspect", "--in", offsets.string()}, "1024").out, "d['editable']"), "True");
    const std::string ceiling = "The ctts table (" + std::to_string(cttsBytes) +
                                " bytes) would pass the memory ceiling (13 MiB) — the file's table is far too large";
    info = remuxWithCeiling({"inspect", "--in", offsets.string()}, "13");
    EXPECT_EQ(py(info.out, "(d['editable'], d['whyNot'][0])"), "(False, \"Track 1 (vide): " + ceiling + "\")");
    cut = remuxWithCeiling({"trim", "--in", offsets.string(), "--out", out, "--overwrite", "1"}, "13");
    EXPECT_EQ(py(cut.out, "(d['ok'], d['error'])"), "(False, \"" + offsets.string() + ": track 1 " + ceiling + "\")");
}

TEST(RemuxProgram, TheCeilingNamesWhatPassedItAndCountsEveryCopy) {
    // What passes the memory ceiling is named, also where it is no multitude of samples: the
    // records of a sync-sample table that lists two million entries for the clip's 48 pictures,
    // a track name of megabytes read from its hdlr box, or the output's moov that holds that name
    // again. Every copy of a name is counted: it is held in its track and in the output's moov,
    // never a third time, so a run with a 50 MB name under a ceiling of 97 MiB stays within it
    // (beyond what a run on the same clip with its own short name holds; a sanitizer's shadow of
    // what is held adds a little).
    TempFolder dir;
    const std::string clip = fixture("h264.mp4"), out = (dir.path / "out.mp4").string();
    auto nameOf = [](TreeBox& moov, std::size_t bytes) {
        Bytes& hdlr = trackOf(moov, "vide").child("mdia").child("hdlr").payload;
        hdlr.resize(24);
        hdlr.resize(24 + bytes, 'n');
    };
    // Each case changes the clip and gives its refusal, the input's path as IN and the digits of
    // the moov's size and of its tables' as N.
    const std::vector<std::pair<const char*, std::function<std::string(TreeBox&)>>> cases = {
        {"stss",
         [](TreeBox& moov) {
             Bytes& stss = tableOf(trackOf(moov, "vide"), "stss").payload;
             const std::uint32_t entries = readBE32(stss.data() + 4) + 2000000;
             put32(stss, 4, entries);
             stss.resize(8 + 4 * std::size_t(entries), 0);  // sample number 0: no sample
             return "IN: track 1 Records of the stss table's " + std::to_string(entries) +
                    " entries would pass the memory ceiling (13 MiB) — the file's table is far too large";
         }},
        {"name",
         [&](TreeBox& moov) {
             nameOf(moov, 20000000);
             return std::string("IN: The name of track 1 (20000000 bytes) would pass the memory ceiling (13 MiB) — the "
                                "file's track name is far too long");
         }},
        {"moov",
         [&](TreeBox& moov) {
             nameOf(moov, 8000000);
             // The sound track keeps the name ffmpeg gave it.
             const Bytes& sound = trackOf(moov, "soun").child("mdia").child("hdlr").payload;
             const auto named = std::find_if(sound.rbegin(), sound.rend(), [](std::uint8_t b) { return b != 0; });
             const std::size_t names = 8000000 + std::size_t(sound.rend() - named) - 24;
             // The moov fits alone: the input's copy of the name held beside it passes the ceiling.
             return "The output's moov (N bytes: tables N bytes, track names " + std::to_string(names) +
                    " bytes) together with the H bytes of records this run already holds would pass the memory ceiling "
                    "(13 MiB)";
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        const fs::path in = dir.path / (std::string(name) + ".mp4");
        fs::copy_file(clip, in, fs::copy_options::overwrite_existing);
        std::string error;
        rewriteMoov(in, [&](TreeBox& moov) { error = change(moov); });
        if (error.rfind("IN", 0) == 0) error.replace(0, 2, in.string());
        RunResult r = run({kExe, "trim", "--in", in.string(), "--out", out}, {"KD_LANG=en", "KD_REMUXTEST_CEILING_MIB=13"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(py(r.out, "(d['ok'], __import__('re').sub(r'the \\d+ bytes of records', 'the H bytes of records', "
                            "__import__('re').sub(r'\\(\\d+ bytes: tables \\d+', '(N bytes: tables N', d['error'])))"),
                  "(False, \"" + error + "\")");
        EXPECT_FALSE(fs::exists(out));
    }

    // Freed memory goes back at once, so the peak shows what was held together.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::vector<std::string> env = {"KD_REMUXTEST_CEILING_MIB=97",
                                          "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":quarantine_size_mb=0"};
    const fs::path named = dir.path / "named.mp4";
    fs::copy_file(clip, named);
    rewriteMoov(named, [&](TreeBox& moov) { nameOf(moov, 50000000); });
    long baseKiB = 0, namedKiB = 0;
    ASSERT_EQ(remuxMeasured({"trim", "--in", clip, "--out", out}, baseKiB, env).exitCode, 0);
    RunResult r = remuxMeasured({"trim", "--in", named.string(), "--out", out, "--overwrite", "1"}, namedKiB, env);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    Mp4File written;
    ASSERT_TRUE(openMp4File(out, written));
    EXPECT_EQ(written.tracks.at(0).handlerName, std::string(50000000, 'n'));
    EXPECT_LT(namedKiB - baseKiB, (97 + 8) * 1024) << "held beyond the run on the clip: " << (namedKiB - baseKiB) << " KiB";
}

TEST(RemuxProgram, AMovieTimescalePastSigned32BitsIsNotCarriedOver) {
    // Readers hold the movie timescale in 32 signed bits: carried over from a file whose movie
    // header says 2^32 - 1, it made ffprobe read a trim of 0.2 s as lasting 858,993,459 s. The
    // clip whose picture starts 0.25 s after its sound (an empty edit), with that timescale and
    // every value in movie units counted in it, trims and joins to exactly the files the same
    // clip at 1000 units a second gives, which ffprobe reads as long as the line says.
    TempFolder dir;
    const std::string thousand = fixture("delayed.mp4"), wide = (dir.path / "wide.mp4").string();
    rewriteTables({"timescale", thousand, wide, "0xFFFFFFFF"});
    const std::vector<std::vector<std::string>> edits = {
        {"trim", "--in", "IN", "--end", "0.5"}, {"trim", "--in", "IN", "--start", "1", "--end", "3"}, {"concat", "--ins", "IN|IN"}};
    for (const std::vector<std::string>& edit : edits) {
        SCOPED_TRACE(edit[0] + " " + edit.back());
        auto cut = [&](const std::string& in, const char* name) {
            std::vector<std::string> args;
            for (std::string word : edit) {
                for (std::size_t at; (at = word.find("IN")) != std::string::npos;) word.replace(at, 2, in);
                args.push_back(word);
            }
            args.insert(args.end(), {"--out", (dir.path / name).string()});
            return remux(args);
        };
        const RunResult fromWide = cut(wide, "wide-out.mp4");
        ASSERT_EQ(fromWide.exitCode, 0) << fromWide.out;
        ASSERT_EQ(cut(thousand, "thousand-out.mp4").exitCode, 0);
        EXPECT_TRUE(readFile(dir.path / "wide-out.mp4") == readFile(dir.path / "thousand-out.mp4")) << "the outputs differ";
        EXPECT_NEAR(probeValue((dir.path / "wide-out.mp4").string(), "format=duration"), std::stod(py(fromWide.out, "d['durationSec']")),
                    0.001);
        fs::remove(dir.path / "wide-out.mp4");
        fs::remove(dir.path / "thousand-out.mp4");
    }
}

TEST(RemuxProgram, PlainPcmIsWrittenWithoutASyncSampleTable) {
    // Every frame of plain PCM decodes alone. A PCM track that lists some as sync samples anyway
    // (every 100th here) is written without the table: joined with a second of silence before the
    // second piece's sound, and trimmed, its output is byte for byte that of the same file without
    // the table. Written, the table listed every silent sample, four bytes each: more than the
    // sound they stand for.
    TempFolder dir;
    const fs::path picture = dir.path / "picture.mp4", plain = dir.path / "late.mov", marked = dir.path / "marked.mov";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:size=64x48:rate=5:d=3", "-c:v",
                   "libx264", "-g", "5", picture.string()})
                  .exitCode,
              0);
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-i", picture.string(), "-itsoffset", "1", "-i",
                   fixture("beep-2s-pcm_s16le.mov"), "-map", "0:v", "-map", "1:a", "-c", "copy", plain.string()})
                  .exitCode,
              0);
    rewriteTables({"sync", plain.string(), marked.string(), "100"});
    const std::vector<std::vector<std::string>> edits = {
        {"concat", "--ins", "IN|IN"}, {"trim", "--in", "IN", "--start", "0.5", "--end", "2.5"}};
    for (const std::vector<std::string>& edit : edits) {
        SCOPED_TRACE(edit[0]);
        auto cut = [&](const fs::path& in, const char* name) {
            std::vector<std::string> args;
            for (std::string word : edit) {
                for (std::size_t at; (at = word.find("IN")) != std::string::npos;) word.replace(at, 2, in.string());
                args.push_back(word);
            }
            args.insert(args.end(), {"--out", (dir.path / name).string()});
            RunResult r = remux(args);
            EXPECT_EQ(r.exitCode, 0) << r.out;
            return readFile(dir.path / name);
        };
        const Bytes fromPlain = cut(plain, "plain-out.mov");
        ASSERT_FALSE(fromPlain.empty());
        EXPECT_TRUE(cut(marked, "marked-out.mov") == fromPlain) << "the outputs differ";
        fs::remove(dir.path / "plain-out.mov");
        fs::remove(dir.path / "marked-out.mov");
    }
}

TEST(RemuxProgram, EachSilenceRefusalNamesItsCause) {
    // Silence longer than its inputs show (times damaged), more silent samples than a track can
    // count (a sound a day into a file of 26 hours, which is not damaged), silence far larger
    // than the media (the still picture of 25 days) and silence that would give a track more
    // samples than players read are four causes, each with its own words. The last: a 4 s clip
    // whose picture starts 23 days late joined with itself needs 94 million silent AAC frames,
    // within the other bounds; written, its output took 750 MB, and neither ffprobe nor the editor
    // could open it. Refused at once, in little memory, with nothing written.
    TempFolder dir;
    const std::string out = (dir.path / "out.mov").string();
    const std::string late = claimFixture("sound-a-day-late.mov");
    RunResult r = remux({"concat", "--ins", late + "|" + late, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(py(r.out, "d['error']"), late + ": audio track 2: the silence to fill its gap of 93599.900000 s would "
                                              "take more silent samples than a track can count (4294967295)");
    EXPECT_FALSE(fs::exists(out));

    const std::string picture = claimFixture("picture-23-days-late.mp4");
    long peakKiB = 0;
    r = remuxMeasured({"concat", "--ins", picture + "|" + picture, "--out", out}, peakKiB);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(py(r.out, "d['error']"), picture + ": audio track 2: the silence to fill its gap of 1999999.968000 s would "
                                                 "give the track more samples than players read in one track (16777216)");
    EXPECT_LT(peakKiB, 64 * 1024);
    EXPECT_FALSE(fs::exists(out));
    expectNoTemporaries(dir.path);
}

TEST(RemuxProgram, AGapLongerThanATableCanSayIsRefused) {
    // The picture before a join lasts until the next piece's first picture. A clip whose picture
    // starts 14 hours after its sound, joined with itself, would give that picture more than the
    // 2^32 - 1 ticks (13.3 hours at 90 kHz) a table's duration holds: written, it wrapped and the
    // second piece's pictures were shown 9 minutes in, beside the silence before its sound.
    TempFolder dir;
    const std::string clip = claimFixture("picture-14-hours-late.mp4"), out = (dir.path / "out.mp4").string();
    RunResult r = remux({"concat", "--ins", clip + "|" + clip, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(py(r.out, "__import__('re').sub(r'of [0-9.]+ s', 'of X s', d['error'])"),
              "Track 1 (vide): its gap of X s is longer than a table can give one sample (4294967295 ticks)");
    EXPECT_NEAR(std::stod(py(r.out, "d['error'].split('gap of ')[1].split(' s')[0]")), 14 * 3600 + 1, 1.0);
    EXPECT_FALSE(fs::exists(out));
}

TEST(RemuxProgram, SilenceOfAllTracksTogetherIsBounded) {
    // A picture shown for 200 s beside two tracks of five PCM samples: joined with itself, each
    // track's gap asks for 38.4 MB of silence, within what one track may take, but together they
    // pass what silence may add to an output made of a few KB of media. Refused at once, with
    // nothing written.
    TempFolder dir;
    const fs::path picture = dir.path / "picture.mp4", five = dir.path / "five.mov", tracks = dir.path / "tracks.mov";
    auto ffmpeg = [](std::vector<std::string> args) {
        args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
        ASSERT_EQ(run(args).exitCode, 0) << args.back();
    };
    ffmpeg({"-f", "lavfi", "-i", "color=c=black:size=64x64:rate=1:d=1", "-c:v", "libx264", "-video_track_timescale", "1000",
            picture.string()});
    ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-af", "atrim=end_sample=5", "-c:a", "pcm_s16le", five.string()});
    ffmpeg({"-i", picture.string(), "-i", five.string(), "-map", "0:v", "-map", "1:a", "-map", "1:a", "-c", "copy",
            "-video_track_timescale", "1000", tracks.string()});
    makeStillPicture(tracks, 200000);
    const std::string in = tracks.string(), out = (dir.path / "out.mov").string();
    RunResult r = remux({"concat", "--ins", in + "|" + in, "--out", out});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(py(r.out, "(d['ok'], d['error'])"),
              "(False, '" + in + ": audio track 3: the silence to fill its gap of 199.999896 s would make the output far larger "
                                 "than the media its inputs hold (1534 bytes)')");
    EXPECT_FALSE(fs::exists(out));
    expectNoTemporaries(dir.path);
}

TEST(RemuxProgram, ADamagedPcmSampleDurationFollowsItsBytes) {
    // A PCM sample whose table gives it 0x7FFFFFFF ticks (12.4 hours at 48 kHz) holds the bytes of
    // one frame: trimmed alone the clip lasts its 2 s, and joined first it puts the next piece 2 s
    // in, not half a day.
    TempFolder dir;
    const std::string clean = fixture("beep-2s-pcm_s16le.mov");
    const fs::path damaged = dir.path / "damaged.mov";
    fs::copy_file(clean, damaged);
    rewriteMoov(damaged, [](TreeBox& moov) {
        Bytes& stts = tableOf(trackOf(moov, "soun"), "stts").payload;
        ASSERT_EQ(readBE32(stts.data() + 4), 1u);
        const std::uint32_t samples = readBE32(stts.data() + 8);
        stts = cat({Bytes(stts.begin(), stts.begin() + 4), be32(2), be32(samples - 1), be32(1), be32(1), be32(0x7FFFFFFF)});
    });
    const std::string out = (dir.path / "out.mov").string();
    RunResult trimmed = remux({"trim", "--in", damaged.string(), "--out", out});
    ASSERT_EQ(trimmed.exitCode, 0) << trimmed.out;
    EXPECT_NEAR(std::stod(py(trimmed.out, "d['durationSec']")), 2.0, 0.001);
    RunResult joined = remux({"concat", "--ins", damaged.string() + "|" + clean, "--out", out, "--overwrite", "1"});
    ASSERT_EQ(joined.exitCode, 0) << joined.out;
    EXPECT_NEAR(std::stod(py(joined.out, "d['durationSec']")), 4.0, 0.001);
    EXPECT_NEAR(probeValue(out, "stream=duration", "a:0"), 4.0, 0.001);
}

TEST(RemuxProgram, PlainPcmFramesFollowTheirSoundDescription) {
    // PCM whose sample-size table says 1 byte while its sound description says a frame takes a
    // sample of every channel (16-bit stereo, 24-bit stereo in a version 1 description, 16-bit
    // mono at 96 kHz in a version 2 one): ffmpeg plays what the description says, and so does the
    // file trimmed and joined with itself, sample for sample.
    TempFolder dir;
    struct Clip {
        const char* name;
        std::vector<std::string> sound;
    };
    const Clip clips[] = {
        {"s16-stereo", {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s16le"}},
        {"s24-stereo", {"-ac", "2", "-ar", "48000", "-c:a", "pcm_s24le"}},
        {"s16-96k", {"-ac", "1", "-ar", "96000", "-c:a", "pcm_s16le"}},
    };
    // The digest of a file's sound decoded `times` times over.
    auto decoded = [](const std::string& file, int times = 1) {
        std::string pipeline = "(";
        for (int i = 0; i < times; ++i) pipeline += "ffmpeg -v error -i '" + file + "' -map 0:a -f s32le -; ";
        return run({"sh", "-c", pipeline + ") | md5sum"}).out.substr(0, 32);
    };
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        const std::string source = (dir.path / (std::string(clip.name) + "-source.mov")).string();
        const std::string damaged = (dir.path / (std::string(clip.name) + ".mov")).string();
        const std::string out = (dir.path / "out.mov").string();
        std::vector<std::string> make = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10",
                                         "-f", "lavfi", "-i", "anoisesrc=sample_rate=48000:seed=4", "-t", "2",
                                         "-c:v", "libx264", "-g", "10"};
        make.insert(make.end(), clip.sound.begin(), clip.sound.end());
        make.push_back(source);
        ASSERT_EQ(run(make).exitCode, 0);
        rewriteTables({"pcmsize", source, damaged, "1"});
        const std::string sound = decoded(source);
        ASSERT_EQ(decoded(damaged), sound) << "ffmpeg plays the description";
        RunResult trimmed = remux({"trim", "--in", damaged, "--out", out, "--overwrite", "1"});
        ASSERT_EQ(trimmed.exitCode, 0) << trimmed.out;
        EXPECT_EQ(decoded(out), sound) << "trimmed";
        RunResult joined = remux({"concat", "--ins", damaged + "|" + damaged, "--out", out, "--overwrite", "1"});
        ASSERT_EQ(joined.exitCode, 0) << joined.out;
        EXPECT_EQ(decoded(out), decoded(source, 2)) << "joined";
    }
}

TEST(RemuxProgram, DamagedTablesAreRefusedWithTheirCause) {
    // Tables no writer makes, each named by inspect and refused by trim and concat with its own
    // reason, nothing written: a picture of 1000 bytes listed by four chunks at one offset; a
    // clip whose picture track is listed again as a track of its own, in a file that holds both
    // copies' bytes and in one that does not, and one whose PCM sound's first chunk is the
    // picture's (a job would copy the same bytes once per track); a composition offset of 2^31
    // and of -2^31 in a 2 s clip (a picture shown days away, which made it last days); a sound
    // sample description without an entry (ffprobe refuses a copy of it, and its codec is no box
    // type), and a picture one that claims 2^32 - 1 entries (ffprobe refuses a copy of that too);
    // a last picture chunk that runs a byte past the end of the file, and a last sound chunk that
    // starts past it (inspect checks where the samples lie, as trim does, not only how many bytes
    // they take).
    TempFolder dir;
    const std::string clip = fixture("h264.mp4");
    auto path = [&](const std::string& name) { return (dir.path / name).string(); };
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:size=64x48:rate=1:d=1", "-f", "lavfi",
                   "-i", "sine=sample_rate=48000", "-t", "2", "-c:v", "libx264", "-c:a", "pcm_s16le", path("pcm.mov")})
                  .exitCode,
              0);
    rewriteTables({"repeat", path("repeat.mp4"), "4", "1000"});
    rewriteTables({"copies", clip, path("copies.mp4"), "2"});
    rewriteTables({"copies", path("pcm.mov"), path("copies-fit.mov"), "2"});
    rewriteTables({"share", path("pcm.mov"), path("shared-chunk.mov")});
    rewriteTables({"offset", clip, path("offset-plus.mp4"), "-1", "0x80000000"});
    rewriteTables({"offset", clip, path("offset-minus.mp4"), "-1", "-0x80000000"});
    rewriteTables({"nostsd", clip, path("nostsd.mp4"), "soun"});
    rewriteTables({"stsdcount", clip, path("stsd-count.mp4"), "vide", "0xFFFFFFFF"});
    rewriteTables({"pastend", clip, path("picture-past-end.mp4"), "vide", "1"});
    rewriteTables({"pastend", clip, path("sound-past-end.mp4"), "soun", "100000"});
    // The first sound chunk moved into a moov after the media, and in a file whose moov comes
    // before the media, to the file's first byte (its ftyp, then its moov) and into its moov, as a
    // moov moved to the front without its offsets shifted leaves it: a job would copy header bytes
    // as sound.
    const std::string faststart = fixture("h264fs.mp4");
    for (const auto& [from, name, intoMoov] : {std::tuple{clip, "sound-in-moov.mp4", true},
                                               std::tuple{faststart, "sound-at-0.mp4", false},
                                               std::tuple{faststart, "sound-in-front-moov.mp4", true}}) {
        Bytes bytes = readFile(from);
        const auto moov = childBoxes(bytes, 0, bytes.size(), "moov");
        ASSERT_EQ(moov.size(), 1u);
        setFirstChunkOffset(bytes, "soun", intoMoov ? static_cast<std::uint32_t>(moov[0].first - 8 + 40) : 0);
        writeFile(path(name), bytes);
    }
    struct Case {
        const char* file;
        const char* track;  // its ID
        const char* handler;
        std::string problem;
    };
    const std::string offset = "A composition offset (ctts) is longer than the track (damaged file)";
    const std::string shared = "Samples point at the same bytes of the file (damaged file)";
    const std::string outside = "A sample points outside the file (damaged)";
    const std::string header = "Samples point into the file's header (its ftyp or moov box) (damaged file)";
    const Case cases[] = {
        {"repeat.mp4", "0", "vide", shared},
        {"copies.mp4", "3", "vide", shared},
        {"copies-fit.mov", "3", "vide", shared},
        {"shared-chunk.mov", "2", "soun", shared},
        {"offset-plus.mp4", "1", "vide", offset},
        {"offset-minus.mp4", "1", "vide", offset},
        {"nostsd.mp4", "2", "soun", "The sample description (stsd) holds no entry (damaged file)"},
        {"stsd-count.mp4", "1", "vide", "The sample description (stsd) claims more entries than it holds (damaged file)"},
        {"picture-past-end.mp4", "1", "vide", outside},
        {"sound-past-end.mp4", "2", "soun", outside},
        {"sound-in-moov.mp4", "2", "soun", header},
        {"sound-at-0.mp4", "2", "soun", header},
        {"sound-in-front-moov.mp4", "2", "soun", header},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string in = path(c.file), out = path("out.mp4");
        RunResult info = remux({"inspect", "--in", in});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(py(info.out, "'%s | %s | %s' % (d['editable'], '; '.join(w for w in d['whyNot'] if not "
                               "w.startswith('No editable')), d['durationSec'] < 3)"),
                  "False | Track " + std::string(c.track) + " (" + c.handler + "): " + c.problem + " | True");
        for (const std::vector<std::string>& args : {std::vector<std::string>{"trim", "--in", in, "--out", out},
                                                     std::vector<std::string>{"concat", "--ins", in + "|" + in, "--out", out}}) {
            SCOPED_TRACE(args[0]);
            RunResult r = remux(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(py(r.out, "'%s | %s' % (d['ok'], d['error'])"), "False | " + in + ": track " + c.track + " " + c.problem);
            EXPECT_FALSE(fs::exists(out));
        }
    }
    EXPECT_EQ(py(remux({"inspect", "--in", path("nostsd.mp4")}).out, "d['tracks'][1]['codec']"), "");
    expectNoTemporaries(dir.path);
}

TEST(RemuxProgram, MediaInABoxOtherThanTheHeadersStaysReadable) {
    // Only the ftyp and moov boxes are no place for samples: media kept in a free or skip box, or
    // in one of a type no one knows, is read as it is from an mdat.
    TempFolder dir;
    const Bytes clip = readFile(fixture("h264.mp4"));
    for (const char* type : {"free", "skip", "kdxy"}) {
        SCOPED_TRACE(type);
        Bytes bytes = clip;
        const auto mdat = childBoxes(bytes, 0, bytes.size(), "mdat");
        ASSERT_EQ(mdat.size(), 1u);
        std::copy(type, type + 4, bytes.begin() + static_cast<long>(mdat[0].first - 4));
        const std::string in = (dir.path / "in.mp4").string(), out = (dir.path / "out.mp4").string();
        writeFile(in, bytes);
        EXPECT_EQ(py(remux({"inspect", "--in", in}).out, "(d['editable'], d['whyNot'])"), "(True, [])");
        RunResult r = remux({"trim", "--in", in, "--out", out, "--start", "0.5", "--overwrite", "1"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        expectDecodesSilently(out);
    }
}

TEST(RemuxProgram, AnExceptionEndsTheRunWithItsLine) {
    // Memory that runs out halfway through the copy (the test build throws there on request): the
    // run still prints its one line with the reason, exit code 1, and the temporary file is gone,
    // the old output untouched.
    TempFolder dir;
    const fs::path out = dir.path / "out.mp4";
    std::ofstream(out) << "old output";
    RunResult r = run({kExe, "trim", "--in", fixture("h264.mp4"), "--out", out.string(), "--overwrite", "1"},
                      {"KD_LANG=en", "KD_REMUXTEST_OUT_OF_MEMORY=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "{\"op\":\"trim\",\"ok\":false,\"error\":\"Memory ran out before the job was done\"}\n");
    expectNoTemporaries(dir.path);
    EXPECT_EQ(shortFileText(out), "old output");
}

// A 2 s clip of a picture at 25 a second (12,800 ticks a second) and AAC sound, with the movie
// counted in the picture's ticks, so that an edit list's units are the picture's ticks.
fs::path ticksClip(const fs::path& dir) {
    const fs::path made = dir / "made.mp4", clip = dir / "clip.mp4";
    EXPECT_EQ(run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=d=2:s=160x120:r=25", "-f", "lavfi", "-i",
                   "sine=d=2", "-c:v", "libx264", "-g", "25", "-c:a", "aac", made.string()})
                  .exitCode,
              0);
    rewriteTables({"timescale", made.string(), clip.string(), "12800"});
    return clip;
}

TEST(RemuxBounds, NoDurationIsWrittenThatPlayersReadAsAStepBack) {
    // ffmpeg's MP4 reader takes a sample duration above 4,294,487,295 ticks for a step back in
    // time: the clip joined after a copy whose picture starts E ticks late gives the picture before
    // the join E + 512 ticks, and at 2^32 - 1 the second piece was shown at the end of the first,
    // its times running backwards, in a run reported ok. At the bound the second piece is read
    // where it belongs; past it the gap is refused with its own reason, and past 2^32 - 1 with the
    // table's; a sample of an input that lasts as long is refused alike.
    TempFolder dir;
    const fs::path clip = ticksClip(dir.path);
    const std::string out = (dir.path / "out.mp4").string();
    const std::uint64_t bound = 4294487295ULL;
    const std::string misread = "longer than players read as one sample's duration (4294487295 ticks)";
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {bound - 512, ""},
        {bound - 511, "Track 1 (vide): a sample would last 335506.820000 s (4294487296 ticks), " + misread},
        {(1ULL << 32) - 512, "Track 1 (vide): its gap of 335544.320000 s is longer than a table can give one sample "
                             "(4294967295 ticks)"},
    };
    for (const auto& [late, refusal] : cases) {
        SCOPED_TRACE(late);
        const fs::path copy = dir.path / "copy.mp4";
        rewriteTables({"empty", clip.string(), copy.string(), "vide", std::to_string(late), "1"});
        RunResult r = remux({"concat", "--ins", clip.string() + "|" + copy.string(), "--out", out, "--overwrite", "1"});
        if (!refusal.empty()) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(py(r.out, "d['error']"), refusal);
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // Read back: decode times rise throughout, and the second piece's first picture is shown
        // E ticks after the first piece's end.
        const std::string listed = run({"ffprobe", "-v", "error", "-select_streams", "v", "-show_entries",
                                        "packet=pts_time,dts_time", "-of", "csv=p=0", out})
                                       .out;
        std::vector<std::pair<double, double>> times;  // (pts, dts) in decode order
        std::istringstream in(listed);
        std::string line;
        while (std::getline(in, line)) {
            const std::size_t comma = line.find(',');
            times.emplace_back(std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1)));
        }
        ASSERT_EQ(times.size(), 100u);
        for (std::size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1].second, times[i].second) << i;
        double secondStart = times[50].first;
        for (std::size_t i = 50; i < times.size(); ++i) secondStart = std::min(secondStart, times[i].first);
        EXPECT_NEAR(secondStart, 2.0 + double(late) / 12800, 0.001);
    }

    // A picture of the input that lasts past the bound, as its tables say.
    const fs::path still = dir.path / "still.mp4";
    rewriteTables({"still", clip.string(), still.string(), std::to_string(bound + 1)});
    RunResult r = remux({"trim", "--in", still.string(), "--out", out, "--overwrite", "1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(py(r.out, "d['error']"), "Track 1 (vide): a sample would last 335506.820000 s (4294487296 ticks), " + misread);
    EXPECT_EQ(py(remux({"inspect", "--in", still.string()}).out, "(d['editable'], d['whyNot'])"),
              "(False, [" + py(r.out, "repr(d['error'])") + "])");
}

TEST(RemuxBounds, EmptyEditsOf2To63UnitsAreDamage) {
    // Leading empty edits that add up to 2^63 units or more were summed to the largest signed
    // number: a whole trim wrote a track a lifetime late and reported ok, a part of it answered
    // that decode times ran backwards. Every command refuses such an input for what it is.
    TempFolder dir;
    const fs::path clip = ticksClip(dir.path);
    const std::string out = (dir.path / "out.mp4").string();
    const std::string damage = "Track 1: the empty edits of its edit list (elst) add up to 2^63 units or more (damaged file)";
    for (const auto& [units, times] : std::vector<std::pair<std::string, const char*>>{
             {"9223372036854775808", "1"}, {"18446744073709551615", "1"}, {"4611686018427387904", "4"}}) {
        SCOPED_TRACE(units + " x " + times);
        const std::string bad = (dir.path / "bad.mp4").string();
        rewriteTables({"empty", clip.string(), bad, "vide", units, times});
        EXPECT_EQ(py(remux({"inspect", "--in", bad}).out, "(d['ok'], d['error'])"), "(False, '" + damage + "')");
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"trim", "--in", bad, "--out", out},
              std::vector<std::string>{"trim", "--in", bad, "--out", out, "--start", "0.3", "--end", "1.5"},
              std::vector<std::string>{"concat", "--ins", clip.string() + "|" + bad, "--out", out}}) {
            RunResult r = remux(args);
            EXPECT_EQ(r.exitCode, 1) << args[0];
            EXPECT_EQ(py(r.out, "(d['ok'], d['error'])"), "(False, '" + bad + ": " + damage + "')") << args[0];
            EXPECT_FALSE(fs::exists(out));
        }
    }
}

TEST(RemuxBounds, InspectAnswersAsATrimOfTheWholeFileWould) {
    // inspect said editable where every trim refused: a second picture track with no keyframe to
    // cut at, and a sound track whose records fit when read but not beside the output's (the
    // output's moov, then its records, at growing lengths, under a ceiling of 13 MiB). It answers
    // with the refusal a trim of the whole file gives, word for word; the moov's says what the run
    // held beside it, as the moov alone fits.
    TempFolder dir;
    const std::string out = (dir.path / "out.mp4").string();
    const fs::path clip = ticksClip(dir.path);
    const fs::path cameras = dir.path / "cameras.mp4";
    ASSERT_EQ(run({"ffmpeg", "-v", "error", "-i", clip.string(), "-i", clip.string(), "-map", "0:v", "-map", "1:v", "-map",
                   "0:a", "-c", "copy", cameras.string()})
                  .exitCode,
              0);
    Bytes bytes = readFile(cameras);
    setBE32(bytes, tablePayload(bytes, "vide", "stss", 1) + 4, 0);  // the second lists no sync sample
    writeFile(cameras, bytes);

    struct Case {
        std::string name;
        fs::path file;
        std::vector<std::string> env;
        std::string refusal;  // the start of trim's refusal
    };
    std::vector<Case> cases = {{"no keyframe", cameras, {"KD_LANG=en"}, cameras.string() + ": video track 2 has no keyframe"}};
    for (const auto& [samples, refusal] : std::vector<std::pair<const char*, std::string>>{
             {"230000", ""},
             {"245000", "The output's moov ("},
             {"260000", "Sample records would pass the memory ceiling (13 MiB)"}}) {
        const fs::path sound = dir.path / (std::string(samples) + ".mp4");
        rewriteTables({"sound", clip.string(), sound.string(), samples, "48"});
        cases.push_back({samples, sound, {"KD_LANG=en", "KD_REMUXTEST_CEILING_MIB=13"}, refusal});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult cut = run({kExe, "trim", "--in", c.file.string(), "--out", out, "--overwrite", "1"}, c.env);
        RunResult info = run({kExe, "inspect", "--in", c.file.string()}, c.env);
        if (c.refusal.empty()) {
            EXPECT_EQ(py(cut.out, "d['ok']"), "True");
            EXPECT_EQ(py(info.out, "(d['editable'], d['whyNot'])"), "(True, [])");
            continue;
        }
        const std::string error = py(cut.out, "d['error']");
        EXPECT_EQ(error.rfind(c.refusal, 0), 0u) << error;
        EXPECT_EQ(py(info.out, "(d['editable'], d['whyNot'])"), "(False, [" + py(cut.out, "repr(d['error'])") + "])");
        if (c.name == "245000") {
            const std::vector<double> figures = numbers(py(
                cut.out, "' '.join(__import__('re').findall(r'\\((\\d+) bytes: .* the (\\d+) bytes of records', d['error'])[0])"));
            ASSERT_EQ(figures.size(), 2u) << error;
            EXPECT_LE(figures[0], 13 << 20);
            EXPECT_GT(figures[0] + figures[1], 13 << 20);
        }
    }
}
