/*
 * Turns pointer input on the preview into selections and drags of texts, stickers and the edited
 * clip's mask. A press tries the mask's outer handles, then the selected object's handles, then
 * the objects under the pointer and last the mask body; the first hit captures the pointer and
 * stores the starting values in the editor state. Moves compute the new values mostly from those
 * stored ones, not from the previous step, so rounding does not add up. Release or loss of capture
 * clears the gesture fields, which also tell the move handler what is running. The same geometry
 * functions serve drawing data, hit tests and cursors, so handle numbers must agree among them.
 */
#include "editor/preview_canvas.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "editor/clip_commands.h"
#include "editor/object_services.h"
#include "editor/overlay_items.h"
#include "editor/playback.h"
#include "editor/sticker_commands.h"
#include "i18n/i18n.h"
#include "platform/dialogs.h"
#include "platform/switches.h"
#include "platform/ticks.h"
#include "project/records.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"
#include "ui/draw_widgets.h"
#include "ui/ui_text.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Used through stepMayWait, which mask drags alone consult; object drags render at every step.
constexpr uint32_t kDragRenderIntervalMs = 100;

int s(int v) { return dpiScale(v); }

bool oldHandleSwitch() {
  static const bool present = std::getenv("KD_CUT_OLDHANDLE") != nullptr;
  return present;
}

