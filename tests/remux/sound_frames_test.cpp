// Which sound tracks get a silent frame for the gaps at a join, and frames whose header matches
// the track's own; which damaged frame durations are read as ordinary frames. The frames
// themselves are decoded by ffmpeg in the program tests.
#include <gtest/gtest.h>

#include "remux/ac3_silence.h"
#include "remux/mpeg_audio_silence.h"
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
    for (int i = 0; i < 10; ++i) track.samples.push_back(SampleEntry{.dts = i * 1024, .size = 100, .duration = 1024, .sync = true, .cutSafe = true});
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
    for (int i = 0; i < 10; ++i) track.samples.push_back(SampleEntry{.dts = i, .size = frameBytes, .duration = 1, .sync = true, .cutSafe = true});
    return track;
}

}  // namespace

TEST(SoundFrames, SilenceForEveryAacLowComplexityCore) {
    // The silent frame lasts a frame of the configuration, in the track's ticks (48 kHz): 1024 or
    // 960 samples at the core's rate, which HE-AAC's 24 kHz core here makes 2048 ticks.
    struct Case {
        const char* what;
        Bytes config;
        std::uint8_t objectType;
        std::uint32_t silence;  // its duration; 0: no silent frame
    };
    const Case cases[] = {
        {"AAC-LC stereo", {0x11, 0x90}, 0x40, 1024},
        {"AAC-LC stereo, 960-sample frames", {0x11, 0x94}, 0x40, 960},
        {"AAC-LC as MPEG-2 AAC LC", {0x11, 0x90}, 0x67, 1024},
        {"AAC-LC, SBR signalled absent behind it", {0x11, 0x90, 0x56, 0xE5, 0x00}, 0x40, 1024},
        {"HE-AAC signalled explicitly", {0x2B, 0x11, 0x88, 0x00}, 0x40, 2048},
        {"HE-AAC v2 signalled explicitly", {0xEB, 0x09, 0x88, 0x00}, 0x40, 2048},
        {"HE-AAC behind an AAC-LC configuration", {0x13, 0x10, 0x56, 0xE5, 0x98}, 0x40, 2048},
        {"SBR over an AAC Main core", {0x2B, 0x11, 0x84, 0x00}, 0x40, 0},
        {"AAC Main", {0x09, 0x90}, 0x40, 0},
        {"layout in a program config element", {0x11, 0x80}, 0x40, 0},
        {"MPEG-1 audio without a frame to read", {0x11, 0x90}, 0x6B, 0},
        {"configuration cut short", {0x11}, 0x40, 0},
        {"HE-AAC configuration cut short", {0x2B, 0x11}, 0x40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SilentSample silent = silentSample(aacTrack(c.config, c.objectType), {});
        EXPECT_EQ(silent.bytes.empty(), c.silence == 0);
        EXPECT_EQ(silent.duration, c.silence);
    }
    // QuickTime keeps the esds box in a wave box; deeper nesting is no sample entry's, and a file
    // nesting boxes without end must not run the stack out.
    EXPECT_FALSE(silentSample(aacTrack({0x11, 0x90}, 0x40, 1), {}).bytes.empty());
    EXPECT_TRUE(silentSample(aacTrack({0x11, 0x90}, 0x40, 2), {}).bytes.empty());
    EXPECT_TRUE(silentSample(aacTrack({0x11, 0x90}, 0x40, 500000), {}).bytes.empty());
}

TEST(SoundFrames, PcmSilenceIsOneFrameAtTheFormatsZeroLevel) {
    const SilentSample signed16 = silentSample(pcmTrack("sowt", 4), {});
    EXPECT_EQ(signed16.bytes, Bytes(4, 0x00));
    EXPECT_EQ(signed16.duration, 1u);
    EXPECT_EQ(silentSample(pcmTrack("raw ", 2), {}).bytes, Bytes(2, 0x80));
    // A sample far larger than any frame is no frame to copy: a damaged table must not make us
    // allocate its size.
    EXPECT_TRUE(silentSample(pcmTrack("sowt", 1u << 30), {}).bytes.empty());
}

TEST(SoundFrames, Mp3AndAc3SilenceFollowsTheStreamsOwnHeader) {
    // The silent frame keeps the version, rate and channels (MP3) or the rate, frame size and
    // channel layout (AC-3) of the stream's first frame; a header of any other layer or syntax
    // gives none, and the join that needs one is refused.
    struct Case {
        const char* what;
        Bytes head;
        Bytes header;       // the silent frame's first bytes; empty: no silent frame
        std::size_t bytes;  // its size
    };
    const Case mp3[] = {
        {"MPEG-1, 48 kHz, stereo, 128 kbit/s", {0xFF, 0xFB, 0x94, 0x00}, {0xFF, 0xFB, 0x14, 0x00}, 96},
        {"MPEG-1, 44.1 kHz, joint stereo, CRC, padding", {0xFF, 0xFA, 0x92, 0x44}, {0xFF, 0xFB, 0x10, 0x40}, 104},
        {"MPEG-2, 24 kHz, mono", {0xFF, 0xF3, 0x84, 0xC0}, {0xFF, 0xF3, 0x14, 0xC0}, 24},
        {"MPEG-2.5, 8 kHz, mono", {0xFF, 0xE3, 0x88, 0xC0}, {0xFF, 0xE3, 0x18, 0xC0}, 72},
        {"layer II", {0xFF, 0xFD, 0x94, 0x00}, {}, 0},
        {"reserved version", {0xFF, 0xEB, 0x94, 0x00}, {}, 0},
        {"reserved rate", {0xFF, 0xFB, 0x9C, 0x00}, {}, 0},
        {"no sync", {0x00, 0xFB, 0x94, 0x00}, {}, 0},
        {"cut short", {0xFF, 0xFB, 0x94}, {}, 0},
    };
    for (const Case& c : mp3) {
        SCOPED_TRACE(c.what);
        const Bytes frame = silentMp3Frame(c.head);
        ASSERT_EQ(frame.size(), c.bytes);
        if (!frame.empty()) {
            EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 4), c.header);
            EXPECT_EQ(std::count(frame.begin() + 4, frame.end(), 0), static_cast<long>(c.bytes - 4));
        }
    }
    const Case ac3[] = {
        {"48 kHz, 192 kbit/s, stereo", {0x0B, 0x77, 0, 0, 0x14, 0x40, 0x40, 0}, {0x0B, 0x77}, 768},
        {"44.1 kHz, 32 kbit/s with the padding word, mono", {0x0B, 0x77, 0, 0, 0x41, 0x40, 0x20, 0}, {0x0B, 0x77}, 140},
        {"32 kHz, 640 kbit/s, 5.1", {0x0B, 0x77, 0, 0, 0xA5, 0x40, 0xE1, 0}, {0x0B, 0x77}, 3840},
        {"E-AC-3", {0x0B, 0x77, 0, 0, 0x14, 0x80, 0x40, 0}, {}, 0},
        {"reserved rate", {0x0B, 0x77, 0, 0, 0xD4, 0x40, 0x40, 0}, {}, 0},
        {"frame size code 38", {0x0B, 0x77, 0, 0, 0x26, 0x40, 0x40, 0}, {}, 0},
        {"no sync", {0x77, 0x0B, 0, 0, 0x14, 0x40, 0x40, 0}, {}, 0},
        {"cut short", {0x0B, 0x77, 0, 0, 0x14, 0x40}, {}, 0},
    };
    for (const Case& c : ac3) {
        SCOPED_TRACE(c.what);
        const Bytes frame = silentAc3Frame(c.head);
        ASSERT_EQ(frame.size(), c.bytes);
        if (frame.empty()) continue;
        EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 2), c.header);
        EXPECT_EQ(frame[4], c.head[4]);  // rate and frame size
        EXPECT_EQ(frame[5], c.head[5]);  // bit stream id and mode
        EXPECT_EQ(frame[6] >> 5, c.head[6] >> 5);  // channel layout
        // Both CRC words hold: the span up to 5/8 of the frame and the whole frame after the sync word.
        const std::size_t fiveEighths = ((c.bytes >> 2) + (c.bytes >> 4)) << 1;
        EXPECT_EQ(ac3Crc(frame.data() + 2, fiveEighths - 2), 0);
        EXPECT_EQ(ac3Crc(frame.data() + 2, frame.size() - 2), 0);
    }
}

