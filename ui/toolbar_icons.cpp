/*
 * Turns embedded PNG icons into tinted bitmaps and paints them. Only the alpha channel of a
 * picture is kept, so one mask serves every colour and size. drawBitmapIcon loads a mask on the
 * first request for its index, renders it to the wanted size and colour, and reuses that bitmap
 * until either changes.
 */
#include "ui/toolbar_icons.h"

#include <QFile>
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "platform/switches.h"

// The resources live in a static library; this pulls them in and registers them.
static void registerToolbarIconResources() {
  // Q_INIT_RESOURCE must not be used inside a namespace, so this function stays outside the
  // anonymous one; the static initialiser makes it run once.
  static const bool done = [] {
    Q_INIT_RESOURCE(kdtoolbaricons);
    return true;
  }();
  (void)done;
}

namespace {

// The position here is the icon index callers pass, so reordering changes which picture they get.
constexpr const char* kNames[kToolbarIconCount] = {
    "KDICON_CUT",  "KDICON_DEL",  "KDICON_FIT",   "KDICON_FREEZE", "KDICON_HOME", "KDICON_MENU",
    "KDICON_MIRROR", "KDICON_REDO", "KDICON_ROT", "KDICON_SNAP",   "KDICON_SOUND", "KDICON_TEXT",
    "KDICON_TRIME", "KDICON_TRIMS", "KDICON_UNDO", "KDICON_ZIN",   "KDICON_ZOUT"};

// Each index keeps just its latest bitmap; drawing one icon alternately at two sizes renders it
// every time.
struct IconCache {
  IconMask masks[kToolbarIconCount];
  bool attempted[kToolbarIconCount] = {};
  QImage bitmaps[kToolbarIconCount];
  ColorRef bitmapColor[kToolbarIconCount] = {};
};

IconCache& cache() {
  static IconCache c;
  return c;
}

std::int64_t renders = 0;

}  // namespace

const char* toolbarIconName(int index) { return index >= 0 && index < kToolbarIconCount ? kNames[index] : nullptr; }

// The mask is written only after decoding succeeds, and `loaded` is set last. A PNG without
// transparency yields alpha 255 throughout, a solid box.
bool loadPngResource(const char* name, IconMask& mask) {
  registerToolbarIconResources();
  QFile file(QStringLiteral(":/icons/") + QString::fromLatin1(name) + QStringLiteral(".png"));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return false;
  QImage image;
  if (!image.loadFromData(bytes, "PNG")) return false;
  if (image.width() <= 0 || image.height() <= 0) return false;
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  mask.width = argb.width();
  mask.height = argb.height();
  mask.alpha.resize(static_cast<std::size_t>(mask.width) * static_cast<std::size_t>(mask.height));
  for (int y = 0; y < mask.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < mask.width; ++x) mask.alpha[static_cast<std::size_t>(y) * mask.width + x] = static_cast<std::uint8_t>(qAlpha(row[x]));
  }
  mask.loaded = true;
  return true;
}

// Averages the alpha of the source pixels each target pixel touches, rounding the start down and
// the end up so at least one is covered. From 32 to 24 columns, target 1 spans sources 1 and 2,
// while target 0 spans 0 and 1.
QImage IconMask::render(int w, int h, ColorRef color) const {
  if (!loaded || w <= 0 || h <= 0) return QImage();
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  if (out.isNull()) return out;
  const unsigned red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
  const long long W = width, H = height;
  for (int i = 0; i < h; ++i) {
    const long long y0 = i * H / h;
    const long long y1 = std::min(H, ((i + 1) * H + h - 1) / h);
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(i));
    for (int j = 0; j < w; ++j) {
      const long long x0 = j * W / w;
      const long long x1 = std::min(W, ((j + 1) * W + w - 1) / w);
      unsigned long long sum = 0, count = 0;
      for (long long y = y0; y < y1; ++y)
        for (long long x = x0; x < x1; ++x) {
          sum += alpha[static_cast<std::size_t>(y * W + x)];
          ++count;
        }
      const unsigned a = count ? static_cast<unsigned>(sum / count) : 0;
      // The format is premultiplied, so colours are scaled by alpha: red 200 at alpha 128 is
      // stored as 100.
      row[j] = qRgba(static_cast<int>(a * red / 255), static_cast<int>(a * green / 255), static_cast<int>(a * blue / 255),
                     static_cast<int>(a));
    }
  }
  return out;
}

bool drawBitmapIcon(QPainter& dc, const Rect& rect, int index, ColorRef color) {
  if (index < 0 || index >= kToolbarIconCount) return false;
  IconCache& c = cache();
  if (!c.attempted[index]) {
    // Set before loading, so an icon that fails is not tried again at every paint.
    c.attempted[index] = true;
    loadPngResource(kNames[index], c.masks[index]);
  }
  if (!c.masks[index].loaded) return false;
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return false;
  QImage& bitmap = c.bitmaps[index];
  if (bitmap.isNull() || bitmap.width() != w || bitmap.height() != h || c.bitmapColor[index] != color) {
    bitmap = c.masks[index].render(w, h, color);
    c.bitmapColor[index] = color;
    ++renders;
    if (bitmap.isNull()) return false;
  }
  dc.save();
  dc.setCompositionMode(QPainter::CompositionMode_SourceOver);
  dc.drawImage(rect.left, rect.top, bitmap);
  dc.restore();
  return true;
}

// The variable's presence counts, whatever its value; drawBitmapIcon does not consult this itself.
bool iconsDisabled() { return isTestMode() && std::getenv("KD_CUT_NOICONS") != nullptr; }

std::int64_t iconRenderCount() { return renders; }
