/*
 * Places main clips on the timeline by summing clip steps, and maps a timeline time back to a clip
 * and a source position. The lookup by time carries the start along as it walks, then hands the
 * offset into the clip found to the source mapping. Fades are worked out from the same offsets and
 * clip lengths, and the timecodes are formatted from plain tick counts.
 */
#include "project/timeline_geometry.h"

#include <algorithm>
#include <cstdio>

#include "project/lengths.h"

int64_t clipTimelineStart(const std::vector<Clip>& clips, int32_t i) {
  if (i <= 0) return 0;
  const int32_t count = static_cast<int32_t>(clips.size());
  int64_t start = 0;
  // An index past the list is cut to its size, which gives the sum of all steps.
  for (int32_t j = 0; j < std::min(i, count); ++j) start += clipStartStep(clips, j);
  return start;
}

// The index is not checked here, so i must be a valid one. A clip of 100 ticks with an overlap of
// 20 moves the next start by 80.
int64_t clipStartStep(const std::vector<Clip>& clips, int32_t i) {
  return clipDuration(clips[static_cast<size_t>(i)]) - transitionOverlap(clips, i);
}

int64_t mainTrackDuration(const std::vector<Clip>& clips) {
  if (clips.empty()) return 0;
  const int32_t last = static_cast<int32_t>(clips.size()) - 1;
  return std::min(clipTimelineStart(clips, last) + clipDuration(clips.back()), kLargestSwitchTime);
}

int32_t clipIndexAtTime(const std::vector<Clip>& clips, int64_t t, int64_t* sourcePosition) {
  if (clips.empty()) return -1;
  int64_t s = 0;
  const int32_t count = static_cast<int32_t>(clips.size());
  for (int32_t i = 0; i < count; ++i) {
    const Clip& c = clips[static_cast<size_t>(i)];
    const int64_t e = s + clipStartStep(clips, i);
    // e is already the next clip's start, so t equal to e goes to the next clip. The last clip
    // takes whatever is left.
    if (t < e || i == count - 1) {
      if (sourcePosition) *sourcePosition = clipSourceTime(c, t - s);
      return i;
    }
    s = e;
  }
  return count - 1;  // not reached
}

int64_t clipSourceTime(const Clip& clip, int64_t offset) {
  if (clip.fixedDuration > 0) return clip.srcIn;
  // Timeline ticks become source ticks, cut to whole ones: offset 101 at speed 1.5 gives 151. A
  // negative offset counts as 0.
  const int64_t c = static_cast<int64_t>(static_cast<double>(std::max<int64_t>(offset, 0)) * clip.speed);
  if (!clip.reverse) return clip.srcIn + c;
  // The out point is exclusive, so reverse play starts one tick before it and then stays at srcIn.
  return std::max(clip.srcIn, clip.srcOut - 1 - c);
}

int64_t clipShownTime(const Clip& clip, int64_t offset) {
  // The inner max keeps the limit from falling below srcIn when the source range is empty.
  return std::min(clipSourceTime(clip, offset), std::max(clip.srcIn, clip.srcOut - 1));
}

double fadeThroughColorFactor(const std::vector<Clip>& clips, int32_t i, int64_t offset, bool* white) {
  if (white) *white = false;
  if (i < 0 || static_cast<size_t>(i) >= clips.size()) return 1.0;
  double f = 1.0;
  const Clip& c = clips[static_cast<size_t>(i)];
  bool isWhite = false;
  bool found = false;
  if (i >= 1) {
    const Clip& prev = clips[static_cast<size_t>(i) - 1];
    const int64_t h = prev.transitionLength / 2;
    // A transition is stored on the clip it leaves, so the fade in comes from the previous clip.
    // With length 100, h is 50 and offset 10 gives 0.2. It is tried first and wins where both
    // fades meet in a short clip.
    if (prev.transitionLength > 0 && prev.transitionType != 3 && h > 0 && offset < h) {
      isWhite = prev.transitionType == 2;
      f = static_cast<double>(offset) / static_cast<double>(h);
      found = true;
    }
  }
  if (!found) {
    const int64_t h = c.transitionLength / 2;
    const int64_t len = clipDuration(c);
    if (c.transitionLength > 0 && c.transitionType != 3 && static_cast<size_t>(i) + 1 < clips.size() && h > 0 &&
        offset > len - h) {
      isWhite = c.transitionType == 2;
      f = static_cast<double>(len - offset) / static_cast<double>(h);
      found = true;
    }
  }
  if (!found) return 1.0;
  if (white) *white = isWhite;
  // Offsets outside the clip would give a factor below 0.
  return std::clamp(f, 0.0, 1.0);
}

namespace {
std::u16string asciiToWide(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
  return out;
}
}  // namespace

std::u16string formatTimecodeCs(int64_t t) {
  if (t < 0) t = 0;
  const int64_t s = t / kTicksPerSecond;
  char buf[64];
  // A hundredth is 100000 ticks, cut and not rounded: 1234567 shows as .12.
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60),
                static_cast<long long>((t / 100000) % 100));
  return asciiToWide(buf);
}

std::u16string formatTimecodeFrames(int64_t t, double fps) {
  // Written as a negation so that a NaN rate also falls back to 30.
  if (!(fps > 0 && fps <= 1000)) fps = 30;
  if (t < 0) t = 0;
  const int64_t s = t / kTicksPerSecond;
  int64_t f = static_cast<int64_t>(static_cast<double>(t - s * kTicksPerSecond) * fps / 1e7);
  if (f < 0) f = 0;
  const int64_t n = static_cast<int64_t>(fps);
  // A rate below 1 makes n 0, and capping there would give frame -1.
  if (n > 0 && f > n - 1) f = n - 1;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                static_cast<long long>((s / 60) % 60), static_cast<long long>(s % 60), static_cast<long long>(f));
  return asciiToWide(buf);
}
