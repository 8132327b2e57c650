// What a sound track's sample entry says of its stream: the fields of its QuickTime or ISO sound
// description (channels, sample size, rate), its child boxes, the MPEG-4 decoder configuration of
// an esds box and, for AAC, the core of its AudioSpecificConfig.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The first sample entry of a raw stsd payload read as a sound description.
struct SoundEntry {
    const std::uint8_t* begin = nullptr;     // its size field
    const std::uint8_t* children = nullptr;  // its first child box, after the fields of its version
    const std::uint8_t* end = nullptr;
    std::uint16_t version = 0;  // 0, 1 (QuickTime, packet sizes added) or 2 (QuickTime, values widened)
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;  // as the entry states it; QuickTime writers put 16 for most formats
    double sampleRate = 0;
    // Version 2 only: bytes and frames of one packet (constBytesPerAudioPacket,
    // constLPCMFramesPerAudioPacket); 0 elsewhere.
    std::uint32_t bytesPerPacket = 0;
    std::uint32_t framesPerPacket = 0;
};

// False when the payload holds no whole sound entry.
bool readSoundEntry(const std::vector<std::uint8_t>& stsd, SoundEntry& entry);

// The payload of the first child box of `type` in [at, end), looking into a QuickTime `wave` box
// among them (and no deeper: boxes nested without end must not run the stack out).
const std::uint8_t* findChildBox(const std::uint8_t* at, const std::uint8_t* end, const char* type, std::size_t& size,
                                 bool intoWave = true);

// What an esds payload says of its stream: the object type of its decoder configuration (0x40
// MPEG-4 audio, 0x66 to 0x68 MPEG-2 AAC, 0x69 and 0x6B MPEG-2 and MPEG-1 audio) and the
// decoder-specific configuration (for AAC, the AudioSpecificConfig). Type 0 when there is none.
struct DecoderConfig {
    std::uint8_t objectType = 0;
    std::vector<std::uint8_t> specific;
};
DecoderConfig decoderConfig(const std::uint8_t* esds, std::size_t size);

// The core stream of an AudioSpecificConfig: of AAC itself, and of HE-AAC (SBR, and SBR with
// parametric stereo), signalled explicitly or behind the core's own configuration. HE-AAC's frames
// carry a core frame first, at the core's rate, which is the rate given here.
struct AacCore {
    std::uint32_t objectType = 0;  // 1 Main, 2 LC, 3 SSR, 4 LTP; others are not AAC of 1024 or 960
    std::uint32_t sampleRate = 0;
    std::uint32_t frameSamples = 0;  // 1024, or 960; 0 for other object types
    std::uint32_t layout = 0;        // channel configuration 1 to 7; 0 when a program config element holds it
    bool extension = false;          // the extension flag, reserved for these object types
};
AacCore aacCore(const std::vector<std::uint8_t>& config);
