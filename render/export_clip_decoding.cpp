#include "render/export_clip_decoding.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "media/still_pictures.h"
#include "render/export_job.h"

namespace {

// The encoder is the stage that needs the machine: a decoder with a thread per core beside it
// slows the whole export (measured at 1080p: 5–7 % with two threads instead of nine on 8 cores,
// for light and for dense sources alike), so the main clips' decoders get a quarter of the cores.
int exportDecodeThreads() {
  static const int threads = std::max(2, static_cast<int>(std::thread::hardware_concurrency() / 4));
  return threads;
}

bool cancelled(const ExportProgress* progress) { return progress != nullptr && progress->cancel.load() != 0; }

// The source's frame length from its probed rate, whatever its size: footage of thousands of
// frames a second has pictures a fraction of a millisecond long, and a window sized for 30 would
// hold none near the wanted time.
int64_t mediaFrameDuration(const MediaRecord& m) {
  const double rate = m.probe.fps > 0 ? m.probe.fps : 30.0;
  return std::max<int64_t>(1, static_cast<int64_t>(10'000'000.0 / rate));
}

double millisecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

bool ClipDecoder::open(const MediaRecord& record, int32_t index) {
  if (media == index && frameReaderIsOpen(reader)) return true;
  if (!openFrameReader(reader, record.path, false, exportDecodeThreads())) {
    media = -2;
    return false;
  }
  media = index;
  hasFrame = false;
  return true;
}

void ClipDecoder::seek(int64_t t) {
  seekFrameReader(reader, t);
  hasFrame = false;
  held.clear();
}

bool ClipDecoder::readUntil(int64_t want, const ExportProgress* progress, double& decodeMs) {
  if (hasFrame && held.end > want) return true;
  const auto t0 = std::chrono::steady_clock::now();
  bool reached = false;
  while (true) {
    if (cancelled(progress)) break;
    if (!readNextPicture(reader, next)) break;
    std::swap(held, next);
    hasFrame = true;
    if (held.end > want) {
      reached = true;
      break;
    }
  }
  decodeMs += millisecondsSince(t0);
  return reached;
}

void MainClipPictures::recycleWindow() {
  while (!reverseWindow.empty()) {
    reverseWindow.front().clear();
    spares.push_back(std::move(reverseWindow.front()));
    reverseWindow.pop_front();
  }
}

bool MainClipPictures::begin(const Clip& clip, const MediaRecord& media, int32_t asset) {
  sourceFrame = mediaFrameDuration(media);
  if (media.isImage) {
    still = stillPictures().picture(media.path, frameWidth, frameHeight);
    return true;
  }
  still.reset();
  if (!decoder.open(media, asset)) return false;
  decoder.seek(clip.srcIn);
  recycleWindow();
  return true;
}

MainPictureRead MainClipPictures::read(const Clip& clip, const MediaRecord& media, int64_t want,
                                       const ExportProgress* progress, double& decodeMs, const VideoPicture*& source) {
  source = nullptr;
  if (media.isImage) return MainPictureRead::picture;
  if (clip.reverse) return readReversed(want, clip, progress, decodeMs, source);
  if (!decoder.readUntil(want, progress, decodeMs)) {
    if (cancelled(progress)) return MainPictureRead::cancelled;
    // A stream that ends a little early shows its last picture; one that ends far from the
    // wanted time is broken.
    if (!decoder.hasFrame || decoder.held.time < want - 2 * sourceFrame) return MainPictureRead::failed;
  }
  source = &decoder.held;
  return MainPictureRead::picture;
}

MainPictureRead MainClipPictures::readReversed(int64_t want, const Clip& clip, const ExportProgress* progress,
                                               double& decodeMs, const VideoPicture*& source) {
  if (reverseWindow.empty() || want < reverseWindow.front().time || want > reverseWindow.back().time) {
    recycleWindow();
    const auto t0 = std::chrono::steady_clock::now();
    decoder.seek(std::max(want - 16 * sourceFrame, clip.srcIn));
    while (!cancelled(progress)) {
      VideoPicture slot;
      if (!spares.empty()) {
        slot = std::move(spares.back());
        spares.pop_back();
      }
      if (!readNextPicture(decoder.reader, slot) || slot.time > want + 16 * sourceFrame) {
        slot.clear();
        spares.push_back(std::move(slot));
        break;
      }
      reverseWindow.push_back(std::move(slot));
      if (reverseWindow.size() > 64) {
        reverseWindow.front().clear();
        spares.push_back(std::move(reverseWindow.front()));
        reverseWindow.pop_front();
      }
    }
    decodeMs += millisecondsSince(t0);
  }
  if (reverseWindow.empty()) return cancelled(progress) ? MainPictureRead::cancelled : MainPictureRead::failed;
  // The picture whose span holds the time (the first after it where the window has none there),
  // the last one where the stream ends before it.
  source = &reverseWindow.back();
  for (const VideoPicture& p : reverseWindow) {
    if (p.end > want) {
      source = &p;
      break;
    }
  }
  return MainPictureRead::picture;
}
