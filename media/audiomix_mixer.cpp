#include "media/audiomix_mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audiomix {

namespace {

constexpr double kTicksPerSecond = 10'000'000.0;
constexpr double kOutRate = 48000.0;  // output positions are always counted at 48 kHz
constexpr int64_t kDefaultPreroll = 2'000'000;
constexpr int64_t kReversePiece = 1'000'000;  // reversed sound is played back in 0.1 s pieces

bool cancelled(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }

// Round half away from zero.
int64_t roundHalfAway(double x) { return static_cast<int64_t>(std::llround(x)); }

int64_t framesAt(int64_t ticks) { return roundHalfAway(static_cast<double>(ticks) / kTicksPerSecond * kOutRate); }

int16_t sampleAt(const uint8_t* bytes) {
  int16_t v = 0;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

int16_t weighted(double sample, double gain) {
  const double v = std::clamp(sample * gain, -32768.0, 32767.0);
  return static_cast<int16_t>(std::llround(v));
}

// Gain of a frame r ticks after the clip's start, the clip being `length` ticks long.
double gainAt(const MixSegment& s, double r, double length) {
  double gain = s.volume;
  if (s.fadeIn > 0 && r < static_cast<double>(s.fadeIn)) gain *= r / static_cast<double>(s.fadeIn);
  if (s.fadeOut > 0 && r > length - static_cast<double>(s.fadeOut)) {
    gain *= std::max(0.0, (length - r) / static_cast<double>(s.fadeOut));
  }
  return gain;
}

// One list's output and how far it has been written.
struct ListOutput {
  std::vector<int16_t>& out;
  int32_t channels;
  int64_t limit;  // frames; 0 = no limit
  int64_t highWater = 0;

  void reach(int64_t endFrame) {
    if (limit > 0 && endFrame > limit) endFrame = limit;
    const size_t need = static_cast<size_t>(endFrame) * static_cast<size_t>(channels);
    if (out.size() < need) out.resize(need, 0);
  }
  void wrote(int64_t endFrame) {
    if (limit > 0 && endFrame > limit) endFrame = limit;
    highWater = std::max(highWater, endFrame);
  }
};

// Bytes to skip at the head and cut at the tail of a chunk [t0, t1) to keep [a, b).
void trimChunk(int64_t t0, int64_t t1, int64_t a, int64_t b, double rate, size_t frameBytes, size_t size,
               size_t& head, size_t& tail) {
  head = 0;
  tail = 0;
  if (t0 < a) {
    const auto frames = static_cast<size_t>(static_cast<double>(a - t0) / kTicksPerSecond * rate + 0.5);
    head = std::min(frames * frameBytes, size);
  }
  if (t1 > b) {
    const auto frames = static_cast<size_t>(static_cast<double>(t1 - b) / kTicksPerSecond * rate + 0.5);
    tail = std::min(frames * frameBytes, size - head);
  }
}

struct ItemContext {
  MixOptions& options;
  const MixSegment& s;
  IPcmSource& source;
  ListOutput& list;
  const std::atomic<bool>* cancel;
  int32_t rate;
  int32_t channels;
  size_t frameBytes;
  int64_t start;
  int64_t length;
  int64_t startFrame;
  double frameTicks;  // duration of one frame in ticks
  std::vector<uint8_t>& bytes;
};

// Streaming at speed 1: chunks go straight to their timeline position. False when cancelled.
bool renderStreaming(ItemContext& c) {
  const MixSegment& s = c.s;
  int64_t from = s.srcIn + s.overlapBefore / 2;  // a dissolve switches sound at its middle
  int64_t to = s.srcOut - s.overlapAfter / 2;
  if (s.timelineStart < c.start) from = std::max(from, s.srcIn - s.timelineStart + c.start);
  if (c.length > 0) to = std::min(to, s.srcIn - s.timelineStart + c.start + c.length);
  if (to <= from) return true;

  if (!c.options.noPreroll && from > s.srcIn) {
    const int64_t pre = c.options.prerollTicks > 0 ? c.options.prerollTicks : kDefaultPreroll;
    c.source.seek(std::max<int64_t>(std::max(s.srcIn, from - pre), 0));
  } else {
    c.source.seek(from);
  }

  const double span = static_cast<double>(s.srcOut - s.srcIn);
  const auto fb = static_cast<int64_t>(c.frameBytes);
  int64_t t0 = 0;
  int64_t duration = 0;
  for (;;) {
    if (!c.source.readChunk(c.bytes, t0, duration)) {
      c.options.sourceFailed |= c.source.isEnded();
      break;
    }
    if (cancelled(c.cancel)) return false;
    const int64_t t1 = t0 + duration;
    if (t1 <= from) continue;  // pre-roll material
    if (t0 >= to) break;
    size_t head = 0;
    size_t tail = 0;
    trimChunk(t0, t1, from, to, c.rate, c.frameBytes, c.bytes.size(), head, tail);
    int64_t n = static_cast<int64_t>(c.bytes.size() - head - tail) / fb;
    if (n <= 0) continue;
    int64_t first = static_cast<int64_t>(head) / fb;  // first kept frame of the chunk
    int64_t pos = std::max(t0, from);
    int64_t p = framesAt(pos - s.srcIn + s.timelineStart) - c.startFrame;
    if (p < 0) {
      const int64_t drop = -p;
      if (drop >= n) continue;
      first += drop;
      n -= drop;
      pos += static_cast<int64_t>(static_cast<double>(drop) * c.frameTicks);
      p = 0;
    }
    if (c.list.limit > 0) {
      if (p >= c.list.limit) break;
      n = std::min(n, c.list.limit - p);
      if (n == 0) break;
    }
    if (p < c.list.highWater) {
      const int64_t drop = c.list.highWater - p;
      if (drop >= n) continue;
      first += drop;
      n -= drop;
      pos += static_cast<int64_t>(static_cast<double>(drop) * c.frameTicks);
      p = c.list.highWater;
    }
    c.list.reach(p + n);
    const uint8_t* src = c.bytes.data() + first * fb;
    int16_t* dst = c.list.out.data() + p * c.channels;
    for (int64_t f = 0; f < n; ++f) {
      const double r = static_cast<double>(static_cast<int64_t>(static_cast<double>(f) * c.frameTicks) - s.srcIn + pos);
      const double gain = gainAt(s, r, span);
      for (int32_t ch = 0; ch < c.channels; ++ch) {
        *dst++ = weighted(sampleAt(src), gain);
        src += 2;
      }
    }
    c.list.wrote(p + n);
  }
  c.options.sourceFailed |= c.source.isEnded();
  return true;
}

// Any other speed: resample the kept range linearly (the pitch follows the speed). Only the
// stretch of the kept range that this window's frames interpolate from is decoded and held, plus
// the one frame on either side the interpolation needs, so a short window of a long clip costs a
// short read. Frame k of the kept range is the source frame k frames after its start, placed by
// each chunk's own time, so every window reads exactly the frames a whole render reads there.
bool renderStretched(ItemContext& c, std::vector<int16_t>& gathered) {
  const MixSegment& s = c.s;
  const double speed = s.speed;
  const auto C = static_cast<int64_t>(c.channels);
  const auto fb = static_cast<int64_t>(c.frameBytes);
  const int64_t halfBefore = s.overlapBefore / 2;
  const int64_t from = s.srcIn + static_cast<int64_t>(static_cast<double>(halfBefore) * speed);
  const int64_t to = s.srcOut - static_cast<int64_t>(static_cast<double>(s.overlapAfter / 2) * speed);
  auto sourceFrame = [&](int64_t ticks) {
    return roundHalfAway(static_cast<double>(ticks) / kTicksPerSecond * static_cast<double>(c.rate));
  };
  const int64_t firstFrame = sourceFrame(from);
  const int64_t keptEnd = sourceFrame(to) - firstFrame;  // kept frames are [0, keptEnd)
  if (keptEnd < 2) return true;

  // Output frame j goes to base + j. Frames below 0, below what the list already wrote, or past
  // the limit are left out; the others keep their positions.
  const int64_t base = framesAt(s.timelineStart + halfBefore) - c.startFrame;
  const int64_t jFirst = std::max<int64_t>(0, c.list.highWater - base);
  int64_t jEnd = static_cast<int64_t>(static_cast<double>(keptEnd) / speed);
  if (c.list.limit > 0) jEnd = std::min(jEnd, c.list.limit - base);
  if (jEnd <= jFirst) return true;  // nothing to write, and the list's mark would not move

  // Kept frames [lo, need): what frames jFirst..jEnd - 1 interpolate from, and enough beyond them
  // to know that the kept range does not end inside the window.
  const int64_t lo = std::max<int64_t>(0, static_cast<int64_t>(static_cast<double>(jFirst) * speed) - 1);
  const int64_t need =
      std::min(keptEnd, std::max(static_cast<int64_t>(static_cast<double>(jEnd - 1) * speed) + 2,
                                 static_cast<int64_t>(std::ceil(static_cast<double>(jEnd) * speed))) + 1);
  const int64_t loTime = static_cast<int64_t>(static_cast<double>(firstFrame + lo) * kTicksPerSecond / c.rate);
  if (lo == 0 || loTime <= s.srcIn) {
    c.source.seek(s.srcIn);
  } else if (c.options.noPreroll) {
    c.source.seek(loTime);
  } else {
    const int64_t pre = c.options.prerollTicks > 0 ? c.options.prerollTicks : kDefaultPreroll;
    c.source.seek(std::max(s.srcIn, loTime - pre));
  }

  gathered.clear();
  int64_t have = 0;  // one past the last kept frame the source delivered
  int64_t t0 = 0;
  int64_t duration = 0;
  while (have < need && c.source.readChunk(c.bytes, t0, duration)) {
    if (cancelled(c.cancel)) return false;
    const int64_t first = sourceFrame(t0) - firstFrame;  // kept-range index of the chunk's first frame
    const int64_t n = static_cast<int64_t>(c.bytes.size()) / fb;
    have = std::max(have, std::min(first + n, keptEnd));
    if (first >= need) break;
    const int64_t a = std::max(first, lo);
    const int64_t b = std::min(first + n, need);
    if (b <= a) continue;
    const auto size = static_cast<size_t>((b - lo) * C);
    if (gathered.size() < size) gathered.resize(size, 0);
    const uint8_t* src = c.bytes.data() + (a - first) * fb;
    int16_t* dst = gathered.data() + (a - lo) * C;
    for (int64_t i = 0; i < (b - a) * C; ++i) dst[i] = sampleAt(src + 2 * i);
  }
  c.options.sourceFailed |= c.source.isEnded();

  // When the source delivered everything up to `need` and the kept range goes on, the frames of
  // this window are all inside it; otherwise `have` is the kept range's true length.
  const bool rangeGoesOn = have >= need && need < keptEnd;
  const int64_t nIn = rangeGoesOn ? INT64_MAX : have;
  if (nIn < 2) return true;
  if (!rangeGoesOn) jEnd = std::min(jEnd, static_cast<int64_t>(static_cast<double>(nIn) / speed));
  const double length = std::trunc(static_cast<double>(s.srcOut - s.srcIn) / speed);
  if (jEnd > jFirst) {
    c.list.reach(base + jEnd);
    for (int64_t j = jFirst; j < jEnd; ++j) {
      if (j % 4096 == 0 && cancelled(c.cancel)) return false;
      const double x = static_cast<double>(j) * speed;
      const int64_t i0 = std::min(static_cast<int64_t>(x), nIn - 2);
      const double w = x - static_cast<double>(i0);
      const double r = static_cast<double>(static_cast<int64_t>(static_cast<double>(j) * c.frameTicks) + halfBefore);
      const double gain = gainAt(s, r, length);
      const int16_t* a = gathered.data() + (i0 - lo) * C;
      int16_t* dst = c.list.out.data() + (base + j) * C;
      for (int64_t ch = 0; ch < C; ++ch) {
        const double sample = a[ch] + (a[ch + C] - a[ch]) * w;
        dst[ch] = weighted(sample, gain);
      }
    }
  }
  c.list.wrote(base + (rangeGoesOn ? jEnd : static_cast<int64_t>(static_cast<double>(nIn) / speed)));
  return true;
}

// Backwards: each 0.1 s piece of timeline reads its stretch of source and plays it reversed.
bool renderReversed(ItemContext& c, std::vector<int16_t>& piece) {
  const MixSegment& s = c.s;
  const double speed = s.speed > 0 ? s.speed : 1.0;
  const auto length = static_cast<int64_t>(static_cast<double>(s.srcOut - s.srcIn) / speed);
  const auto C = static_cast<int64_t>(c.channels);
  const auto fb = static_cast<int64_t>(c.frameBytes);
  for (int64_t P = 0; P < length; P += kReversePiece) {
    if (cancelled(c.cancel)) return false;
    const int64_t len = std::min(kReversePiece, length - P);
    int64_t p = framesAt(s.timelineStart + P) - c.startFrame;
    int64_t n = framesAt(len);
    if (n <= 0) continue;
    int64_t skipped = 0;  // output frames of the piece left out at its head
    if (p < 0) {
      if (n <= -p) continue;
      skipped = -p;
      n += p;
      p = 0;
    }
    if (c.list.limit > 0 && (p >= c.list.limit || c.list.limit - p < 1)) break;
    if (p < c.list.highWater) {
      if (n <= c.list.highWater - p) continue;
      skipped += c.list.highWater - p;
      n -= c.list.highWater - p;
      p = c.list.highWater;
    }
    // A window that ends inside the piece writes only the piece's first frames, but they must be
    // the same frames a longer window writes there (the reversed end of the whole piece), or every
    // block boundary of playback would put the wrong 0.1 s of sound into a reversed clip.
    const int64_t writable = c.list.limit > 0 ? std::min(n, c.list.limit - p) : n;
    const int64_t pieceEnd = s.srcOut - static_cast<int64_t>(static_cast<double>(P) * speed);
    const int64_t pieceStart = std::max(s.srcIn, pieceEnd - static_cast<int64_t>(static_cast<double>(len) * speed));
    if (pieceStart >= pieceEnd) continue;

    c.source.seek(pieceStart);
    piece.clear();
    int64_t t0 = 0;
    int64_t duration = 0;
    while (static_cast<int64_t>(piece.size()) / C < n) {
      if (!c.source.readChunk(c.bytes, t0, duration)) {
        c.options.sourceFailed |= c.source.isEnded();
        break;
      }
      if (cancelled(c.cancel)) return false;
      if (t0 + duration <= pieceStart) continue;
      if (t0 >= pieceEnd) break;
      size_t head = 0;
      size_t unusedTail = 0;
      trimChunk(t0, t0 + duration, pieceStart, INT64_MAX, c.rate, c.frameBytes, c.bytes.size(), head, unusedTail);
      const int64_t available = static_cast<int64_t>(c.bytes.size() - head) / fb;
      const int64_t take = std::min(available, n - static_cast<int64_t>(piece.size()) / C);
      const uint8_t* src = c.bytes.data() + head;
      for (int64_t i = 0; i < take * C; ++i) piece.push_back(sampleAt(src + 2 * i));
    }
    c.options.sourceFailed |= c.source.isEnded();
    if (piece.empty()) continue;
    n = std::min(n, static_cast<int64_t>(piece.size()) / C);
    const int64_t count = std::min(n, writable);
    c.list.reach(p + count);
    int16_t* dst = c.list.out.data() + p * C;
    for (int64_t k = 0; k < count; ++k) {
      // The fade position counts the frames left out at the head, so a window that starts inside
      // the piece fades exactly as a longer one does.
      const double r =
          static_cast<double>(static_cast<int64_t>(static_cast<double>(k + skipped) * c.frameTicks) + P);
      const double gain = gainAt(s, r, static_cast<double>(length));
      const int16_t* src = piece.data() + (n - 1 - k) * C;
      for (int64_t ch = 0; ch < C; ++ch) *dst++ = weighted(src[ch], gain);
    }
    c.list.wrote(p + count);
  }
  return true;
}

}  // namespace

void renderPcmItems(MixOptions& options, const std::vector<MixSegment>& items, int32_t rate, int32_t channels,
                    const PcmSourceFactory& factory, std::vector<int16_t>& out, const std::atomic<bool>* cancel,
                    int64_t start, int64_t length) {
  out.clear();
  const int64_t startFrame = framesAt(start);
  ListOutput list{out, channels, length >= 1 ? framesAt(length) : 0};
  const int32_t frameBytes = 2 * channels;
  if (rate <= 0) return;
  std::vector<uint8_t> bytes;
  std::vector<int16_t> scratch;

  for (const MixSegment& s : items) {
    if (cancelled(cancel)) return;
    if (!s.hasAudio || frameBytes <= 0) continue;
    const double speed = s.speed > 0 ? s.speed : 1.0;
    const int64_t itemEnd = s.timelineStart + static_cast<int64_t>(static_cast<double>(s.srcOut - s.srcIn) / speed);
    if (length >= 1) {
      if (itemEnd <= start || s.timelineStart >= start + length) continue;
    } else if (start > 0 && itemEnd <= start) {
      continue;
    }
    // An empty factory gives no source rather than throwing out of the mixer.
    if (!factory) continue;
    std::unique_ptr<IPcmSource> source = factory(s.path);
    if (!source || !source->open(s.path)) continue;

    ItemContext c{options, s, *source, list, cancel, rate, channels, static_cast<size_t>(frameBytes),
                  start, length, startFrame, kTicksPerSecond / rate, bytes};
    bool finished = true;
    if (s.reverse) {
      finished = renderReversed(c, scratch);
    } else if (s.speed == 1.0) {
      finished = renderStreaming(c);
    } else if (s.speed > 0) {
      finished = renderStretched(c, scratch);
    }
    if (!finished) return;
  }
}

void renderMixPcm(MixOptions& options, const AudioMixPlan& plan, const PcmSourceFactory& factory,
                  std::vector<int16_t>& out, const std::atomic<bool>* cancel, int64_t start, int64_t length) {
  renderPcmItems(options, plan.main, plan.sampleRate, plan.channels, factory, out, cancel, start, length);
  if (plan.tracks.empty()) return;
  // Tracks add up without scaling; only the final sum is clamped.
  std::vector<int32_t> sum(out.begin(), out.end());
  std::vector<int16_t> track;
  for (const std::vector<MixSegment>& list : plan.tracks) {
    if (cancelled(cancel)) return;
    if (list.empty()) continue;
    renderPcmItems(options, list, plan.sampleRate, plan.channels, factory, track, cancel, start, length);
    if (sum.size() < track.size()) sum.resize(track.size(), 0);
    for (size_t i = 0; i < track.size(); ++i) sum[i] += track[i];
  }
  out.resize(sum.size());
  for (size_t i = 0; i < sum.size(); ++i) out[i] = static_cast<int16_t>(std::clamp(sum[i], -32768, 32767));
}

}  // namespace audiomix
