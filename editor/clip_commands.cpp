/*
 * Carries out the inspector's commands on clips and texts. A command names its clip by a target
 * number, which commandClip turns into a pointer, or null when there is none. Most commands then
 * check whether there is anything to do, take an undo snapshot, change the fields and call
 * finishEdit; the snapshot has to come before the change, or undo would bring back the new value.
 * Slider drags spread this over several calls and keep their state in EditorState. Where a clip
 * has keyframes, transform changes are also written to the key at the playhead.
 */
#include "editor/clip_commands.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "editor/clip_edit.h"
#include "editor/playback.h"
#include "editor/text_commands.h"
#include "project/display_size.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/presets.h"
#include "project/timeline_geometry.h"
#include "render/preview_composer.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/selection.h"

namespace {

struct TransitionChoice {
  int64_t length;
  int32_t type;
};
// The order in which nextTransitionChoice steps. Entry 0 is no transition, and its length of 0
// fits every clip, which is what ends the search there.
constexpr TransitionChoice kTransitionChoices[7] = {{0, 0},          {10'000'000, 1}, {5'000'000, 1}, {10'000'000, 2},
                                                    {5'000'000, 2}, {10'000'000, 3}, {5'000'000, 3}};

bool validMainClip(const EditorState& st, int32_t i) { return i >= 0 && static_cast<size_t>(i) < st.clips.size(); }

const AdjustmentSlider* adjustmentRow(int32_t a) {
  if (a < 0 || a > 9) return nullptr;
  return &presetTables().adjustmentSliders[static_cast<size_t>(a)];
}

// Snapshot first, then the change, whatever it does: the cycling buttons and toggles.
template <typename Change>
void commitAlways(EditorState& st, int32_t target, Change&& change, bool refreshPicture = true) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr) return;
  pushUndoSnapshot(st);
  change(*clip);
  finishEdit(st, refreshPicture);
}

// The % operator keeps the sign of a negative value, so n is added before the second one. Stepping
// back from 0 in a cycle of 8 gives -1, then 7; turning from 0 by -15 degrees gives 345.
int32_t wrapCycle(int32_t value, int32_t n) { return ((value % n) + n) % n; }

// Only codes 0 to 4 and 6 use d, as the direction and size of the step; the others toggle or set a
// value outright. While uniformScale is on, scaleY has to follow scale, so code 6 does nothing
// then.
void applyTransformStep(Clip& c, int32_t step, int32_t d) {
  switch (step) {
    case 0:
      c.scale = std::clamp(c.scale + 0.1 * d, 0.1, 4.0);
      if (c.uniformScale) c.scaleY = c.scale;
      break;
    case 1: c.panX = std::clamp(c.panX + 0.05 * d, -2.0, 2.0); break;
    case 2: c.panY = std::clamp(c.panY + 0.05 * d, -2.0, 2.0); break;
    case 3: c.rotation = wrapCycle(c.rotation + 15 * d, 360); break;
    case 4: c.opacity = std::clamp(c.opacity + 0.1 * d, 0.0, 1.0); break;
    case 6:
      if (!c.uniformScale) c.scaleY = std::clamp(c.scaleY + 0.1 * d, 0.1, 4.0);
      break;
    case 7:
      c.uniformScale = c.uniformScale ? 0 : 1;
      if (c.uniformScale) c.scaleY = c.scale;
      break;
    // Codes 10 and 12 move the clip by half of what its scale differs from 1, in opposite
    // directions: at scale 1.5 they give 0.25 and -0.25, at scale 1 both give 0. Codes 13 and 15
    // do the same vertically with scaleY.
    case 10: c.panX = std::clamp((c.scale - 1) * 0.5, -2.0, 2.0); break;
    case 11: c.panX = 0; break;
    case 12: c.panX = std::clamp((1 - c.scale) * 0.5, -2.0, 2.0); break;
    case 13: c.panY = std::clamp((c.scaleY - 1) * 0.5, -2.0, 2.0); break;
    case 14: c.panY = 0; break;
    case 15: c.panY = std::clamp((1 - c.scaleY) * 0.5, -2.0, 2.0); break;
    case 16: c.rotation = -c.rotation; break;
    default:  // 5, and the codes that mean nothing else
      c.scale = 1;
      c.scaleY = 1;
      c.uniformScale = 1;
      c.panX = 0;
      c.panY = 0;
      c.rotation = 0;
      c.opacity = 1;
      break;
  }
}

