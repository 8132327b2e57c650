// The window layer fits frames in device pixels and asks for them in the toolkit's numbers, which
// the toolkit rounds at a fractional scale: the frame a placement asks for must end inside the
// available area whichever way the rounding goes, and must give up no more than that rounding costs.
#include <gtest/gtest.h>

#include <QMargins>
#include <QRect>

#include <cmath>

#include "platform/device_frame.h"

namespace {

using window::DeviceScale;

const double kScales[] = {1.0, 1.25, 1.5, 1.75, 2.0, 0.75};

// The searches that turn device pixels back into the toolkit's numbers, against their definition.
TEST(DeviceScale, InversesMeetTheirDefinition) {
  for (const double scale : kScales) {
    const DeviceScale s{scale, QPoint(0, 0)};
    for (int device = -40; device <= 3000; ++device) {
      SCOPED_TRACE(testing::Message() << "scale " << scale << ", device " << device);
      const int p = s.positionAtLeast(device, 0);
      EXPECT_GE(s.position(p, 0), device);
      EXPECT_LT(s.position(p - 1, 0), device);
      if (device >= s.length(1)) {
        const int most = s.lengthAtMost(device);
        EXPECT_LE(s.length(most), device);
        EXPECT_GT(s.length(most + 1), device);
      }
      if (device >= 0) {
        const int least = s.lengthAtLeast(device);
        EXPECT_GE(s.length(least), device);
        EXPECT_TRUE(least == 0 || s.length(least - 1) < device);
      }
    }
  }
  // A screen whose top left is not the origin keeps its own coordinates.
  const DeviceScale shifted{1.5, QPoint(1366, 0)};
  EXPECT_EQ(shifted.position(1366, 1366), 1366);
  EXPECT_EQ(shifted.positionAtLeast(1367, 1366), 1367);
  EXPECT_EQ(shifted.position(1367, 1366), 1368);
}

struct PlacingCase {
  const char* name;
  double scale;
  QRect want, area;
  QMargins extents;
  QSize least;
  QRect frame;  // the device frame expected; an empty one: only inside the area and tight
};

// The device frame the toolkit makes of a client rectangle in its numbers.
QRect deviceFrame(const DeviceScale& s, const QRect& client, const QMargins& e) {
  return s.rect(client).marginsAdded(e);
}

TEST(DeviceScale, PlacedFramesEndInsideTheArea) {
  const QMargins openbox(1, 22, 1, 5);
  const PlacingCase cases[] = {
      {"whole screen at 1", 1.0, QRect(3, 0, 1360, 768), QRect(0, 0, 1366, 768), openbox, {}, QRect(3, 0, 1360, 768)},
      // 911 x 512 in the toolkit's numbers is 1367 x 768 device pixels: a pixel past the edge.
      {"whole screen at 1.5", 1.5, QRect(0, 0, 1367, 768), QRect(0, 0, 1366, 768), openbox, {}, {}},
      {"whole screen at 1.25", 1.25, QRect(0, 0, 1280, 720), QRect(0, 0, 1280, 720), openbox, {}, {}},
      {"past the right and bottom", 1.5, QRect(900, 500, 843, 495), QRect(0, 0, 1366, 768), openbox, {}, {}},
      {"past the left and top", 1.75, QRect(-300, -40, 800, 600), QRect(0, 24, 1920, 1056), openbox, {}, {}},
      {"an area off the origin", 1.25, QRect(1500, 100, 700, 500), QRect(1366, 30, 1280, 690), openbox, {}, {}},
      // The minimum size wins over the area: the frame starts at its left and top edges.
      {"minimum over the area", 1.0, QRect(134, 54, 1651, 972), QRect(0, 0, 1920, 1080), openbox, QSize(1918, 1053),
       QRect(0, 0, 1920, 1080)},
      {"no area", 1.5, QRect(-50, -20, 900, 600), QRect(), openbox, {}, {}},
  };
  for (const PlacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceScale s{c.scale, c.area.isEmpty() ? QPoint() : c.area.topLeft()};
    const QRect client = window::clientPlacing(s, c.want, c.area, c.extents, c.least);
    const QRect frame = deviceFrame(s, client, c.extents);
    if (!c.frame.isEmpty()) {
      EXPECT_EQ(frame, c.frame);
      continue;
    }
    if (c.area.isEmpty()) {
      // Nothing to fit to: the frame stays where it was wanted, to the rounding.
      EXPECT_LE(std::abs(frame.left() - c.want.left()), std::ceil(c.scale));
      EXPECT_LE(std::abs(frame.width() - c.want.width()), 2 * std::ceil(c.scale));
      continue;
    }
    EXPECT_TRUE(c.area.contains(frame)) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                        << frame.height();
    // Tight: what the rounding costs and no more, on the side the frame was pushed against.
    const int slack = static_cast<int>(std::ceil(c.scale));
    EXPECT_GE(frame.width(), std::min(c.want.width(), c.area.width()) - 2 * slack);
    EXPECT_GE(frame.height(), std::min(c.want.height(), c.area.height()) - 2 * slack);
    if (c.want.right() > c.area.right()) {
      EXPECT_GE(frame.right(), c.area.right() - slack);
    }
    if (c.want.left() < c.area.left()) {
      EXPECT_LE(frame.left(), c.area.left() + slack);
    }
  }
}

}  // namespace
