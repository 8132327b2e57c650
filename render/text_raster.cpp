#include "render/text_raster.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "platform/dialogs.h"
#include "platform/qt_text.h"
#include "project/text_outline.h"
#include "render/frame_fit.h"
#include "render/picture_scale.h"
#include "render/pixel_math.h"
#include "render/written_rows.h"

std::atomic<int64_t> elementMissCount{0};

namespace {

thread_local int32_t nesting = 0;

class NestGuard {
 public:
  NestGuard() { ++nesting; }
  ~NestGuard() { leaveTextRenderNest(); }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
};

// The size of a text is its cell height (ascent + descent) in picture pixels, whatever the face's
// proportions; the ratio of cell to em is measured once per process.
double cellPerEm() {
  static const double ratio = [] {
    QFont probe;
    probe.setFamilies({QString::fromLatin1(kPictureTextFace)});
    probe.setWeight(QFont::Bold);
    probe.setPixelSize(1000);
    QFontMetrics fm(probe);
    const int cell = fm.ascent() + fm.descent();
    return cell > 0 ? cell / 1000.0 : 1.0;
  }();
  return ratio;
}

QFont pictureFont(int32_t size) {
  QFont font;
  font.setFamilies({QString::fromLatin1(kPictureTextFace)});
  font.setWeight(QFont::Bold);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::max(1, size) / cellPerEm()))));
  return font;
}

struct TextLayout {
  std::vector<QString> lines;
  std::vector<int> widths;
  int ascent = 0;
  int lineHeight = 0;
  int width = 0;
  int height = 0;
  bool singleLine = true;
};

// A text of any length draws in bounded time: its layout keeps at most kTextUnitBudget UTF-16
// units in all, and only the lines and the starts of lines that fit within kTextExtentLimit pixels
// each way; the rest is cut. The limit is twice the largest layer a text is drawn into (8192, the
// transformed path's), so a text too large for that layer stays too large after the cut. Texts
// typed in the editor (200 units) or imported as captions (2,000) never come near either limit.
constexpr int kTextExtentLimit = 16384;
constexpr size_t kTextUnitBudget = 16384;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The longest start of `line` no wider than the limit, never ending inside a surrogate pair.
QString cutToWidth(const QString& line, const QFontMetrics& fm, int& width) {
  qsizetype fits = 0, over = line.size();  // the start of length `fits` fits, that of `over` does not
  while (over - fits > 1) {
    const qsizetype mid = fits + (over - fits) / 2;
    if (fm.horizontalAdvance(line.left(mid)) <= kTextExtentLimit) fits = mid;
    else over = mid;
  }
  if (fits > 0 && isHighSurrogate(line[fits - 1].unicode())) --fits;
  const QString cut = line.left(fits);
  width = fm.horizontalAdvance(cut);
  return cut;
}

TextLayout layoutText(const std::u16string& text, const QFont& font) {
  TextLayout layout;
  QFontMetrics fm(font);
  layout.ascent = fm.ascent();
  layout.lineHeight = fm.ascent() + fm.descent();
  const size_t lineLimit = static_cast<size_t>(std::max(1, kTextExtentLimit / std::max(1, layout.lineHeight)));
  size_t budget = kTextUnitBudget;
  size_t begin = 0;
  for (;;) {
    const size_t lf = text.find(u'\n', begin);
    size_t end = lf == std::u16string::npos ? text.size() : lf;
    size_t stop = end;
    if (stop > begin && text[stop - 1] == u'\r') --stop;  // CR LF is one break
    size_t take = std::min(stop - begin, budget);
    if (take < stop - begin && take > 0 && isHighSurrogate(text[begin + take - 1])) --take;
    budget -= take;
    QString line = QString::fromUtf16(text.data() + begin, static_cast<qsizetype>(take));
    int w = fm.horizontalAdvance(line);
    if (w > kTextExtentLimit) line = cutToWidth(line, fm, w);
    layout.lines.push_back(std::move(line));
    layout.widths.push_back(w);
    layout.width = std::max(layout.width, w);
    if (lf == std::u16string::npos || budget == 0 || layout.lines.size() == lineLimit) break;
    begin = lf + 1;
  }
  layout.singleLine = layout.lines.size() == 1;
  layout.height = layout.lineHeight * static_cast<int>(layout.lines.size());
  return layout;
}

