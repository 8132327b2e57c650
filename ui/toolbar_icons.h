// The 17 toolbar icons: alpha masks compiled into the program, tinted with a button's colour when
// drawn. Painters address them by index.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/qt_text.h"  // ColorRef

class QPainter;
class QImage;

inline constexpr int kToolbarIconCount = 17;
enum ToolbarIcon {
  kIconCut, kIconDel, kIconFit, kIconFreeze, kIconHome, kIconMenu, kIconMirror, kIconRedo, kIconRot,
  kIconSnap, kIconSound, kIconText, kIconTrimEnd, kIconTrimStart, kIconUndo, kIconZoomIn, kIconZoomOut
};
// "KDICON_CUT" ... "KDICON_ZOUT", in index order.
const char* toolbarIconName(int index);

struct IconMask {
  std::vector<std::uint8_t> alpha;  // width x height bytes, rows top-down
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool loaded = false;
  // The icon tinted in the colour at w x h (box-filtered), premultiplied; null when not loaded or empty.
  QImage render(int w, int h, ColorRef color) const;
};

bool loadPngResource(const char* name, IconMask& mask);
// Draws the icon into the rectangle; false (the caller draws its fallback) for an index above 16,
// an icon that cannot be loaded, an empty rectangle or a failed rendering.
bool drawBitmapIcon(QPainter& dc, const Rect& rect, int index, ColorRef color);
// Automation mode with KD_CUT_NOICONS: painters draw their fallbacks.
bool iconsDisabled();
// How many tinted renderings were made (cache misses), for checks of the cache.
std::int64_t iconRenderCount();
