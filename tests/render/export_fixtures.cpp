/*
 * Makes test clips with ffmpeg whose pictures and sound carry known marks, then reads those marks
 * back out of a finished file. A numbered video paints the frame number as a grid of black and
 * white blocks, and blockMeans followed by numberOfBlocks turns a decoded picture back into that
 * number. For timing, ffprobe gives the presentation times and ffmpeg the decoded bytes, and the
 * two are paired by order, so decodedPictures and decodedSound first check that counts and sizes
 * agree. When they don't, a reason in `problem` takes the place of data. The sync and tone
 * measurements are built on those two.
 */
#include "tests/render/export_fixtures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/media_probe.h"
#include "tests/media/media_fixtures.h"

namespace exportfx {

namespace {

// The ffmpeg arguments of a numbered video at `rate` (a number or a fraction), with a second input
// for its sound when `sound` names a lavfi source.
std::vector<std::string> numberedArgs(int seconds, const std::string& rate, int keyEvery, int offset,
                                      const std::string& sound, bool bFrames) {
  const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
  const std::string d = std::to_string(seconds);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "color=c=black:s=" + size + ":r=" + rate + ":d=" + d};
  if (!sound.empty()) args.insert(args.end(), {"-f", "lavfi", "-i", sound});
  // Block X/16 + 4*(Y/24) shows one bit of N + offset: luma 16 for 0, 16 + 219 = 235 for 1. Frame
  // 5 is binary 101, so blocks 0 and 2 are white and the rest black. The block size is fixed at 16
  // by 24 pixels here, while blockMeans divides the picture by 4 and 2, so the two must describe
  // the same grid.
  args.insert(args.end(), {"-vf", "geq=lum='16+219*mod(floor((N+" + std::to_string(offset) + ")/pow(2,floor(X/16)+4*floor(Y/24))),2)':cb=128:cr=128", "-c:v", "libx264",
                           "-preset", bFrames ? "veryfast" : "ultrafast", "-crf", "8", "-g", std::to_string(keyEvery),
                           "-pix_fmt", "yuv420p"});
  // Fixed runs of three B-frames, some used as references, make the stored order differ from the
  // shown order. Scene cuts are off so that the flickering blocks add no key frames beyond the
  // `-g` interval.
  if (bFrames) args.insert(args.end(), {"-x264-params", "bframes=3:b-adapt=0:b-pyramid=normal:scenecut=0"});
  if (!sound.empty()) args.insert(args.end(), {"-c:a", "aac", "-shortest"});
  return args;
}

}  // namespace

std::filesystem::path numberedVideo(const std::string& name, int seconds, int fps, int offset, bool sound,
                                    bool bFrames) {
  // An empty source string is how numberedArgs knows to leave out the second input and the audio
  // codec. The frame rate is also passed as the key frame interval, which gives one key frame a
  // second.
  const std::string tone = sound ? "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(seconds) : "";
  return fixtures::make(name, numberedArgs(seconds, std::to_string(fps), fps, offset, tone, bFrames));
}

std::filesystem::path numberedBeepVideo(const std::string& name, int seconds, int num, int den,
                                        const std::vector<std::pair<double, double>>& beeps) {
  // The terms are added up, and a sum other than zero switches the tone on. Starting from "0"
  // keeps the expression valid with no beeps, which gives silence, and overlapping beeps stay at
  // the same volume.
  std::string when = "0";
  for (const auto& [start, end] : beeps) {
    when += "+between(t," + std::to_string(start) + "," + std::to_string(end) + ")";
  }
  const std::string sound = "aevalsrc='if(" + when + ",0.5*sin(2*PI*1000*t),0)':s=48000:d=" + std::to_string(seconds);
  const std::string rate = std::to_string(num) + "/" + std::to_string(den);
  // The key frame interval is the rate rounded up to a whole number: 30000/1001 gives 31000 / 1001
  // = 30.
  return fixtures::make(name, numberedArgs(seconds, rate, (num + den - 1) / den, 0, sound, false));
}