// Crop edges lie on a scale of 0 to 1000 and move by 10. Left and right, like top and bottom, are
// kept at least 20 apart by holding back the edge that was moved inwards.
void applyCropStep(Clip& c, int32_t id) {
  switch (id) {
    case 10: c.cropLeft -= 10; break;
    case 11: c.cropLeft += 10; break;
    case 12: c.cropTop -= 10; break;
    case 13: c.cropTop += 10; break;
    case 14: c.cropRight -= 10; break;
    case 15: c.cropRight += 10; break;
    case 16: c.cropBottom -= 10; break;
    case 17: c.cropBottom += 10; break;
    default: return;
  }
  auto bound = [&] {
    c.cropLeft = std::max(c.cropLeft, 0);
    c.cropTop = std::max(c.cropTop, 0);
    c.cropRight = std::min(c.cropRight, 1000);
    c.cropBottom = std::min(c.cropBottom, 1000);
  };
  bound();
  // With right at 990, moving left from 965 to 975 would leave 15, so left becomes 970. Outward
  // moves need no correction because they only widen the gap.
  if (c.cropRight - c.cropLeft < 20) {
    if (id == 11) c.cropLeft = c.cropRight - 20;
    if (id == 14) c.cropRight = c.cropLeft + 20;
  }
  if (c.cropBottom - c.cropTop < 20) {
    if (id == 13) c.cropTop = c.cropBottom - 20;
    if (id == 16) c.cropBottom = c.cropTop + 20;
  }
  // The correction can itself leave the range: with left at 990, right would become 1010 and is
  // brought back to 1000.
  bound();
}

void toggleKeyframeAtPlayhead(EditorState& st, int32_t target) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr) return;
  pushUndoSnapshot(st);
  // Brings the clip's own fields to the values at the playhead while the old keys are still there.
  // Done after the erase, the removed key could no longer contribute to them.
  seedKeyframedValues(st, *clip, target);
  const int64_t t = playheadOffsetInItem(st, target);
  const int32_t near = keyframeIndexNear(*clip, t, kKeyframeTolerance);
  // A key within the tolerance of the playhead counts as being at it and is removed; otherwise one
  // is added.
  if (near >= 0) clip->keyframes.erase(clip->keyframes.begin() + near);
  else findOrAddKeyframe(*clip, t, kKeyframeTolerance);
  finishEdit(st);
}

void toggleReverse(EditorState& st, int32_t target) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr) return;
  pushUndoSnapshot(st);
  clip->reverse = !clip->reverse;
  st.freezeSlots.clear();  // frames cached for the old direction are wrong now
  finishEdit(st);
}

void textStyleCommand(EditorState& st, int32_t id) {
  if (id >= 100 && id <= 109) {
    if (currentText(st) == nullptr) return;
    st.textColorPaletteOpen = 0;
    // Choosing the colour the text already has changes nothing, but the palette was just closed,
    // so the window is repainted here.
    if (!changeCurrentText(st, [&](TextItem& t) { t.colour = id - 100; }, TextChange::WhenChanged)) {
      refreshPreview(st, st.playhead);
      repaintMainWindow(st);
    }
    return;
  }
  changeCurrentText(
      st,
      [&](TextItem& t) {
        switch (id) {
          case 30: t.bubbleShape = wrapCycle(t.bubbleShape + 1, 4); break;
          case 31: t.bubbleTail = wrapCycle(t.bubbleTail + 1, 4); break;
          case 32: t.animIn = wrapCycle(t.animIn + 1, 8); break;
          // Text animation times move by 100 between 100 and 5000, so unlike a clip's they cannot
          // reach 0.
          case 33: t.animInMs = std::max(t.animInMs - 100, 100); break;
          case 34: t.animInMs = std::min(t.animInMs + 100, 5000); break;
          case 35: t.animOut = wrapCycle(t.animOut + 1, 8); break;
          case 36: t.animOutMs = std::max(t.animOutMs - 100, 100); break;
          case 37: t.animOutMs = std::min(t.animOutMs + 100, 5000); break;
          default: break;
        }
      },
      TextChange::Always);
}

}  // namespace

// Gives the target number used throughout: -2 for the selected item on an overlay track, an index
// from 0 for a main-track clip, -1 for nothing. A selected overlay item wins over a selected main
// clip.
int32_t inspectedClipTarget(const EditorState& st) {
  if (selectedTimelineItem(st, -2) != nullptr) return -2;
  return validMainClip(st, st.selectedClip) ? st.selectedClip : -1;
}

