// Reads the box structure of one MP4 file: the top-level walk on disk, the ftyp payload, and the
// whole moov box parsed into tracks whose sample tables stay raw until they are needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "remux/mp4_records.h"

// moov nesting deeper than this is refused: real files stay below ten levels, and every level
// costs a frame of recursion.
inline constexpr int kMaxMoovDepth = 32;
// More trak boxes than this are refused: each costs far more memory than its bytes in the file,
// and no real file comes near it.
inline constexpr std::size_t kMaxTracks = 4096;

struct MoovParseContext {
    const std::uint8_t* data = nullptr;
    std::size_t length = 0;
    Mp4File* file = nullptr;
    Mp4Track* track = nullptr;  // the trak being parsed, none outside one
};

bool openMp4File(const std::string& path, Mp4File& file);
bool parseMoovBoxes(MoovParseContext& context, std::size_t start, std::size_t end, int depth);
std::string fourccToText(const std::uint8_t* bytes);
bool isKeptTrack(const Mp4Track& track);
std::string decodeLanguageCode(std::uint16_t packed);

// Big-endian readers over memory the caller has bounds-checked.
inline std::uint16_t readBE16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t readBE32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline std::uint64_t readBE64(const std::uint8_t* p) { return (std::uint64_t(readBE32(p)) << 32) | readBE32(p + 4); }
