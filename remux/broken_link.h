// Where a joined piece starts at an H.265 CRA picture after the pictures of another piece. In the
// middle of a stream a CRA picture goes on with the picture order count of the pictures decoded
// before it, and its leading pictures refer to pictures before it: after another piece those
// numbers are taken already (a piece of the same file that overlaps it, or one from later in the
// file) and those pictures are someone else's. Decoders drop pictures of a repeated number and show
// the rest out of order. The piece's first picture is written as a BLA picture instead: the same
// slices under another type, which starts the count afresh and drops its leading pictures, as a
// decoder treats a CRA picture that starts a stream, so the piece decodes as it does on its own.
// (Its leading pictures are not written anyway: they are shown before the cut.) An end-of-sequence
// unit in front of the CRA picture would say the same, but decoders then drop the earlier piece's
// pictures still waiting to be shown, as H.265 has it for a CRA picture after one.
#pragma once

#include <cstddef>
#include <string>

#include "remux/box_writer.h"

// A piece's pictures were placed on the output picture track `out` from record `record` on, after
// those of earlier pieces (none when `record` is 0): where its first picture is an H.265 CRA
// picture, every one of its CRA slices is written as a BLA slice (out.patches). False with the
// translated reason when its file cannot be opened again or the patches would pass the run's
// memory ceiling.
bool startJoinedPictures(OutTrack& out, std::size_t record, std::string& error);