// ---- adjustments ----

void stepAdjustment(EditorState& st, int32_t target, int32_t adjustment, int32_t delta) {
  if (adjustment == 10) {
    const auto& rows = presetTables().adjustmentSliders;
    Clip* clip = commandClip(st, target);
    if (clip == nullptr) return;
    // Adjustment 10 resets all sliders. When every field is already 0 it returns before the
    // snapshot, so no empty undo step appears.
    if (std::none_of(rows.begin(), rows.end(), [&](const AdjustmentSlider& r) { return (*clip).*r.field != 0; }))
      return;
    pushUndoSnapshot(st);
    for (const AdjustmentSlider& r : rows) (*clip).*r.field = 0;
    finishEdit(st);
    return;
  }
  const AdjustmentSlider* row = adjustmentRow(adjustment);
  if (row == nullptr) return;
  commitClipEdit(st, target, [&](Clip& c) {
    c.*row->field = std::clamp(c.*row->field + delta, row->minimum, row->maximum);
  });
}

void beginAdjustmentDrag(EditorState& st, int32_t target, int32_t j, int32_t x) {
  if (j < 0 || j > 9 || static_cast<size_t>(j) >= st.adjustSliderRects.size()) return;
  const Rect& slider = st.adjustSliderRects[static_cast<size_t>(j)];
  st.adjustDrag = j;
  st.adjustDragClip = target;
  // The slider's edges are copied at the press, so the whole drag is measured against the same
  // track even if the layout changes the rectangles meanwhile.
  st.adjustDragLeft = slider.left;
  st.adjustDragRight = slider.right;
  st.adjustDragUndoTaken = 0;
  st.adjustDragRefreshPending = 0;
  ++st.adjustDragArms;
  // The press itself already sets the value under the pointer, and as a final move it refreshes
  // the picture at once.
  dragAdjustmentSlider(st, x, true);
}

void dragAdjustmentSlider(EditorState& st, int32_t x, bool final) {
  const AdjustmentSlider* row = adjustmentRow(st.adjustDrag);
  const int32_t width = st.adjustDragRight - st.adjustDragLeft;
  if (row == nullptr || width <= 0) return;
  const double f = std::clamp(static_cast<double>(x - st.adjustDragLeft) / width, 0.0, 1.0);
  // Adding 0.5 before the cast rounds to the nearest step, which works because the minimum is
  // added only afterwards and the cast number is never negative. In a row from -100 to 100, a
  // pointer a quarter of the way along gives 50, then -50.
  const int32_t value = std::clamp(
      static_cast<int32_t>(f * (row->maximum - row->minimum) + 0.5) + row->minimum, row->minimum, row->maximum);
  ++st.adjustDragMoves;
  Clip* clip = commandClip(st, st.adjustDragClip);
  if (clip == nullptr || (*clip).*row->field == value) return;
  // One drag makes one undo step: the snapshot is taken at the first value that differs, and the
  // flag set below holds off further ones. A press that changes nothing leaves no step.
  if (!st.adjustDragUndoTaken) pushUndoSnapshot(st);
  (*clip).*row->field = value;
  st.dirty = 1;
  if (final) {
    refreshPreview(st, st.playhead);
    repaintMainWindow(st);
    st.adjustDragRefreshPending = 0;
  } else {
    // Moves in between store the value but leave the picture for later; endAdjustmentDrag
    // refreshes it if no final move did.
    st.adjustDragRefreshPending = 1;
  }
  ++st.adjustDragSets;
  st.adjustDragUndoTaken = 1;
}

void endAdjustmentDrag(EditorState& st) {
  if (st.adjustDrag < 0) return;
  // Read before the fields are reset, since the reset clears it.
  const bool pending = st.adjustDragRefreshPending;
  st.adjustDrag = -1;
  st.adjustDragClip = INT32_MIN;
  st.adjustDragUndoTaken = 0;
  st.adjustDragRefreshPending = 0;
  if (pending) {
    refreshPreview(st, st.playhead);
    repaintMainWindow(st);
  }
}

// ---- transform ----

