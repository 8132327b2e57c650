#include "remux/sound_frames.h"

#include <algorithm>
#include <map>
#include <string>

#include "remux/mp4_reader.h"

bool isPlainPcm(const std::string& codec) {
    static const char* const kPcm[] = {"lpcm", "sowt", "twos", "raw ", "NONE", "in24", "in32",
                                       "fl32", "fl64", "ipcm", "fpcm", "ulaw", "alaw"};
    for (const char* name : kPcm)
        if (codec == name) return true;
    return false;
}

namespace {

constexpr std::uint32_t kLargestPcmFrame = 64 * 1024;

class BitReader {
public:
    BitReader(const std::uint8_t* data, std::size_t size) : data_(data), bits_(size * 8) {}
    // The next n bits (n ≤ 32), most significant first; reading past the end sets failed().
    std::uint32_t take(unsigned n) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i) {
            if (at_ >= bits_) {
                failed_ = true;
                return 0;
            }
            value = (value << 1) | ((data_[at_ >> 3] >> (7 - (at_ & 7))) & 1u);
            ++at_;
        }
        return value;
    }
    std::size_t left() const { return bits_ - at_; }
    bool failed() const { return failed_; }

private:
    const std::uint8_t* data_;
    std::size_t bits_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

class BitWriter {
public:
    void put(unsigned n, std::uint32_t value) {
        for (unsigned i = n; i-- > 0;) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    // The rest of the last byte stays zero, as the frame's byte alignment asks.
    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t used_ = 0;
};

// One descriptor of an esds box: a tag byte, a length of up to four 7-bit groups, the body.
bool nextDescriptor(const std::uint8_t*& at, const std::uint8_t* end, std::uint8_t& tag, const std::uint8_t*& body,
                    std::size_t& length) {
    if (at >= end) return false;
    tag = *at++;
    length = 0;
    for (int i = 0; i < 4; ++i) {
        if (at >= end) return false;
        const std::uint8_t b = *at++;
        length = (length << 7) | (b & 0x7Fu);
        if ((b & 0x80u) == 0) break;
    }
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

// The audio decoder configuration (AudioSpecificConfig) of an esds payload; empty when it has
// none or is not MPEG-4 or MPEG-2 AAC sound.
std::vector<std::uint8_t> decoderConfig(const std::uint8_t* esds, std::size_t size) {
    if (size < 4) return {};
    std::size_t length = 0;
    const std::uint8_t* es = findDescriptor(esds + 4, esds + size, 0x03, length);  // ES_Descriptor
    if (es == nullptr || length < 3) return {};
    const std::size_t esLength = length;
    const std::uint8_t flags = es[2];
    std::size_t at = 3;
    if (flags & 0x80u) at += 2;  // the stream it depends on
    if (flags & 0x40u) {         // a URL, its length first
        if (at >= esLength) return {};
        at += 1u + es[at];
    }
    if (flags & 0x20u) at += 2;  // the clock reference stream
    if (at > esLength) return {};
    const std::uint8_t* config = findDescriptor(es + at, es + esLength, 0x04, length);  // DecoderConfigDescriptor
    if (config == nullptr || length < 13) return {};
    const std::uint8_t objectType = config[0];
    if (objectType != 0x40 && objectType != 0x67) return {};  // MPEG-4 audio, MPEG-2 AAC LC
    const std::uint8_t* specific = findDescriptor(config + 13, config + length, 0x05, length);  // DecoderSpecificInfo
    if (specific == nullptr) return {};
    return std::vector<std::uint8_t>(specific, specific + length);
}

// The channel layout of an AAC-LC decoder configuration, 0 when the configuration is anything
// else: another object type, SBR signalled explicitly or behind the core configuration (the
// frames then carry more than the core decodes), or a layout left to a program config element.
unsigned aacLowComplexityLayout(const std::vector<std::uint8_t>& config) {
    BitReader bits(config.data(), config.size());
    auto objectType = [&] {
        std::uint32_t type = bits.take(5);
        return type == 31 ? 32 + bits.take(6) : type;
    };
    const std::uint32_t type = objectType();
    if (bits.take(4) == 15) bits.take(24);  // a sampling rate written out
    const std::uint32_t layout = bits.take(4);
    if (type != 2) return 0;  // 5 and 29 are SBR and PS over a core; the rest are other tools
    bits.take(1);             // frame length 1024 or 960: the silent frame is the same
    if (bits.take(1)) bits.take(14);  // delay against a core coder
    if (bits.take(1)) return 0;       // extension flag, reserved for this object type
    if (bits.failed() || layout < 1 || layout > 7) return 0;
    if (bits.left() >= 16 && bits.take(11) == 0x2B7 && objectType() == 5 && bits.take(1)) return 0;
    return layout;
}

// The payload of the first child box of `type` in [at, end), looking into a QuickTime `wave` box
// among them (and no deeper: boxes nested without end must not run the stack out).
const std::uint8_t* findChildBox(const std::uint8_t* at, const std::uint8_t* end, const char* type, std::size_t& size,
                                 bool intoWave = true) {
    while (end - at >= 8) {
        const std::uint32_t boxSize = readBE32(at);
        if (boxSize < 8 || boxSize > static_cast<std::size_t>(end - at)) return nullptr;
        if (std::equal(type, type + 4, at + 4)) {
            size = boxSize - 8;
            return at + 8;
        }
        if (intoWave && std::equal(at + 4, at + 8, "wave"))
            if (const std::uint8_t* found = findChildBox(at + 8, at + boxSize, type, size, false)) return found;
        at += boxSize;
    }
    return nullptr;
}

// The sound sample entry of a raw stsd payload: [entry, end), its version (0, 1 or 2) and where
// its child boxes begin. False when the payload holds no whole entry.
bool soundEntry(const std::vector<std::uint8_t>& stsd, const std::uint8_t*& entry, const std::uint8_t*& children,
                const std::uint8_t*& end) {
    if (stsd.size() < 8 + 36) return false;
    entry = stsd.data() + 8;
    const std::uint32_t size = readBE32(entry);
    if (size < 36 || size > stsd.size() - 8) return false;
    end = entry + size;
    const std::uint16_t version = readBE16(entry + 16);
    const std::size_t fields = version == 1 ? 52 : version == 2 ? 72 : 36;
    if (fields > size) return false;
    children = entry + fields;
    return true;
}

// Elements of a raw_data_block: single channel, channel pair, low-frequency channel, end.
enum Element : std::uint32_t { kSingle = 0, kPair = 1, kLowFrequency = 3, kEnd = 7 };

// One channel's stream with no spectral band: long window, nothing after it. The gain is read
// but scales no band, so any value decodes to silence.
void silentChannelStream(BitWriter& w) {
    w.put(8, 100);  // global gain
    w.put(1, 0);    // reserved
    w.put(2, 0);    // window sequence: one long window
    w.put(1, 0);    // window shape
    w.put(6, 0);    // max_sfb: no scale factor band, so no section, scale factor or spectral data
    w.put(1, 0);    // no prediction
    w.put(1, 0);    // no pulse data
    w.put(1, 0);    // no temporal noise shaping
    w.put(1, 0);    // no gain control
}

std::vector<std::uint8_t> silentAacFrame(unsigned layout) {
    // The elements of channel configurations 1 to 7, in stream order; each kind counts its own
    // instance tags from 0.
    static const std::vector<Element> kLayouts[] = {
        {kSingle},
        {kPair},
        {kSingle, kPair},
        {kSingle, kPair, kSingle},
        {kSingle, kPair, kPair},
        {kSingle, kPair, kPair, kLowFrequency},
        {kSingle, kPair, kPair, kPair, kLowFrequency},
    };
    if (layout < 1 || layout > 7) return {};
    BitWriter w;
    std::map<Element, std::uint32_t> tags;
    for (Element element : kLayouts[layout - 1]) {
        w.put(3, element);
        w.put(4, tags[element]++);
        if (element == kPair) {
            w.put(1, 0);  // each channel with its own window
            silentChannelStream(w);
        }
        silentChannelStream(w);
    }
    w.put(3, kEnd);
    return w.bytes();
}

// The byte every PCM sample of the format holds at zero level.
std::uint8_t pcmZeroByte(const std::string& codec, const std::uint8_t* entry) {
    if (codec == "ulaw") return 0xFF;
    if (codec == "alaw") return 0xD5;
    // Eight-bit samples stored without sign sit at 0x80.
    if (codec == "raw " || (codec == "NONE" && readBE16(entry + 26) == 8)) return 0x80;
    return 0x00;
}

}  // namespace

std::int64_t codedFrameLength(const Mp4Track& track) {
    if (track.handler != "soun" || isPlainPcm(track.codec) || track.samples.empty()) return 0;
    std::map<std::uint32_t, std::uint64_t> counts;
    for (const SampleEntry& s : track.samples) ++counts[s.duration];
    std::uint32_t best = 0;
    std::uint64_t bestCount = 0;
    for (const auto& [duration, count] : counts)
        if (count >= bestCount) {
            best = duration;
            bestCount = count;
        }
    return best;
}

SilentSample silentSample(const Mp4Track& track) {
    const std::uint8_t *entry = nullptr, *children = nullptr, *end = nullptr;
    if (track.handler != "soun" || track.samples.empty() || !soundEntry(track.stsd, entry, children, end)) return {};
    if (isPlainPcm(track.codec)) {
        const SampleEntry& like = track.samples.front();
        // A PCM sample is one frame, a few bytes per channel; a larger one is no frame to copy.
        if (like.duration == 0 || like.size == 0 || like.size > kLargestPcmFrame) return {};
        return SilentSample{std::vector<std::uint8_t>(like.size, pcmZeroByte(track.codec, entry)), like.duration};
    }
    const std::int64_t frame = codedFrameLength(track);
    std::size_t size = 0;
    const std::uint8_t* esds = track.codec == "mp4a" ? findChildBox(children, end, "esds", size) : nullptr;
    if (esds == nullptr || frame <= 0) return {};
    std::vector<std::uint8_t> bytes = silentAacFrame(aacLowComplexityLayout(decoderConfig(esds, size)));
    if (bytes.empty()) return {};
    return SilentSample{std::move(bytes), static_cast<std::uint32_t>(frame)};
}
