/*
 * Mixes the timeline's sound and gets it into the output file by one of three paths. With the
 * windowed switch on, renderExportAudio mixes a window, writes it and goes on to the next.
 * Otherwise streamExportMix mixes window by window and passes fixed-size blocks to a sink, which
 * either writes them directly or, in encodeExportAudioApart, encodes them on another thread while
 * feedExportAudio writes the results up to a time limit. Positions are counted in frames from the
 * timeline's start and turned into 100-ns times only at the writer.
 */
#include "render/export_audio_feed.h"

#include <chrono>
#include <cstdlib>
#include <new>

#include "media/mp4_writer.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/export_job.h"
#include "render/export_plan.h"
#include "state/editor_state.h"

namespace {

// Read once per process: the variable's presence counts, whatever its value, and a later change to
// the environment has no effect.
bool newMixSwitch() {
  static const bool on = std::getenv("KD_CUT_NEWMIX") != nullptr;
  return on;
}
// When set, a source that failed in the mix no longer fails the export.
bool oldNoFailSwitch() {
  static const bool on = std::getenv("KD_CUT_OLDNOFAIL") != nullptr;
  return on;
}
bool cancelled(const ExportProgress* p) { return p != nullptr && p->cancel.load() != 0; }

}  // namespace

bool exportSoundMixesApart() { return !newMixSwitch(); }

// One instance for the whole process, read without a lock, so the mixer has to be bound before a
// thread starts mixing.
ExportMixService& exportMixService() {
  static ExportMixService service;
  return service;
}

// Truncates: frame 4800 gives 1,000,000 and frame 1 gives 208. Callers convert absolute frame
// numbers instead of adding up durations, so the lost fractions don't accumulate.
int64_t audioFrameTime(int64_t frame) {
  return static_cast<int64_t>(static_cast<double>(frame) * 10'000'000.0 / kExportAudioRate);
}

// Rounds to the nearest frame: 1,000,000 units give 4800 frames, 104 units give 0 and 105 give 1.
int64_t audioFramesFor(int64_t length) {
  return static_cast<int64_t>(static_cast<double>(length) / 10'000'000.0 * kExportAudioRate + 0.5);
}

bool writeAudioBlocks(Mp4Writer& writer, const int16_t* pcm, int64_t count, int64_t firstFrame,
                      const ExportProgress* progress) {
  // 10,000 frames go out as 4800, 4800 and 400; a count of zero writes nothing and succeeds.
  for (int64_t k = 0; k < count; k += kExportAudioBlockFrames) {
    if (cancelled(progress)) return false;
    const int64_t n = std::min(kExportAudioBlockFrames, count - k);
    // A stereo frame is two samples or four bytes, hence k * 2 for the pointer and n * 4 for the
    // size.
    if (!writer.writeAudio(pcm + k * 2, static_cast<uint32_t>(n * 4), audioFrameTime(firstFrame + k),
                           audioFrameTime(n))) {
      return false;
    }
  }
  return true;
}

namespace {

// 10 s at 48 kHz: whole blocks, so the windows' frames line up with the blocks.
constexpr int64_t kStreamWindowFrames = 100 * kExportAudioBlockFrames;

// Cuts frames handed on in any lengths into blocks of kExportAudioBlockFrames for the sink.
struct BlockCutter {
  const MixedBlockSink& sink;
  std::vector<int16_t> carry;  // less than a block, waiting for the rest
  // Also the firstFrame of the next block.
  int64_t handedOn = 0;

  // pcm == nullptr: `frames` of silence.
  bool push(const int16_t* pcm, int64_t frames) {
    while (frames > 0) {
      const int64_t held = static_cast<int64_t>(carry.size() / 2);
      // At least 1, because a carry that fills up is flushed at once. With 1000 frames held, a
      // push of 10,000 uses 3800 to complete a block, passes 4800 straight through and keeps 1400.
      const int64_t n = std::min(kExportAudioBlockFrames - held, frames);
      if (held == 0 && n == kExportAudioBlockFrames && pcm != nullptr) {
        if (!sink(pcm, n, handedOn)) return false;
        handedOn += n;
      } else {
        if (pcm != nullptr) {
          carry.insert(carry.end(), pcm, pcm + n * 2);
        } else {
          // Silence has no samples to point at, so even whole blocks of it are built in the carry.
          carry.resize(carry.size() + static_cast<size_t>(n) * 2, 0);
        }
        if (static_cast<int64_t>(carry.size() / 2) == kExportAudioBlockFrames && !flush()) return false;
      }
      if (pcm != nullptr) pcm += n * 2;
      frames -= n;
    }
    return true;
  }
  // Hands on whatever is held, even a short block, so outside push it belongs only at the very
  // end; earlier it would shift the block boundaries.
  bool flush() {
    if (carry.empty()) return true;
    const int64_t n = static_cast<int64_t>(carry.size() / 2);
    const bool ok = sink(carry.data(), n, handedOn);
    handedOn += n;
    carry.clear();
    return ok;
  }
};

}  // namespace

