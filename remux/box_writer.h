// Builds the output's moov box from the output plan: one mvhd and one trak per output track, every
// sample table rebuilt from the kept samples, every header taken from the first input's track.
#pragma once

#include <cstdint>
#include <vector>

#include "remux/mp4_records.h"

// `count` kept samples in a row (a run): each `duration` ticks after the one before, of `size`
// bytes back to back from `offset`, with the same composition offset, flags and chunk.
struct OutSample {
    std::int64_t dts = 0;  // of the first
    std::uint32_t duration = 0;
    std::int64_t ctsOffset = 0;
    std::uint32_t size = 0;
    bool sync = false;
    const Mp4File* file = nullptr;
    std::uint64_t offset = 0;
    // The sample's bytes when they are made here (a silent sound frame) instead of copied from
    // `file`, which is then null; every sample of the run has these same bytes.
    const std::uint8_t* bytes = nullptr;
    // Chunk key: samples of one track with equal keys are consecutive and form one chunk. Kept in
    // 64 bits so that absurd decode times in a damaged input cannot wrap it.
    std::uint64_t chunk = 0;
    std::uint32_t count = 1;
};

// The decode time of a run's last sample.
inline std::int64_t lastDts(const OutSample& run) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(run.dts) + std::uint64_t(run.count - 1) * run.duration);
}

struct OutTrack {
    const Mp4Track* source = nullptr;
    std::vector<OutSample> samples;
    std::int64_t emptyEdit = 0;  // movie-timescale units
    std::int64_t mediaTime = 0;  // track ticks
};

using ChunkOffsets = std::vector<std::vector<std::uint64_t>>;

void appendBE16(std::vector<std::uint8_t>& buffer, std::uint16_t value);
void appendBE32(std::vector<std::uint8_t>& buffer, std::uint32_t value);
void appendBE64(std::vector<std::uint8_t>& buffer, std::uint64_t value);
std::vector<std::uint8_t> wrapBox(const char* type, const std::vector<std::uint8_t>& payload);

// The most bytes the moov of `tracks` can take, from their runs and chunk counts: what the writer
// holds it to before building it.
std::uint64_t moovBytesAtMost(const std::vector<OutTrack>& tracks, const ChunkOffsets& chunkOffsets);
// The whole moov, every box written once into one buffer (none is built apart and copied into its
// parent). Chunk offsets are written with `offsetShift` added; the size does not depend on their
// values, only on `use64`.
std::vector<std::uint8_t> buildMoovBox(const std::vector<OutTrack>& tracks, std::uint32_t movieTimescale,
                                       std::uint64_t movieDuration, const ChunkOffsets& chunkOffsets, bool use64,
                                       bool& v1Used, std::uint64_t offsetShift = 0);
