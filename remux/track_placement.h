// Where one piece's samples of one output track go on the output timeline: for the first piece the
// edit list that shows them from the piece's start, for every later piece the decode time of the
// first sample kept, by the picture rule (no overlap, no gap shorter than one sample) and the sound
// rule (after the sound before it as decoded, a gap filled with whole silent frames).
#pragma once

#include <cstdint>
#include <string>

#include "remux/box_writer.h"
#include "remux/segment_range.h"
#include "remux/sound_frames.h"

// What the join keeps of one output track from piece to piece.
struct TrackJoin {
    std::int64_t frameLength = 0;  // coded sound frame, ticks; 0 for pictures and plain PCM
    SilentSample silence;          // the silent samples made point into its bytes
    std::int64_t next = 0;         // decode time where the samples placed so far end as played
    std::uint64_t silent = 0;      // silent samples made
    std::uint64_t samples = 0;     // samples placed, the silent ones included
};

// What the silence of a later piece may come to.
struct SilenceBounds {
    double shownSeconds = 0;      // seconds of output its inputs show up to the end of this piece (PieceRange::shown)
    std::uint64_t mediaBytes = 0;  // bytes of media the pieces' inputs hold, every piece counted
    std::uint64_t silentBytes = 0;  // what the silence made so far adds to the output, every track counted
};

// One track of one piece.
struct PieceTrack {
    const Mp4File* file = nullptr;
    const Mp4Track* track = nullptr;
    TrackRange range;
    double start = 0;  // seconds of the file where the piece starts
};

// Where a piece's range of one track goes.
struct Placement {
    bool empty = false;              // every sample of the range is left out
    std::size_t first = 0;           // the range's first sample kept
    std::int64_t decodeTime = 0;     // its decode time on the output
    std::uint64_t silentFrames = 0;  // whole silent frames in front of it, from the track's `next` on
    std::uint64_t silentBytes = 0;   // what they add to the output: their bytes and table entries
    std::int64_t moved = 0;          // decodeTime less the decode time that shows the sample at its place
};

// The first piece: the track's edit list shows its range from the piece's start on, through an
// empty edit when the range starts later or a media time that skips what comes earlier; its first
// sample is decoded at 0. False when the range would need negative presentation times.
bool placeFirstPiece(OutTrack& out, const PieceTrack& piece, std::uint32_t movieTimescale, Placement& placement);

// A later piece that starts `outputStart` seconds into the output. False with the translated reason
// in `error` when the decode time overflows (absurd times of a damaged input) or when a gap before
// its sound cannot be filled with silence within `bounds` (see fillWithSilence), so the sound would
// be heard early.
bool placeLaterPiece(const OutTrack& out, const TrackJoin& join, const PieceTrack& piece, double outputStart,
                     const SilenceBounds& bounds, std::uint32_t movieTimescale, Placement& placement, std::string& error);
