/*
 * Turns the home page's mouse and keyboard messages into selections, menus, page controls and
 * opened projects. homePageInput dispatches each message. A press stores the path under the
 * pointer, a move may turn the press into a selection band, and the release decides whether it was
 * a band, a stray or a click. Press, band and selection state live in EditorState between
 * messages, and cards are found through homeLists.homeHits. Cards are compared by path rather than
 * index, so a click acts only when the release finds the same card as the press.
 */
#include "home/home_input.h"

#include <algorithm>
#include <string>
#include <vector>

#include "home/home_actions.h"
#include "home/home_lists.h"
#include "home/home_state.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/utilities.h"
#include "platform/window_host.h"
#include "render/size_optimiser.h"
#include "state/editor_state.h"
#include "ui/ui_text.h"

namespace {

// The older behaviours scripted runs may still ask for (test mode only).
bool older(const char* name) { return isTestMode() && envFlag(name); }

void repaint(EditorState& s) {
  if (s.mainWindow) window::invalidate(s.mainWindow);
}

// A negative index, meaning no hit, gives the empty path; any other index must lie within
// homeHits. The result refers into that list, so callers that go on to change state take a copy.
const std::u16string& pathAt(const EditorState& s, int index) {
  static const std::u16string none;
  return index < 0 ? none : s.homeLists.homeHits[static_cast<std::size_t>(index)].path;
}

void log(const EditorState& s, const char* event, Point p, const std::u16string& path = {}) {
  logHomeEvent(&s, event, p.x, p.y, path.empty() ? std::u16string() : fileNamePart(path));
}

void capture(EditorState& s, WindowHandle w) {
  window::setCapture(w);
  s.homeCaptureHeld = 1;
}

// Records what a later release needs to recognise a click: the view, the point and the path under
// the pointer. The path is empty when the press misses every card.
void pressAt(EditorState& s, Point p) {
  const int hit = homeHitTest(&s, p);
  s.homePressed = 1;
  s.homePressView = s.homeView;
  s.homePressPoint = p;
  s.homeDragStarted = 0;
  s.homePressPath = pathAt(s, hit);
}

void onPress(EditorState& s, WindowHandle w, Point p) {
  if (older("KD_CUT_OLDHOMEUP")) {
    log(s, "down-skipped", p);
    return;
  }
  pressAt(s, p);
  log(s, s.homePressPath.empty() ? "down-empty" : "down-card", p, s.homePressPath);
  // A press on empty space starts a band at once with zero size, but homeDragStarted is still 0,
  // so a release without real movement counts as a click. A press on a card gets its band only
  // when onMove sees a drag.
  if (s.homePressPath.empty()) {
    s.homeBandActive = 1;
    s.homeBandStart = s.homeBandEnd = p;
    s.homeBandScroll = s.homeScroll;
    capture(s, w);
  }
  repaint(s);
}

// The second press of a double click arrives as this message instead of an ordinary press. It must
// be recorded too, or the release that follows would find no press and be treated as stray.
void onDoubleClick(EditorState& s, Point p) {
  if (older("KD_CUT_OLDHOMEUP")) {
    log(s, "dbl-skipped", p);
    return;
  }
  pressAt(s, p);
  log(s, s.homePressPath.empty() ? "dbl-empty" : "dbl-card", p, s.homePressPath);
}

// The flag only goes from 0 to 1 here: moving back near the press point does not turn a drag into
// a click again.
void noteDrag(EditorState& s, Point p) {
  if (s.homePressed && !s.homeDragStarted && isDragStarted(&s, p)) s.homeDragStarted = 1;
}

void onMove(EditorState& s, WindowHandle w, Point p) {
  // The band is held in client coordinates, so after a scroll its start would lie over different
  // cards. The band is dropped instead of catching the wrong ones.
  if (s.homeBandActive && s.homeScroll != s.homeBandScroll) {
    log(s, "band-cancel-scroll", p);
    resetHomeHover(&s);
    repaint(s);
    return;
  }
  if (!s.homePressed && !s.homeBandActive) return;
  noteDrag(s, p);
  if (!s.homeBandActive && s.homePressed && s.homeDragStarted) {
    s.homeBandActive = 1;
    // The band starts where the button went down, not where the drag was noticed, so the pressed
    // card is covered from the right corner.
    s.homeBandStart = s.homePressPoint;
    s.homeBandScroll = s.homeScroll;
    if (!s.homeCaptureHeld) capture(s, w);
    log(s, "band-from-card", p);
  }
  if (!s.homeBandActive) return;
  s.homeBandEnd = p;
  repaint(s);
}

// Selects the cards the band overlaps. The comparisons are strict, so shared edges do not count: a
// band from 10 to 50 misses a card whose left edge is 50. With Ctrl the catch is added to the
// selection; without it the catch replaces the selection, so an empty band clears it.
void finishBand(EditorState& s, bool control) {
  const Rect band = normalisedBand(s.homeBandStart, s.homeBandEnd);
  std::vector<std::u16string> caught;
  for (const HomeHit& h : s.homeLists.homeHits) {
    if (h.path.empty() || rectIsEmpty(h.cardRect)) continue;
    const bool touches = h.cardRect.left < band.right && band.left < h.cardRect.right && h.cardRect.top < band.bottom &&
                         band.top < h.cardRect.bottom;
    if (touches && std::find(caught.begin(), caught.end(), h.path) == caught.end()) caught.push_back(h.path);
  }
  // Even with Ctrl, a selection made in another view is dropped, because its strings name other
  // kinds of things, such as trash ids instead of project paths.
  if (!control || s.homeSelectionView != s.homeView) {
    s.homeSelection.clear();
    s.homeSelectionView = s.homeView;
  }
  for (const std::u16string& path : caught)
    if (std::find(s.homeSelection.begin(), s.homeSelection.end(), path) == s.homeSelection.end())
      s.homeSelection.push_back(path);
  s.homeBandCount = static_cast<int32_t>(caught.size());
  s.homeBandRect = band;
  // The two number arguments carry the caught and selected counts here, not a point.
  logHomeEvent(&s, "band-up", s.homeBandCount, static_cast<int>(s.homeSelection.size()), u"");
  resetHomeHover(&s);
  repaint(s);
}

void toggleInSelection(EditorState& s, const std::u16string& path) {
  if (s.homeSelectionView != s.homeView) {
    s.homeSelection.clear();
    s.homeSelectionView = s.homeView;
  }
  const auto found = std::find(s.homeSelection.begin(), s.homeSelection.end(), path);
  if (found != s.homeSelection.end()) s.homeSelection.erase(found);
  else s.homeSelection.push_back(path);
}

// The page's own controls; true when one of them took the click.
bool clickControl(EditorState& s, Point p) {
  // The first matching rectangle takes the click. Returning true keeps onRelease from also
  // treating the click as one on a card.
  if (rectContains(s.newProjectRect, p)) {
    newProjectAction(&s);
  } else if (rectContains(s.searchBoxRect, p)) {
    s.homeSearchFocused = 1;
  } else if (rectContains(s.homeOptimizeRect, p)) {
    chooseVideoToOptimize(s);
  } else if (const auto tab = std::find_if(s.viewTabRects.begin(), s.viewTabRects.end(),
                                           [&](const Rect& r) { return rectContains(r, p); });
             tab != s.viewTabRects.end()) {
    // The tab's position is the view number: 0 for projects, 1 for media, 2 for trash. Clearing
    // the two valid flags marks those lists as out of date, and scroll, search focus and selection
    // do not carry over.
    s.homeView = static_cast<int32_t>(tab - s.viewTabRects.begin());
    s.trashValid = 0;
    s.homeMediaValid = 0;
    s.homeScroll = 0;
    s.homeSearchFocused = 0;
    clearHomeSelection(&s);
  } else if (s.homeView == 2 && rectContains(s.emptyTrashRect, p)) {
    emptyTrashAction(&s);
  } else {
    return false;
  }
  repaint(s);
  return true;
}

// The shared menu appears only when the card belongs to a selection of two or more; a card outside
// the selection gets its own menu. That test must come first, since it applies in all views.
void openMenu(EditorState& s, WindowHandle w, const std::u16string& path, Point p, bool projectMenuForMedia) {
  if (isInHomeSelection(s, path) && s.homeSelection.size() >= 2) showMultiSelectMenu(w, &s, p);
  else if (s.homeView == 2) showTrashCardMenu(w, &s, path, p);
  else if (s.homeView == 1 && !projectMenuForMedia) mediaChoiceMenu(w, &s, path, p);
  else showProjectCardMenu(w, &s, path, p);
}

void onRelease(EditorState& s, WindowHandle w, Point p, bool control) {
  // Checked again here because a quick drag can end without a move message past the drag distance.
  noteDrag(s, p);
  if (s.homeBandActive) {
    s.homeBandEnd = p;
    if (s.homeDragStarted) {
      finishBand(s, control);
      return;
    }
    // The pointer never left the drag distance: no band, the release is a click.
    const bool held = s.homeCaptureHeld != 0;
    // The state is cleared before the capture is released, so a capture-lost message caused by
    // that call finds no band and onCaptureLost returns at once.
    s.homeBandActive = 0;
    s.homeCaptureHeld = 0;
    s.homeBandStart = s.homeBandEnd = Point{-1, -1};
    if (held) window::releaseCapture();
  }

  const bool oldRelease = older("KD_CUT_OLDHOMEUP");
  // A click needs a recorded press, no drag, and the same view as at the press. This and the path
  // copy below are taken before the reset, so it cannot affect the decision.
  const bool taken = oldRelease || (s.homePressed && !s.homeDragStarted && s.homePressView == s.homeView);
  const std::u16string clickPath = oldRelease ? pathAt(s, homeHitTest(&s, p)) : s.homePressPath;
  log(s, taken ? "up-ok" : "up-stray", p, clickPath);
  resetHomeSelectionState(&s);
  if (!taken) {
    repaint(s);
    return;
  }

  // Ctrl toggles a card only if the pointer is still on the pressed one. Ctrl on empty space
  // continues as a plain click.
  if (control && !clickPath.empty()) {
    if (pathAt(s, homeHitTest(&s, p)) == clickPath) toggleInSelection(s, clickPath);
    repaint(s);
    return;
  }
  if (clickPath.empty() && isSelectionValid(s)) {
    clearHomeSelection(&s);
    repaint(s);
  }
  if (clickControl(s, p)) return;

  // The menu button is tested before narrowing and opening, or a click on it would do those
  // instead. If the press began on another card, the click is used up without a menu.
  if (!older("KD_CUT_OLDDOTSORDER")) {
    const std::vector<HomeHit>& hits = s.homeLists.homeHits;
    const auto dots =
        std::find_if(hits.begin(), hits.end(), [&](const HomeHit& h) { return rectContains(h.menuRect, p); });
    if (dots != hits.end()) {
      if (dots->path == clickPath) {
        const Point at = older("KD_CUT_OLDMENUPOS") ? window::clientToScreen(w, p) : p;
        openMenu(s, w, clickPath, at, false);
      }
      return;
    }
  }

  // With a selection, the first click only narrows it. With A, B and C selected, clicking B leaves
  // B alone, and clicking B again opens it.
  if (!clickPath.empty() && isSelectionValid(s) && !older("KD_CUT_OLDCLICKOPEN")) {
    if (pathAt(s, homeHitTest(&s, p)) != clickPath) {
      log(s, "narrow-stale", p);
      repaint(s);
      return;
    }
    if (!(s.homeSelection.size() == 1 && s.homeSelection.front() == clickPath)) {
      s.homeSelection.assign(1, clickPath);
      s.homeSelectionView = s.homeView;
      log(s, "narrow-to-one", p, clickPath);
      repaint(s);
      return;
    }
  }

  const int hit = homeHitTest(&s, p);
  // Opening also needs the release on the pressed card. In view 2 nothing opens, so a plain click
  // there only repaints.
  if (hit < 0 || pathAt(s, hit) != clickPath) return;
  if (s.homeView == 0) {
    std::u16string path = clickPath;
    if (older("KD_CUT_OLDCARDMAP")) {
      // The older rule: the card's position among the matching projects picks the project.
      int n = 0;
      // The counter advances only for projects that match the search, so a hit of 2 picks the
      // third match.
      for (const HomeProjectEntry& e : s.homeLists.homeProjects)
        if (matchesSearch(s, e) && n++ == hit) path = e.path;
    }
    openProjectFromCard(w, &s, std::move(path));
  } else if (s.homeView == 1) {
    openMediaAction(&s, clickPath);
  }
  repaint(s);
}

void onRightRelease(EditorState& s, WindowHandle w, Point p) {
  const int hit = homeHitTest(&s, p);
  if (hit >= 0) {
    // Copied because the reset and the modal menu run while the path is still needed.
    const std::u16string path = pathAt(s, hit);
    if (path.empty()) return;
    resetHomeSelectionState(&s);
    openMenu(s, w, path, p, older("KD_CUT_OLDMEDIAMENU"));
    return;
  }
  resetHomeSelectionState(&s);
  clearHomeSelection(&s);
  repaint(s);
}

void onWheel(EditorState& s, int delta) {
  if (s.homeBandActive || s.homePressed) {
    logHomeEvent(&s, "band-cancel-wheel", 0, 0, u"");
    resetHomeHover(&s);
  }
  // One wheel notch is 120, and the integer division counts whole notches: 240 moves two steps, 60
  // none. A positive delta scrolls towards the top.
  s.homeScroll -= (dpiScale(96) / 2) * (delta / 120);
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  s.homeScroll = std::clamp(s.homeScroll, 0, std::max(0, s.homeScrollMax));
  repaint(s);
}

void onCaptureLost(EditorState& s) {
  if (!s.homeBandActive) return;
  s.homeCaptureHeld = 0;
  logHomeEvent(&s, "capture-lost", 0, 0, u"");
  resetHomeHover(&s);
  repaint(s);
}

// Takes what the view offers: projects matching the search, media whose file exists, or trash ids.
void selectAll(EditorState& s) {
  s.homeSelection.clear();
  s.homeSelectionView = s.homeView;
  const HomePageLists& lists = s.homeLists;
  if (s.homeView == 0) {
    for (const HomeProjectEntry& e : lists.homeProjects)
      if (matchesSearch(s, e)) s.homeSelection.push_back(e.path);
  } else if (s.homeView == 1) {
    for (const HomeMediaEntry& m : lists.homeMedia)
      if (m.exists) s.homeSelection.push_back(m.assetPath);
  } else {
    for (const TrashCard& c : lists.trashCards) s.homeSelection.push_back(c.id);
  }
}

}  // namespace

