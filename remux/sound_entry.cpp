/*
 * Turns the raw bytes of a sound track's stsd payload into decoder parameters, in steps that
 * callers chain. readSoundEntry yields the range of child boxes, findChildBox finds the esds
 * payload in it, decoderConfig unpacks that payload's nested descriptors, and aacCore reads the
 * resulting configuration bit by bit. The pointers handed out along the way point into the
 * caller's buffer, which must stay alive and unchanged while they are used; decoderConfig copies
 * its bytes out.
 */
#include "remux/sound_entry.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "remux/bit_fields.h"
#include "remux/mp4_reader.h"

namespace {

// One descriptor of an esds box: a tag byte, a length of up to four 7-bit groups, the body.
bool nextDescriptor(const std::uint8_t*& at, const std::uint8_t* end, std::uint8_t& tag, const std::uint8_t*& body,
                    std::size_t& length) {
    if (at >= end) return false;
    tag = *at++;
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        const std::uint8_t b = *at++;
        // The high bit of each byte says another follows: 0x81 0x00 gives (1 << 7) | 0 = 128. Four
        // groups make at most 28 bits, so the shift can't overflow.
        length = (length << 7) | (b & 0x7Fu);
        if ((b & 0x80u) == 0) break;
    }
    // Compared with the bytes left, so that no pointer past the end is ever formed.
    if (length > static_cast<std::size_t>(end - at)) return false;
    body = at;
    at += length;
    return true;
}

// The body of the first descriptor with `tag` among those in [at, end), or null.
const std::uint8_t* findDescriptor(const std::uint8_t* at, const std::uint8_t* end, std::uint8_t wanted,
                                   std::size_t& length) {
    std::uint8_t tag = 0;
    const std::uint8_t* body = nullptr;
    while (nextDescriptor(at, end, tag, body, length))
        if (tag == wanted) return body;
    return nullptr;
}

double readBEDouble(const std::uint8_t* p) {
    const std::uint64_t bits = readBE64(p);
    double value = 0;
    // Copies the bit pattern instead of converting the number: 0x40E5888000000000 becomes 44100.0.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

bool readSoundEntry(const std::vector<std::uint8_t>& stsd, SoundEntry& entry) {
    if (stsd.size() < 8 + 36) return false;
    const std::uint8_t* at = stsd.data() + 8;
    const std::uint32_t size = readBE32(at);
    if (size < 36 || size > stsd.size() - 8) return false;
    // Filled apart from the output, so a refusal further down leaves `entry` untouched.
    SoundEntry e;
    e.begin = at;
    e.end = at + size;
    e.version = readBE16(at + 16);
    const std::size_t fields = e.version == 1 ? 52 : e.version == 2 ? 72 : 36;
    if (fields > size) return false;
    e.children = at + fields;
    if (e.version == 2) {
        e.sampleRate = readBEDouble(at + 40);
        e.channels = readBE32(at + 48);
        e.bitsPerSample = readBE32(at + 56);
        e.bytesPerPacket = readBE32(at + 64);
        e.framesPerPacket = readBE32(at + 68);
    } else {
        e.channels = readBE16(at + 24);
        e.bitsPerSample = readBE16(at + 26);
        // The rate is 16.16 fixed point: 0xAC440000 / 65536 = 44100.
        e.sampleRate = readBE32(at + 32) / 65536.0;
    }
    entry = e;
    return true;
}

const std::uint8_t* findChildBox(const std::uint8_t* at, const std::uint8_t* end, const char* type, std::size_t& size,
                                 bool intoWave) {
    while (end - at >= 8) {
        const std::uint32_t boxSize = readBE32(at);
        // A size below 8 can't cover the box's own header, and a size of 0 would keep the loop in
        // place. `size` is written only on a match, so callers can preset it.
        if (boxSize < 8 || boxSize > static_cast<std::size_t>(end - at)) return nullptr;
        if (std::equal(type, type + 4, at + 4)) {
            size = boxSize - 8;
            return at + 8;
        }
        // The nested call passes false, which limits the recursion to one level. A wave box
        // without a match is stepped over like its siblings.
        if (intoWave && std::equal(at + 4, at + 8, "wave"))
            if (const std::uint8_t* found = findChildBox(at + 8, at + boxSize, type, size, false)) return found;
        at += boxSize;
    }
    return nullptr;
}

DecoderConfig decoderConfig(const std::uint8_t* esds, std::size_t size) {
    if (size < 4) return {};
    std::size_t length = 0;
    const std::uint8_t* es = findDescriptor(esds + 4, esds + size, 0x03, length);  // ES_Descriptor
    if (es == nullptr || length < 3) return {};
    // Kept because the searches below overwrite `length`.
    const std::size_t esLength = length;
    const std::uint8_t flags = es[2];
    std::size_t at = 3;
    if (flags & 0x80u) at += 2;  // the stream it depends on
    if (flags & 0x40u) {         // a URL, its length first
        if (at >= esLength) return {};
        at += 1u + es[at];
    }
    if (flags & 0x20u) at += 2;  // the clock reference stream
    // Equal is allowed: the range is then empty and the search finds nothing.
    if (at > esLength) return {};
    const std::uint8_t* config = findDescriptor(es + at, es + esLength, 0x04, length);  // DecoderConfigDescriptor
    if (config == nullptr || length < 13) return {};
    DecoderConfig found;
    found.objectType = config[0];
    const std::uint8_t* specific = findDescriptor(config + 13, config + length, 0x05, length);  // DecoderSpecificInfo
    // Without this descriptor the object type is still returned, with an empty configuration.
    if (specific != nullptr) found.specific.assign(specific, specific + length);
    return found;
}

AacCore aacCore(const std::vector<std::uint8_t>& config) {
    static const std::uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                           22050, 16000, 12000, 11025, 8000,  7350};
    BitReader bits(config.data(), config.size());
    auto objectType = [&] {
        std::uint32_t type = bits.take(5);
        // 31 is an escape: six more bits give types 32 to 95.
        return type == 31 ? 32 + bits.take(6) : type;
    };
    auto samplingRate = [&]() -> std::uint32_t {
        const std::uint32_t index = bits.take(4);
        if (index == 15) return bits.take(24);  // a rate written out
        // Indices 13 and 14 have no rate; the 0 they give for the core is refused at the end.
        return index < std::size(kRates) ? kRates[index] : 0;
    };
    AacCore core;
    std::uint32_t type = objectType();
    core.sampleRate = samplingRate();
    const std::uint32_t layout = bits.take(4);
    if (type == 5 || type == 29) {  // SBR, and SBR with parametric stereo: the output rate, then the core
        // Called only to move past the output rate. With type 5, 22050, then 44100 and type 2, the
        // core stays at 22050 and becomes type 2.
        samplingRate();
        type = objectType();
    }
    if (type < 1 || type > 4) return {};
    core.objectType = type;
    core.frameSamples = bits.take(1) ? 960 : 1024;
    if (bits.take(1)) bits.take(14);  // delay against a core coder
    core.extension = bits.take(1) != 0;
    // Checked once after the last read, so whatever a truncated configuration produced above is
    // dropped here.
    if (bits.failed() || core.sampleRate == 0) return {};
    core.layout = layout >= 1 && layout <= 7 ? layout : 0;
    return core;
}
