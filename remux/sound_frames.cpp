#include "remux/sound_frames.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "remux/ac3_silence.h"
#include "remux/bit_fields.h"
#include "remux/mp4_reader.h"
#include "remux/mpeg_audio_silence.h"
#include "remux/output_file.h"
#include "remux/sound_entry.h"

bool isPlainPcm(const std::string& codec) {
    static const char* const kPcm[] = {"lpcm", "sowt", "twos", "raw ", "NONE", "in24", "in32",
                                       "fl32", "fl64", "ipcm", "fpcm", "ulaw", "alaw"};
    for (const char* name : kPcm)
        if (codec == name) return true;
    return false;
}

namespace {

constexpr std::uint32_t kLargestPcmFrame = 64 * 1024;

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
std::uint8_t pcmZeroByte(const std::string& codec, const SoundEntry& entry) {
    if (codec == "ulaw") return 0xFF;
    if (codec == "alaw") return 0xD5;
    // Eight-bit samples stored without sign sit at 0x80.
    if (codec == "raw " || (codec == "NONE" && entry.bitsPerSample == 8)) return 0x80;
    return 0x00;
}

// Bytes of one channel's sample in a plain PCM format: fixed by the format where it names its
// sample size (QuickTime writers put 16 in the description's sample size field whatever it is),
// else the description's own size; 0 when neither says.
std::uint32_t pcmSampleBytes(const std::string& codec, const SoundEntry& entry, const std::uint8_t* pcmC) {
    if (codec == "raw " || codec == "ulaw" || codec == "alaw") return 1;
    if (codec == "in24") return 3;
    if (codec == "in32" || codec == "fl32") return 4;
    if (codec == "fl64") return 8;
    std::uint32_t bits = entry.bitsPerSample;
    if (codec == "ipcm" || codec == "fpcm") bits = pcmC != nullptr ? pcmC[5] : 0;  // PCM_sample_size of pcmC
    if (bits == 0 || bits % 8 != 0 || bits > 64) return 0;
    if (codec == "NONE" && bits > 16) return 0;
    return bits / 8;
}

// Samples one frame of MPEG audio decodes to and their rate, from a frame's header.
bool mpegAudioFrame(const std::vector<std::uint8_t>& head, std::uint32_t& samples, std::uint32_t& rate) {
    MpegAudioHeader header;
    if (!readMpegAudioHeader(head, header)) return false;
    samples = header.frameSamples;
    rate = header.sampleRate;
    return true;
}

// Ticks of the track one coded frame lasts, as its codec says: the samples a frame decodes to at
// the rate the configuration or the frame's header gives, in the track's timescale. 0 when the
// codec's frames vary or neither says.
double codecFrameTicks(const Mp4Track& track, const std::vector<std::uint8_t>& head) {
    SoundEntry entry;
    if (track.timescale == 0 || !readSoundEntry(track.stsd, entry)) return 0;
    std::uint32_t samples = 0, rate = 0;
    bool known = false;
    if (track.codec == "mp4a") {
        std::size_t size = 0;
        const std::uint8_t* esds = findChildBox(entry.children, entry.end, "esds", size);
        const DecoderConfig config = esds != nullptr ? decoderConfig(esds, size) : DecoderConfig{};
        if (config.objectType == 0x40 || (config.objectType >= 0x66 && config.objectType <= 0x68)) {
            const AacCore core = aacCore(config.specific);
            samples = core.frameSamples;
            rate = core.sampleRate;
            known = core.objectType != 0;
        } else if (config.objectType == 0x69 || config.objectType == 0x6B) {
            known = mpegAudioFrame(head, samples, rate);
        }
    } else if (track.codec == ".mp3") {
        known = mpegAudioFrame(head, samples, rate);
    } else if (track.codec == "ac-3") {
        Ac3Header header;
        known = readAc3Header(head, header);
        samples = kAc3FrameSamples;
        rate = header.sampleRate;
    }
    if (!known || samples == 0 || rate == 0) return 0;
    return static_cast<double>(samples) * track.timescale / rate;
}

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

// A sound track of codec frames (not plain PCM) that has samples: the tracks with a frame length.
bool hasCodedFrames(const Mp4Track& track) {
    return track.handler == "soun" && !isPlainPcm(track.codec) && !track.samples.empty();
}

// A coded frame's ticks as a table duration: rounded, at least one.
std::uint32_t wholeTicks(double ticks) {
    return static_cast<std::uint32_t>(std::clamp(std::llround(ticks), 1LL, static_cast<long long>(UINT32_MAX)));
}

}  // namespace

