// A frame of silence for an MPEG audio Layer III stream (MP3 of MPEG-1, MPEG-2 and MPEG-2.5),
// made from the header of one of the stream's own frames: the sample entry of an MP4 file names
// neither the layer nor the version.
#pragma once

#include <cstdint>
#include <vector>

// `head` holds at least the first four bytes of a frame of the stream. The frame made has that
// frame's version, sampling rate and channel mode, the lowest bit rate, no CRC, and side
// information of zeros: no bits of main data in any granule of any channel, so it decodes to
// silence, and a main_data_begin of 0, so it takes nothing from the frames before it. Empty when
// the head is no Layer III frame header.
std::vector<std::uint8_t> silentMp3Frame(const std::vector<std::uint8_t>& head);
