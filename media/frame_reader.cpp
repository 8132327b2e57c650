#include "media/frame_reader.h"

#include "media/video_source.h"

#include <chrono>
#include <cstdlib>

using kdff::ReadStatus;

namespace {

constexpr int64_t kHalfSecond = 5000000;

bool slowScrubOn() {
  static const bool on = std::getenv("KD_CUT_SLOWSCRUB") != nullptr;
  return on;
}

bool isOpen(const FrameReaderHandle& h) { return h && h->sourceReader; }

// Converts the picture straight into the reader's cached frame (its storage is reused from frame
// to frame) and, when it is good, makes it the kept frame of its time.
const FrameBuffer& convertAndKeep(FrameReader& r, const AVFrame* frame, bool* keptOut, int64_t* timeOut) {
  int w = r.width;
  int h = r.height;
  kdff::convertVideoFrameInto(*r.sourceReader, frame, &w, &h, r.cached);
  r.width = w;
  r.height = h;
  *keptOut = r.cached.ok;
  if (r.cached.ok) {
    *timeOut = kdff::frameTicks(*r.sourceReader, frame);
    r.lastTime = *timeOut;
  } else {
    r.lastTime = -1;
  }
  return r.cached;
}

}  // namespace

FrameReader::FrameReader() = default;
FrameReader::~FrameReader() = default;

FrameReaderHandle newFrameReader() { return std::make_unique<FrameReader>(); }

void deleteFrameReader(FrameReaderHandle& handle) { handle.reset(); }

bool openFrameReader(FrameReaderHandle& handle, const std::filesystem::path& path, bool lowLatency,
                     int decodeThreads) {
  if (!handle) return false;
  FrameReader& r = *handle;
  r.sourceReader.reset();
  r.lastTime = -1;
  r.seekTarget = -1;
  r.cached = FrameBuffer{};
  r.sourceReader = kdff::openVideoSource(path, lowLatency, nullptr, nullptr, decodeThreads);
  if (!r.sourceReader) return false;
  int w = r.width;
  int h = r.height;
  kdff::videoOutputSize(*r.sourceReader, &w, &h);
  if (w > 0 && h > 0) {
    r.width = w;
    r.height = h;
  }
  return true;
}

bool frameReaderIsOpen(const FrameReaderHandle& handle) { return isOpen(handle); }

int64_t frameReaderLastTime(const FrameReaderHandle& handle) { return handle ? handle->lastTime : -1; }

bool seekFrameReader(FrameReaderHandle& handle, int64_t time) {
  if (!isOpen(handle)) return false;
  FrameReader& r = *handle;
  const int64_t t = time < 0 ? 0 : time;
  const bool ok = kdff::seekVideo(*r.sourceReader, t);
  r.lastTime = -1;
  r.seekTarget = t;
  r.cached = FrameBuffer{};
  return ok;
}

bool readNextFrame(FrameReaderHandle& handle, FrameBuffer& frameOut, int64_t& timeOut) {
  if (!isOpen(handle)) return false;
  FrameReader& r = *handle;
  for (int i = 0; i < 8; ++i) {
    const ReadStatus st = kdff::readVideoFrame(*r.sourceReader);
    if (st == ReadStatus::Error || st == ReadStatus::End) return false;
    if (st == ReadStatus::NoFrame) continue;
    bool kept = false;
    int64_t t = 0;
    const FrameBuffer& fb = convertAndKeep(r, r.sourceReader->frame.get(), &kept, &t);
    if (kept) {
      frameOut = fb;  // reuses frameOut's storage when the caller keeps passing the same picture
      timeOut = t;
      return true;
    }
  }
  return false;
}

bool readNextPicture(FrameReaderHandle& handle, VideoPicture& out) {
  if (!isOpen(handle)) return false;
  FrameReader& r = *handle;
  r.lastTime = -1;
  r.cached.ok = false;
  for (int i = 0; i < 8; ++i) {
    const ReadStatus st = kdff::readVideoFrame(*r.sourceReader);
    if (st == ReadStatus::Error || st == ReadStatus::End) return false;
    if (st == ReadStatus::NoFrame) continue;
    AVFrame* frame = r.sourceReader->frame.get();
    if (frame->width < 1 || frame->height < 1) {
      av_frame_unref(frame);
      continue;
    }
    if (!out.frame) out.frame.reset(av_frame_alloc());
    if (!out.frame) return false;
    av_frame_unref(out.frame.get());
    out.time = kdff::frameTicks(*r.sourceReader, frame);
    av_frame_move_ref(out.frame.get(), frame);
    out.display = r.sourceReader->display;
    r.width = out.width();
    r.height = out.height();
    return true;
  }
  return false;
}

