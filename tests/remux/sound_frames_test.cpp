// Which sound configurations get a silent frame for the gaps at a join: only those whose frames
// the silent AAC-LC frame matches. The frames themselves are decoded by ffmpeg in the program tests.
#include <gtest/gtest.h>

#include "remux/sound_frames.h"
#include "tests/remux/remux_test_util.h"

using namespace remuxtest;

namespace {

Bytes descriptor(std::uint8_t tag, const Bytes& body) {
    Bytes out = {tag, static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A sound track of ten 1024-tick frames whose sample entry carries `config` as its AAC decoder
// configuration under the object type `objectType`, its esds box inside `waves` QuickTime wave boxes.
Mp4Track aacTrack(const Bytes& config, std::uint8_t objectType = 0x40, int waves = 0) {
    const Bytes decoderConfig =
        descriptor(0x04, cat({{objectType, 0x15, 0, 0, 0}, be32(128000), be32(128000), descriptor(0x05, config)}));
    const Bytes es = descriptor(0x03, cat({{0, 1, 0}, decoderConfig}));
    const Bytes fields = cat({Bytes(6, 0), {0, 1}, Bytes(8, 0), {0, 2, 0, 16}, be32(0), be32(48000u << 16)});
    const Bytes esds = fullBox("esds", 0, 0, es);
    Bytes children;
    for (int outside = waves; outside > 0; --outside) {  // each wave box holds the rest
        const Bytes header = cat({be32(static_cast<std::uint32_t>(esds.size() + 8 * outside)), text("wave")});
        children.insert(children.end(), header.begin(), header.end());
    }
    children.insert(children.end(), esds.begin(), esds.end());
    Mp4Track track;
    track.handler = "soun";
    track.codec = "mp4a";
    track.timescale = 48000;
    track.stsd = fullPayload(0, cat({be32(1), box("mp4a", cat({fields, children}))}));
    for (int i = 0; i < 10; ++i) track.samples.push_back(SampleEntry{0, 100, i * 1024, 1024, 0, true, true});
    return track;
}

// A plain PCM track of `codec` whose samples are frames of `frameBytes` bytes.
Mp4Track pcmTrack(const char* codec, std::uint32_t frameBytes) {
    Mp4Track track;
    track.handler = "soun";
    track.codec = codec;
    track.timescale = 48000;
    const Bytes fields = cat({Bytes(6, 0), {0, 1}, Bytes(8, 0), {0, 2, 0, 16}, be32(0), be32(48000u << 16)});
    track.stsd = fullPayload(0, cat({be32(1), box(codec, fields)}));
    for (int i = 0; i < 10; ++i) track.samples.push_back(SampleEntry{0, frameBytes, i, 1, 0, true, true});
    return track;
}

}  // namespace

TEST(SoundFrames, SilenceOnlyForLowComplexityAac) {
    struct Case {
        const char* what;
        Bytes config;
        std::uint8_t objectType;
        bool silence;
    };
    const Case cases[] = {
        {"AAC-LC stereo", {0x11, 0x90}, 0x40, true},
        {"AAC-LC stereo, 960-sample frames", {0x11, 0x94}, 0x40, true},
        {"AAC-LC as MPEG-2 AAC LC", {0x11, 0x90}, 0x67, true},
        {"AAC-LC, SBR signalled absent behind it", {0x11, 0x90, 0x56, 0xE5, 0x00}, 0x40, true},
        {"HE-AAC signalled explicitly", {0x2B, 0x11, 0x88, 0x00}, 0x40, false},
        {"HE-AAC v2 signalled explicitly", {0xEB, 0x09, 0x88, 0x00}, 0x40, false},
        {"HE-AAC behind an AAC-LC configuration", {0x13, 0x10, 0x56, 0xE5, 0x98}, 0x40, false},
        {"AAC Main", {0x09, 0x90}, 0x40, false},
        {"layout in a program config element", {0x11, 0x80}, 0x40, false},
        {"MPEG-1 layer 3 in mp4a", {0x11, 0x90}, 0x6B, false},
        {"configuration cut short", {0x11}, 0x40, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SilentSample silent = silentSample(aacTrack(c.config, c.objectType));
        EXPECT_EQ(silent.bytes.empty(), !c.silence);
        EXPECT_EQ(silent.duration, c.silence ? 1024u : 0u);
    }
    // QuickTime keeps the esds box in a wave box; deeper nesting is no sample entry's, and a file
    // nesting boxes without end must not run the stack out.
    EXPECT_FALSE(silentSample(aacTrack({0x11, 0x90}, 0x40, 1)).bytes.empty());
    EXPECT_TRUE(silentSample(aacTrack({0x11, 0x90}, 0x40, 2)).bytes.empty());
    EXPECT_TRUE(silentSample(aacTrack({0x11, 0x90}, 0x40, 500000)).bytes.empty());
}

TEST(SoundFrames, PcmSilenceIsOneFrameAtTheFormatsZeroLevel) {
    const SilentSample signed16 = silentSample(pcmTrack("sowt", 4));
    EXPECT_EQ(signed16.bytes, Bytes(4, 0x00));
    EXPECT_EQ(signed16.duration, 1u);
    EXPECT_EQ(silentSample(pcmTrack("raw ", 2)).bytes, Bytes(2, 0x80));
    // A sample far larger than any frame is no frame to copy: a damaged table must not make us
    // allocate its size.
    EXPECT_TRUE(silentSample(pcmTrack("sowt", 1u << 30)).bytes.empty());
}
