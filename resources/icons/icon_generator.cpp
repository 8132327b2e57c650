// Draws the editor's 17 toolbar icons from vector shapes: 128 x 128 PNG files whose alpha channel
// is the picture (the colour is ignored; buttons tint the icons when they draw them), and the
// resource list that compiles them into the program.
// Usage: kd-icon-generator OUTPUT_FOLDER
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Pairs icon names with drawing functions, which main turns into files. It walks the table in
// order, gives each entry a fresh transparent image and painter, saves the result and adds its
// file name to the resource list. With a new painter each time, a pen or composition mode set by
// one icon can't reach the next. Shapes use fixed coordinates around the centre (64, 64) with y
// growing downwards, so changing kSize alone would crop or shift the drawings instead of scaling
// them.
constexpr int kSize = 128;
constexpr double kStroke = 10.0;

// Round caps reach half the pen width past each end point, 5 pixels at the default width, so end
// points need that margin from the canvas edge and from arrow tips.
QPen strokePen(double width = kStroke) {
  QPen pen(Qt::white, width);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  return pen;
}

// The angle is the pointing direction with y downwards: 0 is right, 90 down, 180 left. The base
// lies size behind the tip and reaches 0.6 of size to each side. Tip (56, 64), angle 180 and size
// 22 give base corners at (78, 50.8) and (78, 77.2).
void arrowHead(QPainter& p, QPointF tip, double angleDeg, double size) {
  const double a = angleDeg * M_PI / 180.0;
  const QPointF back(tip.x() - size * std::cos(a), tip.y() - size * std::sin(a));
  const QPointF side(-std::sin(a) * size * 0.6, std::cos(a) * size * 0.6);
  QPainterPath path;
  path.moveTo(tip);
  path.lineTo(back + side);
  path.lineTo(back - side);
  path.closeSubpath();
  p.fillPath(path, Qt::white);
}

// Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock, hence the
// factor 16 and the negative span for clockwise. The two cases mirror each other about x = 64
// (tips at 104 and 24, starts at 200 and -20 degrees), so change them together.
void curvedArrow(QPainter& p, bool clockwise) {
  p.setPen(strokePen());
  const QRectF arc(28, 34, 72, 64);
  if (clockwise) {
    p.drawArc(arc, 200 * 16, -230 * 16);
    arrowHead(p, QPointF(104, 70), 100, 26);
  } else {
    p.drawArc(arc, -20 * 16, 230 * 16);
    arrowHead(p, QPointF(24, 70), 80, 26);
  }
}

void magnifier(QPainter& p, bool plus) {
  p.setPen(strokePen());
  p.drawEllipse(QPointF(54, 54), 32, 32);
  // The handle starts about 34 from the lens centre, just past the radius of 32, so its round cap
  // merges with the rim.
  p.drawLine(QPointF(78, 78), QPointF(112, 112));
  p.drawLine(QPointF(38, 54), QPointF(70, 54));
  if (plus) p.drawLine(QPointF(54, 38), QPointF(54, 70));
}

// The two brackets are mirror images: each pair of x values adds up to 128, such as 44 and 84.
void trimBracket(QPainter& p, bool start) {
  p.setPen(strokePen());
  const double x = start ? 44 : 84;
  const double hook = start ? 18 : -18;
  p.drawLine(QPointF(x, 22), QPointF(x, 106));
  p.drawLine(QPointF(x, 22), QPointF(x + hook, 22));
  p.drawLine(QPointF(x, 106), QPointF(x + hook, 106));
  const double ax = start ? 100 : 28;
  // The shaft stops 6 pixels short of the arrow's tip. Its round cap adds 5, so it stays hidden
  // inside the head and the tip remains sharp.
  p.drawLine(QPointF(ax, 64), QPointF(start ? 62 : 66, 64));
  arrowHead(p, QPointF(start ? 56 : 72, 64), start ? 180 : 0, 22);
}

// The name is used as the PNG's file name and so also as its entry in the resource list; renaming
// an icon changes the resource path.
struct Icon {
  const char* name;
  std::function<void(QPainter&)> draw;
};

