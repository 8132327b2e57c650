// The engine behind `trim` and `concat`: keeps the coded samples of each piece between a safe
// keyframe at or before its start and its end, joins the pieces on one output timeline, rebuilds
// every sample table and writes a new MP4 file without decoding anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "remux/mp4_records.h"

EditResult& remuxSegments(EditResult& result, const std::vector<CutSegment>& segments,
                          const std::string& outPath, const EditRequest& request);

