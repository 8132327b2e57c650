/*
 * Splits a frame's four header bytes into fields, and from the fields of a Layer III header
 * computes a frame length and packs a new header in front of zeros.
 */
#include "remux/mpeg_audio_silence.h"

#include "remux/mp4_reader.h"

bool readMpegAudioHeader(const std::vector<std::uint8_t>& head, MpegAudioHeader& header) {
    if (head.size() < 4) return false;
    const std::uint32_t h = readBE32(head.data());
    const std::uint32_t version = (h >> 19) & 3;  // 1 is reserved
    const std::uint32_t layer = (h >> 17) & 3;    // 0 is reserved
    const std::uint32_t bitrate = (h >> 12) & 15;
    const std::uint32_t rateIndex = (h >> 10) & 3;
    // Tested before any field is stored, so a refused head leaves `header` as it was. Bit rate
    // index 0 passes.
    if ((h >> 21) != 0x7FF || version == 1 || layer == 0 || bitrate == 15 || rateIndex == 3) return false;
    static const std::uint32_t kRates[] = {44100, 48000, 32000};
    header.version = version;
    header.layer = layer;
    header.rateIndex = rateIndex;
    header.mode = (h >> 6) & 3;
    // The table holds MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them: 44100 gives
    // 22050 or 11025.
    header.sampleRate = kRates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    header.frameSamples = layer == 3 ? 384 : (layer == 2 || version == 3) ? 1152 : 576;
    return true;
}

std::vector<std::uint8_t> silentMp3Frame(const std::vector<std::uint8_t>& head) {
    MpegAudioHeader h;
    if (!readMpegAudioHeader(head, h) || h.layer != 1) return {};
    const bool mpeg1 = h.version == 3;
    // Bit rate index 1 is the lowest: 32 kbit/s for MPEG-1, 8 kbit/s for the lower sampling rates,
    // which pack half as many samples into a frame.
    const std::uint32_t kbps = mpeg1 ? 32 : 8;
    // The division rounds down: 104 bytes for MPEG-1 at 44100 Hz, 26 for MPEG-2 at 22050 Hz.
    const std::size_t bytes = 144000u * kbps / (mpeg1 ? h.sampleRate : h.sampleRate * 2);
    const std::size_t sideInfo = mpeg1 ? (h.mode == 3 ? 17 : 32) : (h.mode == 3 ? 9 : 17);
    if (4 + sideInfo > bytes) return {};
    // The padding bit stays 0, matching the rounded-down length; a set bit would announce one byte
    // more.
    const std::uint32_t header = 0xFFE00000u | h.version << 19 | 1u << 17 | 1u << 16 /* no CRC */ | 1u << 12 |
                                 h.rateIndex << 10 | h.mode << 6;
    std::vector<std::uint8_t> frame(bytes, 0);
    for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header >> (24 - 8 * i));
    return frame;
}
