// Writes the joined output: the first input's ftyp, a moov with every sample table rebuilt for the
// final chunk offsets, and an mdat that holds each piece second by second of decode time, one chunk
// per track and second, copied in runs of consecutive input bytes.
#pragma once

#include <string>
#include <vector>

#include "remux/box_writer.h"
#include "remux/mp4_records.h"

// Writes `tracks` through a temporary file beside `outPath`, after refusing a track without
// samples and composition offsets that do not fit the 32 bits of ctts. On success sets result.ok
// and the output's figures (bytes, tracks, large mdat header, version-1 headers, `durationSec`);
// otherwise result.error says why.
void writeJoinedFile(const std::vector<OutTrack>& tracks, const Mp4File& leadFile, double durationSec,
                     const std::string& outPath, const EditRequest& request, EditResult& result);
