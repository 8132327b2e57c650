// The preview canvas's geometry and gestures at 96 dpi on a 640 x 360 picture shown 1:1: picking
// stacked objects, the minimum pick band, the selection box's handles and their axes, the mask
// overlay's handles and hit radii, and the handle drags of a sticker and of a mask as the window
// delivers them (press, moves, release).
#include <gtest/gtest.h>

#include <cmath>

#include "editor/object_services.h"
#include "editor/preview_canvas.h"
#include "editor/sticker_commands.h"
#include "platform/process_values.h"
#include "state/editor_state.h"
#include "state/object_selection.h"

namespace {

// A state whose preview shows a 640 x 360 picture at (100, 100) inside a pane {50, 50, 790, 510}.
void canvas(EditorState& st) {
  st.page = 2;
  st.previewRect = Rect{50, 50, 790, 510};
  st.rcVideo = Rect{100, 100, 740, 460};
  st.previewCanvasWidth = 640;
  st.previewCanvasHeight = 360;
}

void addBox(EditorState& st, int32_t kind, int64_t uid, Rect r) {
  st.render.previewBoxes.push_back(PreviewBox{kind, uid, r.left, r.top, r.right, r.bottom});
}

TEST(PreviewPicking, RepeatedClicksCycleThroughAStackAndAMissStartsAgain) {
  EditorState st;
  canvas(st);
  for (int64_t uid : {1, 2, 3}) addBox(st, 1, uid, Rect{100, 100, 200, 200});  // 3 is drawn last, in front
  int32_t kind = -1;
  int64_t uid = 0;
  const Point at{250, 250};
  std::vector<int64_t> picked;
  for (Point p : {at, Point{252, 251}, at, at, Point{253, 250}}) {
    ASSERT_TRUE(hitTestOverlayAt(st, p, kind, uid));
    picked.push_back(uid);
  }
  EXPECT_EQ(picked, (std::vector<int64_t>{3, 2, 1, 3, 3})) << "3 px away starts at the front again";
  EXPECT_FALSE(hitTestOverlayAt(st, Point{600, 400}, kind, uid));
  EXPECT_EQ(st.lastCycleClickUid, 0);
  ASSERT_TRUE(hitTestOverlayAt(st, at, kind, uid));
  EXPECT_EQ(uid, 3);
  EXPECT_TRUE(frontOverlayAt(st, at, kind, uid));
  EXPECT_EQ(uid, 3);

  // Texts and stickers number their uids apart, so a text and a sticker may share one: the
  // cycle remembers which of the two it picked.
  st.render.previewBoxes.clear();
  addBox(st, 0, 1, Rect{100, 100, 200, 200});  // text 1 at the back
  addBox(st, 1, 1, Rect{100, 100, 200, 200});  // sticker 1
  addBox(st, 1, 2, Rect{100, 100, 200, 200});  // sticker 2 in front
  std::vector<std::pair<int32_t, int64_t>> cycle;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(hitTestOverlayAt(st, at, kind, uid));
    cycle.emplace_back(kind, uid);
  }
  EXPECT_EQ(cycle, (std::vector<std::pair<int32_t, int64_t>>{{1, 2}, {1, 1}, {0, 1}, {1, 2}}));
}

TEST(PreviewPicking, ANarrowTextIsPickableInATwelvePixelBand) {
  EditorState st;
  canvas(st);
  addBox(st, 0, 9, Rect{100, 100, 104, 140});  // 4 px wide on screen, centred on x = 202
  int32_t kind = -1;
  int64_t uid = 0;
  EXPECT_TRUE(hitTestOverlayAt(st, Point{196, 220}, kind, uid));
  EXPECT_EQ(kind, 0);
  EXPECT_FALSE(hitTestOverlayAt(st, Point{208, 220}, kind, uid));
  st.rcVideo = Rect{};  // nothing is mapped without a picture rectangle
  EXPECT_FALSE(hitTestOverlayAt(st, Point{200, 220}, kind, uid));
}

