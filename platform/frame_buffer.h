#pragma once
// The one picture record of the editor: every decoder, effect, compositor, preview and export
// step reads and writes it. Pixels are B, G, R, A bytes, rows top-down, stride width * 4 with no
// padding, so a QImage::Format_ARGB32 can wrap the bytes without a copy on little-endian hosts.

#include <cstddef>
#include <cstdint>
#include <vector>

// Largest picture the media layer accepts (8K UHD with room): anything bigger is refused before a
// decoder allocates for it, so a forged header cannot ask for gigabytes per frame.
inline constexpr int64_t kMaxPicturePixels = 8192LL * 8192LL;
inline constexpr int kMaxPictureSide = 16384;

struct FrameBuffer {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;  // exactly width * height * 4 bytes when filled
  bool ok = false;              // pixels hold a decoded picture

  // Diagnostics kept with the picture; consumers only look at the four fields above.
  int32_t defaultStride = 0;  // stride the decoder reported, 0 when it reported none
  int32_t pitch = 0;          // signed row pitch used for the copy (negative for bottom-up)
  uint64_t bufferBytes = 0;   // byte length of the decoder's buffer

  int32_t stride() const { return width * 4; }
  uint64_t size() const { return pixels.size(); }
  uint8_t* row(int32_t y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride()); }
  const uint8_t* row(int32_t y) const {
    return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(stride());
  }
};

// Sizes `out` for a w x h B,G,R,A picture from a decoded frame whose first plane had
// `decodedStride`; the pixels' storage is reused when it is large enough.
inline void sizeBgraFrame(FrameBuffer& out, int32_t w, int32_t h, int32_t decodedStride) {
  out.width = w;
  out.height = h;
  out.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  out.defaultStride = decodedStride;
  out.pitch = w * 4;
  out.bufferBytes = out.pixels.size();
}
