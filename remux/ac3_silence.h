// A sync frame of silence for an AC-3 stream, made from the header of one of the stream's own
// frames so that it has the stream's sampling rate, bit rate and channel layout.
#pragma once

#include <cstdint>
#include <vector>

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
