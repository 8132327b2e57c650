// Colour conversion between 4:2:0 planes and BGRA: the formulas on known colours, grey levels that
// survive a round trip, chroma placement, rows kept where nothing was drawn, and bands of rows.
#include "media/yuv_convert.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

struct Planes {
  int w, h;
  std::vector<uint8_t> y, u, v;
  Planes(int width, int height, uint8_t Y = 16, uint8_t U = 128, uint8_t V = 128)
      : w(width), h(height), y(static_cast<size_t>(width) * height, Y),
        u(static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2), U), v(u.size(), V) {}
  int cw() const { return (w + 1) / 2; }
  YuvPlanes in() const { return YuvPlanes{y.data(), u.data(), v.data(), w, cw(), cw(), w, h}; }
  YuvPlanesOut out() { return YuvPlanesOut{y.data(), u.data(), v.data(), w, cw(), cw()}; }
};

std::vector<uint8_t> toBgra(const Planes& p, YuvMatrix m, bool full = false) {
  std::vector<uint8_t> bgra(static_cast<size_t>(p.w) * p.h * 4);
  yuv420ToBgraRows(p.in(), m, full, bgra.data(), 0, p.h);
  return bgra;
}

Planes toYuv(const std::vector<uint8_t>& bgra, int w, int h, YuvMatrix m) {
  Planes p(w, h);
  bgraToYuv420Rows(bgra.data(), w, h, m, p.out(), 0, (h + 1) / 2);
  return p;
}

std::vector<uint8_t> uniform(int w, int h, std::array<int, 3> bgr) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = static_cast<uint8_t>(bgr[0]), px[i + 1] = static_cast<uint8_t>(bgr[1]);
    px[i + 2] = static_cast<uint8_t>(bgr[2]), px[i + 3] = 255;
  }
  return px;
}

TEST(YuvConvert, KnownColoursBothWays) {
  // Limited-range values of the matrices' definitions, rounded to the nearest level.
  struct Case {
    const char* name;
    YuvMatrix m;
    std::array<int, 3> bgr;
    int Y, U, V;
  } cases[] = {
      {"white 709", YuvMatrix::Bt709, {255, 255, 255}, 235, 128, 128},
      {"black 709", YuvMatrix::Bt709, {0, 0, 0}, 16, 128, 128},
      {"red 709", YuvMatrix::Bt709, {0, 0, 255}, 63, 102, 240},
      {"green 709", YuvMatrix::Bt709, {0, 255, 0}, 173, 42, 26},
      {"blue 709", YuvMatrix::Bt709, {255, 0, 0}, 32, 240, 118},
      {"red 601", YuvMatrix::Bt601, {0, 0, 255}, 81, 90, 240},
      {"blue 601", YuvMatrix::Bt601, {255, 0, 0}, 41, 240, 110},
  };
  for (const Case& c : cases) {
    const Planes p = toYuv(uniform(6, 4, c.bgr), 6, 4, c.m);
    EXPECT_EQ(p.y[7], c.Y) << c.name;
    EXPECT_EQ(p.u[4], c.U) << c.name;
    EXPECT_EQ(p.v[4], c.V) << c.name;
    // And back: the colour returns within one level (the planes hold rounded values).
    const std::vector<uint8_t> back = toBgra(p, c.m);
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::abs(back[28 + k] - c.bgr[static_cast<size_t>(k)]), 1) << c.name;
  }
  // Full-range pictures (JPEG levels) read with Y as it is.
  Planes full(2, 2, 128);
  EXPECT_EQ(toBgra(full, YuvMatrix::Bt709, true)[1], 128);
  EXPECT_EQ(toBgra(full, YuvMatrix::Bt709, false)[1], 130);  // (128 - 16) * 255 / 219 = 130.4
}

