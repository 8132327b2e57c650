#pragma once
// The media libraries, opened at their first use (ffmpeg_entry_points.cpp).

#include <cstdint>
#include <string>

// Opens them all now; the name of the first that cannot be opened, empty when all could.
std::string missingMediaLibrary();

// The instruction sets that x264 (the H.264 encoder libavcodec is linked against) finds on this
// processor, in x264's own flags; 0 when this libavcodec brings no x264 to ask.
uint32_t x264ProcessorFlags();
