/*
 * Tries the full width first and falls back to the full height when the result is too tall: 16:9
 * in a 400 x 400 rectangle gives 400 x 225 with top at 87.
 */
#include "platform/geometry.h"

Rect fitRect(const Rect& r, int64_t w, int64_t h) {
  const int64_t W = static_cast<int64_t>(r.right) - r.left;
  const int64_t H = static_cast<int64_t>(r.bottom) - r.top;
  if (w <= 0 || h <= 0 || W <= 0 || H <= 0) return r;
  int64_t height = h * W / w;
  int64_t width = W;
  if (H < height) {
    width = w * H / h;
    height = H;
  }
  Rect out;
  out.left = static_cast<int>(r.left + (W - width) / 2);
  out.top = static_cast<int>(r.top + (H - height) / 2);
  out.right = static_cast<int>(out.left + width);
  out.bottom = static_cast<int>(out.top + height);
  return out;
}
