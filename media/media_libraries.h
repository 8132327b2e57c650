#pragma once
// The media libraries, opened at their first use (ffmpeg_entry_points.cpp).

#include <string>

// Opens them all now; the name of the first that cannot be opened, empty when all could.
std::string missingMediaLibrary();
