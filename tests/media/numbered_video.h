#pragma once
// Videos whose every picture carries its own frame number, so a test can tell which picture a
// preview shows: nine 16-pixel blocks along the top edge, white for a set bit and black for a clear
// one, lowest bit leftmost, over ffmpeg's moving test pattern (which also prints the number), at
// 25 frames a second with a steady tone.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/frame_buffer.h"
#include "platform/geometry.h"

namespace numberedfx {

constexpr int kFramesPerSecond = 25;

// width x height (at least 144 x 16), `seconds` long (at most 20: the blocks count to 511).
std::filesystem::path numberedVideo(const std::string& name, int width, int height, int seconds);

// The centres of the blocks, lowest bit first.
std::vector<Point> bitCentres();

// The number the blocks give for their brightness (0..255, one a block, lowest bit first); -1
// when a block is neither dark nor light, so a picture without the blocks is not read as a number.
int numberFromLevels(const std::vector<int>& levels);

// The number drawn in a picture of such a video (B, G, R, A), -1 when none can be read.
int frameNumberOf(const FrameBuffer& picture);

// The frame shown at a time (100 ns) of such a video played from its start.
int frameAt(int64_t ticks);

}  // namespace numberedfx