TEST(SoundFrames, OnlyAFrameManyTimesTheUsualLengthCountsAsDamaged) {
    struct Case {
        const char* what;
        const char* handler;
        const char* codec;
        std::vector<std::uint32_t> durations;  // in the table
        std::vector<std::uint32_t> read;       // as read
    };
    const Case cases[] = {
        {"a garbled last frame", "soun", "mp4a", {1024, 1024, 1024, 0x7FFFFFFF}, {1024, 1024, 1024, 1024}},
        {"a garbled frame between two", "soun", "mp4a", {1024, 2000000, 1024}, {1024, 1024, 1024}},
        {"one ordinary frame and a garbled one", "soun", "mp4a", {1024, 0x7FFFFFFF}, {1024, 1024}},
        {"a short last frame", "soun", "mp4a", {1024, 1024, 100}, {1024, 1024, 100}},
        {"a long frame short of a thousand frames", "soun", "mp4a", {1024, 1024, 1023999}, {1024, 1024, 1023999}},
        // A PCM sample lasts what its bytes hold (here 10 bytes, a tick at the track's usual rate).
        {"plain PCM with a garbled last sample", "soun", "sowt", {1, 1, 0x7FFFFFFF}, {1, 1, 1}},
        {"plain PCM whose long sample is short of a thousand", "soun", "twos", {1, 1, 999}, {1, 1, 999}},
        {"a picture", "vide", "avc1", {512, 512, 0x7FFFFFFF}, {512, 512, 0x7FFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp4Track track;
        track.handler = c.handler;
        track.codec = c.codec;
        std::int64_t dts = 0;
        for (std::uint32_t d : c.durations) {
            track.samples.push_back(SampleEntry{.dts = dts, .size = 10, .duration = d, .sync = true, .cutSafe = true});
            dts += d;
        }
        mendDamagedFrameDurations(track, {});
        dts = 0;
        for (std::size_t i = 0; i < track.samples.size(); ++i) {
            EXPECT_EQ(track.samples[i].duration, c.read[i]) << "frame " << i;
            EXPECT_EQ(track.samples[i].dts, dts) << "frame " << i;  // decode times follow the durations read
            dts += c.read[i];
        }
    }
}

TEST(SoundFrames, ACodecsOwnFrameLengthHoldsWhateverMostFramesSay) {
    // Where the codec names the length of its frames (AAC from its configuration, MPEG audio and
    // AC-3 from the first frame's header), that length, in the track's ticks, is the frame length
    // of placement and silence, and a duration a thousand frames long is damage even when an stts
    // entry gives it to every frame but the last.
    struct Case {
        const char* what;
        Mp4Track track;
        Bytes head;
        std::uint32_t frame;
    };
    auto timed = [](Mp4Track track, std::uint32_t timescale) {
        track.timescale = timescale;
        return track;
    };
    Case cases[] = {
        {"AAC-LC", aacTrack({0x11, 0x90}), {}, 1024},
        {"AAC-LC of 960-sample frames", aacTrack({0x11, 0x94}), {}, 960},
        {"HE-AAC, its 24 kHz core in a 48 kHz timescale", aacTrack({0x2B, 0x11, 0x88, 0x00}), {}, 2048},
        {"AAC-LC at 44.1 kHz in a 48 kHz timescale", aacTrack({0x12, 0x10}), {}, 1115},
        {"MPEG-1 Layer III in an esds", aacTrack({}, 0x6B), {0xFF, 0xFB, 0x94, 0x00}, 1152},
        {"MPEG-2 Layer III", timed(pcmTrack(".mp3", 100), 24000), {0xFF, 0xF3, 0x84, 0xC0}, 576},
        {"AC-3", pcmTrack("ac-3", 100), {0x0B, 0x77, 0, 0, 0x14, 0x40, 0x40, 0}, 1536},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mp4Track& track = c.track;
        track.samples.clear();
        const std::uint32_t durations[] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 100};
        std::int64_t dts = 0;
        for (std::uint32_t d : durations) {
            track.samples.push_back(SampleEntry{.dts = dts, .size = 10, .duration = d, .sync = true, .cutSafe = true});
            dts += d;
        }
        EXPECT_EQ(codedFrameLength(track, c.head), c.frame);
        mendDamagedFrameDurations(track, c.head);
        const std::uint32_t read[] = {c.frame, c.frame, c.frame, 100};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(track.samples[i].duration, read[i]) << "frame " << i;
            EXPECT_EQ(track.samples[i].dts, std::int64_t(i) * c.frame) << "frame " << i;
        }
    }
}
