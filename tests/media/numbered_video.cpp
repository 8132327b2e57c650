/*
 * Makes test videos whose pictures carry their own number, and reads that number back from a
 * decoded picture. The number is drawn as a row of black or white squares along the top left edge,
 * one per bit, lowest bit first. Drawing and reading share the same bit count and square size, so
 * both sides must change together.
 */
#include "tests/media/numbered_video.h"

#include "tests/media/media_fixtures.h"

namespace numberedfx {

namespace {

// Nine bits count from 0 to 511; picture 512 would read as 0 again.
constexpr int kBits = 9;
constexpr int kBlock = 16;

}  // namespace

std::filesystem::path numberedVideo(const std::string& name, int width, int height, int seconds) {
  std::string picture = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                        ":rate=" + std::to_string(kFramesPerSecond) + ":duration=" + std::to_string(seconds) +
                        ",drawbox=x=0:y=0:w=" + std::to_string(kBits * kBlock) + ":h=" + std::to_string(kBlock) +
                        ":color=black:t=fill";
  // White squares go over the black strip drawn first. Picture 5 lights bits 0 and 2, at x = 0 and
  // x = 32. The escaped comma keeps the filter parser from splitting the expression.
  for (int bit = 0; bit < kBits; ++bit)
    picture += ",drawbox=x=" + std::to_string(bit * kBlock) + ":y=0:w=" + std::to_string(kBlock) +
               ":h=" + std::to_string(kBlock) + ":color=white:t=fill:enable='bitand(n\\," + std::to_string(1 << bit) + ")'";
  const std::string tone = "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds);
  return fixtures::make(name, {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", tone, "-c:v", "libx264", "-preset",
                               "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
}

// Sampling the middle, (8, 8) for bit 0 and (136, 8) for bit 8, stays clear of edges blurred by
// coding.
std::vector<Point> bitCentres() {
  std::vector<Point> centres;
  for (int bit = 0; bit < kBits; ++bit) centres.push_back(Point{bit * kBlock + kBlock / 2, kBlock / 2});
  return centres;
}

int numberFromLevels(const std::vector<int>& levels) {
  if (levels.size() != kBits) return -1;
  int number = 0;
  for (int bit = 0; bit < kBits; ++bit) {
    const int level = levels[static_cast<size_t>(bit)];
    // Levels from 65 to 191 are neither black nor white, so the whole number is rejected, not
    // guessed.
    if (level > 64 && level < 192) return -1;
    if (level >= 192) number |= 1 << bit;
  }
  return number;
}

int frameNumberOf(const FrameBuffer& picture) {
  if (!picture.ok || picture.width < kBits * kBlock || picture.height < kBlock ||
      picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    return -1;
  std::vector<int> levels;
  for (const Point& p : bitCentres()) {
    const uint8_t* px = picture.row(p.y) + static_cast<size_t>(p.x) * 4;
    levels.push_back((px[0] + px[1] + px[2]) / 3);
  }
  return numberFromLevels(levels);
}

// Division rounds down, so a time inside a picture's span gives that picture.
int frameAt(int64_t ticks) { return static_cast<int>(ticks * kFramesPerSecond / 10'000'000); }

}  // namespace numberedfx