// x + 0.5 truncated; INT_MIN outside the int32 range.
int32_t roundCoordinate(double v) {
  const double r = std::trunc(v + 0.5);
  // Written as a negated range test so that NaN, which fails both comparisons, also ends up as
  // INT_MIN instead of reaching the cast.
  if (!(r >= INT32_MIN && r <= INT32_MAX)) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Symmetric around zero: 2.5 gives 3 and -2.5 gives -3, so equal drags in opposite directions
// change a value equally.
int32_t roundHalfAway(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

Rect inflated(const Rect& r, int by) { return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// The object the selection names: a sticker, or a text (a main text or an overlay text item's).
struct ObjectRef {
  // At most one of the two is set. Both point into the editor state and are not owned, so callers
  // look the object up again after taking an undo snapshot.
  StickerSpec* sticker = nullptr;
  TextItem* text = nullptr;
  bool found() const { return sticker != nullptr || text != nullptr; }
  // Null when nothing was found; check found() before dereferencing.
  double* x() const { return sticker ? &sticker->x : text ? &text->x : nullptr; }
  double* y() const { return sticker ? &sticker->y : text ? &text->y : nullptr; }
  int32_t size() const { return sticker ? sticker->size : text ? text->size : 0; }
  int32_t rotation() const { return sticker ? sticker->rotation : text ? text->rotation : 0; }
};

// Kind 0 is looked up as a text through the service table, any other kind as a sticker. Both need
// the kind, since the two number their uids separately.
ObjectRef findObject(EditorState& st, int32_t kind, int64_t uid) {
  ObjectRef ref;
  if (kind == 0) {
    if (const auto& find = objectServices().findTextById) ref.text = find(st, uid);
  } else {
    ref.sticker = findStickerByUid(st, uid);
  }
  return ref;
}

bool objectLocked(const EditorState& st, int32_t kind, int64_t uid) {
  // A service that is not installed counts as not locked.
  const auto& locked = objectServices().isTrackOfItemLocked;
  return locked && locked(st, kind, uid);
}

bool selectionExists(const EditorState& st) {
  const auto& exists = objectServices().hasObjectSelection;
  return st.objectKind >= 0 && exists && exists(st);
}

// The preview mapping of one picked box with its 12-DIP minimum extent.
bool pickRect(const EditorState& st, const PreviewBox& box, Rect& r) {
  if (!videoRectToPreview(st, Rect{box.left, box.top, box.right, box.bottom}, r)) return false;
  // Widens around the middle so tiny objects can still be hit: at a scale of 1, an extent of 100
  // to 104 becomes 96 to 108.
  if (r.right - r.left < s(12)) {
    const int mid = (r.left + r.right) / 2;
    r.left = mid - s(6);
    r.right = mid + s(6);
  }
  if (r.bottom - r.top < s(12)) {
    const int mid = (r.top + r.bottom) / 2;
    r.top = mid - s(6);
    r.bottom = mid + s(6);
  }
  return true;
}

void invalidatePreview(EditorState& st, WindowHandle w) {
  if (w == nullptr) return;
  // Without a laid-out preview the null rectangle stands for the whole window.
  window::invalidate(w, rectIsEmpty(st.previewRect) ? nullptr : &st.previewRect);
}

void renderDragStep(EditorState& st, WindowHandle w) {
  st.dirty = 1;
  refreshPreview(st, st.playhead);
  invalidatePreview(st, w);
}

// Whether a drag step may wait: the last rendered step is recent and another move is on its way.
bool stepMayWait(const EditorState& st, WindowHandle w) {
  // A step 40 ms after the last render waits while another move is queued. Once the queue is empty
  // the step is rendered however recent the last one was, so the picture catches up when the
  // pointer rests.
  return tickCount() - st.lastMoveTick < kDragRenderIntervalMs && w != nullptr && window::mouseMoveQueued(w);
}

// The lookup returns a const pointer but the drag writes to the clip. The result may be null,
// which the callers test before using it.
Clip* editedMaskClip(EditorState& st) { return const_cast<Clip*>(maskEditClip(st)); }

// Through the object table, where the size and rotation limits of the selected object are applied.
void requestObjectSizeRotation(EditorState& st, int32_t size, int32_t rotation) {
  if (const auto& set = objectServices().setObjectSizeRotation) set(st, size, rotation);
}

// ---- mask drag ----

int32_t wrapMaskRotation(int32_t v) {
  // Folds any angle into one turn: 190 becomes -170 and 540 becomes 180. The branch below mirrors
  // this, so -190 becomes 170.
  if (v > 180) return ((v - 181) % 360) - 179;
  if (v < -180) return 179 - ((-v - 181) % 360);
  return v;
}

// Applies the whole pointer travel since the press to maskDragClip, the copy made at the press,
// and writes the result to the live clip. Calling it again with the same point gives the same
// values. The picture must have a width and height, which moveMaskDrag checks first.
void applyMaskDrag(EditorState& st, Clip& clip, Point p) {
  const Rect& R = st.rcVideo;
  const double W = R.right - R.left, H = R.bottom - R.top, m = std::min(W, H);
  const Clip& start = st.maskDragClip;
  const double a0 = start.maskRotation * kPi / 180.0, c = std::cos(a0), sn = std::sin(a0);
  const double dx = p.x - st.maskPressPoint.x, dy = p.y - st.maskPressPoint.y;
  // Turns the pointer travel into the mask's own axes, using the rotation at the press. With a
  // mask at 90 degrees, 10 pixels down the screen give lx = 10 and ly = 0, a change of width.
  const double lx = dy * sn + dx * c, ly = dy * c - dx * sn;
  // Sizes are full extents in thousandths of the picture's shorter side, while a handle sits half
  // an extent from the centre, hence 2000 and not 1000. With a shorter side of 500, a pull of 25
  // pixels adds 100, which moves that edge by 25 pixels.
  auto perMille = [&](double amount) { return roundHalfAway(amount / m * 2000); };
  const int32_t mode = st.maskDrag;
  const int32_t w0 = start.maskWidth, h0 = start.maskHeight;
  int32_t width = clip.maskWidth, height = clip.maskHeight;
  switch (mode) {
    case 1:
      // The centre may lie up to one whole picture size outside on either side.
      clip.maskCenterX = std::clamp(start.maskCenterX + dx / W, -1.0, 2.0);
      clip.maskCenterY = std::clamp(start.maskCenterY + dy / H, -1.0, 2.0);
      break;
    case 2: {
      const double cx = R.left + W * clip.maskCenterX, cy = R.top + H * clip.maskCenterY;
      // The difference of two angles can jump by a full turn where atan2 changes sign; the wrap
      // removes it. Starting at 10 degrees, going from 170 to -170 gives a turn of -340 and a sum
      // of -330, which wraps to 30.
      const double turn = std::atan2(p.y - cy, p.x - cx) - std::atan2(st.maskPressPoint.y - cy, st.maskPressPoint.x - cx);
      clip.maskRotation = wrapMaskRotation(start.maskRotation + roundHalfAway(turn * 180.0 / kPi));
      break;
    }
    case 3:
      // The feather handle lies on the negative side of the mask's vertical axis, so pulling it
      // outwards makes ly negative and raises the value: -50 pixels on a shorter side of 500 add
      // 20.
      clip.maskFeather = std::clamp(start.maskFeather - static_cast<int32_t>(ly / m * 200), 0, 100);
      break;
    default: {
      // The numbers come from hitMaskHandle: 4 to 7 are top, bottom, left and right, 8 to 11 the
      // corners. A corner sets one vertical and one horizontal flag and so changes both sizes.
      const bool top = mode == 4 || mode == 8 || mode == 9, bottom = mode == 5 || mode == 10 || mode == 11;
      const bool left = mode == 6 || mode == 8 || mode == 10, right = mode == 7 || mode == 9 || mode == 11;
      if (top) height = std::clamp(h0 + perMille(-ly), 10, 2000);
      if (bottom) height = std::clamp(h0 + perMille(ly), 10, 2000);
      if (left) width = std::clamp(w0 + perMille(-lx), 10, 2000);
      if (right) width = std::clamp(w0 + perMille(lx), 10, 2000);
      const bool corner = mode >= 8;
      // Shapes 5 and 6 keep their proportions from every size handle, other shapes only from a
      // corner and with maskUniform set.
      if (clip.maskShape == 5 || clip.maskShape == 6 || (corner && clip.maskUniform)) {
        // The side that changed more sets the common factor. From 400 by 200, a pull to 440 by 260
        // takes 260 / 200 = 1.3 and gives 520 by 260. A starting size below 1 falls back to 1.0
        // instead of dividing by it.
        double f = std::abs(w0 - width) < std::abs(h0 - height) ? (h0 < 1 ? 1.0 : static_cast<double>(height) / h0)
                                                                 : (w0 < 1 ? 1.0 : static_cast<double>(width) / w0);
        f = std::max(f, 0.001);
        // The limits are applied to the factor, so that both sides stop together: 1000 by 20 at
        // 0.3 would make the height 6, so the factor rises to 0.5 and gives 500 by 10. A later
        // limit may override an earlier one, which is why the results are clamped again.
        if (w0 * f < 10) f = 10.0 / w0;
        if (w0 * f > 2000) f = 2000.0 / w0;
        if (h0 * f < 10) f = 10.0 / h0;
        if (h0 * f > 2000) f = 2000.0 / h0;
        width = std::clamp(static_cast<int32_t>(w0 * f + 0.5), 10, 2000);
        height = std::clamp(static_cast<int32_t>(h0 * f + 0.5), 10, 2000);
      }
      clip.maskWidth = width;
      clip.maskHeight = height;
      break;
    }
  }
  clampMaskSize(clip);
}

bool moveMaskDrag(EditorState& st, WindowHandle w, Point p) {
  Clip* clip = editedMaskClip(st);
  // The clip can stop being editable during the drag. The gesture then ends, and the message still
  // counts as taken.
  if (clip == nullptr) {
    st.maskDrag = 0;
    window::releaseCapture();
    return true;
  }
  const Rect& R = st.rcVideo;
  // applyMaskDrag divides by these extents.
  if (R.right - R.left <= 2 || R.bottom - R.top <= 2) return true;
  applyMaskDrag(st, *clip, p);
  st.dirty = 1;
  // The clip is already changed and marked dirty here, so waiting postpones the picture and loses
  // no edit; previewCanvasRelease renders the last position in any case.
  if (stepMayWait(st, w)) return true;
  // Set before rendering, so the interval counts from the start of a render and includes the time
  // it takes.
  st.lastMoveTick = tickCount();
  const auto begin = std::chrono::steady_clock::now();
  renderDragStep(st, w);
  const int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count();
  st.maskDragRenderMicros += micros;
  st.maskDragRenderMaxMicros = std::max(st.maskDragRenderMaxMicros, micros);
  ++st.maskDragRenders;
  return true;
}

// ---- object gestures ----

void startHandleDrag(EditorState& st, WindowHandle w, Point p, int32_t handle, const ObjectRef& object) {
  // Fixes the reference values of the whole drag: size, rotation, centre, distance and angle at
  // the press. The centre in particular must not be measured again, as the selection box changes
  // while the object is resized or turned.
  st.handleDrag = handle;
  st.handleStartSize = object.size();
  st.handleStartRotation = object.rotation();
  const SelectionHandles h = selectionBoxHandles(st);
  st.handleCentre = h.centre;
  const double dx = p.x - h.centre.x, dy = p.y - h.centre.y;
  // Edge handles dereference the sticker; previewCanvasPress admits them for stickers alone.
  if (handle >= 6) {
    st.handleStartAspect = object.sticker->heightPerMille;
    double ax = 0, ay = 0;
    stickerRotationAxis(*object.sticker, isHandleSideways(*object.sticker, handle) ? 1 : 0, ax, ay);
    // The reach along the axis being stretched, not the straight distance to the centre. The
    // minimum of 4 pixels keeps the later division from blowing up when the press lands almost on
    // the centre.
    st.handleStartProjection = std::max(4.0, std::fabs(dx * ax + dy * ay));
  }
  st.handleStartDistance = std::max(4.0, std::hypot(dx, dy));
  st.handleStartAngle = std::atan2(dy, dx);
  // The undo snapshot waits for the first real move, so a mere click on a handle leaves no undo
  // step.
  st.objectUndoTaken = 0;
  st.dragPressPoint = p;
  window::setCapture(w);
}

// An edge handle changes one drawn dimension. Height is stored relative to the width, so changing
// the height touches heightPerMille alone, while changing the width must also correct
// heightPerMille to hold the drawn height.
void stretchSticker(EditorState& st, StickerSpec& sticker, double dx, double dy) {
  const bool sideways = isHandleSideways(sticker, st.handleDrag);
  double ax = 0, ay = 0;
  stickerRotationAxis(sticker, sideways ? 1 : 0, ax, ay);
  const double ratio = std::fabs(dx * ax + dy * ay) / st.handleStartProjection;
  // At least 1, because both are divisors below.
  const double h0 = std::max(1, st.handleStartAspect), s0 = std::max(1, st.handleStartSize);
  if (sideways) {
    // The ratio stays between 0.05 and 20 and is narrowed further so the height remains within 100
    // to 10000. The upper bound is raised to the lower one where they would cross, as std::clamp
    // needs them in order.
    const double lo = std::max(100 / h0, 0.05);
    const double hi = std::max(lo, std::min(10000 / h0, 20.0));
    sticker.heightPerMille = std::clamp(static_cast<int32_t>(h0 * std::clamp(ratio, lo, hi) + 0.5), 100, 10000);
    return;
  }
  // The width may reach the largest sticker size (4000) while the drawn height stays.
  const double lo = std::max({0.05, 16 / s0, h0 / 10000});
  // Both size and heightPerMille limit the ratio: beyond h0 / 100 the compensating height would
  // fall below 100, and beneath h0 / 10000 it would exceed 10000.
  const double hi = std::max(lo, std::min({20.0, 4000 / s0, h0 / 100}));
  sticker.size = std::clamp(static_cast<int32_t>(s0 * std::clamp(ratio, lo, hi) + 0.5), 16, 4000);
  // Divides by the factor really applied, after rounding and clamping. A size of 200 at 1000
  // stretched twofold becomes 400 at 500, so the drawn height stays 200.
  sticker.heightPerMille = std::clamp(static_cast<int32_t>(h0 / (sticker.size / s0) + 0.5), 100, 10000);
}

void moveHandleDrag(EditorState& st, WindowHandle w, Point p) {
  // A move message without movement must neither take a snapshot nor change the object.
  if (p.x == st.dragPressPoint.x && p.y == st.dragPressPoint.y) return;
  ObjectRef object = findObject(st, st.objectKind, st.objectUid);
  if (oldHandleSwitch() && object.found()) {
    // The older handles measured everything afresh from the box and the object at every move.
    const SelectionHandles h = selectionBoxHandles(st);
    if (h.valid) st.handleCentre = h.centre;
    st.handleStartSize = object.size();
    st.handleStartRotation = object.rotation();
    const double px = st.dragPressPoint.x - st.handleCentre.x, py = st.dragPressPoint.y - st.handleCentre.y;
    st.handleStartDistance = std::max(4.0, std::hypot(px, py));
    st.handleStartAngle = std::atan2(py, px);
  }
  if (!st.objectUndoTaken) {
    pushUndoSnapshot(st);
    st.objectUndoTaken = 1;
    // Looked up again so that no pointer from before the snapshot is used.
    object = findObject(st, st.objectKind, st.objectUid);
  }
  const double dx = p.x - st.handleCentre.x, dy = p.y - st.handleCentre.y;
  const int32_t handle = st.handleDrag;
  if (handle >= 1 && handle <= 4) {
    // A press 50 pixels from the centre and a pointer now at 75 give 1.5, so a size of 200 becomes
    // 300. Direction plays no part, so crossing the centre never yields a negative size.
    const double ratio = std::clamp(std::hypot(dx, dy) / st.handleStartDistance, 0.05, 20.0);
    requestObjectSizeRotation(st, static_cast<int32_t>(ratio * st.handleStartSize + 0.5), st.handleStartRotation);
  } else if (handle == 5) {
    // The turn is relative to the angle at the press, so the object does not jump when the handle
    // is caught off its middle.
    const double turn = (std::atan2(dy, dx) - st.handleStartAngle) * 180.0 / kPi;
    requestObjectSizeRotation(st, st.handleStartSize, st.handleStartRotation + roundHalfAway(turn));
  } else if (object.sticker != nullptr) {
    stretchSticker(st, *object.sticker, dx, dy);
  }
  renderDragStep(st, w);
}

// Positions are fractions of the picture, so 64 pixels on a picture 640 wide add 0.1. Each
// coordinate is kept between -0.5 and 1.5, half a picture beyond either edge. The extents are
// checked first because they are divisors, and the object is fetched after the snapshot.
void moveObject(EditorState& st, WindowHandle w, Point p) {
  const Rect& R = st.rcVideo;
  if (R.right - R.left < 3 || R.bottom - R.top < 3) return;
  if (p.x == st.dragPressPoint.x && p.y == st.dragPressPoint.y) return;
  if (!st.objectUndoTaken) {
    pushUndoSnapshot(st);
    st.objectUndoTaken = 1;
  }
  const ObjectRef object = findObject(st, st.objectKind, st.objectUid);
  if (!object.found()) return;
  *object.x() = std::clamp(st.dragStartPosX + static_cast<double>(p.x - st.dragPressPoint.x) / (R.right - R.left),
                           -0.5, 1.5);
  *object.y() = std::clamp(st.dragStartPosY + static_cast<double>(p.y - st.dragPressPoint.y) / (R.bottom - R.top),
                           -0.5, 1.5);
  renderDragStep(st, w);
}

}  // namespace

// Maps canvas pixels to window pixels. With a canvas 1920 wide shown 960 wide from x = 100, a
// picture x of 480 lands at 340. The products are 64-bit to avoid overflow. On false the output is
// left untouched.
bool videoRectToPreview(const EditorState& st, const Rect& picture, Rect& out) {
  const Rect& v = st.rcVideo;
  const int64_t vw = v.right - v.left, vh = v.bottom - v.top;
  const int64_t W = st.previewCanvasWidth, H = st.previewCanvasHeight;
  if (vw <= 0 || vh <= 0 || W <= 0 || H <= 0) return false;
  out.left = v.left + static_cast<int>(picture.left * vw / W);
  out.right = v.left + static_cast<int>(picture.right * vw / W);
  out.top = v.top + static_cast<int>(picture.top * vh / H);
  out.bottom = v.top + static_cast<int>(picture.bottom * vh / H);
  return true;
}

// Picks the object for a click and steps through a stack when the same spot is clicked again. The
// boxes are walked from last to first, so the last one is the first candidate. With candidates A,
// B and C, a click after A gives B and a click after C gives A again.
bool hitTestOverlayAt(EditorState& st, Point p, int32_t& kind, int64_t& uid) {
  const std::vector<PreviewBox>& boxes = st.render.previewBoxes;
  std::vector<const PreviewBox*> candidates;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    Rect r;
    if (pickRect(st, *it, r) && rectContains(r, p)) candidates.push_back(&*it);
  }
  if (candidates.empty()) {
    // A click on empty canvas forgets the last pick, so the next click here starts with the front
    // object.
    st.lastCycleClickPoint = Point{-9999, -9999};
    st.lastCycleClickKind = -1;
    st.lastCycleClickUid = 0;
    return false;
  }
  // Texts and stickers count their uids separately, so the last pick is known by both.
  size_t chosen = 0;
  const Point& last = st.lastCycleClickPoint;
  // Compared with the previous click, whose position is replaced at each hit. If the object picked
  // then is no longer among the candidates, the choice stays at the first one.
  if (std::abs(p.x - last.x) < s(3) && std::abs(p.y - last.y) < s(3) && st.lastCycleClickUid != 0) {
    for (size_t j = 0; j < candidates.size(); ++j)
      if (candidates[j]->kind == st.lastCycleClickKind && candidates[j]->uid == st.lastCycleClickUid) {
        chosen = (j + 1) % candidates.size();
        break;
      }
  }
  kind = candidates[chosen]->kind;
  uid = candidates[chosen]->uid;
  st.lastCycleClickPoint = p;
  st.lastCycleClickKind = kind;
  st.lastCycleClickUid = uid;
  return true;
}

// Unlike hitTestOverlayAt, it neither reads nor changes the remembered click, so opening the
// context menu does not advance the cycling.
bool frontOverlayAt(const EditorState& st, Point p, int32_t& kind, int64_t& uid) {
  const std::vector<PreviewBox>& boxes = st.render.previewBoxes;
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    Rect r;
    if (pickRect(st, *it, r) && rectContains(r, p)) {
      kind = it->kind;
      uid = it->uid;
      return true;
    }
  }
  return false;
}

