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

// A sound codec cuts its stream into frames of a fixed number of samples, and its decoder always
// puts out a whole frame, whatever shorter duration the sample table gives the last one. The frame
// length is the track's most common sample duration (ties go to the longer). 0 for tracks without
// codec frames: pictures, plain PCM, a track without samples.
std::int64_t codedFrameLength(const Mp4Track& track);

// One coded sample that decodes to silence and plays `duration` ticks of the track.
struct SilentSample {
    std::vector<std::uint8_t> bytes;  // empty: the track's codec is not one we can make silence for
    std::uint32_t duration = 0;
};

// AAC-LC (channel layouts 1 to 7 of the decoder configuration, frames of 1024 or 960 samples): a
// frame whose every channel has no spectral band. Plain PCM: one sample like the track's first,
// holding the format's zero level. Anything else (HE-AAC, other codecs, a layout carried in a
// program config element) gets no silent sample.
SilentSample silentSample(const Mp4Track& track);
