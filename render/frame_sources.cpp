/*
 * Two ways of getting a picture for a drawing slot. ScrubSource keeps its readers in the editor
 * state, tries the stored freeze frames first and otherwise decodes within a time budget, noting
 * in refinePending that a better picture is still due. SeqSource owns its slots and decodes
 * forward without a budget, seeking only when asked for a time before the held picture.
 */
#include "render/frame_sources.h"

#include <cstdlib>

#include "render/parallel.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"

static bool slowScrubSwitch() {
  static const bool on = std::getenv("KD_CUT_SLOWSCRUB") != nullptr;
  return on;
}

int32_t scrubBudgetMs(const EditorState& editor, int32_t normalMs) {
  if (slowScrubSwitch()) return 0;
  return editor.refining ? 500 : normalMs;
}

bool ScrubSource::getFrame(int32_t slot, int32_t m, int64_t t, FrameBuffer* out) {
  if (editor == nullptr || out == nullptr || slot < 0 || m < 0 || static_cast<size_t>(m) >= editor->media.size()) {
    return false;
  }
  const size_t s = static_cast<size_t>(slot);
  if (s >= editor->sourceSlotReaders.size()) {
    editor->sourceSlotReaders.resize(s + 1);
    // -1 matches no valid media index, so a new slot opens its file on first use.
    editor->sourceSlotMedia.resize(s + 1, -1);
  }
  FrameReaderHandle& reader = editor->sourceSlotReaders[s];
  if (!reader) reader = newFrameReader();
  if (editor->sourceSlotMedia[s] != m) {
    if (!openFrameReader(reader, editor->media[static_cast<size_t>(m)].path, false)) {
      editor->sourceSlotMedia[s] = -1;
      return false;
    }
    editor->sourceSlotMedia[s] = m;
  }
  if (!frameReaderIsOpen(reader)) return false;

  int32_t quality = 0;
  int64_t decodedTime = 0;
  if (lookupFreezeFrame(*editor, slot, m, t, out, &quality, &decodedTime)) {
    // Below 3 means the stored picture came from an incomplete read (see the store below), so
    // another pass is requested.
    if (quality < 3) editor->refinePending = 1;
    if (decodedTime > 0) editor->refineProgress += decodedTime;
    return out->ok;
  }

  bool incomplete = false;
  scrubReadFrame(reader, t, scrubBudgetMs(*editor, 120), &incomplete, true, *out);
  if (incomplete) editor->refinePending = 1;
  const int64_t last = frameReaderLastTime(reader);
  if (out->ok) storeFreezeFrame(*editor, slot, *out, m, t, incomplete ? 2 : 3, last);
  if (last > 0) editor->refineProgress += last;
  return out->ok;
}

bool SeqSource::getFrame(int32_t slot, int32_t m, int64_t t, FrameBuffer* out) {
  if (editor == nullptr || out == nullptr || slot < 0 || m < 0 || static_cast<size_t>(m) >= editor->media.size()) {
    return false;
  }
  const size_t s = static_cast<size_t>(slot);
  if (s >= slots.size()) slots.resize(s + 1);
  if (!slots[s]) {
    slots[s] = std::make_unique<SeqSlot>();
    slots[s]->reader = newFrameReader();
  }
  SeqSlot& sl = *slots[s];
  if (m != sl.mediaIndex) {
    if (!openFrameReader(sl.reader, editor->media[static_cast<size_t>(m)].path, false)) {
      // Forgetting the index makes the next call try the open again.
      sl.mediaIndex = -1;
      return false;
    }
    sl.mediaIndex = m;
    sl.hasFrame = false;
    sl.heldTime = -1;
  }
  if (t < sl.heldTime) {
    seekFrameReader(sl.reader, t);
    ++sl.seeks;
    sl.hasFrame = false;
    sl.heldTime = -1;
  }
  // Decode into a second picture so the held one survives the end of the stream.
  while (!sl.hasFrame || sl.picture.end <= t) {
    // At the end of the stream the last picture stays held and is returned for later times.
    if (!readNextPicture(sl.reader, sl.next)) break;
    ++sl.decodes;
    std::swap(sl.picture, sl.next);
    sl.heldTime = sl.picture.time;
    sl.hasFrame = true;
    // Conversion waits until the loop settles, so skipped pictures cost only their decoding and a
    // repeated request reuses the converted one.
    sl.heldConverted = false;
  }
  if (!sl.hasFrame) return false;
  if (!sl.heldConverted) {
    pictureToBgra(sl.picture, sl.held, render::splitRowsOnPool);
    sl.heldConverted = true;
  }
  *out = sl.held;
  return out->ok;
}
