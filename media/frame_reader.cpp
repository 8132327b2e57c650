/*
 * Answers requests for a time with converted pictures, using a VideoSource for seeking and
 * decoding. The reader remembers its last converted picture, the span it covers and the last seek
 * target, and the scrub read uses these to choose between returning the kept picture, walking
 * forward and seeking. Conversions pass through convertAndKeep, which keeps that record in step
 * with the decoder; whatever moves the decoder otherwise must set `lastTime` to -1. Nothing here
 * locks, so a reader must not be used by two threads at once.
 */
#include "media/frame_reader.h"

#include "media/video_source.h"

#include <chrono>
#include <cstdlib>

using kdff::ReadStatus;

namespace {

// 5,000,000 units of 100 ns. It is both the step back in readFrameNear and the longest gap
// scrubReadFrame bridges without a seek.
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
    r.lastEnd = kdff::frameEndTicks(*r.sourceReader, frame);
  } else {
    // With no valid time the next scrub read seeks instead of trusting this position. `lastEnd`
    // may stay stale, since frameReaderHolds tests `lastTime` first.
    r.lastTime = -1;
  }
  return r.cached;
}

// Whether a picture read in order, whose span ends at `end`, is the one to show at `target`: as the
// pictures before it ended by then, its span holds the target or it is the first picture after it.
bool reaches(int64_t end, int64_t target) { return end > target; }

}  // namespace

// Defined here because destroying the unique_ptr member needs the complete VideoSource type, which
// the header only declares.
FrameReader::FrameReader() = default;
FrameReader::~FrameReader() = default;

FrameReaderHandle newFrameReader() { return std::make_unique<FrameReader>(); }

void deleteFrameReader(FrameReaderHandle& handle) { handle.reset(); }

bool openFrameReader(FrameReaderHandle& handle, const std::filesystem::path& path, bool lowLatency,
                     int decodeThreads) {
  if (!handle) return false;
  FrameReader& r = *handle;
  // The old source and its picture go before the new open, so a failed open leaves the reader
  // closed rather than on the former file.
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

bool frameReaderHolds(const FrameReaderHandle& handle, int64_t time) {
  if (!handle || !handle->cached.ok || handle->lastTime < 0) return false;
  const int64_t target = time < 0 ? 0 : time;
  // The end is exclusive: a picture spanning 400000 to 800000 holds 799999, while 800000 belongs
  // to the next one.
  return handle->lastTime <= target && target < handle->lastEnd;
}

bool seekFrameReader(FrameReaderHandle& handle, int64_t time) {
  if (!isOpen(handle)) return false;
  FrameReader& r = *handle;
  const int64_t t = time < 0 ? 0 : time;
  const bool ok = kdff::seekVideo(*r.sourceReader, t);
  // Reset even when the seek fails, because the kept picture no longer tells where the decoder
  // stands.
  r.lastTime = -1;
  r.seekTarget = t;
  r.cached = FrameBuffer{};
  return ok;
}

bool readNextFrame(FrameReaderHandle& handle, FrameBuffer& frameOut, int64_t& timeOut) {
  if (!isOpen(handle)) return false;
  FrameReader& r = *handle;
  // A read without a picture and a picture that fails to convert each use up one of the eight
  // tries. False therefore means end, error or eight fruitless reads, and the caller cannot tell
  // which.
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
  // Dropped before reading, so that a failed call also leaves no kept picture behind a decoder
  // that has moved on.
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
    // av_frame_move_ref overwrites its destination without releasing it, so the previous picture's
    // buffers would leak without this.
    av_frame_unref(out.frame.get());
    // Both times must be taken before the move, which resets the source frame to blank.
    out.time = kdff::frameTicks(*r.sourceReader, frame);
    out.end = kdff::frameEndTicks(*r.sourceReader, frame);
    av_frame_move_ref(out.frame.get(), frame);
    out.display = r.sourceReader->display;
    r.width = out.width();
    r.height = out.height();
    return true;
  }
  return false;
}