PcmFrame pcmFrame(const Mp4Track& track) {
    SoundEntry entry;
    if (track.handler != "soun" || !isPlainPcm(track.codec) || !readSoundEntry(track.stsd, entry)) return {};
    std::uint64_t bytes = 0;
    if (entry.version == 2 && entry.framesPerPacket == 1 && entry.bytesPerPacket != 0) {
        bytes = entry.bytesPerPacket;
    } else {
        std::size_t size = 0;
        const std::uint8_t* pcmC = findChildBox(entry.children, entry.end, "pcmC", size);
        bytes = std::uint64_t(entry.channels) * pcmSampleBytes(track.codec, entry, size >= 6 ? pcmC : nullptr);
    }
    if (bytes == 0 || bytes > kLargestPcmFrame) return {};
    return PcmFrame{static_cast<std::uint32_t>(bytes), entry.sampleRate};
}

std::int64_t codedFrameLength(const Mp4Track& track, const std::vector<std::uint8_t>& head) {
    if (!hasCodedFrames(track)) return 0;
    const double ticks = codecFrameTicks(track, head);
    return ticks > 0 ? wholeTicks(ticks) : mostCommonDuration(track, true);
}

void mendDamagedFrameDurations(Mp4Track& track, const std::vector<std::uint8_t>& head) {
    if (track.handler == "soun" && isPlainPcm(track.codec) && !track.samples.empty()) return mendPcmDurations(track);
    if (!hasCodedFrames(track)) return;
    const double ticks = codecFrameTicks(track, head);
    const std::uint64_t usual = ticks > 0 ? wholeTicks(ticks) : mostCommonDuration(track, false);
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
    SoundEntry entry;
    if (track.handler != "soun" || track.samples.empty() || !readSoundEntry(track.stsd, entry)) return {};
    if (isPlainPcm(track.codec)) {
        const SampleEntry& like = track.samples.front();
        // A PCM sample is one frame, a few bytes per channel; a larger one is no frame to copy.
        if (like.duration == 0 || like.size == 0 || like.size > kLargestPcmFrame) return {};
        return SilentSample{std::vector<std::uint8_t>(like.size, pcmZeroByte(track.codec, entry)), like.duration};
    }
    const std::int64_t frame = codedFrameLength(track, head);
    if (frame <= 0) return {};
    std::vector<std::uint8_t> bytes;
    if (track.codec == "mp4a") {
        std::size_t size = 0;
        const std::uint8_t* esds = findChildBox(entry.children, entry.end, "esds", size);
        const DecoderConfig config = esds != nullptr ? decoderConfig(esds, size) : DecoderConfig{};
        if (config.objectType == 0x40 || config.objectType == 0x67) {  // MPEG-4 audio, MPEG-2 AAC-LC
            const AacCore core = aacCore(config.specific);
            if (core.objectType == 2 && !core.extension) bytes = silentAacFrame(core.layout);
        } else if (config.objectType == 0x69 || config.objectType == 0x6B) {  // MPEG audio of any layer
            bytes = silentMp3Frame(head);
        }
    } else if (track.codec == ".mp3") {
        bytes = silentMp3Frame(head);
    } else if (track.codec == "ac-3") {
        bytes = silentAc3Frame(head);
    }
    if (bytes.empty()) return {};
    return SilentSample{std::move(bytes), static_cast<std::uint32_t>(frame)};
}