void stepTransformProperty(EditorState& st, int32_t target, int32_t step, int32_t direction) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr) return;
  // Compare against what the preview shows: with keys, the clip's own fields are not that.
  Clip shown = *clip;
  seedKeyframedValues(st, shown, target);
  Clip copy = shown;
  applyTransformStep(copy, step, direction);
  // A step against a limit, such as raising an opacity of 1, ends here without an undo step and
  // without writing the seeded values to the clip.
  if (sameClipValues(shown, copy)) return;
  pushUndoSnapshot(st);
  *clip = std::move(copy);
  // With keys the preview takes its values from them, so a change made only to the clip's fields
  // would not show.
  if (!clip->keyframes.empty()) setKeyframeHere(*clip, playheadOffsetInItem(st, target));
  finishEdit(st);
}

// Maps the slider's width to scales from 0.1 to 4.0, rounded to hundredths. An eighth of the way
// along gives 0.125 * 3.9 + 0.1 = 0.5875, so 0.59. A slider without width gives -1, which
// setClipZoomFromSlider takes as no value.
double zoomAtSliderX(const EditorState& st, int32_t x) {
  const Rect& r = st.zoomSliderRect;
  const int32_t width = r.right - r.left;
  if (width < 1) return -1;
  const double f = std::clamp(static_cast<double>(x - r.left) / width, 0.0, 1.0);
  return std::clamp(std::trunc((f * 3.9 + 0.1) * 100 + 0.5) / 100, 0.1, 4.0);
}

void setClipZoomFromSlider(EditorState& st, int32_t target, int32_t x, bool force) {
  Clip* clip = commandClip(st, target);
  const double s = zoomAtSliderX(st, x);
  if (clip == nullptr || s < 0) return;
  // Without force, a pointer that moved but still gives the same hundredth causes no work.
  if (!force && std::fabs(s - clip->scale) < 1e-9) return;
  seedKeyframedValues(st, *clip, target);
  clip->scale = s;
  if (clip->uniformScale) clip->scaleY = s;
  // All six transform values go into the key, not only the scale; the other four were seeded for
  // the playhead above, so the rest of the picture stays as shown.
  if (!clip->keyframes.empty()) {
    Keyframe& key = findOrAddKeyframe(*clip, playheadOffsetInItem(st, target), kKeyframeTolerance);
    key.scale = clip->scale;
    key.scaleY = clip->scaleY;
    key.panX = clip->panX;
    key.panY = clip->panY;
    key.opacity = clip->opacity;
    key.rotation = clip->rotation;
  }
  finishEdit(st);
}

// The first main clip's picture stands for the frame. The result is how much a clip fitted inside
// that frame must grow to cover it: 1440x1080 in 1920x1080 gives ratios of 1.333 and 1, so 1.333.
// An empty timeline or an unusable picture size gives 1, meaning no change.
double fillFrameFactor(const EditorState& st, const Clip& clip) {
  if (st.clips.empty()) return 1;
  auto size = [&](int32_t media, double& w, double& h) {
    if (media < 0 || static_cast<size_t>(media) >= st.media.size()) return false;
    const MediaProbe& p = st.media[static_cast<size_t>(media)].probe;
    const PictureSize shown = displayedSize(p);
    if (!p.ok || shown.width < 1 || shown.height < 1) return false;
    w = shown.width;
    h = shown.height;
    return true;
  };
  double W0 = 0, H0 = 0, w = 0, h = 0;
  if (!size(st.clips[0].asset, W0, H0) || !size(clip.asset, w, h)) return 1;
  const double a = W0 / w, b = H0 / h;
  const double lo = std::min(a, b), hi = std::max(a, b);
  return lo > 0 ? hi / lo : 1;
}

void fillFrameWithClip(EditorState& st, int32_t target) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr) return;
  const double ratio = fillFrameFactor(st, *clip);
  // Shapes that match within a thousandth are left alone. Larger factors are capped at 4, the
  // highest scale the other zoom commands allow.
  if (ratio <= 1.001) return;
  const double s = std::trunc(std::min(ratio, 4.0) * 100 + 0.5) / 100;
  commitClipEdit(st, target, [&](Clip& c) {
    c.scale = s;
    c.scaleY = s;
  });
}

// ---- cycling buttons and setters ----

