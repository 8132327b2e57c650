/*
 * Derives the lengths of clips and overlay items and holds times to one largest value. Clip
 * lengths are computed as doubles because of the speed, then truncated and held; item lengths,
 * item ends and dissolve overlaps build on that result. The rounding helpers share the same
 * saturating truncation.
 */
#include "project/lengths.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Truncation of a double to int64 that never overflows: NaN gives 0, values beyond the range
// give its ends.
int64_t truncToInt64(double v) {
  if (std::isnan(v)) return 0;
  // This literal is 2^63 as a double, the first value past int64; casting it would be undefined,
  // hence >= and not >.
  if (v >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// (srcOut - srcIn) / speed, or the fixed length, as the record says it: not held.
double recordedLength(const Clip& clip) {
  if (clip.fixedDuration > 0) return static_cast<double>(clip.fixedDuration);
  // Converting before subtracting avoids integer overflow. A speed of 0 gives infinity or NaN,
  // which truncToInt64 turns into a range end or 0.
  return (static_cast<double>(clip.srcOut) - static_cast<double>(clip.srcIn)) / clip.speed;
}

bool ownsLength(const OverlayItem& item) { return item.kind == kItemText || item.kind == kItemSticker; }

}  // namespace

int64_t clipDuration(const Clip& clip) { return heldTicks(truncToInt64(recordedLength(clip))); }

int64_t overlayItemDuration(const OverlayItem& item) {
  const int64_t own = ownsLength(item) ? item.length : clipDuration(item.clip);
  // Holding the start first keeps the subtraction in range; the room is 0 for an item that starts
  // at or past the limit.
  return std::min(own, std::max<int64_t>(0, kLargestSwitchTime - heldTicks(item.start)));
}

int64_t overlayItemEnd(const OverlayItem& item) { return item.start + overlayItemDuration(item); }

void holdItemEnd(OverlayItem& item) {
  // The recorded length is compared, not clipDuration, whose result is already held and would hide
  // an excess.
  const double length = ownsLength(item) ? static_cast<double>(item.length) : recordedLength(item.clip);
  if (static_cast<double>(item.start) + length <= static_cast<double>(kLargestSwitchTime)) return;
  // Stopping a millisecond before the limit leaves room for a length above zero.
  item.start = std::clamp<int64_t>(item.start, 0, kLargestSwitchTime - kTicksPerMs);
  const int64_t room = kLargestSwitchTime - item.start;
  if (ownsLength(item)) {
    item.length = std::min(item.length, room);
    return;
  }
  Clip& c = item.clip;
  if (c.fixedDuration > 0) {
    c.fixedDuration = std::min(c.fixedDuration, room);
    return;
  }
  // Room on the timeline is turned back into source ticks: 10,000 ticks at speed 1.5 need 15,000.
  c.srcOut = c.srcIn + static_cast<int64_t>(static_cast<double>(room) * c.speed);
  // The product may round up by a tick or two; the length is taken by truncation.
  while (c.srcOut > c.srcIn && truncToInt64(recordedLength(c)) > room) --c.srcOut;
}

int64_t transitionOverlap(const std::vector<Clip>& clips, int32_t i) {
  if (i < 0 || static_cast<size_t>(i) + 1 >= clips.size()) return 0;
  return dissolveOverlap(clips[static_cast<size_t>(i)], clips[static_cast<size_t>(i) + 1]);
}

int64_t dissolveOverlap(const Clip& from, const Clip& to) {
  if (from.transitionType != 3 || from.transitionLength <= 0) return 0;
  const int64_t halfThis = clipDuration(from) / 2;
  const int64_t halfNext = clipDuration(to) / 2;
  // Half of either clip is the ceiling, so dissolves at both ends of a clip cannot overlap each
  // other: a length of 30 between clips of 40 and 100 becomes 20.
  return std::max<int64_t>(0, std::min({from.transitionLength, halfThis, halfNext}));
}

bool overlayItemHasAudio(const std::vector<MediaSourceRef>& sources, const OverlayItem& item) {
  const int32_t a = item.clip.asset;
  const bool valid = a >= 0 && static_cast<size_t>(a) < sources.size();
  if (item.kind == kItemSound) return valid;
  if (item.kind == kItemVideo) return valid && sources[static_cast<size_t>(a)].hasAudio;
  return false;
}

int64_t roundPerMille(double x) {
  const double v = x * 1000.0;
  return truncToInt64(x < 0 ? v - 0.5 : v + 0.5);
}

int32_t roundToInt(double x) {
  // Adding the half with the sign of x before truncating rounds ties away from zero: 2.5 gives 3
  // and -2.5 gives -3.
  const int64_t r = truncToInt64(x < 0 ? x - 0.5 : x + 0.5);
  return static_cast<int32_t>(std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int64_t switchMsToTicks(int64_t ms) {
  constexpr int64_t most = kLargestSwitchTime / kTicksPerMs;
  // Clamped before multiplying, since a huge millisecond count would overflow in the product.
  return std::clamp(ms, -most, most) * kTicksPerMs;
}

int64_t heldTicks(int64_t ticks) { return std::clamp(ticks, -kLargestSwitchTime, kLargestSwitchTime); }
