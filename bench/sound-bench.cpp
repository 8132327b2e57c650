// Speed of the sound side: the mixer on a 10-track timeline of real files (rendered in the 8 s
// blocks playback uses), one such block of a long file at another speed, filmstrip thumbnails per
// second, and waveform audio-seconds per second.
// Usage: kd_sound_bench mixer|stretch|thumbs|wave FILE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "media/audiomix_mixer.h"
#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t S = 10'000'000;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The process's peak resident memory so far (VmHWM), in kB.
long peakMemoryKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return 0;
  char line[256];
  long kb = 0;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
  }
  std::fclose(f);
  return kb;
}

// Ten tracks of 60 s, each made of 10 s pieces of the file with fades and gains; one track in
// three at another speed, one reversed, so every way of rendering is measured.
int benchMixer(const char* file) {
  AudioMixPlan plan;
  const int64_t total = 60 * S;
  plan.totalLength = total;
  for (int track = 0; track < 10; ++track) {
    std::vector<MixSegment> list;
    for (int64_t t = 0; t < total; t += 10 * S) {
      MixSegment s;
      s.path = file;
      s.hasAudio = true;
      s.srcIn = S;
      s.srcOut = 11 * S;
      s.timelineStart = t;
      s.volume = 0.1;
      s.fadeIn = S / 2;
      s.fadeOut = S / 2;
      if (track % 3 == 2) {
        s.speed = 1.25;
        s.srcOut = s.srcIn + 125 * S / 10;
      }
      s.reverse = track == 9;
      list.push_back(s);
    }
    if (track == 0) {
      plan.main = list;
    } else {
      plan.tracks.push_back(list);
    }
  }
  const PcmSourceFactory factory = [](const std::filesystem::path& p) { return mfPcmSourceFactory(p); };
  audiomix::MixOptions options;
  std::vector<int16_t> out;
  const Clock::time_point begin = Clock::now();
  for (int64_t cursor = 0; cursor < total; cursor += 8 * S) {
    audiomix::renderMixPcm(options, plan, factory, out, nullptr, cursor, std::min<int64_t>(8 * S, total - cursor));
  }
  const double seconds = secondsSince(begin);
  if (out.empty()) {
    std::fprintf(stderr, "the mix stayed silent: %s could not be read\n", file);
    return 1;
  }
  std::printf("figure mixer-10-tracks-ms-per-second %.2f ms\n", seconds * 1000.0 / 60.0);
  return 0;
}

// One 8 s playback block halfway through a long file played at 1.5 times its speed: the time
// of the block and how much the process's peak memory grew for it (the block needs 12 s of source,
// however long the file).
int benchStretchedBlock(const char* file) {
  MixSegment s;
  s.path = file;
  s.hasAudio = true;
  s.srcOut = 600 * S;
  s.speed = 1.5;
  const PcmSourceFactory factory = [](const std::filesystem::path& p) { return mfPcmSourceFactory(p); };
  audiomix::MixOptions options;
  std::vector<int16_t> out;
  const long peakBefore = peakMemoryKb();
  const Clock::time_point begin = Clock::now();
  audiomix::renderPcmItems(options, {s}, 48000, 2, factory, out, nullptr, 200 * S, 8 * S);
  const double seconds = secondsSince(begin);
  if (out.empty()) {
    std::fprintf(stderr, "the block stayed silent: %s could not be read\n", file);
    return 1;
  }
  std::printf("figure mixer-stretched-block-of-10-min-ms %.1f ms\n", seconds * 1000.0);
  std::printf("figure mixer-stretched-block-of-10-min-peak-growth-mb %.1f MB\n",
              static_cast<double>(peakMemoryKb() - peakBefore) / 1024.0);
  return 0;
}

int benchThumbs(const char* file) {
  auto state = std::make_shared<filmstrip::State>();
  std::thread worker = filmstrip::startFilmstripWorker(state);
  const int count = 100;
  const Clock::time_point begin = Clock::now();
  for (int i = 0; i < count; ++i) filmstrip::enqueueFilmstripRequest(*state, 0, i * S / 5, file);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(state->lock);
      if (state->results.size() >= static_cast<size_t>(count)) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const double seconds = secondsSince(begin);
  filmstrip::stopFilmstripWorker(state, worker);
  std::printf("figure filmstrip-thumbnails-per-second %.1f thumbs/s\n", count / seconds);
  return 0;
}

int benchWave(const char* file) {
  std::vector<uint8_t> peaks;
  wave::WaveStats stats;
  const Clock::time_point begin = Clock::now();
  wave::decodeWavePeaks(file, peaks, stats, nullptr, nullptr, nullptr);
  const double seconds = secondsSince(begin);
  const double audio = static_cast<double>(peaks.size()) / 10.0;
  std::printf("figure waveform-audio-seconds-per-second %.0f s/s\n", audio / seconds);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kd_sound_bench mixer|stretch|thumbs|wave FILE\n");
    return 2;
  }
  if (std::strcmp(argv[1], "mixer") == 0) return benchMixer(argv[2]);
  if (std::strcmp(argv[1], "stretch") == 0) return benchStretchedBlock(argv[2]);
  if (std::strcmp(argv[1], "thumbs") == 0) return benchThumbs(argv[2]);
  if (std::strcmp(argv[1], "wave") == 0) return benchWave(argv[2]);
  return 2;
}