void clipOrTextCommand(EditorState& st, int32_t id) {
  // Numbers from 30 up belong to the current text and the lower ones to the inspected clip, so the
  // two ranges must not overlap. Lower numbers without a branch below do nothing.
  if (id >= 30) {
    textStyleCommand(st, id);
    return;
  }
  const int32_t target = inspectedClipTarget(st);
  if (id == 1) {
    toggleKeyframeAtPlayhead(st, target);
  } else if (id >= 10 && id <= 17) {
    commitClipEdit(st, target, [&](Clip& c) { applyCropStep(c, id); });
  } else if (id == 18) {
    commitClipEdit(st, target, [](Clip& c) {
      c.cropLeft = c.cropTop = 0;
      c.cropRight = c.cropBottom = 1000;
    });
  } else if (id == 20) {
    toggleReverse(st, target);
  }
}

void cycleBlendMode(EditorState& st, int32_t target) {
  if (target != -2) return;
  commitAlways(st, target, [](Clip& c) { c.blendMode = wrapCycle(c.blendMode + 1, 11); });
}

void cycleClipFilter(EditorState& st, int32_t target) {
  commitAlways(st, target, [](Clip& c) { c.filter = wrapCycle(c.filter + 1, 6); });
}

void setClipFadeCycle(EditorState& st, int32_t target, bool fadeInSide) {
  commitAlways(
      st, target,
      [&](Clip& c) {
        int64_t& v = fadeInSide ? c.fadeIn : c.fadeOut;
        // Goes to the next longer fade step, and from the last one, or anything above it, back to
        // 0. A value between two steps moves up to the higher one. A step longer than the clip's
        // source span also gives 0.
        if (v >= kFadeSteps[3]) {
          v = 0;
          return;
        }
        const int index = v < kFadeSteps[1] ? 0 : v < kFadeSteps[2] ? 1 : 2;
        const int64_t next = kFadeSteps[index + 1];
        v = next > c.srcOut - c.srcIn ? 0 : next;
      },
      false);
}

void nextTransitionChoice(EditorState& st, int32_t i) {
  // A transition leads into the following clip, so the last clip cannot have one.
  if (i < 0 || static_cast<size_t>(i) + 1 >= st.clips.size()) return;
  Clip& clip = st.clips[static_cast<size_t>(i)];
  // A length and type that match no entry count as entry 0, so the next choice is entry 1.
  int current = 0;
  for (int k = 1; k < 7; ++k)
    if (kTransitionChoices[k].length == clip.transitionLength && kTransitionChoices[k].type == clip.transitionType)
      current = k;
  const int64_t length = clipDuration(clip);
  // Choices longer than the clip are passed over. For a clip of length 7,000,000 at entry 2, entry
  // 3 needs 10,000,000 and is skipped, and entry 4 with 5,000,000 is taken.
  int next = (current + 1) % 7;
  while (next != 0 && kTransitionChoices[next].length > length) next = (next + 1) % 7;
  pushUndoSnapshot(st);
  clip.transitionLength = kTransitionChoices[next].length;
  clip.transitionType = kTransitionChoices[next].type;
  finishEdit(st);
}

// A key colour that is none of the presets gives 0, the same as the first preset, so
// chromaKeyCommand's colour step moves from it to the second.
int32_t chromaPresetIndex(const Clip& clip) {
  const auto& presets = presetTables().chromaPresets;
  for (int32_t k = 0; k < 5; ++k) {
    const ChromaPreset& p = presets[static_cast<size_t>(k)];
    if (p.red == clip.keyRed && p.green == clip.keyGreen && p.blue == clip.keyBlue) return k;
  }
  return 0;
}

void chromaKeyCommand(EditorState& st, int32_t target, int32_t id) {
  if (id < 1 || id > 6) return;
  commitClipEdit(st, target, [&](Clip& c) {
    switch (id) {
      case 1: c.chromaKey = c.chromaKey ? 0 : 1; break;
      case 2: {
        const ChromaPreset& p = presetTables().chromaPresets[static_cast<size_t>((chromaPresetIndex(c) + 1) % 5)];
        c.keyRed = p.red;
        c.keyGreen = p.green;
        c.keyBlue = p.blue;
        break;
      }
      case 3: c.keySimilarity = std::clamp(c.keySimilarity - 5, 0, 100); break;
      case 4: c.keySimilarity = std::clamp(c.keySimilarity + 5, 0, 100); break;
      case 5: c.keyShadow = std::clamp(c.keyShadow - 5, 0, 100); break;
      default: c.keyShadow = std::clamp(c.keyShadow + 5, 0, 100); break;
    }
  });
}

