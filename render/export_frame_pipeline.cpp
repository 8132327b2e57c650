#include "render/export_frame_pipeline.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "media/mp4_writer.h"
#include "render/export_job.h"
#include "render/export_sound_stage.h"
#include "render/parallel.h"

namespace {

bool cancelled(const ExportProgress* progress) { return progress != nullptr && progress->cancel.load() != 0; }

double millisecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The converter: composed frames into the encoder's planes; a decoded picture passes as it is.
void convertFrames(FramePipeline& p, const FrameStageInputs& in) {
  int32_t k = 0;
  while (p.toConvert.pop(k)) {
    FrameSlot& slot = p.slots[static_cast<size_t>(k)];
    if (!slot.asIs && !cancelled(in.progress)) {
      const auto t0 = std::chrono::steady_clock::now();
      try {
        slot.converted = bgraToPicture(slot.picture.pixels.data(), in.width, in.height, slot.encoded,
                                       render::splitRowsOnPool, slot.keepSame ? slot.pristine.pixels.data() : nullptr,
                                       slot.keepSame ? &slot.source : nullptr, slot.drawn.first, slot.drawn.end);
      } catch (...) {
        // The frame is lost (the export fails), never the program: the slot still goes on.
        slot.converted = false;
      }
      p.figures.convertMs += millisecondsSince(t0);
    }
    p.toEncode.push(k);
  }
  p.toEncode.close();
}

// Notes how far the encoder and the muxer lag behind, every 16 frames.
void noteQueueDepths(const Mp4Writer& writer, FrameStageFigures& figures) {
  const Mp4WriterStats st = writer.statistics();
  if (!st.valid) return;
  figures.inEncoder = std::max(figures.inEncoder, static_cast<int64_t>(st.samplesReceived - st.samplesEncoded));
  figures.inMuxer = std::max(figures.inMuxer, static_cast<int64_t>(st.samplesEncoded - st.samplesProcessed));
}

// The encoder: each frame to the writer, then the sound up to its end; the slot goes back free.
void encodeFrames(FramePipeline& p, const FrameStageInputs& in) {
  int64_t written = 0;
  int32_t k = 0;
  while (p.toEncode.pop(k)) {
    FrameSlot& slot = p.slots[static_cast<size_t>(k)];
    if (!cancelled(in.progress)) {
      // An exception fails the export, never the program: the slot still goes back.
      try {
        const auto t0 = std::chrono::steady_clock::now();
        const VideoPicture* out = slot.asIs ? &slot.source : slot.converted ? &slot.encoded : nullptr;
        const int64_t length = frameStartTick(in.grid, written + 1) - frameStartTick(in.grid, written);
        if (out == nullptr || !in.writer->writeVideoPicture(*out, slot.time, length)) p.writeFailed.store(true);
        p.figures.encodeMs += millisecondsSince(t0);
        if (written % 16 == 0) noteQueueDepths(*in.writer, p.figures);
        ++written;
        if (!writeSoundUpTo(*in.sound, frameStartTick(in.grid, written))) p.writeFailed.store(true);
        if (in.progress != nullptr) in.progress->framesWritten.store(written);
      } catch (...) {
        p.writeFailed.store(true);
      }
    }
    slot.source.clear();
    p.free.push(k);
  }
}

// The slots an export of width x height frames uses: all of them, fewer where they would hold
// more than kFrameSlotBudget, at least one.
int32_t frameSlotsFor(int32_t width, int32_t height) {
  // A slot holds up to 9.5 bytes a pixel: the composed frame, the frame as decoded beside it, and
  // the encoder's planes.
  const uint64_t slotBytes = uint64_t(std::max(width, 1)) * uint64_t(std::max(height, 1)) * 19 / 2;
  return static_cast<int32_t>(std::clamp<uint64_t>(kFrameSlotBudget / slotBytes, 1, FramePipeline::kSlots));
}

}  // namespace

FramePipeline::FramePipeline() = default;

void FramePipeline::start(const FrameStageInputs& inputs) {
  for (int32_t k = 0; k < frameSlotsFor(inputs.width, inputs.height); ++k) free.push(k);
  converter = std::thread([this, inputs] { convertFrames(*this, inputs); });
  encoder = std::thread([this, inputs] { encodeFrames(*this, inputs); });
}

FrameSlot& FramePipeline::take(int32_t& k) {
  free.pop(k);  // the free queue is never closed: the encoder hands back every slot it gets
  FrameSlot& slot = slots[static_cast<size_t>(k)];
  slot.asIs = false;
  slot.keepSame = false;
  slot.converted = false;
  slot.drawn = render::RowSpan{0, INT32_MAX};
  return slot;
}

void FramePipeline::submit(int32_t k, int64_t t, const VideoPicture* asIs, const VideoPicture* same) {
  FrameSlot& slot = slots[static_cast<size_t>(k)];
  slot.time = t;
  slot.asIs = asIs != nullptr;
  slot.keepSame = same != nullptr;
  const VideoPicture* shared = asIs != nullptr ? asIs : same;
  if (shared != nullptr && !shareVideoPicture(*shared, slot.source)) {
    slot.asIs = false;
    slot.keepSame = false;
    if (asIs != nullptr) writeFailed.store(true);
  }
  toConvert.push(k);
}

void FramePipeline::finish() {
  toConvert.close();
  if (converter.joinable()) converter.join();
  if (encoder.joinable()) encoder.join();
}
