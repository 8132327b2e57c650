// Media layer timings for bench/media-io.sh: decode, transcode (decode, to BGRA and back, encode),
// sound decode and probe. Prints "<name> <seconds>" lines; the script turns them into figures and ratios.
#include "media/frame_reader.h"
#include "media/media_probe.h"
#include "media/mp4_writer.h"
#include "media/pcm_reader.h"
#include "media/video_picture.h"
#include "project/display_size.h"
#include "render/parallel.h"
#include "render/stage_queue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Opening the reader lies outside the timed span. One buffer serves all frames.
int decode(const char* path) {
  auto r = newFrameReader();
  if (!openFrameReader(r, path, false)) return 1;
  FrameBuffer fb;
  int64_t t = 0;
  int frames = 0;
  const double t0 = now();
  while (readNextFrame(r, fb, t)) ++frames;
  std::printf("decode-seconds %.4f\ndecode-frames %d\n", now() - t0, frames);
  return 0;
}

int transcode(const char* in, const char* out, int bitRate) {
  auto r = newFrameReader();
  if (!openFrameReader(r, in, false)) return 1;
  const MediaProbe p = probeMedia(in);
  std::remove(out);
  Mp4Writer w;
  const PictureSize shown = displayedSize(p);
  // The frame rate goes in as a whole number over 1, so 29.97 becomes 30.
  if (!w.open(out, shown.width, shown.height, static_cast<int>(p.fps + 0.5), 1, bitRate, 0, 0, false)) return 1;
  // As the export runs them: this thread decodes and converts (both conversions in row bands on the
  // render pool), an encoder thread hands the pictures to the writer, a few slots between them.
  struct Slot {
    VideoPicture picture;
    int64_t time = 0;
  };
  // Slots travel by index from free to this thread, through toEncode to the encoder and back to
  // free. An index is in one place at a time, so the two threads never touch the same picture, and
  // decoding can run at most three pictures ahead.
  std::array<Slot, 3> slots;
  render::StageQueue free, toEncode;
  for (int32_t k = 0; k < static_cast<int32_t>(slots.size()); ++k) free.push(k);
  std::atomic<bool> failed{false};
  VideoPicture decoded;
  FrameBuffer fb;
  int frames = 0;
  const double t0 = now();
  std::thread encoder([&] {
    int32_t k = 0;
    while (toEncode.pop(k)) {
      const Slot& slot = slots[static_cast<size_t>(k)];
      // After a failure the encoder stops writing but keeps returning slots; without that the
      // decoding thread could wait for a free one forever.
      if (!failed.load() && !w.writeVideoPicture(slot.picture, slot.time, 0)) failed.store(true);
      free.push(k);
    }
  });
  while (!failed.load() && readNextPicture(r, decoded)) {
    int32_t k = 0;
    free.pop(k);
    Slot& slot = slots[static_cast<size_t>(k)];
    slot.time = decoded.time;
    if (!pictureToBgra(decoded, fb, render::splitRowsOnPool) ||
        !bgraToPicture(fb.pixels.data(), fb.width, fb.height, slot.picture, render::splitRowsOnPool)) {
      // The slot is still queued below. The flag is set before the push, so the encoder skips this
      // picture and only frees its slot.
      failed.store(true);
    }
    toEncode.push(k);
    ++frames;
  }
  // Closing lets the encoder finish the queued pictures and leave its loop; joining first would
  // never return. finalize runs after the join, when no other thread uses the writer, and its time
  // is part of the printed seconds.
  toEncode.close();
  encoder.join();
  if (failed.load() || !w.finalize()) return 1;
  std::printf("transcode-seconds %.4f\ntranscode-frames %d\n", now() - t0, frames);
  return 0;
}

int sound(const char* path) {
  auto r = newPcmReader();
  if (!openPcmReader(r, path, 48000)) return 1;
  std::vector<uint8_t> bytes;
  int64_t t = 0, d = 0;
  uint64_t total = 0;
  const double t0 = now();
  while (readPcmChunk(r, bytes, t, d)) total += bytes.size();
  // At 48000 sample frames a second and 4 bytes each, 1,920,000 bytes count as 10 seconds of
  // sound.
  std::printf("pcm-seconds %.4f\npcm-audio-seconds %.3f\n", now() - t0, static_cast<double>(total) / (48000.0 * 4));
  return 0;
}

// Each round starts again from the path, and the figures are means over 20 rounds: 0.5 s in all
// prints as 25 ms. A single failed round ends the run without figures.
int probe(const char* path) {
  const int rounds = 20;
  const double t0 = now();
  for (int i = 0; i < rounds; ++i) {
    if (!probeMedia(path).ok) return 1;
  }
  const double t1 = now();
  for (int i = 0; i < rounds; ++i) {
    if (!grabFrameAt(path, 0).ok) return 1;
  }
  std::printf("probe-ms %.3f\nposter-ms %.3f\n", (t1 - t0) * 1000 / rounds, (now() - t1) * 1000 / rounds);
  return 0;
}

}  // namespace

// The argument count is tested before any argument is read, so a short command line falls through
// to the usage text and returns 2, while a mode that fails returns 1.
int main(int argc, char** argv) {
  if (argc >= 3 && !std::strcmp(argv[1], "decode")) return decode(argv[2]);
  if (argc >= 5 && !std::strcmp(argv[1], "transcode")) return transcode(argv[2], argv[3], std::stoi(argv[4]));
  if (argc >= 3 && !std::strcmp(argv[1], "sound")) return sound(argv[2]);
  if (argc >= 3 && !std::strcmp(argv[1], "probe")) return probe(argv[2]);
  std::fprintf(stderr, "usage: %s decode|transcode|sound|probe FILE [OUT BITRATE]\n", argv[0]);
  return 2;
}
