#include "media/picture_display.h"

#include <algorithm>
#include <climits>

#include "media/video_source.h"

namespace kdff {

PictureDisplay streamDisplay(AVFormatContext* fmt, AVStream* stream) {
  PictureDisplay d;
  d.rotation = streamRotation(stream);
  const AVRational sar = av_guess_sample_aspect_ratio(fmt, stream, nullptr);
  if (sar.num <= 0 || sar.den <= 0) return d;
  int num = 0;
  int den = 0;
  av_reduce(&num, &den, sar.num, sar.den, INT_MAX);
  if (num <= 0 || den <= 0 || num == den) return d;
  // No camera or broadcast format has pixels 16 times wider than tall or the other way round;
  // such a ratio is damage, and honouring it could make a picture of any size.
  if (int64_t{num} > 16 * int64_t{den} || int64_t{den} > 16 * int64_t{num}) return d;
  const int32_t shown = squarePixelWidth(stream->codecpar->width, num, den);
  if (shown > kMaxPictureSide || int64_t{shown} * stream->codecpar->height > kMaxPicturePixels) return d;
  d.sarNum = num;
  d.sarDen = den;
  return d;
}

void turnBgra(const FrameBuffer& in, uint32_t rotation, FrameBuffer& out, RowSplit split) {
  const int32_t w = in.width;
  const int32_t h = in.height;
  const bool quarter = rotation % 180 == 90;
  const int32_t W = quarter ? h : w;
  const int32_t H = quarter ? w : h;
  sizeBgraFrame(out, W, H, in.defaultStride);
  out.ok = in.ok;
  if (w < 1 || h < 1 || in.pixels.size() < static_cast<size_t>(w) * static_cast<size_t>(h) * 4) {
    out.ok = false;
    return;
  }
  const uint32_t* src = reinterpret_cast<const uint32_t*>(in.pixels.data());
  uint32_t* dst = reinterpret_cast<uint32_t*>(out.pixels.data());
  const size_t sw = static_cast<size_t>(w);
  auto rows = [&](int32_t first, int32_t end) {
    if (!quarter) {
      // Half a turn: each row is the mirrored row from the other end.
      for (int32_t y = first; y < end; ++y) {
        const uint32_t* s = src + static_cast<size_t>(h - 1 - y) * sw;
        std::reverse_copy(s, s + w, dst + static_cast<size_t>(y) * static_cast<size_t>(W));
      }
      return;
    }
    // A quarter turn reads the source down its columns: in tiles, so the rows a tile reads stay in
    // the cache while it is written.
    constexpr int32_t kTile = 16;
    const bool clockwise = rotation == 90;
    for (int32_t y0 = first; y0 < end; y0 += kTile) {
      const int32_t y1 = std::min(y0 + kTile, end);
      for (int32_t x0 = 0; x0 < W; x0 += kTile) {
        const int32_t x1 = std::min(x0 + kTile, W);
        for (int32_t y = y0; y < y1; ++y) {
          uint32_t* d = dst + static_cast<size_t>(y) * static_cast<size_t>(W);
          if (clockwise) {
            // Output column x is source row h - 1 - x; output row y is source column y.
            for (int32_t x = x0; x < x1; ++x) d[x] = src[static_cast<size_t>(h - 1 - x) * sw + static_cast<size_t>(y)];
          } else {
            // Output column x is source row x; output row y is source column w - 1 - y.
            for (int32_t x = x0; x < x1; ++x) d[x] = src[static_cast<size_t>(x) * sw + static_cast<size_t>(w - 1 - y)];
          }
        }
      }
    }
  };
  splitRows(split, H, static_cast<int64_t>(W) * 2, rows);
}

bool frameToShownBgra(const AVFrame* frame, const PictureDisplay& display, FrameBuffer& out, RowSplit split,
                      Sws& swsCache, FrameBuffer& upright) {
  if (display.plain()) return frameToBgra(frame, out, split, swsCache);
  if (frame->width < 1 || frame->height < 1) {
    out = FrameBuffer{};
    return false;
  }
  // Resampled to square pixels first (the ratio describes the stored grid), then turned.
  FrameBuffer& square = display.rotation == 0 ? out : upright;
  const bool ok = display.sarNum == display.sarDen
                      ? frameToBgra(frame, square, split, swsCache)
                      : frameToBgraScaled(frame, squarePixelWidth(frame->width, display.sarNum, display.sarDen),
                                          frame->height, kExactScale, square, swsCache);
  if (display.rotation == 0) return ok;
  turnBgra(square, display.rotation, out, split);
  return ok && out.ok;
}

}  // namespace kdff
