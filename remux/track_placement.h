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
    bool lead = false;  // the track at the lead position, whose place fixes the piece's start
};

// Where a piece's range of one track goes.
struct Placement {
    bool empty = false;              // every sample of the range is left out
    std::size_t first = 0;           // the range's first sample kept
    std::int64_t decodeTime = 0;     // its decode time on the output
    std::uint64_t silentFrames = 0;  // whole silent frames in front of it, from the track's `next` on
    std::uint64_t silentBytes = 0;   // what they add to the output: their bytes and table entries
    std::int64_t moved = 0;          // where the sample is shown less its place, in ticks
    // Added to the composition offset of every sample of the range: a picture track other than the
    // lead whose first picture is shown later after its decode (an H.265 CRA picture whose leading
    // pictures were shown before it) would have to be decoded before the piece before it ends; it is
    // decoded right after it and shown at its place all the same.
    std::int64_t ctsShift = 0;
};

// The track's first samples, in the piece that starts `outputStart` seconds into the output (0 for
// the first piece; later for a track that has nothing in the pieces before, as a camera that starts
// late or ends early): the track's edit list shows its range from its place on, through an empty
// edit up to where the range is shown or a media time that skips what comes before the piece's
// start; its first sample is decoded at 0. False when the range would need negative presentation
// times.
bool placeFirstPiece(OutTrack& out, const PieceTrack& piece, double outputStart, std::uint32_t movieTimescale,
                     Placement& placement);

// A later piece that starts `outputStart` seconds into the output, for a track that already holds
// samples. The lead track is decoded after what comes before it, at most one sample early to close
// a shorter gap, and where that moves it, the piece's start moves with it; the other tracks are
// placed against that start: sound by its frames (leaveOutOverlap, fillWithSilence), pictures at
// their place through their composition offsets (Placement::ctsShift). False with the translated
// reason in `error` when the decode time overflows (absurd times of a damaged input), when the
// offsets could not be written in 32 bits, or when a gap before its sound cannot be filled with
// silence within `bounds` (see fillWithSilence), so the sound would be heard early.
bool placeLaterPiece(const OutTrack& out, const TrackJoin& join, const PieceTrack& piece, double outputStart,
                     const SilenceBounds& bounds, std::uint32_t movieTimescale, Placement& placement, std::string& error);
