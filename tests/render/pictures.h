// Small helpers to make and probe B, G, R, A test pictures.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// Pixels lie row after row without padding, four bytes each, so a test can hand data() to drawing
// code, then compare px whole or single pixels through at(). Channels are ints here and narrow to
// bytes when stored.
struct Bgra {
  int b = 0, g = 0, r = 0, a = 255;
  bool operator==(const Bgra&) const = default;
};

struct Picture {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> px;

  Picture() = default;
  Picture(int32_t width, int32_t height, Bgra fill = {}) : w(width), h(height), px(static_cast<size_t>(width) * height * 4) {
    for (size_t i = 0; i < px.size(); i += 4) set(i, fill);
  }
  uint8_t* data() { return px.data(); }
  Bgra at(int x, int y) const {
    // Needs x and y inside the picture: at width 160, (10, 2) starts at byte (2 * 160 + 10) * 4 =
    // 1320.
    const uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * 4;
    return Bgra{p[0], p[1], p[2], p[3]};
  }
  void put(int x, int y, Bgra c) { set((static_cast<size_t>(y) * w + x) * 4, c); }

 private:
  void set(size_t i, Bgra c) {
    px[i] = static_cast<uint8_t>(c.b);
    px[i + 1] = static_cast<uint8_t>(c.g);
    px[i + 2] = static_cast<uint8_t>(c.r);
    px[i + 3] = static_cast<uint8_t>(c.a);
  }
};

inline Picture noisePicture(int32_t w, int32_t h, uint32_t seed, bool randomAlpha = false) {
  Picture p(w, h);
  std::mt19937 rng(seed);
  // Alpha bytes use up random numbers too, so a seed gives the same colours with either
  // randomAlpha setting.
  for (size_t i = 0; i < p.px.size(); ++i) p.px[i] = static_cast<uint8_t>(rng());
  if (!randomAlpha)
    for (size_t i = 3; i < p.px.size(); i += 4) p.px[i] = 255;
  return p;
}

// Lets GoogleTest print the channels when a comparison fails.
inline std::ostream& operator<<(std::ostream& os, const Bgra& c) {
  return os << "(b" << c.b << " g" << c.g << " r" << c.r << " a" << c.a << ")";
}
