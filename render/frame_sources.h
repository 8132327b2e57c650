#pragma once
// The two frame sources behind the overlay compositor. ScrubSource serves the interactive preview:
// budgeted decodes, the preview's frame cache, decoders kept in the editor state between
// refreshes. SeqSource serves the export: strictly forward decoding, one decoder per slot, exact
// frames. Both give the picture whose span holds the asked time, the first after it where the
// stream has none there.

#include <cstdint>
#include <memory>
#include <vector>

#include "media/frame_reader.h"
#include "render/frame_source.h"

struct EditorState;

class ScrubSource : public IFrameSource {
 public:
  explicit ScrubSource(EditorState* editorState) : editor(editorState) {}
  bool getFrame(int32_t slot, int32_t mediaIndex, int64_t time, FrameBuffer* out) override;

  EditorState* editor = nullptr;
};

struct SeqSlot {
  FrameReaderHandle reader;
  int32_t mediaIndex = -1;
  // Pictures are read unconverted; only the one handed out is converted, into `held`, and the
  // storage of all three is reused from call to call.
  VideoPicture picture;
  VideoPicture next;
  FrameBuffer held;
  bool heldConverted = false;
  int64_t heldTime = -1;
  bool hasFrame = false;
  // Counters for diagnostics and tests.
  int64_t seeks = 0;
  int64_t decodes = 0;
};

class SeqSource : public IFrameSource {
 public:
  explicit SeqSource(const EditorState* editorState) : editor(editorState) {}
  bool getFrame(int32_t slot, int32_t mediaIndex, int64_t time, FrameBuffer* out) override;

  const EditorState* editor = nullptr;
  std::vector<std::unique_ptr<SeqSlot>> slots;
};

// Budget of a scrub decode: 0 with KD_CUT_SLOWSCRUB, else 500 ms while refining, else `normalMs`.
int32_t scrubBudgetMs(const EditorState& editor, int32_t normalMs);
