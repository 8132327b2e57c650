#pragma once
// What the editor learns of a file at import: its properties (MediaProbe, a record of the project
// model) and its poster frame. Both read the file at once and return whatever could be read.

#include "platform/frame_buffer.h"
#include "project/records.h"

#include <cstdint>
#include <filesystem>

// Never throws; the outcome is in ok, hasAudio and error. A sound-only file has ok false,
// hasAudio true and an empty error. width, height, rotation and the sample aspect ratio are the
// stored ones (displayedSize gives the shown size).
MediaProbe probeMedia(const std::filesystem::path& path);

// The first decodable frame after a seek to the time (100-ns units; the import asks for 0), as it
// is shown.
FrameBuffer grabFrameAt(const std::filesystem::path& path, int64_t time);
