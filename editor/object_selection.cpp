/*
 * Checks the view state before looking up any clip, so other pages get null at once.
 */
#include "editor/object_selection.h"

#include "project/clip_params.h"
#include "shell/editor_state.h"

namespace {

constexpr int32_t kEditorPage = 2;
constexpr int32_t kInspectorMaskPage = 2;

}  // namespace

const Clip* maskEditClip(const EditorState& st) {
  if (st.page != kEditorPage || st.assetPreview >= 0 || st.inspectorTab != kInspectorMaskPage) return nullptr;
  // The overlay selection, asked for with -2, wins over the main clip.
  const Clip* clip = selectedTimelineItem(st, -2);
  if (clip == nullptr) clip = selectedTimelineItem(st, st.selectedClip);
  return clip != nullptr && clip->maskShape > 0 ? clip : nullptr;
}
