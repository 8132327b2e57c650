#pragma once
// The composed frame at the playhead (or of the library item being previewed), recomposed on the
// user-interface thread after edits, seeks, drag steps and every playback tick. Each decode has a
// time budget, the last decoded frame of each drawing slot is cached, refreshes that would show the
// same video frame again during playback are skipped, and a frame cut short by its budget is
// refined later by the one-shot refinement timer.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/frame_buffer.h"
#include "project/display_size.h"
#include "project/records.h"
#include "render/effect_kernels.h"

struct EditorState;

// The last decoded frame of one drawing slot (0 main clip or library item, 1 outgoing clip of a
// dissolve, 2 + t overlay track t).
struct FreezeSlot {
  FrameBuffer frame;
  int32_t mediaIndex = -1;
  int64_t sourceTime = -1;
  int64_t generation = -1;
  int32_t quality = 0;  // 1 fast approximate (dragging), 2 cut short by the budget, 3 exact
  int64_t decodedTime = 0;
};

// What the composer needs from the editor page and the main window.
struct PreviewServices {
  // Re-arms the one-shot refinement timer (40 ms) when the page decides it should run.
  std::function<void(EditorState&)> armRefineTimer;
  // The clip whose mask is being edited (a main clip or an overlay item's), null when none.
  std::function<const Clip*(const EditorState&)> maskEditClip;
};
PreviewServices& previewServices();

void refreshPreview(EditorState& editor, int64_t t);
// The size the preview composes the timeline at: the first clip's picture (the frame an export at
// the film's own size writes), fitted into the box the preview is drawn in when that is smaller
// (EditorState.previewDrawnWidth and Height). Photos are decoded for this size. 0 x 0 when the
// first clip's size is not known (a frame then keeps its own size).
PictureSize previewComposeSize(const EditorState& editor);
// KD_CUT_SCRUBLOG, read once: the file that scrubbing appends its timing lines to; empty when off.
const std::string& scrubLogPath();
// The log file a value of KD_CUT_SCRUBLOG names, taken whole: empty (off) when unset, empty, or
// longer than 259 characters (UTF-16 units), the longest path the log accepts.
std::string scrubLogPathFrom(const char* value);
void composePreviewFrame(EditorState& editor, int64_t t);
bool lookupFreezeFrame(const EditorState& editor, int32_t slot, int32_t mediaIndex, int64_t sourceTime, FrameBuffer* out,
                       int32_t* quality, int64_t* decodedTime);
void storeFreezeFrame(EditorState& editor, int32_t slot, const FrameBuffer& frame, int32_t mediaIndex,
                      int64_t sourceTime, int32_t quality, int64_t decodedTime);
void setScrubDecoderAsset(EditorState& editor, int32_t mediaIndex);
bool setPreviewDecoderAsset(EditorState& editor, int32_t mediaIndex);
void resetPreviewDecoders(EditorState& editor);

// The quality the cache must hold: 3 while refining, 1 while the playhead is dragged, else 2.
int32_t neededFreezeQuality(const EditorState& editor);

// The per-clip chain of a main-track frame, shared by the preview and the export so that a frame
// is the same in both: crop, chroma matte, colour filter, adjustments, matte, the clip's state at
// `offset` (animated when the clip moves), transform, and the shape mask. `maskUnder`, when given,
// receives the frame just before the mask is applied.
void applyMainClipChain(FrameBuffer& frame, const Clip& clip, int64_t offset, int64_t clipLength, KeyMatte& matte,
                        FrameBuffer* maskUnder = nullptr);

// True when the clip's geometry, opacity, key, crop, mask, sharpen, vignette, grain or motion
// changes its pictures beyond their colours.
bool clipHasEffects(const Clip& c);

// Fits a decoded frame into W x H when its size differs (letterboxed), else copies it.
void fitOrCopyFrame(const FrameBuffer& src, int32_t W, int32_t H, FrameBuffer& out);
