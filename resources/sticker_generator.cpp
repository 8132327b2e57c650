// Draws the 83 sticker pictures of the sticker library from vector shapes and writes them as PNG
// files (straight alpha, 512 pixels wide) into the folder given on the command line. Run at build
// time; no artwork is stored in the repository.
//
// A picture's name says what it shows: family-style[-direction]-colour. The family picks the
// drawing, the style varies it, and the last word is its colour.

#include "media/picture_files.h"

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Turns each name in kStickerPictureNames into one picture file. main passes the names to
// drawSticker, which splits them at the hyphens, sets the canvas height, and hands a painter to
// the family's drawing function or draws the simpler families itself. The star, heart and tape
// helpers are shared between families. Pen and brush live in the painter and carry over from one
// step to the next, so the order of calls matters. Words that match nothing raise no error: an
// unknown colour becomes grey, an unknown style usually takes the last branch, and an unknown
// family leaves the picture transparent.
QColor colourNamed(const QString& word) {
  // Built once, on the first call. The words multi and rainbow hold the same value as rose; the
  // bunting and the rainbow frame, which show several colours, carry their own lists and ignore
  // this one.
  static const std::map<QString, QColor> colours = {
      {"blue", QColor(0x2f, 0x6f, 0xde)},    {"graphite", QColor(0x4a, 0x4f, 0x57)}, {"purple", QColor(0x8a, 0x4f, 0xd8)},
      {"coral", QColor(0xf2, 0x6b, 0x5b)},   {"teal", QColor(0x1f, 0xa8, 0x9c)},     {"amber", QColor(0xf5, 0xa6, 0x23)},
      {"pink", QColor(0xf0, 0x7c, 0xb4)},    {"emerald", QColor(0x22, 0xb0, 0x6b)},  {"rose", QColor(0xe0, 0x4f, 0x76)},
      {"brown", QColor(0x8b, 0x5a, 0x3c)},   {"green", QColor(0x3c, 0xa4, 0x4a)},    {"navy", QColor(0x23, 0x36, 0x6f)},
      {"slate", QColor(0x5f, 0x72, 0x86)},   {"gold", QColor(0xd4, 0xa5, 0x2c)},     {"sky", QColor(0x4f, 0xb8, 0xf0)},
      {"indigo", QColor(0x4b, 0x4f, 0xc4)},  {"sepia", QColor(0x9c, 0x76, 0x4f)},    {"black", QColor(0x1c, 0x1c, 0x1e)},
      {"cream", QColor(0xf6, 0xec, 0xc9)},   {"mint", QColor(0x9e, 0xe6, 0xc4)},     {"yellow", QColor(0xf9, 0xe0, 0x6b)},
      {"multi", QColor(0xe0, 0x4f, 0x76)},   {"rainbow", QColor(0xe0, 0x4f, 0x76)},
  };
  const auto it = colours.find(word);
  return it == colours.end() ? QColor(0x80, 0x80, 0x80) : it->second;
}

// The factor is a percentage by which Qt divides the brightness: 150 leaves two thirds of it, 120
// about five sixths. Larger numbers are darker.
QColor darker(const QColor& c, int f = 150) { return c.darker(f); }