TEST(YuvConvert, EveryLimitedGreyLevelSurvivesARoundTrip) {
  for (YuvMatrix m : {YuvMatrix::Bt709, YuvMatrix::Bt601}) {
    Planes p(220, 2);
    for (int x = 0; x < 220; ++x) p.y[static_cast<size_t>(x)] = p.y[static_cast<size_t>(220 + x)] = static_cast<uint8_t>(16 + x);
    const Planes back = toYuv(toBgra(p, m), 220, 2, m);
    EXPECT_EQ(back.y, p.y);
    EXPECT_EQ(back.u, p.u);
    EXPECT_EQ(back.v, p.v);
  }
}

TEST(YuvConvert, ChromaIsInterpolatedAtItsPlace) {
  // One chroma column 200 among 100s: the even column under it takes it whole, its odd neighbours
  // half of the step; vertically a chroma row weighs 3/4 on its own two rows and 1/4 beyond.
  Planes p(8, 8, 126);
  for (int k = 0; k < 4; ++k) p.v[static_cast<size_t>(k * 4 + 2)] = 200;  // column 4 of the picture
  for (int j = 0; j < 4; ++j) p.u[static_cast<size_t>(2 * 4 + j)] = 200;  // rows 4 and 5 of the picture
  const std::vector<uint8_t> bgra = toBgra(p, YuvMatrix::Bt709);
  auto red = [&](int x, int y) { return bgra[(static_cast<size_t>(y) * 8 + x) * 4 + 2]; };
  auto blue = [&](int x, int y) { return bgra[(static_cast<size_t>(y) * 8 + x) * 4]; };
  EXPECT_GT(red(4, 0), red(3, 0));
  EXPECT_EQ(red(3, 0), red(5, 0));
  EXPECT_GT(red(3, 0), red(2, 0));
  EXPECT_EQ(red(2, 0), red(6, 0));
  // Blue from the chroma row of picture rows 4-5: rows 4 and 5 equal, rows 3 and 6 a quarter of the way.
  EXPECT_EQ(blue(1, 4), blue(1, 5));
  EXPECT_EQ(blue(1, 3), blue(1, 6));
  EXPECT_GT(blue(1, 4), blue(1, 3));
  EXPECT_GT(blue(1, 3), blue(1, 2));
  EXPECT_EQ(blue(1, 2), blue(1, 1));

  // Downward, a chroma sample is the [1 2 1] x [1 1] mean around its even column.
  std::vector<uint8_t> px = uniform(8, 2, {128, 128, 128});
  px[4 * 4 + 0] = 255;  // pixel (4, 0) bluer
  const Planes down = toYuv(px, 8, 2, YuvMatrix::Bt709);
  EXPECT_EQ(down.u[1], 128);
  EXPECT_EQ(down.u[3], 128);
  EXPECT_GT(down.u[2], 128);
  std::vector<uint8_t> odd = uniform(8, 2, {128, 128, 128});
  odd[5 * 4 + 0] = 255;  // pixel (5, 0): half the weight, shared by columns 4 and 6
  const Planes downOdd = toYuv(odd, 8, 2, YuvMatrix::Bt709);
  EXPECT_EQ(downOdd.u[2], downOdd.u[3]);
  EXPECT_LT(downOdd.u[2] - 128, down.u[2] - 128);
}

