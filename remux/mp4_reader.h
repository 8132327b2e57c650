// Reads the box structure of one MP4 file: the top-level walk on disk, the ftyp payload, and the
// moov box parsed where it lies into tracks whose sample tables are only located, their payloads
// read later for the tracks an edit keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

struct FileStream;

// moov nesting deeper than this is refused: real files stay below ten levels, and every level
// costs a frame of recursion.
inline constexpr int kMaxMoovDepth = 32;
// More trak boxes than this are refused: each costs far more memory than its bytes in the file,
// and no real file comes near it.
inline constexpr std::size_t kMaxTracks = 4096;

// The moov payload as the parser sees it: read from the file a window at a time, so that only the
// fields the reader takes pass through memory, however large the tables are.
class MoovBytes {
public:
    MoovBytes(FileStream& stream, std::uint64_t at, std::uint64_t length);
    std::uint64_t length() const { return length_; }
    // The n bytes from position pos of the payload (n ≤ kMostAtOnce, pos + n ≤ length()); null
    // when the file cannot give them. Valid until the next call.
    const std::uint8_t* at(std::uint64_t pos, std::size_t n);
    static constexpr std::size_t kMostAtOnce = 1 << 16;

private:
    FileStream& stream_;
    std::uint64_t start_;
    std::uint64_t length_;
    std::vector<std::uint8_t> window_;
    std::uint64_t windowAt_ = 0;
};

struct MoovParseContext {
    MoovBytes* moov = nullptr;
    Mp4File* file = nullptr;
    Mp4Track* track = nullptr;  // the trak being parsed, none outside one
};

bool openMp4File(const std::string& path, Mp4File& file);
bool parseMoovBoxes(MoovParseContext& context, std::uint64_t start, std::uint64_t end, int depth);
// Reads the payloads of the track's sample description and tables from where the reader found
// them, each counted against the run's memory ceiling while it is held. False, with the
// translated reason in `error`, when one cannot be read or held.
bool readTablePayloads(const Mp4File& file, Mp4Track& track, std::string& error);
// Lets go of the table payloads that only building the samples reads (all but the sample
// description), giving back what they took from the ceiling.
void releaseTablePayloads(Mp4Track& track);
std::string fourccToText(const std::uint8_t* bytes);
bool isKeptTrack(const Mp4Track& track);
std::string decodeLanguageCode(std::uint16_t packed);

// Big-endian readers over memory the caller has bounds-checked.
inline std::uint16_t readBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t readBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline std::uint64_t readBE64(const std::uint8_t* p) { return (std::uint64_t(readBE32(p)) << 32) | readBE32(p + 4); }
