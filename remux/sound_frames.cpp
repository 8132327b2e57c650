#include "remux/sound_frames.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <string>

#include "remux/ac3_silence.h"
#include "remux/bit_fields.h"
#include "remux/mp4_reader.h"
#include "remux/mpeg_audio_silence.h"
#include "remux/output_file.h"

bool isPlainPcm(const std::string& codec) {
    static const char* const kPcm[] = {"lpcm", "sowt", "twos", "raw ", "NONE", "in24", "in32",
                                       "fl32", "fl64", "ipcm", "fpcm", "ulaw", "alaw"};
    for (const char* name : kPcm)
        if (codec == name) return true;
    return false;
}

namespace {

constexpr std::uint32_t kLargestPcmFrame = 64 * 1024;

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

// What an esds payload says of its stream: the object type of its decoder configuration (0x40
// MPEG-4 audio, 0x66 to 0x68 MPEG-2 AAC, 0x69 and 0x6B MPEG-2 and MPEG-1 audio) and the
// decoder-specific configuration (for AAC, the AudioSpecificConfig). Type 0 when there is none.
struct DecoderConfig {
    std::uint8_t objectType = 0;
    std::vector<std::uint8_t> specific;
};

DecoderConfig decoderConfig(const std::uint8_t* esds, std::size_t size) {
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
    DecoderConfig found;
    found.objectType = config[0];
    const std::uint8_t* specific = findDescriptor(config + 13, config + length, 0x05, length);  // DecoderSpecificInfo
    if (specific != nullptr) found.specific.assign(specific, specific + length);
    return found;
}

// The channel layout of the AAC-LC core of a decoder configuration: of AAC-LC itself, and of
// HE-AAC (SBR, and SBR with parametric stereo), signalled explicitly or behind the core's own
// configuration. The core frame is what such a stream's frames carry first, and a core frame
// without the extension's data decodes to silence in the whole band. 0 for any other object type
// and for a layout left to a program config element.
unsigned aacCoreLayout(const std::vector<std::uint8_t>& config) {
    BitReader bits(config.data(), config.size());
    auto objectType = [&] {
        std::uint32_t type = bits.take(5);
        return type == 31 ? 32 + bits.take(6) : type;
    };
    auto samplingRate = [&] {
        if (bits.take(4) == 15) bits.take(24);  // a rate written out
    };
    std::uint32_t type = objectType();
    samplingRate();
    const std::uint32_t layout = bits.take(4);
    if (type == 5 || type == 29) {  // SBR, and SBR with parametric stereo: the output rate, then the core
        samplingRate();
        type = objectType();
    }
    if (type != 2) return 0;
    bits.take(1);                     // frame length 1024 or 960: the silent frame is the same
    if (bits.take(1)) bits.take(14);  // delay against a core coder
    if (bits.take(1)) return 0;       // extension flag, reserved for this object type
    if (bits.failed() || layout < 1 || layout > 7) return 0;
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

// The duration most samples of the track have; a tie goes to the longer when `longer`.
std::uint32_t mostCommonDuration(const Mp4Track& track, bool longer) {
    std::map<std::uint32_t, std::uint64_t> counts;
    for (const SampleRun& run : track.samples.runs()) counts[run.duration] += run.count;
    std::uint32_t best = 0;
    std::uint64_t bestCount = 0;
    for (const auto& [duration, count] : counts)
        if (count > bestCount || (longer && count == bestCount)) {
            best = duration;
            bestCount = count;
        }
    return best;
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
    return mostCommonDuration(track, true);
}

namespace {

// The decode times of a track's runs follow their durations again.
void retime(Mp4Track& track) {
    for (std::size_t i = 1; i < track.samples.runs().size(); ++i) {
        const SampleRun& before = track.samples.runs()[i - 1];
        track.samples.run(i).dts = before.dts + static_cast<std::int64_t>(std::uint64_t(before.count) * before.duration);
    }
}

// A plain PCM sample holds whole frames, each lasting the same: its duration follows from its
// bytes, at the ticks per byte of most of the track's samples. A sample whose table duration is
// a thousand times or more what its bytes hold is read as what they hold.
void mendPcmDurations(Mp4Track& track) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> counts;  // (duration, size) → samples
    for (const SampleRun& run : track.samples.runs()) counts[{run.duration, run.size}] += run.count;
    std::pair<std::uint32_t, std::uint32_t> usual{0, 0};
    std::uint64_t most = 0;
    for (const auto& [kind, count] : counts)
        if (count > most) {
            usual = kind;
            most = count;
        }
    if (usual.first == 0 || usual.second == 0) return;
    bool mended = false;
    for (std::size_t i = 0; i < track.samples.runs().size(); ++i) {
        SampleRun& run = track.samples.run(i);
        const std::uint64_t held = (std::uint64_t(run.size) * usual.first + usual.second / 2) / usual.second;
        if (held == 0 || held > UINT32_MAX || run.duration / held < kDamagedFrameFactor) continue;
        run.duration = static_cast<std::uint32_t>(held);
        mended = true;
    }
    if (mended) retime(track);
}

}  // namespace

void mendDamagedFrameDurations(Mp4Track& track) {
    if (track.handler == "soun" && isPlainPcm(track.codec) && !track.samples.empty()) return mendPcmDurations(track);
    if (codedFrameLength(track) == 0) return;
    const std::uint64_t usual = mostCommonDuration(track, false);
    if (usual == 0) return;
    bool mended = false;
    for (std::size_t i = 0; i < track.samples.runs().size(); ++i) {
        SampleRun& run = track.samples.run(i);
        if (run.duration / usual >= kDamagedFrameFactor) {
            run.duration = static_cast<std::uint32_t>(usual);
            mended = true;
        }
    }
    if (mended) retime(track);
}

std::vector<std::uint8_t> firstFrameHead(const Mp4File& file, const Mp4Track& track) {
    if (track.handler != "soun" || track.samples.empty()) return {};
    const SampleEntry& first = track.samples.front();
    FileStream in;
    if (!openFile(in, file.path, false)) return {};
    std::vector<std::uint8_t> head(std::min<std::uint32_t>(first.size, kFrameHeadBytes));
    if (first.offset > static_cast<std::uint64_t>(INT64_MAX) ||
        ::fseeko(in.stream, static_cast<off_t>(first.offset), SEEK_SET) != 0 ||
        std::fread(head.data(), 1, head.size(), in.stream) != head.size())
        return {};
    return head;
}

SilentSample silentSample(const Mp4Track& track, const std::vector<std::uint8_t>& head) {
    const std::uint8_t *entry = nullptr, *children = nullptr, *end = nullptr;
    if (track.handler != "soun" || track.samples.empty() || !soundEntry(track.stsd, entry, children, end)) return {};
    if (isPlainPcm(track.codec)) {
        const SampleEntry& like = track.samples.front();
        // A PCM sample is one frame, a few bytes per channel; a larger one is no frame to copy.
        if (like.duration == 0 || like.size == 0 || like.size > kLargestPcmFrame) return {};
        return SilentSample{std::vector<std::uint8_t>(like.size, pcmZeroByte(track.codec, entry)), like.duration};
    }
    const std::int64_t frame = codedFrameLength(track);
    if (frame <= 0) return {};
    std::vector<std::uint8_t> bytes;
    if (track.codec == "mp4a") {
        std::size_t size = 0;
        const std::uint8_t* esds = findChildBox(children, end, "esds", size);
        const DecoderConfig config = esds != nullptr ? decoderConfig(esds, size) : DecoderConfig{};
        if (config.objectType == 0x40 || config.objectType == 0x67)  // MPEG-4 audio, MPEG-2 AAC-LC
            bytes = silentAacFrame(aacCoreLayout(config.specific));
        else if (config.objectType == 0x69 || config.objectType == 0x6B)  // MPEG audio of any layer
            bytes = silentMp3Frame(head);
    } else if (track.codec == ".mp3") {
        bytes = silentMp3Frame(head);
    } else if (track.codec == "ac-3") {
        bytes = silentAc3Frame(head);
    }
    if (bytes.empty()) return {};
    return SilentSample{std::move(bytes), static_cast<std::uint32_t>(frame)};
}
