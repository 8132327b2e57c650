/*
 * Decides whether an edited copy of a clip really differs from it, and carries out the shared
 * ending of an edit. sameClipValues puts near-equal numbers back to the old ones in a working
 * copy, so that one exact comparison can then cover the whole clip.
 */
#include "editor/clip_edit.h"

#include <cmath>

#include "platform/window_host.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "state/clip_params.h"
#include "state/editor_state.h"

namespace {

// Within the tolerance the new value counts as the old one.
void settle(double old, double& value) {
  if (value > old - 1e-9 && value < old + 1e-9) value = old;
}

// The old value is put back when both round to the same per mille: 0.5001 and 0.5004 both count as
// 500.
void settleCentre(double old, double& value) {
  if (roundPerMille(old) == roundPerMille(value)) value = old;
}

}  // namespace

bool sameClipValues(const Clip& a, const Clip& b) {
  Clip c = b;
  settle(a.speed, c.speed);
  settle(a.volume, c.volume);
  settle(a.scale, c.scale);
  settle(a.scaleY, c.scaleY);
  settle(a.panX, c.panX);
  settle(a.panY, c.panY);
  settle(a.opacity, c.opacity);
  settleCentre(a.maskCenterX, c.maskCenterX);
  settleCentre(a.maskCenterY, c.maskCenterY);
  return a == c;
}

void repaintMainWindow(EditorState& st) {
  if (st.mainWindow) window::invalidate(st.mainWindow);
}

void finishEdit(EditorState& st, bool refreshPicture) {
  st.dirty = 1;
  if (refreshPicture) refreshPreview(st, st.playhead);
  repaintMainWindow(st);
}

Clip* commandClip(EditorState& st, int32_t target) { return selectedTimelineItem(st, target); }
