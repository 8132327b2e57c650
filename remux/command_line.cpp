#include "remux/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "remux/edit.h"
#include "remux/inspection.h"
#include "remux/json_line.h"
#include "remux/messages.h"

namespace {

// The fixed lines of an unusable command line: exit code 2, or 1 when the line could not be written.
int printFixedLine(const char* line) { return writeResultLine(line) ? 2 : 1; }

// atof in the C locale; the program never changes its locale, so strtod reads "C" numbers.
double readNumber(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

}  // namespace

std::vector<CutSegment> parseSegmentList(const std::string& value, const std::string& path) {
    std::vector<CutSegment> pieces;
    std::string piece;
    const std::string text = value + ",";
    for (char ch : text) {
        if (ch != ',') {
            piece += ch;
            continue;
        }
        if (piece.empty()) continue;
        CutSegment segment;
        segment.path = path;
        std::size_t dash = piece.find('-');
        segment.startSec = readNumber(dash == std::string::npos ? piece : piece.substr(0, dash));
        if (dash == std::string::npos || dash + 1 >= piece.size()) segment.endSec = -1;
        else segment.endSec = readNumber(piece.substr(dash + 1));
        pieces.push_back(segment);
        piece.clear();
    }
    return pieces;
}

CommandOptions readCommandOptions(const std::vector<std::string>& words) {
    CommandOptions options;
    if (words.size() < 4) return options;
    for (std::size_t i = 2; i + 1 < words.size(); i += 2) {
        const std::string& name = words[i];
        if (name.size() >= 2 && name[0] == '-' && name[1] == '-') options[name.substr(2)] = words[i + 1];
    }
    return options;
}

std::vector<std::string> splitInputList(const std::string& text) {
    std::vector<std::string> list;
    std::string current;
    for (char ch : text) {
        if (ch == '|') {
            if (!current.empty()) list.push_back(current);
            current.clear();
        } else {
            current += ch;
        }
    }
    if (!current.empty()) list.push_back(current);
    return list;
}

namespace {

int runNamedCommand(const std::vector<std::string>& words) {
    const std::string command = words.size() > 1 ? words[1] : std::string();
    const CommandOptions options = readCommandOptions(words);
    auto has = [&](const char* name) { return options.count(name) != 0; };
    auto value = [&](const char* name) { return options.at(name); };
    EditRequest request;
    if (has("overwrite")) request.overwrite = value("overwrite") != "0";

    if (command == "inspect") {
        if (!has("in")) return printFixedLine(translate("{\"op\":\"inspect\",\"ok\":false,\"error\":\"--in 필요\"}\n"));
        return printInspectReport(inspectFile(value("in")));
    }
    if (command == "trim") {
        if (!has("in") || !has("out"))
            return printFixedLine(translate("{\"op\":\"trim\",\"ok\":false,\"error\":\"--in, --out 필요\"}\n"));
        std::vector<CutSegment> pieces;
        if (has("segments")) {
            pieces = parseSegmentList(value("segments"), value("in"));
        } else {
            CutSegment one;
            one.path = value("in");
            one.startSec = has("start") ? readNumber(value("start")) : 0.0;
            one.endSec = has("end") ? readNumber(value("end")) : -1.0;
            pieces.push_back(one);
        }
        EditResult result;
        remuxSegments(result, pieces, value("out"), request);
        return printEditResult("trim", result, {value("in")}, value("out"));
    }
    if (command == "concat") {
        if (!has("ins") || !has("out"))
            return printFixedLine(
                translate("{\"op\":\"concat\",\"ok\":false,\"error\":\"--ins \\\"A|B|..\\\", --out 필요\"}\n"));
        const std::vector<std::string> paths = splitInputList(value("ins"));
        if (paths.size() < 2)
            return printFixedLine(translate("{\"op\":\"concat\",\"ok\":false,\"error\":\"입력 2개 이상 필요\"}\n"));
        std::vector<CutSegment> pieces;
        for (const std::string& path : paths) {
            CutSegment piece;
            piece.path = path;
            pieces.push_back(piece);
        }
        EditResult result;
        remuxSegments(result, pieces, value("out"), request);
        return printEditResult("concat", result, paths, value("out"));
    }
    return printFixedLine(
        "{\"op\":\"error\",\"msg\":\"usage: kordane-remux inspect --in F | trim --in F --out G [--start S][--end S]"
        "[--segments a-b,c-d][--overwrite 1] | concat --ins \\\"A|B\\\" --out G [--overwrite 1]\"}\n");
}

// The line of a command that ended through an exception, in the form of its own failure lines
// (exit code 1 whether or not the line could be written).
int printAbandoned(const std::vector<std::string>& words, const std::string& message) {
    const std::string command = words.size() > 1 ? words[1] : std::string();
    const bool known = command == "inspect" || command == "trim" || command == "concat";
    EditResult failed;
    failed.error = message;
    writeResultLine(formatEditResult(known ? command.c_str() : "error", failed, {}, {}));
    return 1;
}

}  // namespace

int runCommand(const std::vector<std::string>& words) {
    // Nothing below throws by design, but memory can run out (std::bad_alloc) and the library can
    // throw; the run still ends with its one line and exit code 1, and the output file's writer has
    // removed its temporary file on the way out.
    try {
        return runNamedCommand(words);
    } catch (const std::bad_alloc&) {
        return printAbandoned(words, translate("메모리가 모자라 작업을 마치지 못했습니다"));
    } catch (const std::exception& e) {
        return printAbandoned(words, translateFormat("내부 오류: %s", e.what()));
    } catch (...) {
        return printAbandoned(words, translate("내부 오류: 알 수 없는 예외"));
    }
}
