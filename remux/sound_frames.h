// What a sound track's coded frames are to a decoder: how many samples each one plays, and a coded
// frame of silence in the track's own configuration, so a join can fill a gap with frames that
// decode to exactly as much sound as the gap is long instead of stretching a frame over it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

// Sample formats that carry plain samples rather than codec frames.
bool isPlainPcm(const std::string& codec);

// One frame of a plain PCM track as its sound description gives it: a sample of every channel.
struct PcmFrame {
    std::uint32_t bytes = 0;  // channels times the bytes of one sample; 0 when the description does not say
    double rate = 0;          // frames a second
};
PcmFrame pcmFrame(const Mp4Track& track);

// A sound codec cuts its stream into frames of a fixed number of samples, and its decoder always
// puts out a whole frame, whatever shorter duration the sample table gives the last one. For AAC
// (1024 or 960 samples at the core's rate, HE-AAC included), MPEG audio (384, 1152 or 576) and
// AC-3 (1536) the frame length follows from the codec, its configuration and the header of the
// track's first frame, `head` (firstFrameHead), in the track's ticks; for other codecs it is the
// track's most common sample duration (ties go to the longer). 0 for tracks without codec frames:
// pictures, plain PCM, a track without samples.
std::int64_t codedFrameLength(const Mp4Track& track, const std::vector<std::uint8_t>& head);

// A sound frame whose table duration is at least this many times the track's frame length is
// damage (a garbled stts entry), not sound: no codec's frames differ that much.
inline constexpr std::uint64_t kDamagedFrameFactor = 1000;

// Reads every such frame of a coded sound track as one frame of the codec's length (or, where the
// codec does not say, the duration most frames have; a tie goes to the shorter), the decode times
// after it following: a decoder plays it as one frame, and taken as it stands it would make a
// piece last hours and push every piece after it out of place. Where the codec says, this holds
// whatever most frames' durations are: an entry of the table may cover all frames but the last.
// A plain PCM sample plays what its bytes hold: one whose duration is this many times that is
// read as the duration its bytes give, at the ticks per byte of most of the track's samples.
// Pictures, and tracks without such a sample, stay as they are.
void mendDamagedFrameDurations(Mp4Track& track, const std::vector<std::uint8_t>& head);

// One coded sample that decodes to silence and plays `duration` ticks of the track.
struct SilentSample {
    std::vector<std::uint8_t> bytes;  // empty: the track's codec is not one we can make silence for
    std::uint32_t duration = 0;
};

// How many bytes of a track's first coded frame `codedFrameLength` and `silentSample` read: MPEG
// audio and AC-3 frames name their version, layer, rate and channel layout in their own header,
// which the sample entry of an MP4 file does not always hold.
inline constexpr std::uint32_t kFrameHeadBytes = 16;

// The first bytes of a sound track's first sample, read from its file; empty when they cannot be
// read.
std::vector<std::uint8_t> firstFrameHead(const Mp4File& file, const Mp4Track& track);

// A silent frame in the track's own format, whose frames decode to its codec frame length:
// - AAC-LC, and the AAC-LC core of HE-AAC and HE-AAC v2 (channel layouts 1 to 7 of the decoder
//   configuration, frames of 1024 or 960 samples): a frame whose every channel has no spectral band;
// - MP3 (`mp4a` with an MPEG audio object type, or `.mp3`) and AC-3: a frame made from the header
//   of the track's first frame, `head` (see silentMp3Frame and silentAc3Frame);
// - plain PCM: one sample like the track's first, holding the format's zero level.
// Anything else (E-AC-3, other codecs, MPEG audio of layers I and II, a layout carried in a
// program config element) gets no silent sample: a join that needs one is refused.
SilentSample silentSample(const Mp4Track& track, const std::vector<std::uint8_t>& head);
