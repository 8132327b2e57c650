/*
 * Grabs a window's pixels, encodes them as a complete bitmap in memory and replaces the picture
 * file with it. The encoder writes header fields by their offset into a zero-filled string, so
 * every field it does not set stays 0.
 */
#include "automation/window_screenshots.h"

#include <vector>

#include "automation/text_capture.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "platform/window_host.h"

namespace {

// Low byte first whatever the machine's own order, as the bitmap format requires; the string must
// already reach past at + 1.
void put16(std::string& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::size_t at, std::uint32_t v) {
  put16(out, at, v & 0xFFFF);
  put16(out, at + 2, v >> 16);
}

}  // namespace

std::string encodeBmp24(const std::uint8_t* bgra, int width, int height) {
  // Rounds the row up to a multiple of 4: a width of 5 gives 15 + 3 = 18, masked down to 16.
  const std::size_t row = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
  const std::size_t pixelBytes = row * static_cast<std::size_t>(height);
  // 54 bytes are the 14-byte file header and the 40-byte info header; the zero fill also supplies
  // the padding bytes that end each row.
  std::string out(54 + pixelBytes, '\0');
  out[0] = 'B';
  out[1] = 'M';
  put32(out, 2, static_cast<std::uint32_t>(54 + pixelBytes));
  put32(out, 10, 54);
  put32(out, 14, 40);
  put32(out, 18, static_cast<std::uint32_t>(width));
  put32(out, 22, static_cast<std::uint32_t>(height));  // positive: bottom row first
  put16(out, 26, 1);
  put16(out, 28, 24);
  put32(out, 34, static_cast<std::uint32_t>(pixelBytes));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* src = bgra + static_cast<std::size_t>(height - 1 - y) * width * 4;
    char* dst = out.data() + 54 + row * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      dst[x * 3] = static_cast<char>(src[x * 4]);
      dst[x * 3 + 1] = static_cast<char>(src[x * 4 + 1]);
      dst[x * 3 + 2] = static_cast<char>(src[x * 4 + 2]);
    }
  }
  return out;
}

bool saveWindowScreenshot(WindowHandle window, const std::u16string& name) {
  if (automationShotFolder().empty() || window == nullptr) return false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  if (!window::grabWindowPixels(window, &width, &height, &pixels)) return false;
  const std::filesystem::path file =
      std::filesystem::path(wideToUtf8(automationShotFolder())) / (wideToUtf8(name) + ".bmp");
  return platform::replaceFileContents(file, encodeBmp24(pixels.data(), width, height));
}
