// What one piece of a trim or join keeps of its file: the lead track's samples from a cut-safe
// keyframe at or before the piece's start to its end, every other picture track's from one of its
// own cut-safe keyframes at or before that start, the samples of every sound track from the first
// that overlaps them, each track up to its first sample in decode order shown at or past the end,
// and where the piece starts and ends in the file's presentation time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remux/mp4_records.h"
#include "remux/sample_runs.h"
#include "remux/track_index.h"

// Samples first…last of one track, in decode order; nothing when `empty`.
struct TrackRange {
    std::size_t first = 0;
    std::size_t last = 0;
    bool empty = true;
    // A picture range starts at a cut-safe keyframe, presented at `keyframePts` (the track's
    // ticks). Where that is not the track's first sample, the samples decoded after it but shown
    // before it (the leading pictures of an open group) are left out: they would need pictures
    // from before the cut.
    bool leavesOutLeading = false;
    std::int64_t keyframePts = 0;
    // The keyframe of a picture track other than the lead is shown, whole, before the piece's
    // start: its pictures up to the start are decoded only for those after it, and only the first
    // piece of an output can keep them from being shown (through its edit list).
    bool startsEarly = false;
};

struct PieceRange {
    std::vector<TrackRange> tracks;  // one per output track, in kept-track order
    std::size_t keyframe = 0;        // the lead sample the piece starts at
    double start = 0;                // seconds of the file where the piece starts
    double length = 0;               // seconds it lasts, every kept track included
    double end = 0;                  // where its lead samples end; fixed before the other tracks widen it
    // Seconds of the piece that its file shows: the lead track no further than its edit list (or
    // media header) shows it. A damaged table can make `length` hours where the file plays seconds.
    double shown = 0;
};

// Fills `range` for the piece from the file's kept tracks (`kept`, indexes into its tracks, and
// `index`, their search indexes) with the lead track at `leadPosition`; false with the translated
// reason in `error` when the piece cannot be cut (no keyframe of the lead, or of another picture
// track that shows pictures in the piece; a start beyond the end; an empty range). Its cost
// follows the samples the piece keeps, found by search.
bool findPieceRange(const CutSegment& piece, const Mp4File& file, const std::vector<std::size_t>& kept,
                    const std::vector<TrackIndex>& index, std::size_t leadPosition, PieceRange& range,
                    std::string& error);

// The first sample of the part that the range writes; the part's later samples are all written
// (times rise within a run), and none is when it is past the part. A picture range that starts
// later than its track's first sample leaves out the samples decoded after its keyframe but shown
// before it (the leading pictures of an open group), which would need pictures from before the cut.
std::uint64_t firstPresented(const TrackRange& range, const RunPart& part);