FrameBuffer seekAndReadFrame(FrameReaderHandle& handle, int64_t time, bool* endOut) {
  if (!isOpen(handle)) return {};
  FrameReader& r = *handle;
  kdff::seekVideo(*r.sourceReader, time);
  r.lastTime = -1;
  r.seekTarget = time;
  for (int i = 0; i < 24; ++i) {
    const ReadStatus st = kdff::readVideoFrame(*r.sourceReader);
    if (st == ReadStatus::Error) return {};
    if (st == ReadStatus::End) {
      if (endOut) *endOut = true;
      return {};
    }
    if (st == ReadStatus::NoFrame) continue;
    bool kept = false;
    int64_t t = 0;
    const FrameBuffer& fb = convertAndKeep(r, r.sourceReader->frame.get(), &kept, &t);
    if (kept) return fb;
  }
  return {};
}

FrameBuffer readFrameNear(FrameReaderHandle& handle, int64_t time) {
  if (!isOpen(handle)) return {};
  const int64_t base = time < 0 ? 0 : time;
  FrameBuffer result;
  for (int k = 0; k < 4; ++k) {
    const int64_t t = base - k * kHalfSecond;
    if (t < 0) break;
    bool ended = false;
    result = seekAndReadFrame(handle, t, &ended);
    if (result.ok || !ended) break;
  }
  return result;
}

FrameBuffer scrubReadFrame(FrameReaderHandle& handle, int64_t time, int budgetMs, bool* incompleteOut,
                           bool seekAhead) {
  if (incompleteOut) *incompleteOut = false;
  if (!isOpen(handle)) return {};
  FrameReader& r = *handle;
  kdff::VideoSource& src = *r.sourceReader;
  const int64_t target = time < 0 ? 0 : time;
  const auto start = std::chrono::steady_clock::now();

  if (target == r.lastTime && r.cached.ok) return r.cached;

  bool seek = r.lastTime < 0 || target < r.lastTime || target - r.lastTime > kHalfSecond;
  const bool positionBehind = r.lastTime >= 0 && r.lastTime <= target;
  if (!slowScrubOn() && target == r.seekTarget && positionBehind) seek = false;
  if (!seekAhead && positionBehind) seek = false;

  auto doSeek = [&] {
    kdff::seekVideo(src, target);
    r.lastTime = -1;
    r.seekTarget = target;
  };

  if (slowScrubOn()) {
    if (seek) doSeek();
    FrameBuffer result;
    for (int i = 0; i < 180; ++i) {
      const ReadStatus st = kdff::readVideoFrame(src);
      if (st == ReadStatus::Error || st == ReadStatus::End) break;
      if (st == ReadStatus::NoFrame) continue;
      bool kept = false;
      int64_t t = 0;
      const FrameBuffer& fb = convertAndKeep(r, src.frame.get(), &kept, &t);
      if (kept) {
        result = fb;
        if (t >= target) break;
      }
    }
    return result;
  }

  if (seek) doSeek();
  bool reached = false;
  bool ended = false;
  bool haveHeld = false;
  av_frame_unref(src.held.get());
  for (int i = 0; i < 3000; ++i) {
    const ReadStatus st = kdff::readVideoFrame(src);
    if (st == ReadStatus::Error || st == ReadStatus::End) {
      ended = true;
      break;
    }
    if (st == ReadStatus::NoFrame) continue;
    // Only the newest picture is kept; converting costs a whole-picture copy, so the pictures
    // passed over on the way are dropped unconverted.
    av_frame_unref(src.held.get());
    av_frame_move_ref(src.held.get(), src.frame.get());
    haveHeld = true;
    if (kdff::frameTicks(src, src.held.get()) >= target) {
      reached = true;
      break;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if ((budgetMs > 0 && elapsed >= budgetMs) || elapsed > 2999) break;
  }

  FrameBuffer result;
  if (haveHeld) {
    bool kept = false;
    int64_t t = 0;
    const FrameBuffer& fb = convertAndKeep(r, src.held.get(), &kept, &t);
    av_frame_unref(src.held.get());
    if (kept) {
      result = fb;
    } else {
      r.lastTime = -1;
      r.cached = FrameBuffer{};
      for (int i = 0; i < 8; ++i) {
        const ReadStatus st = kdff::readVideoFrame(src);
        if (st == ReadStatus::Error || st == ReadStatus::End) {
          ended = true;
          break;
        }
        if (st == ReadStatus::NoFrame) continue;
        const FrameBuffer& next = convertAndKeep(r, src.frame.get(), &kept, &t);
        if (kept) {
          result = next;
          if (t >= target) reached = true;
          break;
        }
      }
    }
  }
  if (incompleteOut) *incompleteOut = !reached && !ended;
  return result;
}
