#include "remux/json_line.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "i18n/i18n.h"
#include "platform/utf.h"

namespace {

const char* boolText(bool v) { return v ? "true" : "false"; }

std::string quoted(const std::string& text) { return "\"" + jsonEscape(text) + "\""; }

}  // namespace

std::string jsonEscape(const std::string& input) {
    // A path or a catalogue text is normally valid UTF-8; a stray byte would make the whole line
    // unreadable for a strict JSON parser, so broken sequences are replaced first.
    std::string repaired;
    const std::string* source = &input;
    if (!isValidUtf8(input)) {
        repaired = wideToUtf8(utf8ToWide(input));
        source = &repaired;
    }
    std::string out;
    out.reserve(source->size() + 8);
    for (unsigned char c : *source) {
        switch (c) {
            case 9: out += "\\t"; break;
            case 10: out += "\\n"; break;
            case 13: out += "\\r"; break;
            case 34: out += "\\\""; break;
            case 92: out += "\\\\"; break;
            default:
                if (c < 32) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

std::string jsonStringArray(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (i) out += ",";
        out += quoted(list[i]);
    }
    return out + "]";
}

std::string jsonSeconds(double seconds) {
    // printf would write "nan" or "inf", which no JSON parser accepts.
    if (!std::isfinite(seconds)) seconds = std::isnan(seconds) ? -1.0 : (seconds > 0 ? 1e300 : -1e300);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.6f", seconds);
    return buf;
}

namespace {

// The inspect line, handed to `put` piece by piece: a lead track of millions of keyframes makes a
// line of tens of MB, which is written out as it is made instead of being held whole.
template <class Put>
void writeInspectLine(const InspectReport& r, Put&& put) {
    std::string line = "{\"op\":\"inspect\",\"ok\":";
    line += boolText(r.ok);
    if (!r.ok) return put(line + ",\"error\":" + quoted(r.error) + "}\n");
    char buf[1024];
    line += ",\"majorBrand\":" + quoted(r.majorBrand) + ",\"compat\":" + jsonStringArray(r.compat) +
            ",\"fragmented\":" + boolText(r.fragmented);
    std::snprintf(buf, sizeof buf, ",\"fileBytes\":%" PRIu64, r.fileBytes);
    line += buf;
    line += ",\"durationSec\":" + jsonSeconds(r.durationSec);
    std::snprintf(buf, sizeof buf, ",\"trackCount\":%zu,\"tracks\":[", r.tracks.size());
    line += buf;
    for (std::size_t i = 0; i < r.tracks.size(); ++i) {
        const TrackInfo& t = r.tracks[i];
        if (i) line += ",";
        std::snprintf(buf, sizeof buf, "{\"trackID\":%u,\"handler\":", t.trackID);
        line += buf + quoted(t.handler) + ",\"codec\":" + quoted(t.codec);
        std::snprintf(buf, sizeof buf, ",\"timescale\":%u,\"durationSec\":", t.timescale);
        line += buf + jsonSeconds(t.durationSec);
        std::snprintf(buf, sizeof buf,
                      ",\"samples\":%" PRIu64 ",\"syncSamples\":%" PRIu64
                      ",\"allSync\":%s,\"hasCtts\":%s,\"width\":%u,\"height\":%u,\"rotation\":%d,"
                      "\"matrixOther\":%s,\"hasElst\":%s,\"elstMediaTimeSec\":",
                      t.samples, t.syncSamples, boolText(t.allSync), boolText(t.hasCtts), t.width, t.height,
                      t.rotation, boolText(t.matrixOther), boolText(t.hasElst));
        line += buf + jsonSeconds(t.elstMediaTimeSec) + ",\"elstEmptySec\":" + jsonSeconds(t.elstEmptySec) +
                ",\"kept\":" + boolText(t.kept) + ",\"language\":" + quoted(t.language) + "}";
    }
    line += "],\"keyframesSec\":[";
    constexpr std::size_t kPiece = 64 * 1024;
    for (std::size_t i = 0; i < r.keyframesSec.size(); ++i) {
        if (i) line += ",";
        line += jsonSeconds(r.keyframesSec[i]);
        if (line.size() >= kPiece) {
            put(line);
            line.clear();
        }
    }
    line += std::string("],\"editable\":") + boolText(r.editable) + ",\"whyNot\":" + jsonStringArray(r.whyNot) +
            ",\"dropped\":" + jsonStringArray(r.dropped) + "}\n";
    put(line);
}

// Writes text to standard output; false when any of it failed.
bool writeOut(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

}  // namespace

std::string formatInspectReport(const InspectReport& r) {
    std::string line;
    writeInspectLine(r, [&](const std::string& piece) { line += piece; });
    return line;
}

std::string formatEditResult(const char* operation, const EditResult& r, const std::vector<std::string>& inputs,
                             const std::string& outPath) {
    std::string line = std::string("{\"op\":\"") + operation + "\",\"ok\":" + boolText(r.ok);
    if (!r.ok) return line + ",\"error\":" + quoted(r.error) + "}\n";
    line += ",\"inputs\":" + jsonStringArray(inputs) + ",\"out\":" + quoted(outPath) + ",\"kept\":[";
    for (std::size_t i = 0; i < r.kept.size(); ++i) {
        if (i) line += ",";
        line += "{\"startSec\":" + jsonSeconds(r.kept[i].startSec) + ",\"endSec\":" + jsonSeconds(r.kept[i].endSec) + "}";
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, ",\"tracks\":%u,\"outBytes\":%" PRIu64 ",\"largesize\":%s,\"v1Headers\":%s",
                  r.tracks, r.outBytes, boolText(r.largesize), boolText(r.v1Headers));
    line += "],\"dropped\":" + jsonStringArray(r.dropped) + buf + ",\"durationSec\":" + jsonSeconds(r.durationSec) + "}\n";
    return line;
}

bool writeResultLine(const std::string& line) {
    // A full device or a reader that went away must not pass for success: the caller turns a
    // failed write into exit code 1 (SIGPIPE is ignored, so a closed pipe arrives here as EPIPE).
    const bool written = writeOut(line);
    return std::fflush(stdout) == 0 && written && !std::ferror(stdout);
}

int printInspectReport(const InspectReport& report) {
    bool written = true;
    writeInspectLine(report, [&](const std::string& piece) { written = writeOut(piece) && written; });
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) return 1;
    return report.ok ? 0 : 1;
}

int printEditResult(const char* operation, const EditResult& result, const std::vector<std::string>& inputs,
                    const std::string& outPath) {
    if (!writeResultLine(formatEditResult(operation, result, inputs, outPath))) return 1;
    return result.ok ? 0 : 1;
}
