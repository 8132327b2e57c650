// The preview as a canvas: picking texts and stickers by clicking them (repeated clicks on one spot
// cycle through stacked ones), moving them, scaling and rotating them with the handles of the
// selection box, stretching stickers along one axis, and editing a clip's mask with handles drawn
// over the picture. The geometry here is shared with the preview painter, which draws the selection
// box and the mask overlay from the same functions. Sizes in design pixels are scaled with the DPI;
// the mask overlay's radii and offsets are device pixels. User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/geometry.h"
#include "platform/window_host.h"

struct Clip;
struct EditorState;
struct StickerSpec;

// A rectangle of the composed picture (picture pixels) in the preview pane; false when the picture
// rectangle or the picture size is empty.
bool videoRectToPreview(const EditorState& st, const Rect& picture, Rect& out);

// The text (kind 0) or sticker (kind 1) under a preview point, front-most first; a click within 3
// design pixels of the last pick takes the next one of the stack. A miss forgets the last pick.
bool hitTestOverlayAt(EditorState& st, Point p, int32_t& kind, int64_t& uid);
// The front-most object under the point, without cycling (the right-click menu).
bool frontOverlayAt(const EditorState& st, Point p, int32_t& kind, int64_t& uid);

// The handles of the selection box: its corners, its centre, the rotation handle 22 design pixels
// below it and, for a sticker, the middles of its edges.
struct SelectionHandles {
  bool valid = false;
  Point topLeft, topRight, bottomLeft, bottomRight, centre, rotation;
  bool hasEdges = false;
  Point top, bottom, left, right;
};
SelectionHandles selectionBoxHandles(const EditorState& st);

// Handles of the selection box: 0 none, 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right,
// 5 rotation, 6 top, 7 bottom, 8 left, 9 right.
int32_t selectTransformHandle(const EditorState& st, Point p);
// Whether an edge handle changes the sticker's height (true) or its width, for its rotation.
bool isHandleSideways(const StickerSpec& sticker, int32_t handle);
// The sticker's own x axis (which 0) or y axis (which 1) on the screen.
void stickerRotationAxis(const StickerSpec& sticker, int32_t which, double& x, double& y);

// The mask of a clip drawn over the picture rectangle R within the pane P.
struct MaskOverlay {
  bool valid = false;
  Point centre, top, bottom, left, right, topLeft, topRight, bottomLeft, bottomRight, rotation, feather;
  double cosine = 1, sine = 0;
  double rxH = 0, ryH = 0;  // half extents the handles sit at
  int32_t shape = 0;
  bool cornersShown = true, sidesShown = true, topBottomShown = true, lineShape = false;
  bool line1 = false, line2 = false;
  Point line1From, line1To, line2From, line2To;
  Point extent[4];  // corners of the mask's extent: top-left, top-right, bottom-left, bottom-right
  Rect covered;     // what the overlay draws; empty when nothing
};
MaskOverlay maskOutline(const Clip& clip, const Rect& picture, const Rect& pane);

// Mask handles: 0 none, 1 body, 2 rotation, 3 feather, 4 top, 5 bottom, 6 left, 7 right,
// 8 top-left, 9 top-right, 10 bottom-left, 11 bottom-right.
int32_t hitMaskHandle(const Clip& clip, const Rect& picture, const Rect& pane, Point p);

// The editor page's pointer input on the preview. A press returns true when it started a gesture
// or changed the selection (the page then does nothing more with it); moves and releases return
// true while one of these gestures runs.
bool previewCanvasPress(EditorState& st, WindowHandle w, Point p);
bool previewCanvasMove(EditorState& st, WindowHandle w, Point p);
bool previewCanvasRelease(EditorState& st, WindowHandle w);
// Ends every gesture of the preview when the capture is lost; true when one was running.
bool previewCanvasCaptureLost(EditorState& st);
// The right-click menu of an object on the preview (layer order and undo); true when the click
// was over an object.
bool previewContextMenu(EditorState& st, WindowHandle w, Point p);
// The cursor over the selection box's handles (or during a handle drag); false elsewhere.
bool previewHandleCursor(const EditorState& st, Point p, window::Cursor& cursor);