bool streamExportMix(const EditorState& e, audiomix::MixOptions& options, const std::atomic<bool>* cancel,
                     const std::function<bool()>& stopped, const MixedBlockSink& sink, bool soundlessGivesSilence,
                     int64_t* framesOut) {
  const ExportMixService& service = exportMixService();
  const std::vector<MediaSourceRef> snapshot = snapshotMedia(e.media);
  const int64_t D = timelineDuration(e.clips, e.tracks);
  const int64_t window = audioFrameTime(kStreamWindowFrames);
  // Both ways to stop are optional: a null flag and an empty function never end the mix.
  auto ended = [&] { return (cancel != nullptr && cancel->load()) || (stopped && stopped()); };
  BlockCutter cutter{sink, {}, 0};
  // Reports the count from its destructor, so framesOut is filled on every return and on an
  // exception. Declared after cutter, it is destroyed first, while cutter still exists.
  struct Count {
    BlockCutter& cutter;
    int64_t* out;
    ~Count() {
      if (out != nullptr) *out = cutter.handedOn;
    }
  } count{cutter, framesOut};
  cutter.carry.reserve(static_cast<size_t>(kExportAudioBlockFrames) * 2);
  std::vector<int16_t> pcm;
  int64_t silence = 0;  // frames after the last sound, written only when more sound follows
  bool sounded = false;
  for (int64_t s = 0; s < D; s += window) {
    if (ended()) return false;
    const int64_t length = std::min(window, D - s);
    pcm.clear();
    if (service.mix) service.mix(options, snapshot, e.clips, e.tracks, pcm, cancel, s, length);
#ifdef KD_EXPORT_TEST_SEAMS
    // The tests' stand-in for a mix that runs out of memory.
    if (std::getenv("KD_EXPORTTEST_MIX_THROWS") != nullptr) throw std::bad_alloc();
#endif
    // Asked again because a mix that was stopped midway may have left incomplete sound in pcm,
    // which must not be handed on.
    if (ended()) return false;
    const int64_t frames = static_cast<int64_t>(pcm.size() / 2);
    if (frames == 0) {
      silence += audioFramesFor(length);
      continue;
    }
    // The owed silence goes first to keep this window's sound at its place. If a 480,000-frame
    // window mixed only 300,000 frames, 180,000 are owed: they are written here when a later
    // window has sound, and dropped when none has.
    if (!cutter.push(nullptr, silence) || !cutter.push(pcm.data(), frames)) return false;
    sounded = true;
    silence = std::max<int64_t>(0, audioFramesFor(length) - frames);
  }
  if (!sounded && soundlessGivesSilence && !cutter.push(nullptr, audioFramesFor(D))) return false;
  return cutter.flush();
}