MediaRecord mediaRecord(const std::filesystem::path& path) {
  MediaRecord m;
  m.path = path;
  m.displayName = path.filename().u16string();
  m.probe = probeMedia(path);
  const std::string ext = path.extension().string();
  m.isImage = ext == ".png" || ext == ".jpg";
  // A file that opens but has no picture width counts as sound alone. A failed probe leaves this
  // false, and the poster is skipped in both cases.
  m.audioOnly = m.probe.ok && m.probe.width <= 0;
  if (m.probe.ok && !m.audioOnly) m.poster = grabFrameAt(path, 0);
  return m;
}

Clip clipOf(int32_t asset, int64_t inMs, int64_t outMs) {
  Clip c;
  c.asset = asset;
  // Both ends are positions in the source, not on the timeline: 400 and 2000 ms keep 1.6 s of the
  // asset.
  c.srcIn = inMs * kTicksPerMs;
  c.srcOut = outMs * kTicksPerMs;
  return c;
}

// Averages the middle half of each block in both directions, which keeps clear of the edges where
// compression blends neighbours. In a 64 by 48 picture block 0 covers x 0 to 15 and y 0 to 23, and
// the mean is taken over x 4 to 11 and y 6 to 17. Rows must be packed without padding, and the
// picture must be at least 8 wide and 4 high or there is nothing to average.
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
        // With four bytes a pixel the second one is read, which is green in BGRA; with one byte it
        // is the grey value itself.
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
    // Block b gives back bit b, the reverse of the formula in numberedArgs: blocks 0 and 2 bright
    // give 1 + 4 = 5.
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
  // A trailing piece shorter than a picture is ignored. The test for zero matters because the loop
  // would otherwise never advance.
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
  // Byte offset of the middle pixel within a frame: for 64 by 48 it is (24 * 64 + 32) * 4 = 6272.
  // The three values returned are blue, green and red, in that order.
  const size_t centre = ((h / 2) * w + w / 2) * 4;
  for (size_t at = 0; frameBytes > 0 && at + frameBytes <= raw.size(); at += frameBytes) {
    const auto* px = reinterpret_cast<const uint8_t*>(raw.data() + at + centre);
    out.push_back({px[0], px[1], px[2]});
  }
  return out;
}

// The whole picture turns white from 1 s while a 1000 Hz tone sounds. At 25 frames a second the
// frames at 1.00 and 1.04 s are white; `between` includes its ends, so the limit of 1.079 keeps
// the frame at 1.08 s black.
std::filesystem::path flashBeepVideo() {
  return fixtures::make(
      "flash-beep.mp4",
      {"-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=2", "-f", "lavfi", "-i",
       "aevalsrc='if(between(t,1,1.08),0.5*sin(2*PI*1000*t),0)':s=48000:d=2", "-vf",
       "geq=lum='if(between(T,1,1.079),235,16)':cb=128:cr=128", "-c:v", "libx264", "-preset", "ultrafast", "-crf",
       "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-shortest"});
}

namespace {

// Each decoded frame of the first stream of a type ("v" or "a") as ffprobe reads it: its
// presentation time on the file's own timeline (start time and edit list applied, nothing shifted
// to zero), its size (pictures) or how many samples it holds, at what rate and in how many channels
// (sound). Empty when a time is missing.
struct DecodedFrame {
  double time = 0;
  int64_t samples = 0;
  int width = 0;
  int height = 0;
  int sampleRate = 0;
  int channels = 0;
};
// Reads ffprobe's key=value lines in order. A pts_time line opens a new frame and the values after
// it belong to that frame, so this depends on the time being printed ahead of them. The sample
// rate belongs to the stream and may come after the frames, so it is copied into them at the end.
std::vector<DecodedFrame> decodedFrames(const std::filesystem::path& file, const std::string& streamType) {
  const std::string entries = "stream=sample_rate:frame=pts_time,nb_samples,width,height,channels";
  const std::string out = fixtures::capture({"ffprobe", "-v", "error", "-select_streams", streamType + ":0",
                                             "-show_entries", entries, "-of", "default=noprint_wrappers=1",
                                             file.string()});
  std::vector<DecodedFrame> frames;
  int sampleRate = 0;  // the stream's, wherever ffprobe prints it
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    at = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (key == "pts_time") {
      char* parsed = nullptr;
      const double t = std::strtod(value.c_str(), &parsed);
      // One unusable time throws away the whole list, so the callers' count check then fails
      // instead of pairing pictures or samples with the wrong times.
      if (value.empty() || parsed == value.c_str()) return {};  // "N/A": no time a player could use
      frames.push_back({t});
    } else if (key == "sample_rate") {
      sampleRate = std::atoi(value.c_str());
    } else if (!frames.empty()) {
      DecodedFrame& f = frames.back();
      const int64_t v = std::atoll(value.c_str());
      if (key == "nb_samples") f.samples = v;
      if (key == "width") f.width = static_cast<int>(v);
      if (key == "height") f.height = static_cast<int>(v);
      if (key == "channels") f.channels = static_cast<int>(v);
    }
  }
  for (DecodedFrame& f : frames) f.sampleRate = sampleRate;
  return frames;
}

