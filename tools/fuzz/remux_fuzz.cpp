// libFuzzer target for the remux reader: the input is a whole MP4 file. It goes through the box
// reader, the sample-table builder and the cut-safety check (the inspect path), and, when the
// file is editable, through the trim engine and the moov builder into a scratch output.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "remux/edit.h"
#include "remux/inspection.h"
#include "remux/json_line.h"

namespace {

struct Scratch {
    int fd = -1;
    std::string path;
    std::string outPath;
    Scratch() {
        fd = ::memfd_create("kd-remux-fuzz", 0);
        path = "/proc/self/fd/" + std::to_string(fd);
        char dir[] = "/dev/shm/kd-remux-fuzz-XXXXXX";
        const char* made = ::mkdtemp(dir);
        outPath = std::string(made ? made : "/tmp") + "/out.mp4";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (scratch.fd < 0) return 0;
    if (::ftruncate(scratch.fd, 0) != 0 || ::pwrite(scratch.fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    InspectReport report = inspectFile(scratch.path);
    std::string line = formatInspectReport(report);
    if (line.empty() || line.back() != '\n') __builtin_trap();

    if (report.ok && report.editable) {
        EditRequest request;
        request.overwrite = true;
        for (const CutSegment& piece : {CutSegment{scratch.path, 0.0, -1.0}, CutSegment{scratch.path, 0.3, 0.9}}) {
            EditResult result;
            remuxSegments(result, {piece, piece}, scratch.outPath, request);
            if (formatEditResult("trim", result, {scratch.path}, scratch.outPath).empty()) __builtin_trap();
        }
    }
    return 0;
}
