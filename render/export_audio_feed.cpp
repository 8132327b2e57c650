#include "render/export_audio_feed.h"

#include <chrono>
#include <cstdlib>

#include "media/mp4_writer.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "render/export_job.h"
#include "render/export_plan.h"
#include "state/editor_state.h"

namespace {

bool newMixSwitch() {
  static const bool on = std::getenv("KD_CUT_NEWMIX") != nullptr;
  return on;
}
bool oldNoFailSwitch() {
  static const bool on = std::getenv("KD_CUT_OLDNOFAIL") != nullptr;
  return on;
}
bool cancelled(const ExportProgress* p) { return p != nullptr && p->cancel.load() != 0; }

}  // namespace

bool exportSoundMixesApart() { return !newMixSwitch(); }

ExportMixService& exportMixService() {
  static ExportMixService service;
  return service;
}

int64_t audioFrameTime(int64_t frame) {
  return static_cast<int64_t>(static_cast<double>(frame) * 10'000'000.0 / kExportAudioRate);
}

int64_t audioFramesFor(int64_t length) {
  return static_cast<int64_t>(static_cast<double>(length) / 10'000'000.0 * kExportAudioRate + 0.5);
}

bool writeAudioBlocks(Mp4Writer& writer, const int16_t* pcm, int64_t count, int64_t firstFrame,
                      const ExportProgress* progress) {
  for (int64_t k = 0; k < count; k += kExportAudioBlockFrames) {
    if (cancelled(progress)) return false;
    const int64_t n = std::min(kExportAudioBlockFrames, count - k);
    if (!writer.writeAudio(pcm + k * 2, static_cast<uint32_t>(n * 4), audioFrameTime(firstFrame + k),
                           audioFrameTime(n))) {
      return false;
    }
  }
  return true;
}

void renderExportAudio(ExportAudioContext& ctx, bool firstCall) {
  const auto started = std::chrono::steady_clock::now();
  if (ctx.writer == nullptr || !ctx.writer->audioOk() || ctx.editor == nullptr) return;
  const EditorState& e = *ctx.editor;
  const std::vector<MediaSourceRef> snapshot = snapshotMedia(e.media);
  const ExportMixService& service = exportMixService();
  auto mix = [&](audiomix::MixOptions& o, std::vector<int16_t>& out, const std::atomic<bool>* cancel, int64_t s,
                 int64_t length) {
    out.clear();
    if (service.mix) service.mix(o, snapshot, e.clips, e.tracks, out, cancel, s, length);
  };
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
      mix(options, window, cancelMix, s, length);
      const int64_t frames = audioFramesFor(length);
      window.resize(static_cast<size_t>(frames) * 2, 0);
      if (!writeAudioBlocks(*ctx.writer, window.data(), frames, framesBefore, ctx.progress)) {
        *ctx.ok = false;
        break;
      }
      framesBefore += frames;
    }
    if (options.sourceFailed && !oldNoFailSwitch()) *ctx.ok = false;
    ctx.feed.windowedDone = true;
    ctx.feed.ready = true;
    ctx.mixMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return;
  }

  if (!firstCall && ctx.progress != nullptr) ctx.progress->phase.store(2);
  std::vector<int16_t> pcm;
  mix(options, pcm, cancelMix, 0, 0);
  if (pcm.empty()) pcm.assign(static_cast<size_t>(audioFramesFor(D)) * 2, 0);
  if (options.sourceFailed && !oldNoFailSwitch()) *ctx.ok = false;
  if (firstCall) {
    ctx.feed.pcm = std::move(pcm);
    ctx.feed.framesTotal = static_cast<int64_t>(ctx.feed.pcm.size() / 2);
    ctx.feed.framesFed = 0;
    ctx.feed.ready = true;
    ctx.feed.windowedDone = false;
    ctx.mixMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    return;
  }
  if (ctx.progress != nullptr) ctx.progress->phase.store(3);
  if (!writeAudioBlocks(*ctx.writer, pcm.data(), static_cast<int64_t>(pcm.size() / 2), 0, ctx.progress) &&
      !cancelled(ctx.progress)) {
    *ctx.ok = false;
  }
}

bool feedExportAudio(ExportAudioContext& ctx, int64_t limit, bool flush) {
  ExportAudioFeed& f = ctx.feed;
  if (!f.ready || f.windowedDone) return true;
  while (f.framesFed < f.framesTotal) {
    const int64_t n = std::min(kExportAudioBlockFrames, f.framesTotal - f.framesFed);
    const int64_t start = audioFrameTime(f.framesFed);
    if (!flush && limit < start) return true;
    if (cancelled(ctx.progress)) return false;
    const bool written = ctx.apart ? ctx.writer->writeAudioApart()
                                   : ctx.writer->writeAudio(f.pcm.data() + f.framesFed * 2, static_cast<uint32_t>(n * 4),
                                                            start, audioFrameTime(n));
    if (!written) return false;
    f.framesFed += n;
  }
  return true;
}

void encodeExportAudioApart(ExportAudioContext& ctx) {
  const ExportAudioFeed& f = ctx.feed;
  for (int64_t fed = 0; f.ready && !f.windowedDone && fed < f.framesTotal; fed += kExportAudioBlockFrames) {
    if (ctx.stopApart.load() || cancelled(ctx.progress)) break;
    const int64_t n = std::min(kExportAudioBlockFrames, f.framesTotal - fed);
    if (!ctx.writer->encodeAudioApart(f.pcm.data() + fed * 2, static_cast<uint32_t>(n * 4), audioFrameTime(fed),
                                      audioFrameTime(n))) {
      break;
    }
  }
  ctx.writer->endAudioApart();
}
