/*
 * Lifts a text clear of main texts that share its time and horizontal place, and records text
 * edits as undo steps. The lift writes nothing but the y of the text it is given and takes no undo
 * step. The undo half relies on order: the copy of the texts has to be armed before they change,
 * since a commit pushes that copy as the earlier state.
 */
#include "editor/text_items.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "project/display_size.h"
#include "project/keyframes.h"
#include "render/preview_composer.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/history.h"

namespace {

constexpr int64_t kThreeSeconds = 3 * kTicksPerSecond;
constexpr int kMaxLiftPasses = 8;
constexpr double kTopmostY = 0.1;

bool avoidanceOff() {
  // Read once, at the first call; a later change of the environment has no effect in this process.
  static const bool off = std::getenv("KD_CUT_NOAVOID") != nullptr;
  return off;
}

// Height of the picture the texts are laid on: the first main clip's medium, else 1080 lines.
double pictureHeight(const EditorState& st) {
  if (!st.clips.empty()) {
    const int32_t asset = st.clips.front().asset;
    if (asset >= 0 && static_cast<size_t>(asset) < st.media.size()) {
      const MediaProbe& probe = st.media[static_cast<size_t>(asset)].probe;
      const int32_t height = displayedSize(probe).height;
      if (probe.ok && height > 0) return height;
    }
  }
  return 1080.0;
}

}  // namespace

void avoidTextOverlap(const EditorState& st, TextItem& t, int32_t excludedIndex) {
  if (avoidanceOff()) return;
  const int64_t D = timelineDuration(st.clips, st.tracks);
  const int64_t end = t.end >= kOpenEndFrom ? (D > 0 ? D : t.start + kThreeSeconds) : t.end;
  const double H = pictureHeight(st);
  for (int pass = 0; pass < kMaxLiftPasses; ++pass) {
    double largest = 0;
    bool overlap = false;
    for (size_t j = 0; j < st.texts.size(); ++j) {
      const TextItem& other = st.texts[j];
      if (static_cast<int32_t>(j) == excludedIndex || (t.uid != 0 && other.uid == t.uid)) continue;
      const int64_t otherEnd = other.end >= kOpenEndFrom ? (D > 0 ? D : end) : other.end;
      if (otherEnd <= t.start || other.start >= end) continue;
      if (!(std::abs(other.x - t.x) < 0.3)) continue;
      // Half of each size scaled by 0.62, as a share of the picture height, plus 0.02. Two texts
      // of size 100 on 1080 lines give 62 / 1080 + 0.02, about 0.077; if both stand at y 0.8, t
      // goes up by 0.087 to about 0.713, and the next pass tests it there.
      const double gap = (other.size * 0.62 * 0.5 + t.size * 0.62 * 0.5) / H + 0.02;
      if (gap > std::abs(other.y - t.y)) {
        overlap = true;
        largest = std::max(largest, gap);
      }
    }
    if (!overlap) return;
    t.y -= largest + 0.01;
    if (t.y < kTopmostY) {
      t.y = kTopmostY;
      return;
    }
  }
}

void beginTextEditUndo(EditorState& st) {
  st.textEditUndoTexts = st.texts;
  st.textEditUndoArmed = 1;
}

void commitTextEditUndo(EditorState& st) {
  if (st.textEditUndoArmed) {
    st.undoStack.push_back(UndoSnapshot{st.clips, st.tracks, st.textEditUndoTexts});
    if (st.undoStack.size() > kUndoLimit) st.undoStack.erase(st.undoStack.begin());
    st.textEditUndoArmed = 0;
  }
  st.redoStack.clear();
  beginTextEditUndo(st);
  st.dirty = 1;
  refreshPreview(st, st.playhead);
  hookInvalidate(st);
}