void renderExportAudio(ExportAudioContext& ctx, bool firstCall) {
  const auto started = std::chrono::steady_clock::now();
  // Nothing to write to or to mix: returns with the ok flag untouched.
  if (ctx.writer == nullptr || !ctx.writer->audioOk() || ctx.editor == nullptr) return;
  const EditorState& e = *ctx.editor;
  audiomix::MixOptions options;
  options.noPreroll = std::getenv("KD_CUT_NOPREROLL") != nullptr;
  const int64_t preroll = switchDigits("KD_CUT_PREROLLMS", 24);
  options.prerollTicks = preroll >= 1 ? switchMsToTicks(preroll) : 0;
  const std::atomic<bool>* cancelMix = ctx.progress != nullptr ? &ctx.progress->cancelMix : nullptr;
  const int64_t D = timelineDuration(e.clips, e.tracks);

  // The windowed mix writes as it goes, so it runs only once: in the call before the frames, or in
  // the call after them when the sound is ordered after the pictures. Either way every block
  // reaches the file once and in time order.
  const bool windowed = newMixSwitch() && D >= 1;
  if (windowed) {
    if (ctx.feed.windowedDone) return;
    const ExportMixService& service = exportMixService();
    const std::vector<MediaSourceRef> snapshot = snapshotMedia(e.media);
    // The default window is 3 s, so a timeline of 7 s is mixed as 3, 3 and 1 s.
    const int64_t win = [] {
      const int64_t v = switchDigits("KD_CUT_MIXWIN", 24);
      return v >= 1 ? switchMsToTicks(v) : int64_t{30'000'000};
    }();
    if (ctx.progress != nullptr) ctx.progress->phase.store(2);
    int64_t framesBefore = 0;
    std::vector<int16_t> window;
    for (int64_t s = 0; s < D; s += win) {
      if (!*ctx.ok || cancelled(ctx.progress)) {
        *ctx.ok = false;
        break;
      }
      const int64_t length = s + win <= D ? win : D - s;
      window.clear();
      if (service.mix) service.mix(options, snapshot, e.clips, e.tracks, window, cancelMix, s, length);
      const int64_t frames = audioFramesFor(length);
      // Pads or trims the mix to the window's exact frame count, so the next window starts at the
      // right frame. Silence at the end of the timeline is therefore written here, unlike in
      // streamExportMix.
      window.resize(static_cast<size_t>(frames) * 2, 0);
      if (!writeAudioBlocks(*ctx.writer, window.data(), frames, framesBefore, ctx.progress)) {
        *ctx.ok = false;
        break;
      }
      framesBefore += frames;
    }
    if (options.sourceFailed && !oldNoFailSwitch()) *ctx.ok = false;
    // Set after a failure or cancel too, so a second call can't write the sound again; it also
    // turns feedExportAudio into a no-op.
    ctx.feed.windowedDone = true;
    ctx.mixMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return;
  }
  if (firstCall) return;  // the plain mix runs beside the pictures or after them

  if (ctx.progress != nullptr) ctx.progress->phase.store(2);
  // The phase moves to 3 with the first block and stays there while later windows are still being
  // mixed.
  const bool written = streamExportMix(e, options, cancelMix, nullptr, [&](const int16_t* pcm, int64_t n, int64_t first) {
    if (ctx.progress != nullptr) ctx.progress->phase.store(3);
    return writeAudioBlocks(*ctx.writer, pcm, n, first, ctx.progress);
  });
  // A cancel through progress also ends the mix early, but by itself it does not clear the ok flag
  // here.
  if ((!written && !cancelled(ctx.progress)) || (options.sourceFailed && !oldNoFailSwitch())) *ctx.ok = false;
  ctx.mixMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

bool feedExportAudio(ExportAudioContext& ctx, int64_t limit, bool flush) {
  ExportAudioFeed& f = ctx.feed;
  if (!ctx.apart || f.windowedDone) return true;
  while (!f.apartDone) {
    // A block starting exactly at the limit is still written: a limit of 2,500,000 lets through
    // the blocks at 0, 1,000,000 and 2,000,000 and stops before 3,000,000.
    if (!flush && limit < audioFrameTime(f.framesFed)) return true;
    if (cancelled(ctx.progress)) return false;
    if (!ctx.writer->writeAudioApart()) {
      // No block came: the mix ended there (its own failure is reported by the mix), or the block
      // failed.
      f.apartDone = ctx.writer->audioApartDone();
      return f.apartDone;
    }
    // Counts a full block even for a shorter last one, which does no harm because no block follows
    // it.
    f.framesFed += kExportAudioBlockFrames;
  }
  return true;
}

bool encodeExportAudioApart(ExportAudioContext& ctx) {
  const auto started = std::chrono::steady_clock::now();
  bool ok = true;
  if (ctx.editor != nullptr) {
    audiomix::MixOptions options;
    options.noPreroll = std::getenv("KD_CUT_NOPREROLL") != nullptr;
    const int64_t preroll = switchDigits("KD_CUT_PREROLLMS", 24);
    options.prerollTicks = preroll >= 1 ? switchMsToTicks(preroll) : 0;
    const std::atomic<bool>* cancelMix = ctx.progress != nullptr ? &ctx.progress->cancelMix : nullptr;
    auto stopped = [&] { return ctx.stopApart.load() || cancelled(ctx.progress); };
    bool encodeFailed = false;
    const bool whole = streamExportMix(*ctx.editor, options, cancelMix, stopped,
                                       [&](const int16_t* pcm, int64_t n, int64_t first) {
                                         if (ctx.writer->encodeAudioApart(pcm, static_cast<uint32_t>(n * 4),
                                                                          audioFrameTime(first), audioFrameTime(n))) {
                                           return true;
                                         }
                                         // A refusal during a stop or cancel is no failure. This
                                         // is judged at the moment of refusal, so a stop that
                                         // comes later can't hide a real encoding error.
                                         encodeFailed = !stopped();
                                         return false;
                                       });
    if (!whole && encodeFailed) ok = false;
    if (options.sourceFailed && !oldNoFailSwitch()) ok = false;
  }
  // Reached after a failed or stopped mix and without an editor as well, since feedExportAudio
  // waits for blocks and has to learn that no more will come.
  ctx.writer->endAudioApart();
  // A plain double written on this thread, so others may read it only once the thread has been
  // joined.
  ctx.mixMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return ok;
}