// A right-pointing arrow of the style, centred in a 512 x 512 picture.
void drawArrow(QPainter& p, const QString& style, const QColor& c) {
  const QPen outline(darker(c), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  QPainterPath path;
  // Builds a right-pointing triangle: len is the distance from tip to base, half is half the
  // base's height.
  auto head = [&](double tipX, double y, double len, double half) {
    QPolygonF tri;
    tri << QPointF(tipX, y) << QPointF(tipX - len, y - half) << QPointF(tipX - len, y + half);
    return tri;
  };
  if (style == "block" || style == "chunky" || style == "fat") {
    // The shaft value is half the thickness, measured from the centre line y = 256, so block is 88
    // pixels thick, chunky 140 and fat 200.
    const double shaft = style == "block" ? 44 : (style == "chunky" ? 70 : 100);
    const double half = style == "fat" ? 170 : 130;
    QPolygonF poly;
    poly << QPointF(50, 256 - shaft) << QPointF(300, 256 - shaft) << QPointF(300, 256 - half) << QPointF(470, 256)
         << QPointF(300, 256 + half) << QPointF(300, 256 + shaft) << QPointF(50, 256 + shaft);
    path.addPolygon(poly);
    // Adding a polygon to a path doesn't close it; without this the outline would be missing along
    // the tail edge.
    path.closeSubpath();
    p.setPen(outline);
    p.setBrush(c);
    p.drawPath(style == "chunky" ? path.simplified() : path);
  } else if (style == "double") {
    QPolygonF poly;
    // Mirrored about the centre, so each pair of opposite x values adds up to 512, such as 40 and
    // 472.
    poly << QPointF(40, 256) << QPointF(160, 140) << QPointF(160, 210) << QPointF(352, 210) << QPointF(352, 140)
         << QPointF(472, 256) << QPointF(352, 372) << QPointF(352, 302) << QPointF(160, 302) << QPointF(160, 372);
    p.setPen(outline);
    p.setBrush(c);
    p.drawPolygon(poly);
  } else if (style == "band" || style == "curve" || style == "bent" || style == "circular") {
    QPainterPath line;
    QPolygonF tip;
    if (style == "band") {
      line.moveTo(50, 330);
      line.cubicTo(180, 150, 300, 380, 390, 230);
      tip = head(480, 200, 120, 80);
    } else if (style == "curve") {
      line.moveTo(60, 400);
      line.quadTo(120, 160, 380, 180);
      tip = head(480, 180, 110, 80);
    } else if (style == "bent") {
      line.moveTo(110, 440);
      line.lineTo(110, 220);
      line.lineTo(380, 220);
      tip = head(480, 220, 110, 85);
    } else {
      line.arcMoveTo(106, 106, 300, 300, 200);
      line.arcTo(106, 106, 300, 300, 200, 260);
      tip = head(460, 256, 100, 70);
      tip = QTransform().translate(256, 256).rotate(-70).translate(-256, -256).map(tip);
    }
    p.setBrush(Qt::NoBrush);
    // The line is stroked twice, first wide and dark, then 20 pixels narrower in the main colour,
    // which leaves a dark rim of 10 pixels on each side. Keep the two widths 20 apart for both
    // cases, and keep this order, or the dark stroke would cover the colour.
    p.setPen(QPen(darker(c), style == "band" ? 82 : 62, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(line);
    p.setPen(QPen(c, style == "band" ? 62 : 42, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawPath(line);
    // The head is painted last so that it covers the flat end of the line. For the curve, the line
    // stops at x = 380 and the head's base is at 370.
    p.setPen(outline);
    p.setBrush(c);
    p.drawPolygon(tip);
  } else {  // feather, fletch, line, seg: a shaft with a head and a tail
    const double width = style == "line" ? 14 : 26;
    QPen shaftPen(c, width, style == "seg" ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap);
    // Dash lengths count in pen widths, so at width 26 a segment is about 57 pixels and a gap
    // about 21. Flat caps keep the gaps from closing.
    if (style == "seg") shaftPen.setDashPattern({2.2, 0.8});
    p.setPen(shaftPen);
    p.drawLine(QPointF(60, 256), QPointF(380, 256));
    if (style == "line") {
      p.setPen(QPen(c, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolyline(QPolygonF() << QPointF(340, 150) << QPointF(460, 256) << QPointF(340, 362));
    } else {
      p.setPen(outline);
      p.setBrush(c);
      // The head's base lies at x = 350, so the last 30 pixels of the shaft, which ends at 380,
      // are hidden beneath it.
      p.drawPolygon(head(470, 256, 120, 90));
    }
    if (style == "feather" || style == "fletch") {
      p.setPen(QPen(darker(c, 120), style == "feather" ? 10 : 18, Qt::SolidLine, Qt::RoundCap));
      // Each pass adds one pair of barbs that slant back 60 pixels and out 70 from the shaft.
      // Feather has five pairs at x = 70 to 174 and fletch three thicker ones at 70, 110 and 150.
      for (int i = 0; i < (style == "feather" ? 5 : 3); ++i) {
        const double x = 70 + i * (style == "feather" ? 26 : 40);
        p.drawLine(QPointF(x, 256), QPointF(x - 60, 256 - 70));
        p.drawLine(QPointF(x, 256), QPointF(x - 60, 256 + 70));
      }
    }
  }
}

// Places twice as many corners as points, evenly round the circle, with even corners on the outer
// radius and odd ones on the inner. With 4 points the corners are 45 degrees apart. An inner
// radius close to the outer one gives the toothed edge of a seal instead of a star. The pen and
// fill stay set on the painter afterwards, and some callers rely on that.
void drawStar(QPainter& p, QPointF centre, double outer, double inner, int points, const QColor& fill,
              const QPen& pen) {
  QPolygonF poly;
  for (int i = 0; i < points * 2; ++i) {
    // Subtracting a quarter turn puts the first point straight up, as y grows downwards.
    const double a = M_PI * i / points - M_PI / 2;
    const double r = i % 2 ? inner : outer;
    poly << QPointF(centre.x() + r * std::cos(a), centre.y() + r * std::sin(a));
  }
  p.setPen(pen);
  p.setBrush(fill);
  p.drawPolygon(poly);
}

// Two mirrored curves meet at the bottom tip, 0.9 s below c, and at the notch, 0.45 s above it.
// For c = (256, 270) and s = 110, these lie at y = 369 and y = 220.5. The painter is left without
// a pen.
void drawHeart(QPainter& p, QPointF c, double s, const QColor& fill) {
  QPainterPath h;
  h.moveTo(c.x(), c.y() + s * 0.9);
  h.cubicTo(c.x() - s * 1.4, c.y() - s * 0.1, c.x() - s * 0.6, c.y() - s * 1.2, c.x(), c.y() - s * 0.45);
  h.cubicTo(c.x() + s * 0.6, c.y() - s * 1.2, c.x() + s * 1.4, c.y() - s * 0.1, c.x(), c.y() + s * 0.9);
  p.setPen(Qt::NoPen);
  p.setBrush(fill);
  p.drawPath(h);
}

// Moving the origin before rotating turns the strip about its own centre. Save and restore undo
// the transform and also give the caller back its pen and brush. The fill is partly transparent,
// so what lies below shows through; draw tape after what it should hold.
void drawTape(QPainter& p, QPointF centre, double angle) {
  p.save();
  p.translate(centre);
  p.rotate(angle);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(250, 240, 200, 190));
  p.drawRect(QRectF(-70, -22, 140, 44));
  p.restore();
}

// w and h are the canvas size chosen in drawSticker. Several shapes use fixed coordinates that fit
// only that size, so a change of height there must be matched here.
void drawBanner(QPainter& p, const QString& style, const QColor& c, int w, int h) {
  const QPen pen(darker(c), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(c);
  if (style == "award") {
    // Both ribbon tails come first, so that the rosette drawn next covers their upper ends.
    p.setBrush(darker(c, 120));
    p.drawPolygon(QPolygonF() << QPointF(200, 280) << QPointF(150, 480) << QPointF(215, 440) << QPointF(250, 500)
                              << QPointF(270, 300));
    p.drawPolygon(QPolygonF() << QPointF(312, 280) << QPointF(362, 480) << QPointF(297, 440) << QPointF(262, 500)
                              << QPointF(242, 300));
    drawStar(p, QPointF(256, 200), 170, 140, 24, c, pen);
    p.setBrush(c.lighter(130));
    p.drawEllipse(QPointF(256, 200), 105, 105);
  } else if (style == "bunting") {
    const QColor flags[] = {QColor(0xe0, 0x4f, 0x76), QColor(0xf5, 0xa6, 0x23), QColor(0x22, 0xb0, 0x6b),
                            QColor(0x2f, 0x6f, 0xde), QColor(0x8a, 0x4f, 0xd8)};
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 6));
    p.drawLine(QPointF(10, 40), QPointF(w - 10, 40));
    for (int i = 0; i < 5; ++i) {
      // Five flags 88 wide, one every 96 pixels, run from x = 20 to 492 and leave equal margins on
      // a width of 512.
      const double x = 20 + i * 96;
      p.setPen(Qt::NoPen);
      p.setBrush(flags[i]);
      p.drawPolygon(QPolygonF() << QPointF(x, 42) << QPointF(x + 88, 42) << QPointF(x + 44, h - 30));
    }
  } else if (style == "pennant") {
    p.drawPolygon(QPolygonF() << QPointF(40, 30) << QPointF(w - 20, h / 2.0) << QPointF(40, h - 30));
    // The pole is 16 wide around x = 36, so it covers the flag's left edge at x = 40 and has to be
    // drawn after it.
    p.setPen(QPen(QColor(0x6b, 0x4a, 0x2f), 16, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(36, 10), QPointF(36, h - 6));
  } else if (style == "wave") {
    QPainterPath path;
    path.moveTo(20, 70);
    path.cubicTo(170, 10, 340, 130, 492, 60);
    path.lineTo(492, 190);
    // The lower edge runs back from right to left, so its control points come in the reverse order
    // of the upper edge's.
    path.cubicTo(340, 260, 170, 140, 20, 200);
    path.closeSubpath();
    p.drawPath(path);
  } else {  // fold and ribbon: a band with folded, notched ends
    // The darker ends are drawn first and the band then covers their inner 40 pixels. They reach
    // down to y = 210 while the band stops at 180, which makes them look folded behind it.
    p.setBrush(darker(c, 125));
    p.drawPolygon(QPolygonF() << QPointF(10, 90) << QPointF(110, 90) << QPointF(110, 210) << QPointF(10, 210)
                              << QPointF(50, 150));
    p.drawPolygon(QPolygonF() << QPointF(w - 10, 90) << QPointF(w - 110, 90) << QPointF(w - 110, 210)
                              << QPointF(w - 10, 210) << QPointF(w - 50, 150));
    p.setBrush(c);
    p.drawRect(QRectF(70, 50, w - 140, 130));
  }
}

void drawFrame(QPainter& p, const QString& style, const QColor& c) {
  const QRectF box(40, 40, 432, 432);
  // Without a brush the middle of the frame stays transparent. Styles that need filled shapes set
  // a brush of their own.
  p.setBrush(Qt::NoBrush);
  if (style == "corner") {
    p.setPen(QPen(c, 22, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    // One corner piece is drawn four times, turned about the centre by a quarter turn each.
    // Restoring after each pass keeps the rotations from adding up.
    for (int i = 0; i < 4; ++i) {
      p.save();
      p.translate(256, 256);
      p.rotate(90 * i);
      p.drawPolyline(QPolygonF() << QPointF(-210, -90) << QPointF(-210, -210) << QPointF(-90, -210));
      p.restore();
    }
  } else if (style == "dot") {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Thirteen steps of 36 run from 40 to 472 exactly, so the first and last land on the corners.
    // Each corner dot is drawn twice, which leaves 48 separate dots.
    for (int i = 0; i <= 12; ++i) {
      const double t = 40 + i * 36;
      p.drawEllipse(QPointF(t, 40), 13, 13);
      p.drawEllipse(QPointF(t, 472), 13, 13);
      p.drawEllipse(QPointF(40, t), 13, 13);
      p.drawEllipse(QPointF(472, t), 13, 13);
    }
  } else if (style == "double") {
    p.setPen(QPen(c, 16));
    p.drawRect(box);
    p.setPen(QPen(c, 8));
    p.drawRect(box.adjusted(34, 34, -34, -34));
  } else if (style == "house") {
    p.setPen(QPen(c, 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolygon(QPolygonF() << QPointF(256, 36) << QPointF(476, 210) << QPointF(476, 476) << QPointF(36, 476)
                              << QPointF(36, 210));
  } else if (style == "rainbow") {
    QLinearGradient g(0, 0, 512, 512);
    const QColor bands[] = {QColor(0xe5, 0x39, 0x35), QColor(0xfb, 0x8c, 0x00), QColor(0xfd, 0xd8, 0x35),
                            QColor(0x43, 0xa0, 0x47), QColor(0x1e, 0x88, 0xe5), QColor(0x8e, 0x24, 0xaa)};
    // Dividing by 5.0 spreads six colours from 0 to 1 in steps of 0.2; an integer division would
    // put the first five stops at 0.
    for (int i = 0; i < 6; ++i) g.setColorAt(i / 5.0, bands[i]);
    p.setPen(QPen(QBrush(g), 40, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawRoundedRect(box, 30, 30);
  } else if (style == "tape") {
    p.setPen(QPen(c, 14));
    p.drawRect(box);
    drawTape(p, QPointF(60, 60), -45);
    drawTape(p, QPointF(452, 60), 45);
    drawTape(p, QPointF(60, 452), 45);
    drawTape(p, QPointF(452, 452), -45);
  } else if (style == "vintage") {
    p.setPen(QPen(c, 10));
    p.drawRoundedRect(box, 16, 16);
    p.setPen(QPen(c, 4));
    p.drawRoundedRect(box.adjusted(22, 22, -22, -22), 10, 10);
    p.setBrush(c);
    // The stars sit on the corners of the inner border, which is inset by 22: 40 + 22 = 62 and 472
    // - 22 = 450.
    for (const QPointF corner : {QPointF(62, 62), QPointF(450, 62), QPointF(62, 450), QPointF(450, 450)}) {
      drawStar(p, corner, 30, 12, 4, c, Qt::NoPen);
    }
    for (const QPointF mid : {QPointF(256, 40), QPointF(256, 472), QPointF(40, 256), QPointF(472, 256)}) {
      p.setPen(Qt::NoPen);
      p.drawEllipse(mid, 14, 14);
    }
  } else {  // square
    p.setPen(QPen(c, 26, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawRect(box);
  }
}

void drawNote(QPainter& p, const QString& family, const QString& style, const QColor& c) {
  // A memo card has a fixed pale paper; its colour word then affects only the edge and the ruled
  // lines, through c.
  const QColor paper = family == "memo" && style == "card" ? QColor(0xfd, 0xf3, 0xf7) : c;
  const QRectF sheet(56, 56, 400, 400);
  p.setPen(QPen(darker(c, 130), 4));
  p.setBrush(paper);
  if (family == "sticky") {
    // The sheet's lower right corner is cut off between (456, 360) and (360, 456), and the darker
    // triangle drawn next along that cut is the turned-up corner. Sticky notes return here, so
    // their style word has no effect.
    p.drawPolygon(QPolygonF() << sheet.topLeft() << sheet.topRight() << QPointF(456, 360) << QPointF(360, 456)
                              << sheet.bottomLeft());
    p.setBrush(darker(c, 115));
    p.drawPolygon(QPolygonF() << QPointF(456, 360) << QPointF(370, 370) << QPointF(360, 456));
    return;
  }
  p.drawRoundedRect(sheet, 14, 14);
  const QColor ink = darker(c, 190);
  if (style == "legal") {
    p.setPen(QPen(QColor(0x8a, 0xb4, 0xe0), 3));
    // Ten lines, from y = 130 to 436, all inside the sheet, whose lower edge is at 456.
    for (int y = 130; y < 440; y += 34) p.drawLine(QPointF(60, y), QPointF(452, y));
    p.setPen(QPen(QColor(0xe5, 0x39, 0x35), 4));
    p.drawLine(QPointF(120, 60), QPointF(120, 452));
  } else if (style == "checklist") {
    for (int i = 0; i < 5; ++i) {
      // Rows start at y = 110 and follow every 68 pixels; the last box ends at 418. Only the first
      // two rows get a tick.
      const double y = 110 + i * 68;
      p.setPen(QPen(ink, 5));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRectF(96, y, 36, 36));
      if (i < 2) p.drawPolyline(QPolygonF() << QPointF(100, y + 18) << QPointF(112, y + 32) << QPointF(136, y - 4));
      p.drawLine(QPointF(160, y + 18), QPointF(400, y + 18));
    }
  } else if (style == "heart") {
    drawHeart(p, QPointF(256, 270), 110, QColor(0xe0, 0x4f, 0x76));
  } else {  // card and tape: ruled lines
    p.setPen(QPen(ink, 6, Qt::SolidLine, Qt::RoundCap));
    // The fifth line stops at x = 300 instead of 400, like the short end of a paragraph.
    for (int i = 0; i < 5; ++i) p.drawLine(QPointF(110, 150 + i * 60), QPointF(i == 4 ? 300 : 400, 150 + i * 60));
    if (style == "tape") drawTape(p, QPointF(256, 60), -4);
  }
}

// The first word selects the family and the last one the colour. A name such as
// arrow-block-left-blue gives the arrow family, block style, left direction and blue.
QImage drawSticker(const QString& name) {
  const QStringList parts = name.split('-');
  const QString family = parts.value(0);
  // In a name of two words the second is the colour, so the style stays empty and the family draws
  // its default form.
  const QString style = parts.size() > 2 ? parts.value(1) : QString();
  const QColor colour = colourNamed(parts.last());
  int width = 512;
  int height = 512;
  // The drawing code assumes these heights; the divider's centre line at y = 96, for example, is
  // half of 192. The pennant check must follow the general banner rule because it overrides it.
  if ((family == "banner" && style != "award") || family == "ribbon") height = 300;
  if (family == "banner" && style == "pennant") height = 320;
  if (family == "divider") height = 192;
  QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  if (family == "arrow") {
    QString direction = "right";
    // Only a name of four words has a direction; otherwise the arrow points right, the way
    // drawArrow draws it.
    if (parts.size() == 4) direction = parts.value(2);
    const double turn = direction == "down" ? 90 : direction == "left" ? 180 : direction == "up" ? 270 : 0;
    // The call made last acts on the points first: the centre moves to the origin, the picture
    // turns, and the centre moves back. Turning down by 90 takes a tip at (470, 256) to (256,
    // 470). Left is a half turn and not a mirror image, so a curved arrow also ends up upside
    // down.
    p.translate(256, 256);
    p.rotate(turn);
    p.translate(-256, -256);
    drawArrow(p, parts.value(1), colour);
  } else if (family == "badge") {
    const QPen pen(darker(colour), 8);
    if (style == "burst") {
      drawStar(p, QPointF(256, 256), 240, 170, 16, colour, pen);
      p.setBrush(colour.lighter(140));
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(256, 256), 120, 120);
    } else {
      drawStar(p, QPointF(256, 256), 236, 212, 28, colour, pen);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(colour.lighter(160), 10, Qt::DashLine));
      p.drawEllipse(QPointF(256, 256), 160, 160);
    }
  } else if (family == "banner" || family == "ribbon") {
    // A ribbon's own style word is replaced here, so every ribbon takes the last branch of
    // drawBanner.
    drawBanner(p, family == "ribbon" ? QString("ribbon") : style, colour, width, height);
  } else if (family == "bookmark") {
    p.setPen(QPen(darker(colour), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF() << QPointF(146, 20) << QPointF(366, 20) << QPointF(366, 492) << QPointF(256, 390)
                              << QPointF(146, 492));
  } else if (family == "bubble") {
    p.setPen(QPen(darker(colour), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour.lighter(125));
    QPainterPath path;
    if (style == "rect") {
      path.addRoundedRect(QRectF(30, 40, 452, 320), 24, 24);
    } else if (style == "cloud") {
      for (const QRectF& puff : {QRectF(40, 110, 432, 260), QRectF(90, 50, 170, 170), QRectF(220, 30, 200, 200)}) {
        QPainterPath one;
        one.addEllipse(puff);
        // Merging the three ellipses into one outline keeps the pen from drawing their edges
        // inside the cloud.
        path = path.united(one);
      }
    } else {
      path.addEllipse(QRectF(30, 30, 452, 340));
    }
    QPainterPath tail;
    tail.addPolygon(QPolygonF() << QPointF(150, 300) << QPointF(250, 330) << QPointF(110, 480));
    tail.closeSubpath();
    // The tail's upper corners lie inside each of the bodies, so the union gives a single outline
    // with no line between body and tail.
    p.drawPath(path.united(tail));
  } else if (family == "divider") {
    QPainterPath path;
    path.moveTo(20, 96);
    path.cubicTo(120, 20, 180, 170, 256, 96);
    path.cubicTo(332, 20, 392, 170, 492, 96);
    path.moveTo(256, 96);
    path.addEllipse(QPointF(256, 96), 18, 18);
    p.setPen(QPen(colour, 12, Qt::SolidLine, Qt::RoundCap));
    // With a brush set, the open wave would be filled as if it were closed.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setBrush(colour);
    p.drawEllipse(QPointF(40, 96), 10, 10);
    p.drawEllipse(QPointF(472, 96), 10, 10);
  } else if (family == "frame") {
    // With two words, such as frame-rainbow, the second serves as both style and colour, since
    // style is empty in that case.
    drawFrame(p, parts.size() > 2 ? style : parts.value(1), colour);
  } else if (family == "label") {
    p.setPen(QPen(darker(colour), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF() << QPointF(30, 140) << QPointF(482, 140) << QPointF(420, 256) << QPointF(482, 372)
                              << QPointF(30, 372));
  } else if (family == "memo" || family == "sticky") {
    drawNote(p, family, style, colour);
  } else if (family == "tag") {
    p.setPen(QPen(darker(colour), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(colour);
    QPainterPath tagPath;
    tagPath.addPolygon(QPolygonF() << QPointF(30, 256) << QPointF(150, 120) << QPointF(482, 120)
                                   << QPointF(482, 392) << QPointF(150, 392));
    tagPath.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(140, 256), 30, 30);
    // Cutting the hole out of the path leaves it transparent and gives it an outline, which
    // painting a circle on top would not.
    p.drawPath(tagPath.subtracted(hole));
  }
  // The painter must let go of the image before it is converted and returned.
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);  // straight alpha
}

}  // namespace

// Returns 2 for a wrong argument count and 1 at the first picture that can't be saved; pictures
// written before that stay in the folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  // Qt reads this variable when the application object is created, so it has to be set first. It
  // lets the tool run on a build machine without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (const char* name : kStickerPictureNames) {
    const QString file = folder + "/" + name + ".png";
    if (!drawSticker(name).save(file, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