// `endOut` is only ever set to true, so the caller must initialise it to false.
bool seekAndReadFrame(FrameReaderHandle& handle, int64_t time, bool* endOut, FrameBuffer& out) {
  out.ok = false;
  if (!isOpen(handle)) return false;
  FrameReader& r = *handle;
  kdff::VideoSource& src = *r.sourceReader;
  // The frame kept from the last glance is still the answer when the seek lands on the same key
  // packet: a drag inside one stretch between key frames decodes nothing.
  const bool holdsGlance = r.cached.ok && r.lastTime >= 0 && r.lastTime == src.lastPictureTicks;
  const kdff::GlanceStatus glance = kdff::glanceVideoFrame(src, time, holdsGlance);
  r.seekTarget = time;
  if (glance == kdff::GlanceStatus::Same) {
    out = r.cached;
    return true;
  }
  // The decoder has moved off the kept picture, and a failure below must not leave its old time
  // looking current.
  r.lastTime = -1;
  if (glance == kdff::GlanceStatus::Error) return false;
  int reads = 0;
  bool kept = false;
  int64_t t = 0;
  // The glance's picture counts as the first of the 24 reads. If it does not convert, up to 23
  // ordinary reads follow from there.
  if (glance == kdff::GlanceStatus::Picture) {
    ++reads;
    const FrameBuffer& fb = convertAndKeep(r, src.frame.get(), &kept, &t);
    if (kept) {
      out = fb;
      return true;
    }
  }
  for (; reads < 24; ++reads) {
    const ReadStatus st = kdff::readVideoFrame(src);
    if (st == ReadStatus::Error) return false;
    if (st == ReadStatus::End) {
      if (endOut) *endOut = true;
      return false;
    }
    if (st == ReadStatus::NoFrame) continue;
    const FrameBuffer& fb = convertAndKeep(r, src.frame.get(), &kept, &t);
    if (kept) {
      out = fb;
      return true;
    }
  }
  return false;
}

FrameBuffer readFrameNear(FrameReaderHandle& handle, int64_t time) {
  FrameBuffer out;
  readFrameNear(handle, time, out);
  return out;
}

bool readFrameNear(FrameReaderHandle& handle, int64_t time, FrameBuffer& out) {
  out.ok = false;
  if (!isOpen(handle)) return false;
  const int64_t base = time < 0 ? 0 : time;
  for (int k = 0; k < 4; ++k) {
    const int64_t t = base - k * kHalfSecond;
    if (t < 0) break;
    bool ended = false;
    // Stepping back helps only when the stream ended before giving a picture, as for a time past
    // the last one; any other failure stops the search. For 12000000 the tries are at 1.2 s, 0.7 s
    // and 0.2 s, and the next would be negative.
    if (seekAndReadFrame(handle, t, &ended, out) || !ended) break;
  }
  return out.ok;
}

FrameBuffer scrubReadFrame(FrameReaderHandle& handle, int64_t time, int budgetMs, bool* incompleteOut,
                           bool seekAhead) {
  FrameBuffer out;
  scrubReadFrame(handle, time, budgetMs, incompleteOut, seekAhead, out);
  return out;
}