bool homeKeyDown(EditorState& s, WParam key, bool control) {
  // An open rename field or focused search box keeps these keys, so Delete cannot trash projects
  // during typing.
  if (!s.renameTargetPath.empty() || s.homeSearchFocused) return false;
  if (control && key == 'A') {
    selectAll(s);
    repaint(s);
    return true;
  }
  if (key == vk::kDelete) {
    if (!isSelectionValid(s)) return true;
    // The batch calls consume their vector, so they get a copy and homeSelection stays intact
    // while they run.
    if (s.homeView == 2) purgeFromTrash(s.mainWindow, &s, std::vector<std::u16string>(s.homeSelection));
    else if (s.homeView == 0) moveProjectsToTrash(s.mainWindow, &s, std::vector<std::u16string>(s.homeSelection));
    return true;
  }
  if (key == vk::kEscape) {
    if (isSelectionValid(s)) {
      clearHomeSelection(&s);
      repaint(s);
    }
    return true;
  }
  return false;
}

bool homeCharacter(EditorState& s, char16_t c) {
  constexpr char16_t kBackspace = 8, kLineFeed = 10, kEnter = 13, kEscape = 27;
  // Both boxes type at their end; an emoji is typed and erased whole, never half of its pair.
  const auto typeInto = [c](std::u16string& text, std::size_t limit) {
    if (c == kBackspace) text.resize(text.size() - unitsBefore(text, text.size()));
    else if (typedUnitFits(text, text.size(), c, limit)) text.push_back(c);
  };
  // A non-empty target path means the rename field is open, and it takes characters ahead of the
  // search box.
  if (!s.renameTargetPath.empty()) {
    if (c == kEscape) {
      s.renameTargetPath.clear();
      s.renameText.clear();
    } else if (c == kEnter || c == kLineFeed) {
      commitRename(&s);
    } else {
      typeInto(s.renameText, 100);
    }
  } else if (s.homeSearchFocused) {
    if (c == kEscape) {
      s.homeSearchText.clear();
      s.homeSearchFocused = 0;
    } else {
      typeInto(s.homeSearchText, 64);
    }
  } else {
    return false;
  }
  repaint(s);
  return true;
}

