/*
 * Changes the shape mask of a clip. A step command runs through commitClipEdit, which is handed
 * applyMaskCommand as the change to make, and ends in clampMaskSize. Choosing a shape takes its
 * own undo snapshot before writing and calls finishEdit after it, while the slider path writes
 * without a snapshot.
 */
#include "editor/mask_commands.h"

#include <algorithm>
#include <cmath>

#include "editor/clip_edit.h"
#include "project/lengths.h"
#include "state/editor_state.h"
#include "state/history.h"

namespace {

void stepSize(Clip& c, bool widthStep, int32_t d) {
  if (c.maskShape == 1) return;
  if (c.maskShape == 2) {
    if (!widthStep) c.maskHeight = std::clamp(c.maskHeight + 50 * d, 10, 2000);
    return;
  }
  // Both sides grow by the factor that moves the stepped side by 50: 400 by 200 with a width step
  // up gives 1.125, so 450 by 225.
  if (c.maskShape == 5 || c.maskShape == 6 || c.maskUniform) {
    const double base = widthStep ? c.maskWidth : c.maskHeight;
    double f = base > 0 ? (base + 50 * d) / base : 1;
    // A step down from 50 or less would give a factor of zero or below.
    f = std::max(f, 0.001);
    // Corrects the factor rather than the sides, to keep the proportion: 100 by 10 stepped down in
    // width starts at 0.5, but the height forces it back to 1.
    auto limit = [&](int32_t v) {
      if (v <= 0) return;
      if (v * f < 10) f = 10.0 / v;
      if (v * f > 2000) f = 2000.0 / v;
    };
    limit(c.maskWidth);
    limit(c.maskHeight);  // after the width: the height's limits win
    c.maskWidth = std::clamp(static_cast<int32_t>(c.maskWidth * f + 0.5), 10, 2000);
    c.maskHeight = std::clamp(static_cast<int32_t>(c.maskHeight * f + 0.5), 10, 2000);
    return;
  }
  int32_t& v = widthStep ? c.maskWidth : c.maskHeight;
  v = std::clamp(v + 50 * d, 10, 2000);
}

// Steps in whole per mille so that repeated steps do not drift: 0.5 becomes 525, then 0.525.
double stepCentre(double centre, int32_t d) {
  return static_cast<double>(std::clamp<int64_t>(roundPerMille(centre) + 25 * d, -1000, 2000)) / 1000.0;
}

void applyMaskCommand(Clip& c, int32_t code) {
  // Even codes step up and odd ones down; 15 to 18 ignore it.
  const int32_t d = code % 2 == 0 ? 1 : -1;
  switch (code) {
    case 1: case 2: stepSize(c, true, d); break;
    case 11: case 12: stepSize(c, false, d); break;
    case 3: case 4: {
      // Wraps into 0..359, then into -179..180: 180 + 15 = 195 becomes -165.
      int32_t r = ((c.maskRotation + 15 * d) % 360 + 360) % 360;
      c.maskRotation = r > 180 ? r - 360 : r;
      break;
    }
    case 5: case 6: c.maskFeather = std::clamp(c.maskFeather + 10 * d, 0, 100); break;
    case 7: case 8: c.maskCenterX = stepCentre(c.maskCenterX, d); break;
    case 9: case 10: c.maskCenterY = stepCentre(c.maskCenterY, d); break;
    case 13: case 14: c.maskRound = std::clamp(c.maskRound + 10 * d, 0, 100); break;
    case 15: c.maskInvert = c.maskInvert ? 0 : 1; break;
    case 16:
      // The reset leaves the aspect lock as it is.
      c.maskShape = 0;
      c.maskCenterX = c.maskCenterY = 0.5;
      c.maskWidth = c.maskHeight = c.maskSize = 600;
      c.maskRound = c.maskRotation = c.maskFeather = c.maskInvert = 0;
      break;
    case 17: c.maskRotation = -c.maskRotation; break;
    case 18: c.maskUniform = c.maskUniform ? 0 : 1; break;
    default: break;
  }
  clampMaskSize(c);
}

}  // namespace

void nudgeMaskCommand(EditorState& st, int32_t target, int32_t code) {
  if (code < 1 || code > 18) return;
  commitClipEdit(st, target, [&](Clip& c) { applyMaskCommand(c, code); });
}

int32_t maskWidthFromSize(int32_t size) { return std::clamp(static_cast<int32_t>(size * 1.6 + 0.5), 10, 2000); }

void setClipMaskShape(EditorState& st, int32_t target, int32_t shape) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr || shape < 0 || shape > 6) return;
  if (shape == clip->maskShape) {
    // No mask to remove, so it returns before an undo step is made.
    if (shape == 0) return;
    shape = 0;
  }
  pushUndoSnapshot(st);
  clip->maskShape = shape;
  if (shape == 4 && clip->maskWidth == clip->maskHeight) clip->maskWidth = maskWidthFromSize(clip->maskHeight);
  clampMaskSize(*clip);
  finishEdit(st);
}

int32_t maskSliderPercentAt(const EditorState& st, int32_t slider, int32_t x) {
  if (slider < 0 || slider > 1 || static_cast<size_t>(slider) >= st.maskSliderRects.size()) return -1;
  const Rect& r = st.maskSliderRects[static_cast<size_t>(slider)];
  // Guards the division below.
  if (r.right - r.left < 1) return -1;
  const double f = static_cast<double>(x - r.left) / (r.right - r.left);
  return std::clamp(static_cast<int32_t>(std::trunc(f * 100 + 0.5)), 0, 100);
}

void setMaskSliderPercent(EditorState& st, int32_t target, int32_t slider, int32_t x, bool force) {
  Clip* clip = commandClip(st, target);
  const int32_t v = maskSliderPercentAt(st, slider, x);
  if (clip == nullptr || v < 0) return;
  int32_t& field = slider == 0 ? clip->maskFeather : clip->maskRound;
  // An unforced move within the same percent skips finishEdit.
  if (!force && field == v) return;
  field = v;
  finishEdit(st);
}
