/*
 * Turns preset numbers and a time into changes of scale, position, rotation and opacity. For a
 * clip, the entrance, exit and combined presets first gather in neutral locals (factors of 1,
 * shifts of 0), and a field of the copy is rewritten only when its local has left neutral. Text
 * progress is applied straight to a running ItemAnimation, so an entrance and an exit add up
 * there.
 */
#include "project/clip_animation.h"

#include <algorithm>
#include <cmath>
#include <numbers>

Clip animationTransformAt(const Clip& clip, int64_t t, int64_t L) {
  Clip out = clip;
  if (L <= 0) return out;
  double c = 1.0, s = 1.0, e = 0.0, f = 0.0;
  const int64_t h = std::clamp<int64_t>(t, 0, L);

  if (clip.animIn > 0 && clip.animInMs > 0) {
    // Milliseconds become 100 ns ticks, cut to the clip's length so that a short clip still
    // completes its entrance: 500 ms is 5,000,000 ticks, but 3,000,000 in a clip that long.
    const int64_t D = std::min<int64_t>(L, static_cast<int64_t>(clip.animInMs) * 10'000);
    if (h < D) {
      const double p = static_cast<double>(h) / static_cast<double>(D);
      switch (clip.animIn) {
        case 1: c = p; break;
        // The factor climbs from 0.4 to 1, so p = 0.5 gives 0.7; the next case falls from 1.8 and
        // gives 1.4 there.
        case 2: s = 0.4 + 0.6 * p; break;
        case 3: s = 1.8 - 0.8 * p; break;
        case 4: e = -(1.0 - p); break;
        case 5: e = 1.0 - p; break;
        case 6: f = -(1.0 - p); break;
        case 7: f = 1.0 - p; break;
        default: break;
      }
    }
  }
  if (clip.animOut > 0 && clip.animOutMs > 0) {
    const int64_t D = std::min<int64_t>(L, static_cast<int64_t>(clip.animOutMs) * 10'000);
    if (h > L - D) {
      // q runs from 1 down to 0 at the clip's end. The cases below combine with the entrance
      // values instead of replacing them, because the two windows can overlap in a short clip.
      const double q = static_cast<double>(L - h) / static_cast<double>(D);
      switch (clip.animOut) {
        case 1: c = c * q; break;
        case 2: s = s * (0.4 + 0.6 * q); break;
        case 3: s = s * (1.8 - 0.8 * q); break;
        case 4: e = e - (1.0 - q); break;
        case 5: e = e + (1.0 - q); break;
        case 6: f = f - (1.0 - q); break;
        case 7: f = f + (1.0 - q); break;
        default: break;
      }
    }
  }
  int r = 0;
  if (clip.animCombo > 0) {
    const double sigma = static_cast<double>(h) / 1e7;
    // P is the fraction of the clip played, so zoom and rotation spread over its whole length;
    // shake and pulse use the seconds in sigma and keep their pace in clips of any length.
    const double P = sigma / (static_cast<double>(L) / 1e7);
    constexpr double pi = std::numbers::pi;
    switch (clip.animCombo) {
      case 1: s = s * (1.0 + 0.2 * P); break;
      case 2: s = s * (1.2 - 0.2 * P); break;
      case 3:
        e = e + 0.012 * std::sin(6.0 * pi * sigma);
        f = f + 0.012 * std::sin(7.4 * pi * sigma + 1.1);
        break;
      case 4: s = s * (1.0 + 0.06 * (0.5 + 0.5 * std::sin(3.0 * pi * sigma))); break;
      case 5: r = static_cast<int>(18.0 * P); break;
      default: break;
    }
  }

  if (s != 1.0) {
    const double X = clip.scale;
    const double Y = clip.scaleY;
    // Keep the animated scale inside what the transform can draw; the vertical limit is applied
    // last, so the ratio of the two scales never changes.
    if (X > 0.0) {
      if (X * s < 0.05) s = 0.05 / X;
      else if (X * s > 8.0) s = 8.0 / X;
    }
    if (Y > 0.0) {
      if (Y * s < 0.05) s = 0.05 / Y;
      else if (Y * s > 8.0) s = 8.0 / Y;
    }
    out.scale = X * s;
    out.scaleY = Y * s;
  }
  if (e != 0.0) out.panX = std::clamp(clip.panX + e, -2.0, 2.0);
  if (f != 0.0) out.panY = std::clamp(clip.panY + f, -2.0, 2.0);
  // The second remainder keeps negative angles in 0..359: -30 + 10 = -20 becomes 340.
  if (r != 0) out.rotation = ((clip.rotation + r) % 360 + 360) % 360;
  if (c != 1.0) out.opacity = std::clamp(clip.opacity * c, 0.0, 1.0);
  return out;
}

void applyAnimationToTransform(int32_t type, double x, ItemAnimation& state) {
  const double a = 0.6 * (1.0 - x);
  switch (type) {
    case 1: state.opacity *= x; break;
    case 2:
      state.scale *= (1.0 - a);
      state.opacity *= x;
      break;
    case 3:
      state.scale *= (1.0 + 0.8 * (1.0 - x));
      state.opacity *= x;
      break;
    case 4: state.offsetX -= a; break;
    case 5: state.offsetX += a; break;
    case 6: state.offsetY -= a; break;
    case 7: state.offsetY += a; break;
    default: break;
  }
}

// Where the fades overlap, the lower ramp wins instead of their product: with L = 10 and both
// fades 8, t = 3 gives min(3/8, 7/8) = 0.375.
double fadeGainAt(int64_t t, int64_t fadeIn, int64_t fadeOut, int64_t L) {
  double g = 1.0;
  if (fadeIn > 0 && t < fadeIn) g = static_cast<double>(t) / static_cast<double>(fadeIn);
  if (fadeOut > 0 && t > L - fadeOut) g = std::min(g, static_cast<double>(L - t) / static_cast<double>(fadeOut));
  return std::clamp(g, 0.0, 1.0);
}
