#pragma once
// The export's frames in stages on their own threads: the export's thread decodes and composes, a
// converter turns composed frames into the encoder's planes and an encoder thread hands them to
// the writer with the sound. A few slots go round (free -> composer -> converter -> encoder ->
// free), so the stages overlap by up to that many frames and nothing is allocated per frame.

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

#include "media/video_picture.h"
#include "project/frame_grid.h"
#include "project/records.h"
#include "render/stage_queue.h"
#include "render/written_rows.h"

class Mp4Writer;
struct ExportProgress;
struct ExportSoundStage;

// One frame on its way from the composer to the encoder.
struct FrameSlot {
  int64_t time = 0;
  bool asIs = false;       // `source` goes to the encoder as decoded
  bool keepSame = false;   // rows of `picture` equal to `pristine` keep `source`'s samples
  bool converted = false;  // `encoded` holds `picture`
  VideoPicture source;     // a reference to the decoded picture (asIs or keepSame)
  FrameBuffer picture;     // the composed frame
  FrameBuffer pristine;    // the frame as decoded, before overlays were drawn on it
  // With keepSame: only these rows of `picture` and `pristine` were filled; the others are
  // `source`'s as decoded.
  render::RowSpan drawn;
  VideoPicture encoded;    // the composed frame in the encoder's planes
};

// What the stages after the composer work with.
struct FrameStageInputs {
  int32_t width = 0;
  int32_t height = 0;
  FrameGrid grid;  // the output's frame grid: frame k is written at its start tick
  Mp4Writer* writer = nullptr;
  ExportProgress* progress = nullptr;  // may be null
  ExportSoundStage* sound = nullptr;   // its packets are written between the frames
};

// Figures of the stages after the composer, each written by its own thread and read after the join.
struct FrameStageFigures {
  double convertMs = 0;
  double encodeMs = 0;
  int64_t inEncoder = -1;  // most frames waiting in the encoder
  int64_t inMuxer = -1;    // most coded frames waiting for the file
};

// What the slots of large frames may hold together: up to 20 megapixels a frame every slot goes
// round; past that fewer, down to one (the stages then take turns), so a frame of the largest
// size the export accepts does not hold gigabytes in slots.
inline constexpr uint64_t kFrameSlotBudget = 768ull << 20;

struct FramePipeline {
  static constexpr int32_t kSlots = 4;
  std::array<FrameSlot, kSlots> slots;
  render::StageQueue free;
  render::StageQueue toConvert;
  render::StageQueue toEncode;
  std::thread converter;
  std::thread encoder;
  std::atomic<bool> writeFailed{false};
  FrameStageFigures figures;

  FramePipeline();
  FramePipeline(const FramePipeline&) = delete;
  FramePipeline& operator=(const FramePipeline&) = delete;
  ~FramePipeline() { finish(); }

  // Starts the converter and the encoder, with the slots the frame size allows going round.
  void start(const FrameStageInputs& inputs);
  // The composer's next slot, waiting while every slot is further down the line.
  FrameSlot& take(int32_t& k);
  // Gives a taken slot back unused.
  void giveBack(int32_t k) { free.push(k); }
  // Hands the frame at t to the converter: `asIs` when the decoded picture needs no drawing, else
  // the slot's composed frame (rows nothing was drawn on keep `same`'s samples when given).
  void submit(int32_t k, int64_t t, const VideoPicture* asIs, const VideoPicture* same);
  // No more frames: waits until the stages have handled every frame given to them.
  void finish();
};