std::vector<Icon> icons() {
  return {
      {"KDICON_CUT", [](QPainter& p) {  // scissors
         p.setPen(strokePen());
         p.drawEllipse(QPointF(36, 94), 16, 16);
         p.drawEllipse(QPointF(92, 94), 16, 16);
         p.drawLine(QPointF(46, 80), QPointF(96, 14));
         p.drawLine(QPointF(82, 80), QPointF(32, 14));
       }},
      {"KDICON_DEL", [](QPainter& p) {  // bin
         p.setPen(strokePen());
         p.drawLine(QPointF(22, 32), QPointF(106, 32));
         p.drawLine(QPointF(50, 32), QPointF(54, 18));
         p.drawLine(QPointF(54, 18), QPointF(74, 18));
         p.drawLine(QPointF(74, 18), QPointF(78, 32));
         QPainterPath can;
         can.moveTo(32, 40);
         can.lineTo(40, 110);
         can.lineTo(88, 110);
         can.lineTo(96, 40);
         // The painter has no brush here, so the open path is only stroked and the bin stays
         // hollow with no line across its top.
         p.drawPath(can);
         p.drawLine(QPointF(56, 54), QPointF(56, 96));
         p.drawLine(QPointF(72, 54), QPointF(72, 96));
       }},
      {"KDICON_FIT", [](QPainter& p) {  // four corners pointing out
         p.setPen(strokePen());
         for (int sx : {-1, 1})
           for (int sy : {-1, 1}) {
             const QPointF c(64 + sx * 44, 64 + sy * 44);
             // Both arms run from the corner back towards the centre: for sx = sy = -1 the corner
             // is (20, 20) and the arms end at (48, 20) and (20, 48).
             p.drawLine(c, c - QPointF(sx * 28, 0));
             p.drawLine(c, c - QPointF(0, sy * 28));
           }
         p.drawRect(QRectF(44, 48, 40, 32));
       }},
      {"KDICON_FREEZE", [](QPainter& p) {  // snowflake
         p.setPen(strokePen(9));
         // Three full lines through the centre, 60 degrees apart, make the six arms.
         for (int i = 0; i < 3; ++i) {
           const double a = i * M_PI / 3;
           const QPointF d(std::cos(a) * 50, std::sin(a) * 50);
           p.drawLine(QPointF(64, 64) - d, QPointF(64, 64) + d);
           for (int s : {-1, 1}) {
             const QPointF mid = QPointF(64, 64) + d * s * 0.6;
             // Turning by half a circle for the opposite arm keeps its barbs pointing outwards
             // too. The barbs leave the arm 30 pixels from the centre, 0.8 radians to either side.
             const double b = a + (s > 0 ? 0 : M_PI);
             p.drawLine(mid, mid + QPointF(std::cos(b + 0.8) * 16, std::sin(b + 0.8) * 16));
             p.drawLine(mid, mid + QPointF(std::cos(b - 0.8) * 16, std::sin(b - 0.8) * 16));
           }
         }
       }},
      {"KDICON_HOME", [](QPainter& p) {  // house
         p.setPen(strokePen());
         QPainterPath h;
         h.moveTo(16, 62);
         h.lineTo(64, 18);
         h.lineTo(112, 62);
         p.drawPath(h);
         QPainterPath body;
         body.moveTo(32, 52);
         body.lineTo(32, 110);
         body.lineTo(96, 110);
         body.lineTo(96, 52);
         p.drawPath(body);
         p.fillRect(QRectF(54, 76, 20, 34), Qt::white);
       }},
      {"KDICON_MENU", [](QPainter& p) {  // three bars
         p.setPen(strokePen(12));
         for (int y : {32, 64, 96}) p.drawLine(QPointF(22, y), QPointF(106, y));
       }},
      {"KDICON_MIRROR", [](QPainter& p) {  // two triangles facing a dashed axis
         QPainterPath left, right;
         left.moveTo(54, 24);
         left.lineTo(54, 104);
         left.lineTo(14, 104);
         left.closeSubpath();
         p.fillPath(left, Qt::white);
         p.setPen(strokePen(7));
         right.moveTo(74, 24);
         right.lineTo(74, 104);
         right.lineTo(114, 104);
         right.closeSubpath();
         p.drawPath(right);
         QPen dash = strokePen(5);
         // Dash lengths count in pen widths: 2 at width 5 is 10 pixels. The round caps lengthen
         // each dash to about 15 and narrow each gap to about 5.
         dash.setDashPattern({2, 2});
         p.setPen(dash);
         p.drawLine(QPointF(64, 10), QPointF(64, 118));
       }},
      {"KDICON_REDO", [](QPainter& p) { curvedArrow(p, true); }},
      {"KDICON_ROT", [](QPainter& p) {  // circular arrow around a square
         p.setPen(strokePen());
         p.drawArc(QRectF(20, 20, 88, 88), 90 * 16, -300 * 16);
         arrowHead(p, QPointF(64, 20), 180, 24);
         p.fillRect(QRectF(50, 50, 28, 28), Qt::white);
       }},
      {"KDICON_SNAP", [](QPainter& p) {  // magnet
         QPen pen = strokePen(20);
         // Flat caps give the magnet's legs straight ends at y = 20.
         pen.setCapStyle(Qt::FlatCap);
         p.setPen(pen);
         QPainterPath u;
         u.moveTo(34, 20);
         u.lineTo(34, 66);
         u.arcTo(QRectF(34, 36, 60, 60), 180, 180);
         u.lineTo(94, 20);
         p.drawPath(u);
         // Clear mode erases pixels instead of painting them, cutting a gap through both legs that
         // sets the pole tips apart. It must come after the magnet is drawn.
         p.setCompositionMode(QPainter::CompositionMode_Clear);
         p.fillRect(QRectF(20, 36, 90, 6), Qt::transparent);
       }},
      {"KDICON_SOUND", [](QPainter& p) {  // speaker with waves
         QPainterPath s;
         s.moveTo(16, 50);
         s.lineTo(38, 50);
         s.lineTo(64, 24);
         s.lineTo(64, 104);
         s.lineTo(38, 78);
         s.lineTo(16, 78);
         s.closeSubpath();
         p.fillPath(s, Qt::white);
         p.setPen(strokePen(8));
         p.drawArc(QRectF(56, 40, 32, 48), -50 * 16, 100 * 16);
         p.drawArc(QRectF(52, 24, 60, 80), -50 * 16, 100 * 16);
       }},
      {"KDICON_TEXT", [](QPainter& p) {  // a serif-less T
         p.setPen(strokePen(14));
         p.drawLine(QPointF(26, 26), QPointF(102, 26));
         p.drawLine(QPointF(64, 26), QPointF(64, 106));
       }},
      {"KDICON_TRIME", [](QPainter& p) { trimBracket(p, false); }},
      {"KDICON_TRIMS", [](QPainter& p) { trimBracket(p, true); }},
      {"KDICON_UNDO", [](QPainter& p) { curvedArrow(p, false); }},
      {"KDICON_ZIN", [](QPainter& p) { magnifier(p, true); }},
      {"KDICON_ZOUT", [](QPainter& p) { magnifier(p, false); }},
  };
}

}  // namespace

// Returns 2 for a wrong argument count, 1 when a file can't be written and 0 on success. The
// folder must already exist, as nothing here creates it.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kd-icon-generator OUTPUT_FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::ofstream qrc(folder + "/toolbar_icons.qrc", std::ios::trunc);
  qrc << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/icons\">\n";
  for (const Icon& icon : icons()) {
    QImage image(kSize, kSize, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is saved.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing, true);
      icon.draw(painter);
    }
    const std::string file = std::string(icon.name) + ".png";
    if (!image.save(QString::fromStdString(folder + "/" + file), "PNG")) {
      std::fprintf(stderr, "kd-icon-generator: cannot write %s\n", file.c_str());
      return 1;
    }
    // The entry is a bare file name, which the resource compiler resolves against the list's own
    // folder, so the pictures must stay beside it.
    qrc << "  <file>" << file << "</file>\n";
  }
  qrc << "</qresource>\n</RCC>\n";
  // A list that could not be opened shows up only here, because writes to a failed stream do
  // nothing.
  return qrc.good() ? 0 : 1;
}
