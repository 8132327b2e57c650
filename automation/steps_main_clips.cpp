/*
 * Applies scripted edits to the main clips, which the switches address by index; an index without
 * a clip is ignored. One entry function handles trims, speed, volume, fades and colour, the other
 * transform, filter and transition. Edits made here take an undo snapshot just before they write,
 * while speed and volume go through the page services and are skipped if those are not set. The
 * two applyScript functions change just the clip they are given, so finding it and taking the
 * snapshot is up to the caller.
 */
#include "automation/steps_main_clips.h"

#include <algorithm>

#include "automation/script_conventions.h"
#include "editor/clip_trim.h"
#include "editor/page_services.h"
#include "project/lengths.h"
#include "project/presets.h"
#include "state/editor_state.h"
#include "state/history.h"

namespace {

// The range is checked in 64 bits before the cast, so -1 or a huge index gives null. The pointer
// goes stale once the clip list is reallocated.
Clip* clipAt(EditorState& st, int64_t i) {
  return i >= 0 && i < static_cast<int64_t>(st.clips.size()) ? &st.clips[static_cast<size_t>(i)] : nullptr;
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647.
int32_t to32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Per group of "i:ms" with a digit: the trim of clip i.
template <typename Trim>
void trimGroups(EditorState& st, const std::u16string& value, Trim trim) {
  for (const std::u16string& group : splitAt(value, u",")) {
    const IndexValue g = indexAndValue(group);
    // Checked per group against the current list, as earlier trims have already been applied. Each
    // accepted group gets its own undo step.
    if (!g.hasDigit || !clipAt(st, g.index)) continue;
    pushUndoSnapshot(st);
    trim(static_cast<int32_t>(g.index), switchMsToTicks(g.value));
  }
}

}  // namespace

void applyScriptTransform(Clip& clip, int64_t scale, int64_t panX, int64_t panY, int64_t rotation, int64_t opacity) {
  double s = static_cast<double>(scale) / 1000.0;
  // Scale is in thousandths, so 1500 is 1.5. A value outside 0.1 to 4 falls back to 1 rather than
  // to the nearest limit, and pan and opacity reset in the same way.
  if (s < 0.1 || s > 4) s = 1;
  clip.scale = clip.scaleY = s;
  auto pan = [](int64_t v) {
    const double p = static_cast<double>(v) / 1000.0;
    return p < -2 || p > 2 ? 0.0 : p;
  };
  clip.panX = pan(panX);
  clip.panY = pan(panY);
  // Brings the angle into 0 to 359: -90 becomes 270, and 450 becomes 90.
  clip.rotation = static_cast<int32_t>(((rotation % 360) + 360) % 360);
  const double o = static_cast<double>(opacity) / 1000.0;
  clip.opacity = o < 0 || o > 1 ? 1.0 : o;
}

bool applyScriptAdjustment(Clip& clip, int64_t k, int64_t v) {
  // Must come first, because k indexes the slider table. The row found there supplies both the
  // clip field to write and its limits.
  if (k < 0 || k > 9) return false;
  const AdjustmentSlider& row = presetTables().adjustmentSliders[static_cast<size_t>(k)];
  clip.*(row.field) = to32(std::clamp<int64_t>(v, row.minimum, row.maximum));
  return true;
}

void runMainClipSteps(EditorState& st) {
  // The end is given relative to the clip's source start, hence the added srcIn: with srcIn 3000
  // and a time of 500 ticks, the trim goes to 3500. The left trim below passes its time unchanged.
  if (const std::u16string v = readTimeSwitch("KD_CUT_TRIM", 95); !v.empty())
    trimGroups(st, v, [&](int32_t i, int64_t t) { trimClipEndTo(st, i, st.clips[static_cast<size_t>(i)].srcIn + t); });
  if (const std::u16string v = readTimeSwitch("KD_CUT_TRIMLEFT", 95); !v.empty())
    trimGroups(st, v, [&](int32_t i, int64_t t) { trimClipStartTo(st, i, t); });
  const EditorPageServices& page = editorPageServices();
  if (const std::u16string v = readSwitch("KD_CUT_SPEED", 31); !v.empty()) {
    const IndexValue g = indexAndValue(v);
    // Speed is in thousandths and must be above 0; the volume step below also accepts 0.
    if (g.value > 0 && clipAt(st, g.index) && page.setClipSpeed)
      page.setClipSpeed(st, static_cast<int32_t>(g.index), static_cast<double>(g.value) / 1000.0);
  }
  if (const std::u16string v = readSwitch("KD_CUT_VOL", 63); !v.empty())
    for (const std::u16string& group : splitAt(v, u",")) {
      const IndexValue g = indexAndValue(group);
      if (g.hasDigit && clipAt(st, g.index) && page.setClipVolume)
        page.setClipVolume(st, static_cast<int32_t>(g.index), static_cast<double>(g.value) / 1000.0);
    }
  if (const std::u16string v = readTimeSwitch("KD_CUT_FADE", 47); !v.empty()) {
    const std::vector<int64_t> f = appendingFields(v, {0, 0, 0}, false);
    if (clipAt(st, f[0])) {
      pushUndoSnapshot(st);
      // Looked up after the snapshot, so no reference is held across that call.
      Clip& c = *clipAt(st, f[0]);
      c.fadeIn = switchMsToTicks(f[1]);
      c.fadeOut = switchMsToTicks(f[2]);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_ADJUST", 63); !v.empty()) {
    const std::vector<int64_t> f = appendingFields(v, {0, 0, 0, 0}, true);
    if (clipAt(st, f[0])) {
      pushUndoSnapshot(st);
      Clip& c = *clipAt(st, f[0]);
      c.brightness = to32(f[1]);
      c.contrast = to32(f[2]);
      c.saturation = to32(f[3]);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_MAINADJ", 63); !v.empty()) {
    const std::vector<int64_t> f = restartingFields(v, {0, 0, 0}, true);
    // The slider number is tested before the snapshot, so a bad one leaves no empty undo step.
    if (clipAt(st, f[0]) && f[1] >= 0 && f[1] <= 9) {
      pushUndoSnapshot(st);
      applyScriptAdjustment(*clipAt(st, f[0]), f[1], f[2]);
    }
  }
}

void runMainClipLookSteps(EditorState& st) {
  if (const std::u16string v = readSwitch("KD_CUT_XFORM", 79); !v.empty()) {
    const std::vector<int64_t> f = restartingFields(v, {0, 1000, 0, 0, 0, 1000}, true);
    if (clipAt(st, f[0])) {
      pushUndoSnapshot(st);
      applyScriptTransform(*clipAt(st, f[0]), f[1], f[2], f[3], f[4], f[5]);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_FILTER", 31); !v.empty()) {
    const IndexValue g = indexAndValue(v);
    // A filter outside 0 to 5 is ignored, not clamped.
    if (clipAt(st, g.index) && g.value >= 0 && g.value <= 5) {
      pushUndoSnapshot(st);
      clipAt(st, g.index)->filter = static_cast<int32_t>(g.value);
    }
  }
  if (const std::u16string v = readTimeSwitch("KD_CUT_TRANS", 47); !v.empty()) {
    const std::vector<int64_t> f = appendingFields(v, {0, 0, 0}, false);
    if (clipAt(st, f[0]) && f[1] >= 0 && f[1] <= 3) {
      pushUndoSnapshot(st);
      Clip& c = *clipAt(st, f[0]);
      c.transitionType = static_cast<int32_t>(f[1]);
      // Type 0 stores a length of 0, whatever length was given.
      c.transitionLength = f[1] != 0 ? switchMsToTicks(f[2]) : 0;
    }
  }
}