// The pictures one for one as decoded (no frame repeated or dropped to fill a constant rate), each
// at its own presentation time with its blocks' means; empty, with the reason added to `problem`,
// when the times and the pictures do not match.
struct DecodedPicture {
  double time = 0;
  std::vector<double> blocks;
};
std::vector<DecodedPicture> decodedPictures(const std::filesystem::path& file, std::string& problem) {
  const std::vector<DecodedFrame> frames = decodedFrames(file, "v");
  const std::string raw = fixtures::capture({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:v:0",
                                             "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
  const size_t w = frames.empty() ? 0 : static_cast<size_t>(std::max(0, frames[0].width));
  const size_t h = frames.empty() ? 0 : static_cast<size_t>(std::max(0, frames[0].height));
  // Grey pictures take one byte a pixel, so 50 frames of 64 by 48 must decode to exactly 50 * 3072
  // = 153600 bytes. The first frame's size stands for all of them.
  if (w == 0 || h == 0 || raw.size() != frames.size() * w * h) {
    problem += "the pictures' times do not match their decode (" + std::to_string(frames.size()) + " times, " +
               std::to_string(w * h == 0 ? 0 : raw.size() / (w * h)) + " pictures); ";
    return {};
  }
  std::vector<DecodedPicture> pictures;
  for (size_t k = 0; k < frames.size(); ++k) {
    pictures.push_back({frames[k].time, blockMeans(reinterpret_cast<const uint8_t*>(raw.data() + k * w * h),
                                                   static_cast<int>(w), static_cast<int>(h), 1)});
  }
  return pictures;
}

// The first sound stream as decoded, primed samples dropped by the edit list as a player drops them:
// its frames with their presentation times, and their samples one after another (interleaved).
struct DecodedSound {
  std::vector<DecodedFrame> frames;
  std::vector<int16_t> pcm;
  int rate = 0;
  int channels = 0;
  std::string problem;  // empty when the times match the decode
};
DecodedSound decodedSound(const std::filesystem::path& file) {
  DecodedSound sound;
  sound.frames = decodedFrames(file, "a");
  sound.rate = std::atoi(probe(file, "a", "sample_rate").c_str());
  sound.channels = std::atoi(probe(file, "a", "channels").c_str());
  const std::string raw =
      fixtures::capture({"ffmpeg", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-f", "s16le", "-"});
  int64_t samples = 0;
  for (const DecodedFrame& f : sound.frames) samples += f.samples;
  // Sample counts are per channel and a sample takes two bytes, so a stereo frame of 1024 samples
  // must account for 4096 bytes. On a mismatch `pcm` stays empty, so callers must look at
  // `problem` before indexing it.
  if (sound.rate <= 0 || sound.channels <= 0 || sound.frames.empty() ||
      static_cast<int64_t>(raw.size()) != samples * 2 * sound.channels) {
    sound.problem = "the sound's times do not match its decode (" + std::to_string(samples) + " samples in " +
                    std::to_string(sound.frames.size()) + " frames, " + std::to_string(raw.size()) + " bytes decoded)";
    return sound;
  }
  sound.pcm.resize(raw.size() / 2);
  std::memcpy(sound.pcm.data(), raw.data(), raw.size());
  return sound;
}

// The level of `frequency` in samples [first, first + count) of a channel: its correlation with a
// sine and a cosine.
double levelOf(const std::vector<int16_t>& samples, double frequency, int rate, int64_t first, int64_t count) {
  double re = 0;
  double im = 0;
  for (int64_t i = 0; i < count; ++i) {
    const double w = 2.0 * M_PI * frequency * static_cast<double>(i) / rate;
    re += samples[static_cast<size_t>(first + i)] * std::cos(w);
    im += samples[static_cast<size_t>(first + i)] * std::sin(w);
  }
  // The scaling gives the tone's amplitude in 16-bit units whatever its phase: a sine at half of
  // full scale measures about 16384 over whole cycles. The caller must keep the range inside
  // `samples`.
  return count > 0 ? 2.0 * std::sqrt(re * re + im * im) / static_cast<double>(count) : 0.0;
}

}  // namespace

std::vector<ShownPicture> shownPictures(const std::filesystem::path& file, std::string* problem) {
  std::string why;
  std::vector<ShownPicture> shown;
  for (const DecodedPicture& p : decodedPictures(file, why)) shown.push_back({numberOfBlocks(p.blocks), p.time});
  // Replaces the caller's text, even with an empty one, whereas soundOnsetAt adds to what is
  // there.
  if (problem != nullptr) *problem = why;
  return shown;
}

double soundOnsetAt(const std::filesystem::path& file, double fromSeconds, std::string* problem) {
  // Every sample at its frame's presentation time plus its place in the frame.
  const DecodedSound sound = decodedSound(file);
  if (!sound.problem.empty()) {
    // Added, not assigned, because flashAndBeepTimes passes a string that may already hold the
    // pictures' reason. The -1 returned here also means that no sound was found, and the text
    // tells the two apart.
    if (problem != nullptr) *problem += sound.problem;
    return -1;
  }
  int64_t first = 0;
  for (const DecodedFrame& f : sound.frames) {
    for (int64_t i = 0; i < f.samples; ++i) {
      const double t = f.time + static_cast<double>(i) / sound.rate;
      if (t < fromSeconds) continue;
      for (int c = 0; c < sound.channels; ++c) {
        // One channel above 4000, about an eighth of full scale, is enough. The fixtures'
        // half-scale 1000 Hz tone at 48000 Hz passes that at its third sample, so the onset is
        // found almost at once while faint coding noise is passed over.
        if (std::abs(sound.pcm[static_cast<size_t>((first + i) * sound.channels + c)]) > 4000) return t;
      }
    }
    first += f.samples;
  }
  return -1;
}

SyncTimes flashAndBeepTimes(const std::filesystem::path& file, double fromSeconds) {
  SyncTimes found;
  // Without this check a file with sound alone would be reported as having pictures that fail to
  // match their times.
  if (!probe(file, "v", "codec_name").empty()) {
    for (const DecodedPicture& p : decodedPictures(file, found.problem)) {
      if (p.time < fromSeconds) continue;
      // The first and last blocks must both be bright, as in a full white flash. With eight blocks
      // a numbered frame first looks like that at 128 + 1 = 129, so shorter numbered clips can't
      // be mistaken for the flash.
      if (p.blocks[0] > 128 && p.blocks[kBlocks - 1] > 128) {
        found.flashAt = p.time;
        break;
      }
    }
  }
  found.beepAt = soundOnsetAt(file, fromSeconds, &found.problem);
  return found;
}

::testing::AssertionResult playedTogetherAt(const std::filesystem::path& file, double fromSeconds, double at) {
  const SyncTimes played = flashAndBeepTimes(file, fromSeconds);
  const bool pictures = !probe(file, "v", "codec_name").empty();
  // Being close to the due time is not enough for each alone: a flash slightly early and a beep
  // slightly late could both pass and still be almost two tolerances apart, so their distance is
  // checked as well. Without a picture stream the beep alone decides.
  const bool inStep = played.beepAt >= 0 && std::abs(played.beepAt - at) <= kSyncTolerance &&
                      (!pictures || (played.flashAt >= 0 && std::abs(played.flashAt - at) <= kSyncTolerance &&
                                     std::abs(played.beepAt - played.flashAt) <= kSyncTolerance));
  if (inStep) return ::testing::AssertionSuccess();
  char flash[48] = "";
  if (pictures) std::snprintf(flash, sizeof flash, "flash %.4f s, ", played.flashAt);
  char text[160];
  std::snprintf(text, sizeof text, "due at %.3f s on the file's timeline, played: %sbeep %.4f s (each within %.3f s)",
                at, flash, played.beepAt, kSyncTolerance);
  return ::testing::AssertionFailure() << text << (played.problem.empty() ? "" : "; ") << played.problem;
}

ToneHeard toneHeard(const std::filesystem::path& file, double frequency, double level) {
  ToneHeard heard;
  const DecodedSound sound = decodedSound(file);
  heard.problem = sound.problem;
  if (!sound.problem.empty()) return heard;
  // The first channel on the file's timeline from 0 s: each frame's samples from its time on.
  std::vector<int16_t> played;
  int64_t first = 0;
  for (const DecodedFrame& f : sound.frames) {
    const auto at = static_cast<int64_t>(std::llround(f.time * sound.rate));
    for (int64_t i = 0; i < f.samples; ++i) {
      if (at + i < 0) continue;
      // Gaps between frames are filled with zeros and so count as silence; where frames overlap,
      // the later one wins.
      if (static_cast<int64_t>(played.size()) <= at + i) played.resize(static_cast<size_t>(at + i + 1), 0);
      played[static_cast<size_t>(at + i)] = sound.pcm[static_cast<size_t>((first + i) * sound.channels)];
    }
    first += f.samples;
  }
  // Its level over 25 ms at every millisecond (25 ms hold whole cycles of the tests' tones): heard
  // where that reaches half of `level`, from the middle of the first such stretch to the middle of
  // the last.
  const int64_t window = sound.rate / 40;
  const int64_t step = sound.rate / 1000;
  const auto total = static_cast<int64_t>(played.size());
  for (int64_t at = 0; at + window <= total; at += step) {
    // A window half filled by the tone measures about half its level, so taking the window's
    // middle puts the edge in the right place. For a tone from 1.0 to 1.5 s the first window to
    // pass starts near 0.9875 s and has its middle at 1.0 s. `level` is in 16-bit units and must
    // be above zero, or silence would pass too.
    if (levelOf(played, frequency, sound.rate, at, window) < level / 2) continue;
    const double middle = static_cast<double>(at + window / 2) / sound.rate;
    if (heard.from < 0) heard.from = middle;
    heard.to = middle;
  }
  if (heard.from < 0) return heard;
  // Its lowest and highest level over each 50 ms wholly inside that stretch, alone or with others.
  const int64_t part = sound.rate / 20;
  heard.lowest = 1e9;
  // Stays 25 ms inside both ends so that the edges don't lower the result. A tone from 1.0 to 1.5
  // s is measured between 1.025 and 1.475 s, at most nine parts. A dropout in between doesn't end
  // the stretch; it shows up as a low `lowest`.
  for (auto at = static_cast<int64_t>(heard.from * sound.rate) + window;
       at + part <= static_cast<int64_t>(heard.to * sound.rate) - window; at += part) {
    const double measured = levelOf(played, frequency, sound.rate, at, part);
    heard.lowest = std::min(heard.lowest, measured);
    heard.highest = std::max(heard.highest, measured);
  }
  // A stretch under about 100 ms has no room for a 50 ms part, so the starting value of 1e9 is
  // replaced by 0.
  if (heard.highest == 0) heard.lowest = 0;
  return heard;
}

std::string probe(const std::filesystem::path& file, const std::string& streamType, const std::string& entry) {
  return fixtures::probeValue(file, streamType, entry);
}

int64_t countVideoFrames(const std::filesystem::path& file) {
  // Has ffprobe decode the stream and count what comes out instead of relying on a number stored
  // in the file. No output, as when there is no video stream, gives -1.
  std::string out = fixtures::capture({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                       "-show_entries", "stream=nb_read_frames", "-of",
                                       "default=noprint_wrappers=1:nokey=1", file.string()});
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out.empty() ? -1 : std::stoll(out);
}

}  // namespace exportfx
