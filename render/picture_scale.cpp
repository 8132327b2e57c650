/*
 * Derives the factor from stored text and sticker sizes to picture pixels, using the first clip's
 * displayed height as reference, and applies it to lengths.
 */
#include "render/picture_scale.h"

#include <algorithm>
#include <cmath>

#include "project/display_size.h"

double overlayPixelScale(const std::vector<Clip>& clips, const std::vector<MediaRecord>& media, int32_t pictureHeight) {
  if (clips.empty() || pictureHeight <= 0) return 1.0;
  const int32_t first = clips.front().asset;
  if (first < 0 || static_cast<size_t>(first) >= media.size()) return 1.0;
  const MediaProbe& probe = media[static_cast<size_t>(first)].probe;
  if (!probe.ok) return 1.0;
  const int32_t shownHeight = displayedSize(probe).height;
  if (shownHeight <= 0 || shownHeight == pictureHeight) return 1.0;
  // A first clip shown 1080 high and drawn at 2160 gives 2.0.
  return static_cast<double>(pictureHeight) / shownHeight;
}

// NaN fails the first comparison and also becomes 1.0.
double usablePixelScale(double scale) { return scale > 0.0 && std::isfinite(scale) ? scale : 1.0; }

int32_t scaledPixels(int32_t stored, double scale) {
  scale = usablePixelScale(scale);
  if (stored <= 0 || scale == 1.0) return stored;
  // Held below what an int32 holds: a tiny first clip exported large still gives a defined length.
  const double drawn = std::min(std::round(stored * scale), 1e9);
  // Positive lengths never vanish: 3 at scale 0.1 rounds to 0 and is raised to 1.
  return std::max<int32_t>(1, static_cast<int32_t>(drawn));
}
