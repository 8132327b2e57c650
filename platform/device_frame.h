// Where a top-level window and its screen's available area lie in device pixels, and the toolkit's
// mapping between its own coordinates and device pixels. At a fractional scale the toolkit rounds
// every coordinate, length and frame extent on its own, so a frame fitted in its numbers can end a
// pixel past the screen's edge: the window layer fits frames in the pixels the X server holds.
// Without an X server (the offscreen platform) the toolkit's numbers are taken as they are.
#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace window {

// The toolkit's mapping of one window's coordinates to device pixels: a position p lies at
// round((p - origin) * scale) + origin, a length l spans round(l * scale).
struct DeviceScale {
  double scale = 1.0;
  QPoint origin;  // the screen's top left, the same in both

  int position(int p, int originCoordinate) const;
  int length(int l) const;
  QPoint point(QPoint p) const { return QPoint(position(p.x(), origin.x()), position(p.y(), origin.y())); }
  QRect rect(const QRect& r) const { return QRect(point(r.topLeft()), QSize(length(r.width()), length(r.height()))); }
  // The smallest position whose device pixel is at least `device`; the largest length whose device
  // length is at most `device` (at least 1).
  int positionAtLeast(int device, int originCoordinate) const;
  int lengthAtMost(int device) const;
  // The smallest length whose device length is at least `device`.
  int lengthAtLeast(int device) const;
};

// A window as the X server holds it.
struct DeviceFrame {
  bool framed = false;  // the window manager has told the frame's extents
  QRect client;         // the client area on the screen
  QMargins extents;     // the frame around it: left, top, right, bottom
  QRect outer() const { return client.marginsAdded(extents); }
};

// The toolkit's client rectangle for a frame wanted at `want` (device pixels) with these extents:
// inside `area` when it is not empty (narrowed and moved as need be), and not a device pixel past
// the area's right or bottom edge, whichever way the toolkit rounds; never smaller than `least`
// (the toolkit's minimum client size, which the window manager enforces and which wins over the
// area).
QRect clientPlacing(const DeviceScale& scale, const QRect& want, const QRect& area, const QMargins& extents,
                    const QSize& least = QSize());

DeviceScale deviceScaleOf(const QWidget& window);
// False when the window cannot be read (no native window yet, or it is gone).
bool readDeviceFrame(const QWidget& window, DeviceFrame* frame);
// The available area of the window's screen (the work area the window manager leaves free), empty
// when none is known.
QRect deviceWorkArea(const QWidget& window);
// Whether a pointer button is held down where the window does not see it: on a frame the window
// manager draws, whose press starts a move or a resize of the window by the user.
bool pointerHeldOutside(const QWidget& window);

}  // namespace window
