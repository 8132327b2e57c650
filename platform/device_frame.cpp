#include "platform/device_frame.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace window {
namespace {

xcb_connection_t* xConnection() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
  auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The atoms of one connection (the program has one for its life).
struct Atoms {
  xcb_atom_t frameExtents = XCB_ATOM_NONE, workArea = XCB_ATOM_NONE;
};

const Atoms& atomsOf(xcb_connection_t* c) {
  static const Atoms atoms{atomNamed(c, "_NET_FRAME_EXTENTS"), atomNamed(c, "_NET_WORKAREA")};
  return atoms;
}

xcb_get_property_cookie_t askCardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, std::uint32_t count) {
  return xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, count);
}

// The first `count` 32-bit values of a CARDINAL property; false when it is not set so.
bool cardinals(xcb_connection_t* c, xcb_get_property_cookie_t cookie, std::uint32_t count, std::uint32_t* values) {
  auto reply = own(xcb_get_property_reply(c, cookie, nullptr));
  if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < static_cast<int>(count * 4))
    return false;
  std::memcpy(values, xcb_get_property_value(reply.get()), count * 4);
  return true;
}

xcb_window_t nativeId(const QWidget& window) { return static_cast<xcb_window_t>(window.internalWinId()); }

xcb_screen_t* firstScreen(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }

constexpr std::uint16_t kButtonMasks = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;

}  // namespace

int DeviceScale::position(int p, int originCoordinate) const {
  return qRound((p - originCoordinate) * scale) + originCoordinate;
}

int DeviceScale::length(int l) const { return qRound(l * scale); }

// The mapping only ever grows, and a toolkit coordinate lies within a few of device / scale: the
// answer is found by stepping from that guess.
int DeviceScale::positionAtLeast(int device, int originCoordinate) const {
  int p = originCoordinate + static_cast<int>(std::floor((device - originCoordinate) / scale));
  while (position(p, originCoordinate) < device) ++p;
  while (position(p - 1, originCoordinate) >= device) --p;
  return p;
}

int DeviceScale::lengthAtMost(int device) const {
  int l = std::max(1, static_cast<int>(std::floor(device / scale)));
  while (l > 1 && length(l) > device) --l;
  while (length(l + 1) <= device) ++l;
  return l;
}

int DeviceScale::lengthAtLeast(int device) const {
  int l = std::max(0, static_cast<int>(std::floor(device / scale)));
  while (length(l) < device) ++l;
  while (l > 0 && length(l - 1) >= device) --l;
  return l;
}

QRect clientPlacing(const DeviceScale& s, const QRect& want, const QRect& area, const QMargins& e, const QSize& least) {
  const int extraWidth = e.left() + e.right(), extraHeight = e.top() + e.bottom();
  const int leastWidth = s.length(least.width()), leastHeight = s.length(least.height());
  int width = std::max(1, want.width() - extraWidth), height = std::max(1, want.height() - extraHeight);
  int left = want.left(), top = want.top();
  if (!area.isEmpty()) {
    width = std::min(width, area.width() - extraWidth);
    height = std::min(height, area.height() - extraHeight);
  }
  // The minimum size wins over the area; the frame then starts at the area's left and top edges.
  width = std::max({1, width, leastWidth});
  height = std::max({1, height, leastHeight});
  if (!area.isEmpty()) {
    left = std::max(area.left(), std::min(left, area.left() + area.width() - width - extraWidth));
    top = std::max(area.top(), std::min(top, area.top() + area.height() - height - extraHeight));
  }
  // Not every device pixel is a toolkit coordinate's: the client starts at the first one at or past
  // its place and loses what that costs at the far edge.
  const int x = s.positionAtLeast(left + e.left(), s.origin.x()), y = s.positionAtLeast(top + e.top(), s.origin.y());
  if (!area.isEmpty()) {
    width = std::min(width, area.left() + area.width() - e.right() - s.position(x, s.origin.x()));
    height = std::min(height, area.top() + area.height() - e.bottom() - s.position(y, s.origin.y()));
  }
  return QRect(x, y, std::max(s.lengthAtMost(width), least.width()), std::max(s.lengthAtMost(height), least.height()));
}

DeviceScale deviceScaleOf(const QWidget& window) {
  if (!xConnection()) return DeviceScale{};
  const QScreen* screen = window.screen();
  const QWindow* handle = window.windowHandle();
  DeviceScale s;
  s.scale = handle ? handle->devicePixelRatio() : (screen ? screen->devicePixelRatio() : 1.0);
  if (!(s.scale > 0)) s.scale = 1.0;
  s.origin = screen ? screen->geometry().topLeft() : QPoint();
  return s;
}

bool readDeviceFrame(const QWidget& window, DeviceFrame* frame) {
  xcb_connection_t* c = xConnection();
  if (!c) {
    // The toolkit's own numbers: a frame is known once the platform reports one.
    frame->client = window.geometry();
    const QRect outer = window.frameGeometry();
    frame->extents = QMargins(frame->client.left() - outer.left(), frame->client.top() - outer.top(),
                              outer.right() - frame->client.right(), outer.bottom() - frame->client.bottom());
    frame->framed = !frame->extents.isNull();
    return true;
  }
  const xcb_window_t id = nativeId(window);
  if (id == 0) return false;
  const xcb_window_t root = firstScreen(c)->root;
  const auto geometryCookie = xcb_get_geometry(c, id);
  const auto placeCookie = xcb_translate_coordinates(c, id, root, 0, 0);
  const auto extentsCookie = askCardinals(c, id, atomsOf(c).frameExtents, 4);
  auto geometry = own(xcb_get_geometry_reply(c, geometryCookie, nullptr));
  auto place = own(xcb_translate_coordinates_reply(c, placeCookie, nullptr));
  std::uint32_t extents[4] = {0, 0, 0, 0};  // left, right, top, bottom
  frame->framed = cardinals(c, extentsCookie, 4, extents);
  if (!geometry || !place) return false;
  frame->client = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height);
  frame->extents = frame->framed ? QMargins(static_cast<int>(extents[0]), static_cast<int>(extents[2]),
                                            static_cast<int>(extents[1]), static_cast<int>(extents[3]))
                                 : QMargins();
  return true;
}

QRect deviceWorkArea(const QWidget& window) {
  const QScreen* screen = window.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  xcb_connection_t* c = xConnection();
  if (!c) return screen ? screen->availableGeometry() : QRect();
  const xcb_screen_t* x = firstScreen(c);
  QRect area(0, 0, x->width_in_pixels, x->height_in_pixels);
  // The toolkit keeps a screen's top left as it is and rounds its size: its device size is the
  // nearest, held to the X screen.
  if (screen) {
    const QRect shown = screen->geometry();
    const double scale = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
    area &= QRect(shown.topLeft(), QSize(qRound(shown.width() * scale), qRound(shown.height() * scale)));
  }
  std::uint32_t work[4];
  if (cardinals(c, askCardinals(c, x->root, atomsOf(c).workArea, 4), 4, work))
    area &= QRect(static_cast<int>(work[0]), static_cast<int>(work[1]), static_cast<int>(work[2]), static_cast<int>(work[3]));
  return area;
}

bool pointerHeldOutside(const QWidget& window) {
  if (QGuiApplication::mouseButtons() != Qt::NoButton) return false;  // held on the window itself
  xcb_connection_t* c = xConnection();
  const xcb_window_t id = nativeId(window);
  if (!c || id == 0) return false;
  auto pointer = own(xcb_query_pointer_reply(c, xcb_query_pointer(c, id), nullptr));
  return pointer && (pointer->mask & kButtonMasks) != 0;
}

}  // namespace window