TEST(YuvConvert, RowPairsNothingWasDrawnOnKeepTheSourceSamples) {
  // Source planes whose values do not survive a round trip exactly (noise in the chroma).
  Planes src(16, 8);
  for (size_t i = 0; i < src.y.size(); ++i) src.y[i] = static_cast<uint8_t>(16 + (i * 37) % 200);
  for (size_t i = 0; i < src.u.size(); ++i) {
    src.u[i] = static_cast<uint8_t>(60 + (i * 53) % 120);
    src.v[i] = static_cast<uint8_t>(70 + (i * 29) % 110);
  }
  const std::vector<uint8_t> same = toBgra(src, YuvMatrix::Bt709);
  std::vector<uint8_t> drawn = same;
  drawn[(5 * 16 + 3) * 4 + 1] ^= 0x40;  // one pixel of row 5 changed: row pair 2
  Planes out(16, 8);
  const YuvPlanes source = src.in();
  bgraToYuv420Rows(drawn.data(), 16, 8, YuvMatrix::Bt709, out.out(), 0, 4, same.data(), &source);
  const Planes plain = toYuv(drawn, 16, 8, YuvMatrix::Bt709);
  for (int y = 0; y < 8; ++y) {
    const bool changedPair = y / 2 == 2;
    for (int x = 0; x < 16; ++x) {
      const size_t i = static_cast<size_t>(y) * 16 + x;
      EXPECT_EQ(out.y[i], changedPair ? plain.y[i] : src.y[i]) << x << "," << y;
    }
  }
  for (int k = 0; k < 4; ++k)
    for (int j = 0; j < 8; ++j) {
      const size_t i = static_cast<size_t>(k) * 8 + j;
      EXPECT_EQ(out.u[i], k == 2 ? plain.u[i] : src.u[i]);
      EXPECT_EQ(out.v[i], k == 2 ? plain.v[i] : src.v[i]);
    }
  EXPECT_NE(plain.u, src.u) << "the fixture must not survive a round trip by itself";
}

TEST(YuvConvert, BandsOfRowsGiveTheSameBytesAndOddSizesWork) {
  for (auto [w, h] : {std::pair{37, 23}, std::pair{64, 36}}) {
    Planes p(w, h);
    for (size_t i = 0; i < p.y.size(); ++i) p.y[i] = static_cast<uint8_t>(16 + (i * 7) % 219);
    for (size_t i = 0; i < p.u.size(); ++i) p.u[i] = static_cast<uint8_t>(16 + (i * 11) % 224), p.v[i] = static_cast<uint8_t>(240 - (i * 5) % 224);
    const std::vector<uint8_t> whole = toBgra(p, YuvMatrix::Bt601);
    std::vector<uint8_t> banded(whole.size());
    for (int first = 0; first < h; first += 5) yuv420ToBgraRows(p.in(), YuvMatrix::Bt601, false, banded.data(), first, first + 5);
    EXPECT_EQ(banded, whole);
    const Planes down = toYuv(whole, w, h, YuvMatrix::Bt601);
    Planes downBanded(w, h);
    for (int pair = 0; pair < (h + 1) / 2; pair += 3)
      bgraToYuv420Rows(whole.data(), w, h, YuvMatrix::Bt601, downBanded.out(), pair, pair + 3);
    EXPECT_EQ(downBanded.y, down.y);
    EXPECT_EQ(downBanded.u, down.u);
    EXPECT_EQ(downBanded.v, down.v);
  }
}

TEST(YuvConvert, ASmoothPictureRoundTripsWithoutDrift) {
  // Gradients in every channel, in gamut by construction: planes -> BGRA -> planes must give the
  // planes back within a level, with no shift of the mean.
  const int w = 96, h = 64;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
      p[0] = static_cast<uint8_t>(20 + 2 * x), p[1] = static_cast<uint8_t>(30 + 3 * y), p[2] = static_cast<uint8_t>(200 - x - y), p[3] = 255;
    }
  for (YuvMatrix m : {YuvMatrix::Bt709, YuvMatrix::Bt601}) {
    const Planes first = toYuv(px, w, h, m);
    const Planes second = toYuv(toBgra(first, m), w, h, m);
    auto check = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const char* plane) {
      double shift = 0;
      int worst = 0;
      for (size_t i = 0; i < a.size(); ++i) {
        shift += b[i] - a[i];
        worst = std::max(worst, std::abs(b[i] - a[i]));
      }
      EXPECT_LE(worst, 1) << plane;
      EXPECT_LT(std::abs(shift / static_cast<double>(a.size())), 0.05) << plane;
    };
    check(first.y, second.y, "Y");
    check(first.u, second.u, "U");
    check(first.v, second.v, "V");
  }
}

}  // namespace
