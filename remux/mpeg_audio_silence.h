// A frame of silence for an MPEG audio Layer III stream (MP3 of MPEG-1, MPEG-2 and MPEG-2.5),
// made from the header of one of the stream's own frames: the sample entry of an MP4 file names
// neither the layer nor the version.
#pragma once

#include <cstdint>
#include <vector>

// What the header of an MPEG audio frame (any layer) says.
struct MpegAudioHeader {
    std::uint32_t version = 0;       // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    std::uint32_t layer = 0;         // 3 Layer I, 2 Layer II, 1 Layer III
    std::uint32_t rateIndex = 0;     // of the version's three sampling rates
    std::uint32_t mode = 0;          // channel mode; 3 is one channel
    std::uint32_t sampleRate = 0;    // in Hz
    std::uint32_t frameSamples = 0;  // samples a frame decodes to: 384, 1152 or 576
};

// Reads the header in the first four bytes of `head`; false when they are none (no sync word, or
// a reserved version, layer, bit rate or sampling rate).
bool readMpegAudioHeader(const std::vector<std::uint8_t>& head, MpegAudioHeader& header);

// `head` holds at least the first four bytes of a frame of the stream. The frame made has that
// frame's version, sampling rate and channel mode, the lowest bit rate, no CRC, and side
// information of zeros: no bits of main data in any granule of any channel, so it decodes to
// silence, and a main_data_begin of 0, so it takes nothing from the frames before it. Empty when
// the head is no Layer III frame header.
std::vector<std::uint8_t> silentMp3Frame(const std::vector<std::uint8_t>& head);