// Draws the lines into rect offset by (dx, dy): one line centred both ways, several lines from the
// top, each centred across. Colour and font are the painter's.
void drawLines(QPainter& painter, const TextLayout& layout, const Rect& rect, int dx, int dy, int layerHeight) {
  const int rectW = rect.right - rect.left;
  const int rectH = rect.bottom - rect.top;
  for (size_t i = 0; i < layout.lines.size(); ++i) {
    const int x = rect.left + (rectW - layout.widths[i]) / 2;
    int top = rect.top + static_cast<int>(i) * layout.lineHeight;
    if (layout.singleLine) top = rect.top + (rectH - layout.lineHeight) / 2;
    // A line wholly above or below the layer would only be clipped away (a glyph reaches past its
    // cell by less than a line).
    if (top + dy + 2 * layout.lineHeight < 0 || top + dy - layout.lineHeight > layerHeight) continue;
    painter.drawText(QPoint(x + dx, top + layout.ascent + dy), layout.lines[i]);
  }
}

// Paints the text layer: bubble, black outline (copies of the text at every offset of a square of
// side 2o + 1) and the coloured text, onto a transparent premultiplied surface. The result holds
// the colour already multiplied by coverage and the coverage itself in alpha, which is what the
// two passes over black and white of the layer painter recover.
bool paintTextLayer(QImage& layer, const QFont& font, const TextLayout& layout, const TextItem& text,
                    const Rect& rect, int32_t o, double scale) {
  layer.fill(0);
  QPainter painter;
  if (!painter.begin(&layer)) return false;
  textBoxShape(painter, text, rect, scale);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setFont(font);
  // Whoever watches drawn texts sees this one too, marked as a picture's content by the nesting.
  platform::noteTextDrawn(painter, rect, text.text, dt::kNoClip | dt::kCenter);
  if (o > 0) {
    painter.setPen(QColor(0, 0, 0));
    for (int i = -o; i <= o; ++i)
      for (int j = -o; j <= o; ++j)
        if (i != 0 || j != 0) drawLines(painter, layout, rect, i, j, layer.height());
  }
  const uint32_t c = TextColours[wrapIndex(text.colour, 10)];
  painter.setPen(QColor(colourRed(c), colourGreen(c), colourBlue(c)));
  drawLines(painter, layout, rect, 0, 0, layer.height());
  return painter.end();
}

// What a painted layer was made from besides the text and the size it is drawn at. The bubble
// follows the stored size and the picture's scale.
struct LayerKey {
  int32_t colour = 0;
  int32_t outline = 0;
  int32_t bubbleShape = 0;
  int32_t bubbleTail = 0;
  int32_t storedSize = 0;
  double scale = 1.0;
  Rect inner{};
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const LayerKey& o) const {
    return colour == o.colour && outline == o.outline && bubbleShape == o.bubbleShape && bubbleTail == o.bubbleTail &&
           storedSize == o.storedSize && scale == o.scale && inner.left == o.inner.left && inner.top == o.inner.top &&
           inner.right == o.inner.right && inner.bottom == o.inner.bottom && width == o.width && height == o.height;
  }
};

// A text's layout and its painted layer, kept from frame to frame: a caption shown for many frames
// is laid out and painted once. Painting is deterministic, so a kept layer holds the same bytes a
// fresh one would.
struct KeptText {
  std::u16string text;
  int32_t size = -1;  // the size drawn, in picture pixels
  TextLayout layout;
  bool painted = false;
  LayerKey key;
  std::vector<uint8_t> layer;
  uint64_t lastUse = 0;
};

// Scratch surfaces and kept texts of the calling thread, reused from text to text and frame to frame.
struct TextScratch {
  std::array<KeptText, 4> texts;
  uint64_t uses = 0;
  std::vector<uint8_t> kept;
};
TextScratch& scratch() {
  thread_local TextScratch s;
  return s;
}

// The kept entry of this text drawn at `size`, laid out anew (and its layer dropped) when it is not
// kept yet; the entry used longest ago makes room.
KeptText& keptText(TextScratch& s, const TextItem& text, int32_t size) {
  KeptText* entry = &s.texts[0];
  for (KeptText& k : s.texts) {
    if (k.size == size && k.text == text.text) {
      entry = &k;
      break;
    }
    if (k.lastUse < entry->lastUse) entry = &k;
  }
  if (entry->size != size || entry->text != text.text) {
    entry->text = text.text;
    entry->size = size;
    entry->layout = layoutText(text.text, pictureFont(size));
    entry->painted = false;
  }
  entry->lastUse = ++s.uses;
  return *entry;
}

// The entry's layer of width x height with the text painted into `inner`, painted only when it
// was painted from anything else before. False when it cannot be painted.
bool keptLayer(KeptText& entry, const TextItem& text, double scale, const Rect& inner, int32_t o, int32_t width,
               int32_t height) {
  LayerKey key;
  key.colour = text.colour;
  key.outline = o;
  key.bubbleShape = text.bubbleShape;
  key.bubbleTail = text.bubbleTail;
  key.storedSize = text.size;
  key.scale = scale;
  key.inner = inner;
  key.width = width;
  key.height = height;
  if (entry.painted && entry.key == key) return true;
  entry.painted = false;
  entry.layer.resize(static_cast<size_t>(width) * height * 4);
  QImage layer(entry.layer.data(), width, height, width * 4, QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull() || !paintTextLayer(layer, pictureFont(entry.size), entry.layout, text, inner, o, scale)) return false;
  entry.key = key;
  entry.painted = true;
  return true;
}

