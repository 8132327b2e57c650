#include "tests/render/export_fixtures.h"

#include <cmath>
#include <cstdlib>

#include "media/media_probe.h"
#include "tests/media/media_fixtures.h"

namespace exportfx {

std::filesystem::path numberedVideo(const std::string& name, int seconds, int fps, int offset, bool sound,
                                    bool bFrames) {
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string d = std::to_string(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i",
                                   "color=c=black:s=" + size + ":r=" + std::to_string(fps) + ":d=" + d};
  if (sound) {
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + d});
  }
  args.insert(args.end(), {"-vf", "geq=lum='16+219*mod(floor((N+" + std::to_string(offset) + ")/pow(2,floor(X/16)+4*floor(Y/24))),2)':cb=128:cr=128", "-c:v", "libx264",
                           "-preset", bFrames ? "veryfast" : "ultrafast", "-crf", "8", "-g", std::to_string(fps), "-pix_fmt", "yuv420p"});
  if (bFrames) args.insert(args.end(), {"-x264-params", "bframes=3:b-adapt=0:b-pyramid=normal:scenecut=0"});
  if (sound) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  return fixtures::make(name, args);
}

MediaRecord mediaRecord(const std::filesystem::path& path) {
  MediaRecord m;
  m.path = path;
  m.displayName = path.filename().u16string();
  m.probe = probeMedia(path);
  const std::string ext = path.extension().string();
  m.isImage = ext == ".png" || ext == ".jpg";
  m.audioOnly = m.probe.ok && m.probe.width <= 0;
  if (m.probe.ok && !m.audioOnly) m.poster = grabFrameAt(path, 0);
  return m;
}

Clip clipOf(int32_t asset, int64_t inMs, int64_t outMs) {
  Clip c;
  c.asset = asset;
  c.srcIn = inMs * kTicksPerMs;
  c.srcOut = outMs * kTicksPerMs;
  return c;
}

std::vector<double> blockMeans(const uint8_t* pixels, int width, int height, int bytesPerPixel) {
  std::vector<double> out;
  const int bw = width / 4;
  const int bh = height / 2;
  for (int b = 0; b < kBlocks; ++b) {
    const int x0 = (b % 4) * bw + bw / 4;
    const int y0 = (b / 4) * bh + bh / 4;
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y0 + bh / 2; ++y) {
      for (int x = x0; x < x0 + bw / 2; ++x) {
        const size_t at = (static_cast<size_t>(y) * width + x) * bytesPerPixel + (bytesPerPixel == 4 ? 1 : 0);
        sum += pixels[at];
        ++count;
      }
    }
    out.push_back(sum / count);
  }
  return out;
}

int numberOfBlocks(const std::vector<double>& blocks) {
  int n = 0;
  for (size_t b = 0; b < blocks.size(); ++b) {
    if (blocks[b] > 128) n |= 1 << b;
  }
  return n;
}

std::vector<std::vector<double>> frameBlocks(const std::filesystem::path& file) {
  const std::string raw =
      fixtures::capture({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  std::vector<std::vector<double>> out;
  const std::string wStr = probe(file, "v", "width");
  const std::string hStr = probe(file, "v", "height");
  if (wStr.empty() || hStr.empty()) return out;
  const int w = std::stoi(wStr);
  const int h = std::stoi(hStr);
  const size_t frameBytes = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes) {
    out.push_back(blockMeans(reinterpret_cast<const uint8_t*>(raw.data() + at), w, h, 1));
  }
  return out;
}

std::vector<int> frameNumbers(const std::filesystem::path& file) {
  std::vector<int> out;
  for (const std::vector<double>& blocks : frameBlocks(file)) out.push_back(numberOfBlocks(blocks));
  return out;
}

std::vector<std::array<int, 3>> frameCentres(const std::filesystem::path& file) {
  const std::string raw =
      fixtures::capture({"ffmpeg", "-v", "error", "-i", file.string(), "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
  std::vector<std::array<int, 3>> out;
  const std::string wStr = probe(file, "v", "width");
  const std::string hStr = probe(file, "v", "height");
  if (wStr.empty() || hStr.empty()) return out;
  const size_t w = std::stoul(wStr);
  const size_t h = std::stoul(hStr);
  const size_t frameBytes = w * h * 4;
  const size_t centre = ((h / 2) * w + w / 2) * 4;
  for (size_t at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes) {
    const auto* px = reinterpret_cast<const uint8_t*>(raw.data() + at + centre);
    out.push_back({px[0], px[1], px[2]});
  }
  return out;
}

std::filesystem::path flashBeepVideo() {
  return fixtures::make(
      "flash-beep.mp4",
      {"-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=2", "-f", "lavfi", "-i",
       "aevalsrc='if(between(t,1,1.08),0.5*sin(2*PI*1000*t),0)':s=48000:d=2", "-vf",
       "geq=lum='if(between(T,1,1.079),235,16)':cb=128:cr=128", "-c:v", "libx264", "-preset", "ultrafast", "-crf",
       "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest"});
}

void flashAndBeepTimes(const std::filesystem::path& file, double fromSeconds, double& flashAt, double& beepAt) {
  flashAt = -1;
  beepAt = -1;
  const std::string rate = probe(file, "v", "r_frame_rate");
  const size_t slash = rate.find('/');
  if (slash == std::string::npos) return;
  const double fps = std::stod(rate.substr(0, slash)) / std::stod(rate.substr(slash + 1));
  const std::vector<std::vector<double>> blocks = frameBlocks(file);
  for (size_t k = static_cast<size_t>(std::ceil(fromSeconds * fps)); k < blocks.size() && flashAt < 0; ++k) {
    if (blocks[k][0] > 128 && blocks[k][7] > 128) flashAt = static_cast<double>(k) / fps;
  }
  const std::vector<int16_t> pcm = fixtures::ffmpegPcm(file, 48000, 2);
  for (size_t i = static_cast<size_t>(fromSeconds * 48000) * 2; i < pcm.size() && beepAt < 0; ++i) {
    if (std::abs(pcm[i]) > 4000) beepAt = static_cast<double>(i / 2) / 48000.0;
  }
}

std::string probe(const std::filesystem::path& file, const std::string& streamType, const std::string& entry) {
  return fixtures::probeValue(file, streamType, entry);
}

int64_t countVideoFrames(const std::filesystem::path& file) {
  std::string out = fixtures::capture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=nb_read_frames", "-of",
                                       "default=noprint_wrappers=1:nokey=1", file.string()});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? -1 : std::stoll(out);
}

}  // namespace exportfx