// Kinds wrap around in both directions, so stepping animIn back from 0 gives 7, while times stop
// at 0 and 10000. Number 11 removes all three animations and sets both times to 500.
void stepAnimationProperty(EditorState& st, int32_t target, int32_t id) {
  if (id < 1 || id > 11) return;
  commitClipEdit(st, target, [&](Clip& c) {
    switch (id) {
      case 1: c.animIn = wrapCycle(c.animIn - 1, 8); break;
      case 2: c.animIn = wrapCycle(c.animIn + 1, 8); break;
      case 3: c.animOut = wrapCycle(c.animOut - 1, 8); break;
      case 4: c.animOut = wrapCycle(c.animOut + 1, 8); break;
      case 5: c.animCombo = wrapCycle(c.animCombo - 1, 6); break;
      case 6: c.animCombo = wrapCycle(c.animCombo + 1, 6); break;
      case 7: c.animInMs = std::clamp(c.animInMs - 100, 0, 10000); break;
      case 8: c.animInMs = std::clamp(c.animInMs + 100, 0, 10000); break;
      case 9: c.animOutMs = std::clamp(c.animOutMs - 100, 0, 10000); break;
      case 10: c.animOutMs = std::clamp(c.animOutMs + 100, 0, 10000); break;
      default:
        c.animIn = c.animOut = c.animCombo = 0;
        c.animInMs = c.animOutMs = 500;
        break;
    }
  });
}

void setClipColorAdjust(EditorState& st, int32_t i, int32_t brightness, int32_t contrast, int32_t saturation) {
  if (!validMainClip(st, i)) return;
  pushUndoSnapshot(st);
  Clip& c = st.clips[static_cast<size_t>(i)];
  // Values beyond the range are pulled to its end, so a brightness of 150 is stored as 100;
  // setClipFilter instead refuses a filter outside its range.
  c.brightness = std::clamp(brightness, -100, 100);
  c.contrast = std::clamp(contrast, -100, 100);
  c.saturation = std::clamp(saturation, -100, 100);
  selectMainClip(st, i);
  finishEdit(st);
}

void setClipFilter(EditorState& st, int32_t i, int32_t filter) {
  if (!validMainClip(st, i) || filter < 0 || filter > 5 || st.clips[static_cast<size_t>(i)].filter == filter) return;
  pushUndoSnapshot(st);
  st.clips[static_cast<size_t>(i)].filter = filter;
  selectMainClip(st, i);
  finishEdit(st);
}

void setClipSpeed(EditorState& st, int32_t target, double speed) {
  Clip* clip = commandClip(st, target);
  // A speed outside 0.1 to 8 is refused, not clamped, and the present speed makes no undo step.
  if (clip == nullptr || speed < 0.1 || speed > 8 || speed == clip->speed) return;
  if (st.playing) stopPlayback(st);
  pushUndoSnapshot(st);
  clip->speed = speed;
  if (target == -2)
    overlapMoveCount = resolveOverlayOverlaps(st.tracks[static_cast<size_t>(st.selectedTrack)], st.selectedItem);
  // A faster clip shortens the main track, which could leave the playhead beyond its end.
  st.playhead = std::min(st.playhead, mainTrackDuration(st.clips));
  finishEdit(st);
}

void setClipVolume(EditorState& st, int32_t target, double volume) {
  Clip* clip = commandClip(st, target);
  if (clip == nullptr || volume < 0 || volume > 2 || volume == clip->volume) return;
  if (st.playing) stopPlayback(st);
  pushUndoSnapshot(st);
  clip->volume = volume;
  // Volume does not alter the picture, so finishEdit is told not to refresh it.
  finishEdit(st, false);
}

bool isClipCropIdentity(const Clip& clip) {
  return clip.cropLeft <= 0 && clip.cropTop <= 0 && clip.cropRight >= 1000 && clip.cropBottom >= 1000;
}

// Places the 13 speed steps at equal distances along the slider and interpolates linearly between
// neighbours. A speed halfway between steps 3 and 4 stops at k = 4 with fraction 0.5, which gives
// 3.5 / 12, about 0.29. Speeds beyond either end give 0 or 1.
double speedToSlider(double speed) {
  if (speed <= kSpeedSteps[0]) return 0;
  if (speed >= kSpeedSteps[12]) return 1;
  int k = 1;
  while (k < 12 && kSpeedSteps[k] < speed) ++k;
  const double span = kSpeedSteps[k] - kSpeedSteps[k - 1];
  const double fraction = span > 1e-9 ? (speed - kSpeedSteps[k - 1]) / span : 0;
  return (k - 1 + fraction) / 12;
}
