#include "remux/broken_link.h"

#include <cstdint>
#include <vector>

#include "remux/cut_safety.h"
#include "remux/messages.h"
#include "remux/output_file.h"
#include "remux/record_budget.h"

namespace {

constexpr int kCraType = 21;
// A broken link that may have leading pictures: the type a CRA picture takes where a stream is
// spliced, whatever leading pictures follow it (those of a piece that starts the file are kept).
constexpr int kBlaType = 16;
constexpr int kFirstNonPictureType = 32;
// The NAL units read of one picture: its slices and the parameter sets and messages in front of
// them, more than any level lets a picture hold.
constexpr int kPictureNalLimit = 1024;

int nalType(std::uint8_t header) { return (header >> 1) & 0x3F; }

}  // namespace

bool startJoinedPictures(OutTrack& out, std::size_t record, std::string& error) {
    if (record == 0 || !isHevcPictureTrack(*out.source)) return true;
    // The piece's first copied record (a record made here holds no picture of an input).
    while (record < out.samples.size() && out.samples[record].source == nullptr) ++record;
    if (record == out.samples.size()) return true;
    const OutSample& first = out.samples[record];
    const SampleEntry picture = (*first.source)[first.first];
    FileStream in;
    if (!openFile(in, first.file->path, false)) {
        error = first.file->path + ": " + translate("자르는 자리 판정 실패 — 파일을 다시 열 수 없습니다");
        return false;
    }
    // The slices of a picture lie together: what follows them (a suffix message, an end of
    // sequence) is not read.
    std::vector<BytePatch> slices;
    bool inSlices = false;
    walkNalHeaders(in, picture, nalLengthSize(out.source->stsd), kPictureNalLimit,
                   [&](std::uint64_t at, std::uint8_t header) {
                       const int type = nalType(header);
                       if (type >= kFirstNonPictureType) return !inSlices;
                       inSlices = true;
                       if (type == kCraType)
                           slices.push_back(BytePatch{record, at, static_cast<std::uint8_t>((header & 0x81) | (kBlaType << 1))});
                       return true;
                   });
    if (slices.empty()) return true;
    if (!roomForRecords(out.patches, slices.size())) {
        error = recordCeilingMessage();
        return false;
    }
    out.patches.insert(out.patches.end(), slices.begin(), slices.end());
    return true;
}
