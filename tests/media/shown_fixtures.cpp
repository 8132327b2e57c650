#include "tests/media/shown_fixtures.h"

#include "tests/media/media_fixtures.h"

#include <cmath>
#include <cstdio>

namespace shownfx {
namespace {

// The moving test picture, softened a little: like camera footage it has no colour edges one pixel
// sharp, where the placement of 4:2:0 chroma (which a turn of the planes shifts) would outweigh
// everything the comparison is meant to see.
std::filesystem::path encoded(const std::string& name, const std::string& size, const std::string& sar) {
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "testsrc2=size=" + size + ":rate=25:duration=2,gblur=sigma=2.5"};
  if (!sar.empty()) args.insert(args.end(), {"-vf", "setsar=" + sar});
  args.insert(args.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-pix_fmt", "yuv420p"});
  return fixtures::make(name, args);
}

// This ffmpeg writes the display matrix into the track header when it copies a stream with a
// "rotate" tag (an encode with the tag writes none). The tag's angle turns counter-clockwise.
std::filesystem::path turned(const std::string& name, const std::filesystem::path& source, int tag) {
  if (source.empty()) return {};
  return fixtures::make(name, {"-i", source.string(), "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(tag)});
}

}  // namespace

std::vector<ShownCase> shownCases() {
  const auto landscape = encoded("shown-landscape.mp4", "320x180", "");
  const auto pal = encoded("shown-pal.mp4", "360x288", "16/15");
  const auto hdv = encoded("shown-hdv.mp4", "480x360", "4/3");
  return {
      {"turn90", turned("shown-turn90.mp4", landscape, 270), 320, 180, 90, 1, 1, 180, 320},
      {"turn180", turned("shown-turn180.mp4", landscape, 180), 320, 180, 180, 1, 1, 320, 180},
      {"turn270", turned("shown-turn270.mp4", landscape, 90), 320, 180, 270, 1, 1, 180, 320},
      {"sar16to15", pal, 360, 288, 0, 16, 15, 384, 288},
      {"sar4to3", hdv, 480, 360, 0, 4, 3, 640, 360},
      {"sar4to3turned", turned("shown-hdv-turn.mp4", hdv, 90), 480, 360, 270, 4, 3, 360, 640},
      {"squareStated", encoded("shown-square.mp4", "320x240", "1"), 320, 240, 0, 1, 1, 320, 240},
      {"sarDamaged", encoded("shown-damaged.mp4", "320x240", "100"), 320, 240, 0, 1, 1, 320, 240, false},
  };
}

Size ffmpegShownSize(const std::filesystem::path& file) {
  static int counter = 0;
  const std::filesystem::path out = fixtures::folder() / ("shown-size-" + std::to_string(++counter) + ".png");
  if (!fixtures::run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", file.string(), "-vf",
                      "scale=iw*sar:ih,setsar=1", "-frames:v", "1", out.string()})) {
    return {};
  }
  Size s;
  std::sscanf(fixtures::probeValue(out, "v", "width").c_str(), "%d", &s.width);
  std::sscanf(fixtures::probeValue(out, "v", "height").c_str(), "%d", &s.height);
  return s;
}

FrameBuffer ffmpegShownFrame(const std::filesystem::path& file, double seconds, int width, int height) {
  char at[32];
  std::snprintf(at, sizeof at, "%.3f", seconds);
  return fixtures::ffmpegFrame({"-ss", at, "-i", file.string()}, width, height,
                               "scale=" + std::to_string(width) + ":" + std::to_string(height) + ",setsar=1");
}

double psnr(const FrameBuffer& a, const FrameBuffer& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.size() != b.pixels.size() || a.pixels.empty()) return 0;
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.pixels.size(); i += 4) {
    for (size_t c = 0; c < 3; ++c) {
      const double d = static_cast<double>(a.pixels[i + c]) - b.pixels[i + c];
      sum += d * d;
      ++n;
    }
  }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(n)));
}

}  // namespace shownfx
