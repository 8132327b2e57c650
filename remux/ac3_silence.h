// A sync frame of silence for an AC-3 stream, made from the header of one of the stream's own
// frames so that it has the stream's sampling rate, bit rate and channel layout.
#pragma once

#include <cstdint>
#include <vector>

// What the sync information and the start of the bit stream information of an AC-3 frame say.
struct Ac3Header {
    std::uint32_t fscod = 0, frmsizecod = 0, bsid = 0, bsmod = 0, acmod = 0, lfeon = 0;
    std::uint32_t sampleRate = 0;  // in Hz, from fscod
};

// Samples every AC-3 frame decodes to: six blocks of 256.
inline constexpr std::uint32_t kAc3FrameSamples = 1536;

// Reads the header at the start of `head` (its first eight bytes at most); false when it is no AC-3
// sync frame header: no sync word, a reserved rate or frame size code, or another syntax (E-AC-3,
// the half and quarter rates).
bool readAc3Header(const std::vector<std::uint8_t>& head, Ac3Header& header);

// `head` holds at least the first eight bytes of a frame of the stream (sync information and the
// start of the bit stream information). The frame made has the same sampling rate, frame size,
// bit stream mode and channel layout (LFE included). Its six audio blocks use no coupling, and
// their coarse and fine SNR offsets of 0 mean that no mantissa gets a bit; without dither every
// coefficient is 0, so every channel decodes to silence. Both CRC words are computed, so decoders
// that check them accept the frame. Empty when the head is no AC-3 sync frame header (E-AC-3 and
// the rates below 32 kHz included).
std::vector<std::uint8_t> silentAc3Frame(const std::vector<std::uint8_t>& head);

// CRC-16 of AC-3 (polynomial x^16 + x^15 + x^2 + 1, most significant bit first, starting at 0).
std::uint16_t ac3Crc(const std::uint8_t* data, std::size_t size);