SelectionHandles selectionBoxHandles(const EditorState& st) {
  SelectionHandles h;
  const Rect& b = st.rcSelectionBox;
  // An empty box or no selection returns the handles not valid, and callers must test that first.
  if (st.objectKind < 0 || !(b.left < b.right && b.top < b.bottom)) return h;
  h.valid = true;
  h.topLeft = Point{b.left, b.top};
  h.topRight = Point{b.right, b.top};
  h.bottomLeft = Point{b.left, b.bottom};
  h.bottomRight = Point{b.right, b.bottom};
  h.centre = Point{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
  // Lies outside the box, 22 DIP below it; it does not turn with the object, because the box is
  // upright.
  h.rotation = Point{h.centre.x, b.bottom + s(22)};
  // Kind 1 alone gets edge handles; texts can be scaled and turned but not stretched.
  if (st.objectKind == 1) {
    h.hasEdges = true;
    h.top = Point{h.centre.x, b.top};
    h.bottom = Point{h.centre.x, b.bottom};
    h.left = Point{b.left, h.centre.y};
    h.right = Point{b.right, h.centre.y};
  }
  return h;
}

// Returns 1 to 4 for the corners in the order top left, top right, bottom left, bottom right, then
// 5 for rotation and 6 to 9 for top, bottom, left and right; 0 means no handle. Corners come
// before edges, so on a small box where their reaches overlap the corner wins. moveHandleDrag and
// previewHandleCursor depend on these numbers.
int32_t selectTransformHandle(const EditorState& st, Point p) {
  const SelectionHandles h = selectionBoxHandles(st);
  if (!h.valid) return 0;
  const int t = s(10);
  auto near = [&](Point q) { return std::abs(p.x - q.x) < t && std::abs(p.y - q.y) < t; };
  if (near(h.rotation)) return 5;
  if (near(h.topLeft)) return 1;
  if (near(h.topRight)) return 2;
  if (near(h.bottomLeft)) return 3;
  if (near(h.bottomRight)) return 4;
  if (h.hasEdges) {
    if (near(h.top)) return 6;
    if (near(h.bottom)) return 7;
    if (near(h.left)) return 8;
    if (near(h.right)) return 9;
  }
  return 0;
}

// True when the handle drives the sticker's own height. The handles sit on an upright box, so
// their meaning swaps with rotation: at 0 degrees top and bottom change the height, at 90 degrees
// left and right do. The threshold is the cosine of 45 degrees.
bool isHandleSideways(const StickerSpec& sticker, int32_t handle) {
  const bool topOrBottom = handle == 6 || handle == 7;
  return topOrBottom == (std::fabs(std::cos(sticker.rotation * kPi / 180.0)) >= 0.7071);
}

// Gives a unit vector in screen coordinates: the sticker's own horizontal axis for 0, its vertical
// one otherwise.
void stickerRotationAxis(const StickerSpec& sticker, int32_t which, double& x, double& y) {
  const double a = sticker.rotation * kPi / 180.0;
  const double c = std::cos(a);
  double sn = std::sin(a);
  // Stickers with an elementId turn the opposite way: at 30 degrees the horizontal axis is (0.87,
  // -0.5) instead of (0.87, 0.5).
  if (!sticker.elementId.empty()) sn = -sn;
  if (which == 0) {
    x = c;
    y = sn;
  } else {
    x = -sn;
    y = c;
  }
}

// Computes every point needed to show and grab the mask, in window pixels, from the picture R and
// the pane P. Points are laid out in the mask's own axes, turned and moved to its centre, then the
// handles are pulled into the pane. The result stays not valid for a shape outside 1 to 6 or a
// picture of 2 pixels or less.
MaskOverlay maskOutline(const Clip& clip, const Rect& R, const Rect& P) {
  MaskOverlay o;
  const int W = R.right - R.left, H = R.bottom - R.top;
  if (clip.maskShape < 1 || clip.maskShape > 6 || W <= 2 || H <= 2) return o;
  o.valid = true;
  o.shape = clip.maskShape;
  const double m = std::min(W, H);
  // Half extents in pixels: a width of 400 on a shorter side of 500 gives 100.
  double rx = std::clamp(clip.maskWidth, 0, 2000) / 1000.0 * m * 0.5;
  double ry = std::clamp(clip.maskHeight, 0, 2000) / 1000.0 * m * 0.5;
  if (o.shape == 5 || o.shape == 6) rx = ry = std::min(rx, ry);
  const double rx1 = std::max(1.0, rx), ry1 = std::max(1.0, ry);
  // Handles keep at least 6 pixels from the centre even when the mask is smaller, while the guide
  // extent may shrink to 1.
  o.rxH = std::max(6.0, rx);
  o.ryH = std::max(6.0, ry);
  const double cx = R.left + W * clip.maskCenterX, cy = R.top + H * clip.maskCenterY;
  const double a = clip.maskRotation * kPi / 180.0;
  o.cosine = std::cos(a);
  o.sine = std::sin(a);
  auto map = [&](double u, double v) {
    return Point{roundCoordinate(cx + u * o.cosine - v * o.sine), roundCoordinate(cy + u * o.sine + v * o.cosine)};
  };
  o.centre = map(0, 0);
  o.top = map(0, -o.ryH);
  o.bottom = map(0, o.ryH);
  o.left = map(-o.rxH, 0);
  o.right = map(o.rxH, 0);
  o.topLeft = map(-o.rxH, -o.ryH);
  o.topRight = map(o.rxH, -o.ryH);
  o.bottomLeft = map(-o.rxH, o.ryH);
  o.bottomRight = map(o.rxH, o.ryH);
  // The rotation handle lies this far below the centre and the feather handle as far above, before
  // turning. For shapes other than 1 they clear the top and bottom handles by 26 pixels.
  const double reach = o.shape == 1 ? 34 : o.ryH + 26;
  o.rotation = map(0, reach);
  o.feather = map(0, -reach);
  o.extent[0] = map(-rx1, -ry1);
  o.extent[1] = map(rx1, -ry1);
  o.extent[2] = map(-rx1, ry1);
  o.extent[3] = map(rx1, ry1);
  o.cornersShown = o.sidesShown = o.shape >= 3;
  o.topBottomShown = o.shape >= 2;
  o.lineShape = o.shape == 1;
  // At least the distance from the centre to the farthest picture corner, even with the centre one
  // picture size outside.
  const double L = 2.0 * (W + H);
  if (o.shape == 1) {
    o.line1 = clipLineToRect(cx, cy, o.cosine, o.sine, L, R, 0, o.line1From, o.line1To);
  } else if (o.shape == 2) {
    o.line1 = clipLineToRect(cx, cy, o.cosine, o.sine, L, R, -ry1, o.line1From, o.line1To);
    o.line2 = clipLineToRect(cx, cy, o.cosine, o.sine, L, R, ry1, o.line2From, o.line2To);
  }

  const bool roomy = P.right - P.left > 60 && P.bottom - P.top > 60;
  if (roomy) {
    // A handle outside the pane could not be reached, so it is held 14 pixels inside. The size
    // test above also guarantees left below right and top below bottom, as std::clamp requires.
    // The centre and the extent stay where they are.
    const Rect inner{P.left + 14, P.top + 14, P.right - 14, P.bottom - 14};
    for (Point* q : {&o.top, &o.bottom, &o.left, &o.right, &o.topLeft, &o.topRight, &o.bottomLeft, &o.bottomRight,
                     &o.rotation, &o.feather}) {
      q->x = std::clamp(q->x, inner.left, inner.right);
      q->y = std::clamp(q->y, inner.top, inner.bottom);
    }
  }

  // The covered area: the guide lines and the extent inside the picture, and a square around each
  // handle drawn.
  BoundingBox box{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
  auto addInPicture = [&](Point q) {
    const int x = std::clamp(q.x, R.left, R.right), y = std::clamp(q.y, R.top, R.bottom);
    box.minX = std::min(box.minX, x);
    box.maxX = std::max(box.maxX, x);
    box.minY = std::min(box.minY, y);
    box.maxY = std::max(box.maxY, y);
  };
  if (o.line1) {
    addInPicture(o.line1From);
    addInPicture(o.line1To);
  }
  if (o.line2) {
    addInPicture(o.line2From);
    addInPicture(o.line2To);
  }
  if (o.shape > 2)
    for (const Point& q : o.extent) addInPicture(q);
  auto addHandle = [&](Point q) { clampPointToRect(P, box, q.x, q.y); };
  addHandle(o.rotation);
  addHandle(o.feather);
  if (o.lineShape) addHandle(o.centre);
  // Shapes 5 and 6 have corner handles but none on their sides, matching hitMaskHandle.
  if (o.shape != 5 && o.shape != 6) {
    if (o.topBottomShown) {
      addHandle(o.top);
      addHandle(o.bottom);
    }
    if (o.sidesShown) {
      addHandle(o.left);
      addHandle(o.right);
    }
  }
  if (o.cornersShown)
    for (Point q : {o.topLeft, o.topRight, o.bottomLeft, o.bottomRight}) addHandle(q);
  // The box starts inverted, so it passes this test only after a point was added.
  if (box.minX <= box.maxX && box.minY <= box.maxY) o.covered = Rect{box.minX, box.minY, box.maxX, box.maxY};
  return o;
}

// Returns 0 for a miss, 1 for the body, 2 for rotation, 3 for feather and 4 to 11 for the size
// handles as applyMaskDrag reads them. The outline is computed afresh with the same rectangles, so
// what is hit is where the handle was placed, including its shift into the pane.
int32_t hitMaskHandle(const Clip& clip, const Rect& R, const Rect& P, Point p) {
  const MaskOverlay o = maskOutline(clip, R, P);
  if (!o.valid) return 0;
  if (P.right - P.left > 60 && P.bottom - P.top > 60 && !rectContains(P, p)) return 0;
  // Compares squared pixel distances: 196 is a radius of 14, 144 of 12 and 100 of 10.
  auto within = [&](Point q, int64_t squared) {
    const int64_t dx = p.x - q.x, dy = p.y - q.y;
    return dx * dx + dy * dy <= squared;
  };
  if (within(o.rotation, 196)) return 2;
  if (within(o.feather, 196)) return 3;
  if (o.cornersShown) {
    if (within(o.topLeft, 100)) return 8;
    if (within(o.topRight, 100)) return 9;
    if (within(o.bottomLeft, 100)) return 10;
    if (within(o.bottomRight, 100)) return 11;
  }
  if (o.shape != 5 && o.shape != 6) {
    if (!o.lineShape && o.topBottomShown) {
      if (within(o.top, 144)) return 4;
      if (within(o.bottom, 144)) return 5;
    }
    if (o.sidesShown) {
      if (within(o.left, 144)) return 6;
      if (within(o.right, 144)) return 7;
    }
  }
  const double dx = p.x - o.centre.x, dy = p.y - o.centre.y;
  // Turns the pointer back into the mask's own axes, so the body tests below work at any rotation.
  const double lx = dx * o.cosine + dy * o.sine, ly = dy * o.cosine - dx * o.sine;
  // A single line has no area, so a strip of 18 pixels on either side counts as its body. Shape 2
  // takes the band between its lines, and the rest take their whole bounding box, corners
  // included.
  if (o.shape == 1) return std::fabs(ly) <= 18 ? 1 : 0;
  if (o.shape == 2) return std::fabs(ly) <= o.ryH ? 1 : 0;
  return std::fabs(lx) <= o.rxH && std::fabs(ly) <= o.ryH ? 1 : 0;
}

bool previewCanvasPress(EditorState& st, WindowHandle w, Point p) {
  Clip* maskClip = editedMaskClip(st);
  int32_t maskHandle = 0;
  // The margin of 64 pixels lets handles lying outside the picture be caught.
  if (maskClip != nullptr && rectContains(inflated(st.rcVideo, 64), p))
    maskHandle = hitMaskHandle(*maskClip, st.rcVideo, st.previewRect, p);
  auto startMaskDrag = [&] {
    pushUndoSnapshot(st);
    st.maskDrag = maskHandle;
    st.maskPressPoint = p;
    // The clip is fetched again after the snapshot, and the copy becomes the fixed start for
    // applyMaskDrag. Unlike object drags, the snapshot is taken at the press.
    st.maskDragClip = *editedMaskClip(st);
    window::setCapture(w);
    return true;
  };
  // The outer handles win over any object beneath them, whereas the body, number 1, waits until
  // the objects have been tried; otherwise a large mask would block selecting them.
  if (maskHandle > 1) return startMaskDrag();

  const bool onCanvas = rectContains(st.previewRect, p) && st.assetPreview < 0;
  if (onCanvas && selectionExists(st)) {
    const int32_t handle = selectTransformHandle(st, p);
    // A locked object's handles are passed over, and the press goes on to the hit test below.
    if (handle != 0 && !objectLocked(st, st.objectKind, st.objectUid)) {
      const ObjectRef object = findObject(st, st.objectKind, st.objectUid);
      if (object.found() && (handle < 6 || object.sticker != nullptr)) {
        startHandleDrag(st, w, p, handle, object);
        return true;
      }
    }
  }
  if (onCanvas) {
    int32_t kind = -1;
    int64_t uid = 0;
    if (hitTestOverlayAt(st, p, kind, uid)) {
      selectPreviewObject(st, kind, uid);
      const ObjectRef object = findObject(st, kind, uid);
      // A locked object is still selected, but no drag starts.
      if (!objectLocked(st, kind, uid) && object.found()) {
        st.objectUndoTaken = 0;
        st.objectDragging = 1;
        st.dragPressPoint = p;
        st.dragStartPosX = *object.x();
        st.dragStartPosY = *object.y();
        window::setCapture(w);
      }
      window::invalidate(w);
      return true;
    }
    if (st.objectKind >= 0) {
      // The text or sticker was the selection, on the timeline and in the inspector as well.
      selectNothing(st);
      window::invalidate(w);
    }
  }
  if (maskHandle == 1) return startMaskDrag();
  return false;
}

bool previewCanvasMove(EditorState& st, WindowHandle w, Point p) {
  if (st.maskDrag != 0) return moveMaskDrag(st, w, p);
  if (st.handleDrag != 0) {
    moveHandleDrag(st, w, p);
    return true;
  }
  if (st.objectDragging) {
    moveObject(st, w, p);
    return true;
  }
  return false;
}

bool previewCanvasRelease(EditorState& st, WindowHandle w) {
  if (st.objectDragging || st.handleDrag != 0) {
    // Read before the flag is cleared: a click without movement must not mark the project dirty.
    const bool moved = st.objectUndoTaken;
    // Gesture fields are cleared before the capture is released, so a capture-lost notice arriving
    // from that call finds nothing running.
    st.objectDragging = 0;
    st.handleDrag = 0;
    st.objectUndoTaken = 0;
    window::releaseCapture();
    if (const auto& arm = objectServices().beginTextEditUndo) arm(st);
    if (moved) st.dirty = 1;
    refreshPreview(st, st.playhead);
    armRefineTimer(st);
    window::invalidate(w);
    return true;
  }
  if (st.maskDrag != 0) {
    st.maskDrag = 0;
    window::releaseCapture();
    // Draws the final position, which stepMayWait may have left unrendered.
    refreshPreview(st, st.playhead);
    window::invalidate(w);
    return true;
  }
  return false;
}

// Ends whichever gesture was running without rolling back: the values written so far stay in
// place. Returns whether there was one.
bool previewCanvasCaptureLost(EditorState& st) {
  const bool running = st.objectDragging || st.handleDrag != 0 || st.maskDrag != 0;
  st.objectDragging = 0;
  st.handleDrag = 0;
  st.objectUndoTaken = 0;
  st.maskDrag = 0;
  return running;
}

bool previewContextMenu(EditorState& st, WindowHandle w, Point p) {
  if (!rectContains(st.previewRect, p) || st.assetPreview >= 0) return false;
  int32_t kind = -1;
  int64_t uid = 0;
  if (!frontOverlayAt(st, p, kind, uid)) return false;
  selectPreviewObject(st, kind, uid);
  window::invalidate(w);
  showLayerOrderMenu(st, p);
  window::invalidate(w);
  return true;
}

bool previewHandleCursor(const EditorState& st, Point p, window::Cursor& cursor) {
  // A running drag keeps its cursor even when the pointer leaves the handle or the preview. Handle
  // 5, rotation, has no cursor here and gives false.
  int32_t handle = st.handleDrag;
  if (handle == 0 && st.objectKind >= 0 && rectContains(st.previewRect, p)) handle = selectTransformHandle(st, p);
  switch (handle) {
    case 1: case 4: cursor = window::Cursor::SizeNWSE; return true;
    case 2: case 3: cursor = window::Cursor::SizeNESW; return true;
    case 6: case 7: cursor = window::Cursor::SizeNS; return true;
    case 8: case 9: cursor = window::Cursor::SizeWE; return true;
    default: return false;
  }
}
