#pragma once
// The composition of the export's frames: the main clip's picture through the chain the preview
// uses, the dissolve into the next clip, a fade through a colour, and the overlays, texts and
// stickers above the main track. A decoded picture that nothing changes is handed on as it is,
// and one that only gets overlays is composed only in the rows they draw on.

#include <cstdint>
#include <memory>
#include <vector>

#include "project/records.h"
#include "render/effect_kernels.h"
#include "render/export_clip_decoding.h"
#include "render/export_frame_pipeline.h"
#include "render/frame_sources.h"
#include "render/overlay_compositor.h"

struct EditorState;
struct ExportProgress;

// Overlays over a decoded picture that nothing else changes. Only the rows the overlays write are
// converted to B, G, R, A, kept undrawn for the converter's comparison, and composed; the others go
// to the encoder as decoded. Which rows those are is known only once they are drawn, so the rows of
// the previous frame are the guess (captions and stickers mostly stay where they are), and a frame
// whose overlays wrote outside the guess is converted whole and composed again.
struct OverlayRows {
  render::RowSpan guess;  // the rows the last frame's overlays wrote
};

// The dissolve at the end of one main clip into the next.
struct ExportDissolve {
  const Clip* next = nullptr;
  const MediaRecord* nextMedia = nullptr;
  std::shared_ptr<const FrameBuffer> nextStill;  // the next clip's picture when it is a still picture
  int64_t nextStart = 0;   // the next clip's timeline start
  int64_t overlap = 0;     // the transition's overlap in 100-ns units
  int64_t firstFrame = 0;  // the clip's first frame (counted from its start) that dissolves
  bool started = false;    // the next clip's source was opened (or its picture taken)
  bool broken = false;     // its source could not be opened: the rest of the clip plays alone

  bool at(int64_t frame) const {
    return next != nullptr && nextMedia != nullptr && nextMedia->probe.ok && !broken && frame >= firstFrame;
  }
};

// One frame of a main clip to compose.
struct MainFrameRequest {
  const std::vector<Clip>* clips = nullptr;
  int32_t index = 0;  // the clip's index in `clips`
  int64_t clipStart = 0;
  int64_t clipLength = 0;
  int64_t frame = 0;     // the clip's frame, counted from its start
  int64_t now = 0;       // output time of the frame
  const VideoPicture* source = nullptr;  // the decoded picture, or null for a still picture
  std::shared_ptr<const FrameBuffer> still;
  ExportDissolve* dissolve = nullptr;
};

// How the composed frame goes on: as `asIs` when the decoded picture needs no drawing, else as the
// slot's picture (whose undrawn rows keep `same`'s samples when given).
struct ComposedFrame {
  bool ok = true;  // false: the decoded picture could not be converted
  const VideoPicture* asIs = nullptr;
  const VideoPicture* same = nullptr;
};

// What composing keeps from frame to frame.
struct ExportComposer {
  int32_t width = 0;
  int32_t height = 0;
  FrameGrid grid;  // the output's frame grid
  const ExportProgress* progress = nullptr;
  OverlayScene scene;
  SeqSource overlaySource;
  OverlayRows overlayRows;
  ClipDecoder nextDecoder;  // the next clip during a dissolve
  FrameBuffer decoded;      // a decoded picture of another size, before it is fitted
  FrameBuffer other;        // the next clip's frame during a dissolve
  // A still picture fitted to the frame once for all the frames of its clip.
  std::shared_ptr<const FrameBuffer> fittedStillFrom;
  FrameBuffer fittedStill;
  KeyMatte matte;
  KeyMatte otherMatte;
  double composeMs = 0;
  double decodeMs = 0;  // reading the next clip during dissolves

  ExportComposer(const EditorState& editor, int64_t timelineLength, int32_t width, int32_t height, FrameGrid grid,
                 const ExportProgress* progress);
};

ComposedFrame composeMainFrame(ExportComposer& composer, const MainFrameRequest& request, FrameSlot& slot);
// Starts decoding the picture of the first still picture's clip after main clip `index` for the
// export's frames, so that it is ready when its clip begins: a photo of 24 megapixels takes a good
// part of a second to decode, while its clip's frames are being made.
void decodeNextStillAhead(const EditorState& editor, int32_t index, int32_t frameWidth, int32_t frameHeight);
// A frame after the main track: overlays, texts and stickers on black.
void composeTailFrame(ExportComposer& composer, int64_t t, FrameBuffer& picture);
