#include "home/home_state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/switches.h"
#include "platform/ticks.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "state/editor_state.h"

int homeHitTest(const EditorState* s, Point p) {
  if (!s) return -1;
  const std::vector<HomeHit>& hits = s->homeLists.homeHits;
  for (std::size_t i = 0; i < hits.size(); ++i)
    if (rectContains(hits[i].cardRect, p)) return static_cast<int>(i);
  return -1;
}

void resetHomeSelectionState(EditorState* s) {
  if (!s) return;
  s->homePressed = 0;
  s->homePressView = -1;
  s->homePressPoint = Point{-1, -1};
  s->homePressPath.clear();
  s->homeDragStarted = 0;
}

void resetHomeHover(EditorState* s) {
  if (!s) return;
  resetHomeSelectionState(s);
  const bool held = s->homeCaptureHeld != 0;
  // The band is over before the capture goes, so the capture-lost message finds nothing to end.
  s->homeBandActive = 0;
  s->homeCaptureHeld = 0;
  s->homeBandStart = Point{-1, -1};
  s->homeBandEnd = Point{-1, -1};
  if (held) window::releaseCapture();
}

bool isDragStarted(const EditorState* s, Point p) {
  if (!s || s->homePressPoint.x < 0) return false;
  return std::abs(p.x - s->homePressPoint.x) > kHomeDragDistance ||
         std::abs(p.y - s->homePressPoint.y) > kHomeDragDistance;
}

void clearHomeSelection(EditorState* s) {
  if (!s) return;
  s->homeSelection.clear();
  s->homeSelectionView = -1;
}

bool isSelectionValid(const EditorState& s) { return s.homeSelectionView == s.homeView && !s.homeSelection.empty(); }

bool isInHomeSelection(const EditorState& s, std::u16string_view path) {
  return isSelectionValid(s) && !path.empty() &&
         std::find(s.homeSelection.begin(), s.homeSelection.end(), path) != s.homeSelection.end();
}

Rect normalisedBand(Point a, Point b) {
  Rect r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  if (r.right == r.left) ++r.right;
  if (r.bottom == r.top) ++r.bottom;
  return r;
}

void logHomeEvent(const EditorState* s, const char* event, int x, int y, std::u16string_view text) {
  const std::u16string file = envString("KD_CUT_HOMELOG");
  if (file.empty()) return;
  const std::string utf8(utf8Prefix(wideToUtf8(text), 259));
  char head[128];
  std::snprintf(head, sizeof head, "%lu\t%s\tx=%d y=%d\tview=%d\t", static_cast<unsigned long>(tickCount()), event, x, y,
                s ? s->homeView : -1);
  platform::appendToFile(wideToUtf8(file), head + utf8 + "\r\n");
}
