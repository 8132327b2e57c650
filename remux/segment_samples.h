// Gathers one piece's samples of one output track as placed: the silent frames in front, then the
// samples of the range copied with their times moved onto the output timeline, each in the chunk
// of its whole second of decode time.
#pragma once

#include <cstdint>
#include <string>

#include "remux/sample_runs.h"
#include "remux/track_placement.h"

// Appends to `out` the placement's silent frames from join.next on, then the range's samples from
// placement.first on, leaving out those the range leaves out (firstPresented).
// The piece's chunks follow `base`; its largest whole second of decode time goes to
// `largestSecond`. Keeps join.next and join.silent up to date. False with the translated reason
// in `error` (a sample beyond the end of its file, decode times running backwards, records past
// the memory ceiling).
bool gatherPieceSamples(OutTrack& out, TrackJoin& join, const PieceTrack& piece, const Placement& placement,
                        std::uint64_t base, std::uint64_t& largestSecond, std::string& error);