TEST(SelectionBox, HandlesEdgesOnlyForStickersAndTheirAxes) {
  EditorState st;
  canvas(st);
  st.rcSelectionBox = Rect{200, 200, 300, 260};
  st.objectKind = 0;
  EXPECT_FALSE(selectionBoxHandles(st).hasEdges);
  EXPECT_EQ(selectTransformHandle(st, Point{250, 200}), 0);
  EXPECT_EQ(selectTransformHandle(st, Point{250, 282}), 5);  // rotation handle 22 below
  EXPECT_EQ(selectTransformHandle(st, Point{209, 209}), 1);
  EXPECT_EQ(selectTransformHandle(st, Point{210, 209}), 0);
  st.objectKind = 1;
  EXPECT_EQ(selectTransformHandle(st, Point{250, 200}), 6);
  EXPECT_EQ(selectTransformHandle(st, Point{300, 231}), 9);

  StickerSpec turned;
  turned.rotation = 90;
  EXPECT_FALSE(isHandleSideways(turned, 6)) << "top and bottom of a turned sticker change its width";
  EXPECT_TRUE(isHandleSideways(turned, 8));
  StickerSpec upright;
  EXPECT_TRUE(isHandleSideways(upright, 7));
  double x = 0, y = 0;
  upright.rotation = 30;
  stickerRotationAxis(upright, 0, x, y);
  EXPECT_NEAR(y, 0.5, 1e-12);
  upright.elementId = u"banner-wave-sky";  // a picture turns the other way on screen
  stickerRotationAxis(upright, 0, x, y);
  EXPECT_NEAR(y, -0.5, 1e-12);
}

Clip maskClip(int32_t shape, int32_t rotation = 0) {
  Clip c;
  c.asset = -1;
  c.srcOut = 10'000'000;
  c.maskShape = shape;
  c.maskRotation = rotation;
  return c;
}

double distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(MaskOverlay, HandlesStayInsideThePaneAndHitRadii) {
  const Rect R{100, 100, 740, 460}, P{50, 50, 790, 510};
  Clip far = maskClip(4);
  far.maskCenterX = 1.9;
  far.maskCenterY = -0.8;
  const MaskOverlay o = maskOutline(far, R, P);
  ASSERT_TRUE(o.valid);
  for (Point q : {o.top, o.bottom, o.left, o.right, o.topLeft, o.topRight, o.bottomLeft, o.bottomRight, o.rotation,
                  o.feather}) {
    EXPECT_GE(q.x, P.left + 14);
    EXPECT_LE(q.x, P.right - 14);
    EXPECT_GE(q.y, P.top + 14);
    EXPECT_LE(q.y, P.bottom - 14);
  }

  const Clip ellipse = maskClip(3);
  const MaskOverlay e = maskOutline(ellipse, R, P);
  EXPECT_EQ(hitMaskHandle(ellipse, R, P, Point{e.feather.x + 13, e.feather.y}), 3);
  EXPECT_EQ(hitMaskHandle(ellipse, R, P, Point{e.feather.x + 15, e.feather.y}), 0);
  const Point outside{e.topLeft.x - 8, e.topLeft.y - 8};  // 11.3 px from the corner
  EXPECT_GT(distance(outside, e.topLeft), 10.0);
  EXPECT_EQ(hitMaskHandle(ellipse, R, P, outside), 0);
  EXPECT_EQ(hitMaskHandle(ellipse, R, P, Point{e.topLeft.x - 7, e.topLeft.y - 7}), 8);
  EXPECT_EQ(hitMaskHandle(ellipse, R, P, e.centre), 1);

  const Clip edge = maskClip(1);
  const MaskOverlay l = maskOutline(edge, R, P);
  EXPECT_TRUE(l.line1 && !l.line2 && l.lineShape);
  EXPECT_EQ(hitMaskHandle(edge, R, P, Point{l.centre.x + 100, l.centre.y + 18}), 1);
  EXPECT_EQ(hitMaskHandle(edge, R, P, Point{l.centre.x + 100, l.centre.y + 19}), 0);
  EXPECT_EQ(maskOutline(maskClip(0), R, P).valid, false);
  EXPECT_EQ(maskOutline(ellipse, Rect{0, 0, 2, 100}, P).valid, false);
}

// The objects of the selection, as the object services find them, for the gestures below.
struct StickerSelection {
  StickerSelection() {
    ObjectServices& o = objectServices();
    o.hasObjectSelection = [](const EditorState& st) {
      return findStickerByUid(const_cast<EditorState&>(st), st.objectUid) != nullptr;
    };
    o.setObjectSizeRotation = [this](EditorState&, int32_t size, int32_t rotation) {
      requestedSize = size;
      requestedRotation = rotation;
    };
  }
  ~StickerSelection() { objectServices() = ObjectServices{}; }
  int32_t requestedSize = 0, requestedRotation = 0;
};

