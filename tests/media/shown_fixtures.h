#pragma once
// Videos whose pictures are shown other than they are stored (turned by the display matrix in
// their track header, or with non-square pixels), made by the ffmpeg command, and ffmpeg's own
// rendering of them as a player shows them: auto-rotated and scaled to square pixels.

#include "platform/frame_buffer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace shownfx {

struct ShownCase {
  std::string name;
  std::filesystem::path file;
  int storedWidth = 0;
  int storedHeight = 0;
  uint32_t rotation = 0;  // the clockwise turn the file asks for
  int sarNum = 1;         // the sample aspect ratio the editor honours
  int sarDen = 1;
  int shownWidth = 0;
  int shownHeight = 0;
  bool likeFfmpeg = true;  // false where the editor deliberately differs from the ffmpeg command
};

// Quarter turns of 90, 180 and 270 degrees, pixels of 16:15 and 4:3, a turned file with 4:3
// pixels, a file that states square pixels, and one whose pixel shape is damage (100:1, ignored).
std::vector<ShownCase> shownCases();

struct Size {
  int width = 0;
  int height = 0;
};
// The size the ffmpeg command shows the file's first picture at (auto-rotated, square pixels).
Size ffmpegShownSize(const std::filesystem::path& file);
// The picture at `seconds` as the ffmpeg command shows it, scaled to width x height, as B, G, R, A.
FrameBuffer ffmpegShownFrame(const std::filesystem::path& file, double seconds, int width, int height);

// Peak signal-to-noise ratio of the colour bytes of two pictures of the same size, in dB (0 when
// the sizes differ, 99 when they are equal).
double psnr(const FrameBuffer& a, const FrameBuffer& b);

}  // namespace shownfx