bool scrubReadFrame(FrameReaderHandle& handle, int64_t time, int budgetMs, bool* incompleteOut, bool seekAhead,
                    FrameBuffer& out) {
  if (incompleteOut) *incompleteOut = false;
  out.ok = false;
  if (!isOpen(handle)) return false;
  FrameReader& r = *handle;
  kdff::VideoSource& src = *r.sourceReader;
  const int64_t target = time < 0 ? 0 : time;
  const auto start = std::chrono::steady_clock::now();

  // Repeated requests within one picture's span end here without decoding.
  if (frameReaderHolds(handle, target)) {
    out = r.cached;
    return true;
  }

  // From a kept picture at 10000000, a target of 14000000 is reached by decoding onward, while
  // 16000000 is over half a second ahead and calls for a seek. A target behind the picture needs
  // one as well.
  bool seek = r.lastTime < 0 || target < r.lastTime || target - r.lastTime > kHalfSecond;
  const bool positionBehind = r.lastTime >= 0 && r.lastTime <= target;
  // An earlier call already sought to this target and ran out of budget on the way. Seeking again
  // would return to the same starting point each time, so the walk goes on from where it stopped.
  if (!slowScrubOn() && target == r.seekTarget && positionBehind) seek = false;
  // Without `seekAhead` any distance forward is decoded through; only a target behind the
  // position, or an unknown position, still seeks.
  if (!seekAhead && positionBehind) seek = false;

  auto doSeek = [&] {
    kdff::seekVideo(src, target);
    r.lastTime = -1;
    r.seekTarget = target;
  };

  // This mode converts each picture it passes and ignores the budget, stopping after 180 reads at
  // the latest. `out` then holds the newest converted picture, and `incompleteOut` stays false.
  if (slowScrubOn()) {
    if (seek) doSeek();
    for (int i = 0; i < 180; ++i) {
      const ReadStatus st = kdff::readVideoFrame(src);
      if (st == ReadStatus::Error || st == ReadStatus::End) break;
      if (st == ReadStatus::NoFrame) continue;
      bool kept = false;
      int64_t t = 0;
      const FrameBuffer& fb = convertAndKeep(r, src.frame.get(), &kept, &t);
      if (kept) {
        out = fb;
        if (reaches(r.lastEnd, target)) break;
      }
    }
    return out.ok;
  }

  if (seek) doSeek();
  bool reached = false;
  bool ended = false;
  bool haveHeld = false;
  av_frame_unref(src.held.get());
  // Pictures before the target that nothing refers to are left undecoded on the way.
  src.skipNonRefBefore = target;
  for (int i = 0; i < 3000; ++i) {
    const ReadStatus st = kdff::readVideoFrame(src);
    if (st == ReadStatus::Error || st == ReadStatus::End) {
      // An error counts as an end too, so the result is not reported as cut short.
      ended = true;
      break;
    }
    if (st == ReadStatus::NoFrame) continue;
    // Only the newest picture is kept; converting costs a whole-picture copy, so the pictures
    // passed over on the way are dropped unconverted.
    av_frame_unref(src.held.get());
    // Moves the buffer references, so no pixels are copied for pictures that are passed over.
    av_frame_move_ref(src.held.get(), src.frame.get());
    haveHeld = true;
    if (reaches(kdff::frameEndTicks(src, src.held.get()), target)) {
      reached = true;
      break;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The clock is checked only once a picture is held, so even a budget of 1 ms leaves something
    // to convert. A budget of 0 means no limit of the caller's, but the walk still stops after
    // about three seconds.
    if ((budgetMs > 0 && elapsed >= budgetMs) || elapsed > 2999) break;
  }
  // Other reads share this source, and would lose pictures if the skip stayed on.
  src.skipNonRefBefore = -1;

  if (haveHeld) {
    bool kept = false;
    int64_t t = 0;
    const FrameBuffer& fb = convertAndKeep(r, src.held.get(), &kept, &t);
    av_frame_unref(src.held.get());
    if (kept) {
      out = fb;
    } else {
      r.lastTime = -1;
      r.cached.ok = false;
      // The held picture would not convert and the decoder is already past it, so the first of the
      // following pictures that does convert takes its place.
      for (int i = 0; i < 8; ++i) {
        const ReadStatus st = kdff::readVideoFrame(src);
        if (st == ReadStatus::Error || st == ReadStatus::End) {
          ended = true;
          break;
        }
        if (st == ReadStatus::NoFrame) continue;
        const FrameBuffer& next = convertAndKeep(r, src.frame.get(), &kept, &t);
        if (kept) {
          out = next;
          if (reaches(r.lastEnd, target)) reached = true;
          break;
        }
      }
    }
  }
  // True only when the budget, the time cap or the read limit stopped the walk. Calling again with
  // the same target can then continue it, whereas after an end there is nothing further to reach.
  if (incompleteOut) *incompleteOut = !reached && !ended;
  return out.ok;
}
