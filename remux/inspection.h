// The `inspect` command: describes every track, decides whether the file can be trimmed or joined
// losslessly, and lists the presentation times at which a piece may start.
#pragma once

#include <string>

#include "remux/mp4_records.h"

InspectReport inspectFile(const std::string& path);