bool homePageInput(EditorState& s, WindowHandle w, std::uint32_t message, WParam wParam, LParam lParam,
                   LResult* result) {
  if (result) *result = 0;
  // Only the button and move cases use this point; for the wheel and the keys lParam means
  // something else.
  const Point p{pointParamX(lParam), pointParamY(lParam)};
  const bool control = (wParam & kMkControl) != 0;
  switch (message) {
    case wm::kLButtonDown: onPress(s, w, p); return true;
    case wm::kLButtonDblClk: onDoubleClick(s, p); return true;
    case wm::kMouseMove: onMove(s, w, p); return true;
    case wm::kLButtonUp: onRelease(s, w, p, control); return true;
    case wm::kRButtonUp: onRightRelease(s, w, p); return true;
    // The delta is the signed high word: 0xFF88 becomes -120, one notch back.
    case wm::kMouseWheel: onWheel(s, static_cast<std::int16_t>((wParam >> 16) & 0xFFFF)); return true;
    case wm::kCaptureChanged: onCaptureLost(s); return true;
    // Key messages carry the key code in wParam, not the modifier bits, so Ctrl is asked for
    // separately.
    case wm::kKeyDown: return homeKeyDown(s, wParam, window::keyDown(vk::kControl));
    case wm::kChar: return homeCharacter(s, static_cast<char16_t>(wParam));
    default: return false;
  }
}