void stickerOnCanvas(EditorState& st, int32_t size, int32_t heightPerMille) {
  canvas(st);
  OverlayTrack track;
  OverlayItem item;
  item.kind = kItemSticker;
  item.sticker.uid = 5;
  item.sticker.size = size;
  item.sticker.heightPerMille = heightPerMille;
  track.items.push_back(item);
  st.tracks.push_back(track);
  st.objectKind = 1;
  st.objectUid = 5;
  st.rcSelectionBox = Rect{300, 200, 400, 300};  // centre (350, 250)
}

TEST(ObjectHandles, CornerDragScalesByTheDistanceRatioWithinLimits) {
  StickerSelection objects;
  EditorState st;
  stickerOnCanvas(st, 200, 1000);
  ASSERT_TRUE(previewCanvasPress(st, nullptr, Point{400, 300}));  // bottom-right corner
  EXPECT_EQ(st.handleDrag, 4);
  previewCanvasMove(st, nullptr, Point{350, 250});  // onto the pivot
  EXPECT_EQ(objects.requestedSize, 10);             // 0.05 of 200
  previewCanvasMove(st, nullptr, Point{350 + 40 * 50, 250 + 40 * 50});
  EXPECT_EQ(objects.requestedSize, 4000);  // at most 20 times
  previewCanvasMove(st, nullptr, Point{375, 275});
  EXPECT_EQ(objects.requestedSize, 100);
  EXPECT_EQ(st.undoStack.size(), 1u);
  EXPECT_TRUE(previewCanvasRelease(st, nullptr));
  EXPECT_EQ(st.handleDrag, 0);
}

TEST(ObjectHandles, WideningWithAnEdgeKeepsTheDrawnHeight) {
  StickerSelection objects;
  EditorState st;
  stickerOnCanvas(st, 200, 1000);
  ASSERT_TRUE(previewCanvasPress(st, nullptr, Point{400, 250}));  // right edge, 50 from the pivot
  EXPECT_EQ(st.handleDrag, 9);
  previewCanvasMove(st, nullptr, Point{450, 250});
  const StickerSpec& s = st.tracks[0].items[0].sticker;
  EXPECT_EQ(s.size, 400);
  EXPECT_EQ(s.heightPerMille, 500);
  previewCanvasMove(st, nullptr, Point{350 + 20 * 50, 250});  // far: the height cannot go below 100 per mille
  EXPECT_EQ(s.size, 2000);
  EXPECT_EQ(s.heightPerMille, 100);
  previewCanvasRelease(st, nullptr);
  EXPECT_EQ(st.undoStack.size(), 1u);

  // A tall sticker can be widened up to the largest sticker size.
  EditorState tall;
  stickerOnCanvas(tall, 400, 4000);
  ASSERT_TRUE(previewCanvasPress(tall, nullptr, Point{400, 250}));
  previewCanvasMove(tall, nullptr, Point{350 + 20 * 50, 250});
  EXPECT_EQ(tall.tracks[0].items[0].sticker.size, 4000);
  EXPECT_EQ(tall.tracks[0].items[0].sticker.heightPerMille, 400);
}

TEST(MaskDrag, TheRightHandleOfATurnedMaskFollowsItsOwnAxis) {
  EditorState st;
  canvas(st);
  st.clips.push_back(maskClip(3, 90));
  st.selectedClip = 0;
  st.inspectorTab = 2;
  const MaskOverlay o = maskOutline(st.clips[0], st.rcVideo, st.previewRect);
  ASSERT_TRUE(previewCanvasPress(st, nullptr, o.right));
  EXPECT_EQ(st.maskDrag, 7);
  EXPECT_EQ(st.undoStack.size(), 1u);
  previewCanvasMove(st, nullptr, Point{o.right.x + 40, o.right.y});
  EXPECT_EQ(st.clips[0].maskWidth, 600);
  previewCanvasMove(st, nullptr, Point{o.right.x, o.right.y + 36});  // 36 px of 360 is 200 per mille
  EXPECT_EQ(st.clips[0].maskWidth, 800);
  EXPECT_EQ(st.clips[0].maskSize, 600);
  previewCanvasRelease(st, nullptr);
  EXPECT_EQ(st.maskDrag, 0);
  EXPECT_EQ(st.undoStack.size(), 1u);
}

}  // namespace
