/*
 * Moves a pane's offset by a page or by wheel notches, then clamps it between 0 and the content
 * height minus the view height.
 */
#include "state/list_scroll.h"

#include <algorithm>

bool contentScrolls(const ListScroll& s) { return s.contentHeight > s.viewHeight; }

void clampFirstVisible(ListScroll& s) {
  if (s.contentHeight <= 0) return;
  const int32_t most = std::max(0, s.contentHeight - s.viewHeight);
  s.scroll = s.scroll < 0 ? 0 : std::min(s.scroll, most);
}

bool pageScrollTrack(ListScroll& s, Point p) {
  if (!contentScrolls(s) || !rectContains(s.trackRect, p)) return false;
  s.scroll += p.y < s.thumbRect.top ? -s.viewHeight : s.viewHeight;
  clampFirstVisible(s);
  return true;
}

bool wheelScroll(ListScroll& s, int wheelDelta, int pixelsPerNotch) {
  if (!contentScrolls(s)) return false;
  // Multiplying before dividing keeps partial notches: a delta of 30 at 60 pixels moves 15, not 0.
  s.scroll -= wheelDelta * pixelsPerNotch / 120;
  clampFirstVisible(s);
  return true;
}