inline uint8_t mixOver(double q, int layerChannel, int pictureChannel, double a) {
  return static_cast<uint8_t>(static_cast<int>(q * layerChannel + pictureChannel * (1.0 - a) + 0.5));
}

void recordBox(RenderState* state, int64_t uid, int l, int t, int r, int b) {
  if (state == nullptr || !state->recordPreviewBoxes) return;
  state->previewBoxes.push_back(PreviewBox{0, uid, l, t, r, b});
}

}  // namespace

int32_t textRenderNesting() { return nesting; }
void leaveTextRenderNest() { --nesting; }

void renderTextItem(RenderState* state, uint8_t* pixels, int32_t W, int32_t H, const TextItem& text, double gain,
                    const ItemAnimation* animation, double pixelScale) {
  if (pixels == nullptr || W <= 0 || H <= 0 || text.text.empty() || !(gain > 0.0)) return;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;

  NestGuard nest;
  const double sizeScale = usablePixelScale(pixelScale);
  // Drawn no taller than the extent a layout keeps, however large the picture's scale.
  const int32_t size = std::min(scaledPixels(text.size, sizeScale), kTextExtentLimit);
  TextScratch& s = scratch();
  KeptText& entry = keptText(s, text, size);
  const TextLayout& layout = entry.layout;
  const int w = layout.width;
  const int h = layout.height;
  if (state != nullptr) state->lastTextDraw = TextDrawExtent{w, h, static_cast<int32_t>(layout.lines.size())};

  // Positions far outside the picture are held where the conversion to pixels stays defined.
  const int cx = static_cast<int>(render::clampDouble(W * text.x, -1e9, 1e9));
  const int cy = static_cast<int>(render::clampDouble(H * text.y, -1e9, 1e9));
  const Rect rect{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
  const int32_t o = scaledPixels(effectiveOutlineWidth(text), sizeScale);

  const bool moving = animation != nullptr &&
                      (animation->scale < 0.999 || animation->scale > 1.001 || animation->offsetX != 0.0 ||
                       animation->offsetY != 0.0);
  const bool transformed = text.rotation != 0 || moving || text.bubbleShape > 0;

  if (!transformed) {
    // Direct path. Glyphs may reach a little past their advance and cell, so the layer keeps a
    // margin beyond the outline; it covers only the part of that reach inside the picture, so a
    // long or far-off text costs no more than the picture. The picture itself is only written once
    // the layer is complete.
    const int64_t M = o + 2 + size / 4;
    const int x0 = static_cast<int>(std::max<int64_t>(0, rect.left - M));
    const int y0 = static_cast<int>(std::max<int64_t>(0, rect.top - M));
    const int x1 = static_cast<int>(std::min<int64_t>(W, rect.right + M));
    const int y1 = static_cast<int>(std::min<int64_t>(H, rect.bottom + M));
    const bool visible = x0 < x1 && y0 < y1;
    const bool fade = gain < 0.999;
    if (visible) {
      const int GW = x1 - x0, GH = y1 - y0;
      const Rect inner{rect.left - x0, rect.top - y0, rect.right - x0, rect.bottom - y0};
      if (!keptLayer(entry, text, sizeScale, inner, o, GW, GH)) return;
      if (fade) {
        s.kept.resize(static_cast<size_t>(GW) * GH * 4);
        for (int y = y0; y < y1; ++y)
          std::memcpy(s.kept.data() + static_cast<size_t>(y - y0) * GW * 4, pixels + (static_cast<size_t>(y) * W + x0) * 4,
                      static_cast<size_t>(GW) * 4);
      }
      for (int y = y0; y < y1; ++y) {
        const uint8_t* lrow = entry.layer.data() + static_cast<size_t>(y - y0) * GW * 4;
        uint8_t* prow = pixels + (static_cast<size_t>(y) * W + x0) * 4;
        for (int x = x0; x < x1; ++x, lrow += 4, prow += 4) {
          const int k = lrow[3];
          if (k == 0) continue;
          const double a = k / 255.0;
          prow[0] = mixOver(1.0, lrow[0], prow[0], a);
          prow[1] = mixOver(1.0, lrow[1], prow[1], a);
          prow[2] = mixOver(1.0, lrow[2], prow[2], a);
        }
      }
      render::noteRowsWritten(y0, y1);
    }
    recordBox(state, text.uid, rect.left, rect.top, rect.right, rect.bottom);
    if (fade) {
      const int m = std::min(256, static_cast<int>((1.0 - gain) * 256.0 + 0.5));
      if (m > 0) {
        for (int y = y0; visible && y < y1; ++y) {
          const uint8_t* krow = s.kept.data() + static_cast<size_t>(y - y0) * (x1 - x0) * 4;
          uint8_t* prow = pixels + (static_cast<size_t>(y) * W + x0) * 4;
          for (int i = 0; i < (x1 - x0) * 4; i += 4) {
            prow[i + 0] = static_cast<uint8_t>((krow[i + 0] * m + prow[i + 0] * (256 - m)) >> 8);
            prow[i + 1] = static_cast<uint8_t>((krow[i + 1] * m + prow[i + 1] * (256 - m)) >> 8);
            prow[i + 2] = static_cast<uint8_t>((krow[i + 2] * m + prow[i + 2] * (256 - m)) >> 8);
          }
        }
        // The faded copy of the picture is opaque as a whole, as the mixed section it stands for.
        const size_t n = static_cast<size_t>(W) * H;
        for (size_t i = 0; i < n; ++i) pixels[i * 4 + 3] = 255;
        render::noteRowsWritten(0, H);
      }
    }
    return;
  }

  // Transformed path: the text is drawn upright into a layer with a margin for the outline and the
  // bubble, then mapped onto the picture through rotation, scale and offset (nearest neighbour).
  const int M = o + textBoxMargin(text, sizeScale);
  const int rw = rect.right - rect.left, rh = rect.bottom - rect.top;
  const int GW = 2 * M + rw;
  const int GH = 2 * M + rh;
  if (rw == 0 || rh == 0 || GW < 1 || GH < 1 || GW >= 8192 || GH >= 8192) return;
  if (!keptLayer(entry, text, sizeScale, Rect{M, M, M + rw, M + rh}, o, GW, GH)) return;

  const double theta = text.rotation * std::numbers::pi / 180.0;
  const double ct = std::cos(theta), st = std::sin(theta);
  const double hw = GW / 2.0, hh = GH / 2.0;
  double centreX = cx, centreY = cy, scale = 1.0;
  if (animation != nullptr) {
    centreX = cx + W * animation->offsetX;
    centreY = cy + H * animation->offsetY;
    scale = animation->scale;
  }
  const double inv = scale > 0.0001 ? 1.0 / scale : 1.0;
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (int corner = 0; corner < 4; ++corner) {
    const double u = (corner & 1) ? hw : -hw;
    const double v = (corner & 2) ? hh : -hh;
    const double X = render::clampDouble((u * ct - v * st) * scale + centreX, -1e9, 1e9);
    const double Y = render::clampDouble((u * st + v * ct) * scale + centreY, -1e9, 1e9);
    minX = std::min(minX, X);
    maxX = std::max(maxX, X);
    minY = std::min(minY, Y);
    maxY = std::max(maxY, Y);
  }
  const int xa = std::max(0, static_cast<int>(minX) - 1), xb = std::min(W - 1, static_cast<int>(maxX) + 1);
  const int ya = std::max(0, static_cast<int>(minY) - 1), yb = std::min(H - 1, static_cast<int>(maxY) + 1);
  const double q = (animation != nullptr ? animation->opacity : 1.0) * gain;
  render::noteRowsWritten(ya, yb + 1);
  for (int y = ya; y <= yb; ++y) {
    uint8_t* prow = pixels + static_cast<size_t>(y) * W * 4;
    const double ay = (y - centreY) * inv;
    for (int x = xa; x <= xb; ++x) {
      const double ax = (x - centreX) * inv;
      const double fx = ax * ct + ay * st + hw + 0.5;
      const double fy = ay * ct - ax * st + hh + 0.5;
      // Truncation toward zero keeps the half pixel just left of and above the layer inside it.
      if (!(fx > -1.0 && fy > -1.0 && fx < GW && fy < GH)) continue;
      const int sx = static_cast<int>(fx), sy = static_cast<int>(fy);
      const uint8_t* l = entry.layer.data() + (static_cast<size_t>(sy) * GW + sx) * 4;
      const int k = l[3];
      if (k == 0) continue;
      const double a = q * k / 255.0;
      if (!(a > 0.0)) continue;
      uint8_t* d = prow + x * 4;
      d[0] = mixOver(q, l[0], d[0], a);
      d[1] = mixOver(q, l[1], d[1], a);
      d[2] = mixOver(q, l[2], d[2], a);
    }
  }
  recordBox(state, text.uid, static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX), static_cast<int>(maxY));
}
