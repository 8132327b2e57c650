/*
 * Drives the home page from the KD_CUT_ switches and writes the outcome as text dumps.
 * runHomePhase handles the switches in a fixed order: the project file operation, which needs no
 * window, then search text, wheel, clicks, menu, trash and the scripted commands, with the main
 * dump last so that it shows the result of them all. Most actions are synthetic mouse or key
 * messages aimed at rectangles stored by painting, so the code repaints before it reads a
 * rectangle and again after it acts. A target that does not exist is counted with countMiss and
 * the run goes on. Code that changes project files directly clears the valid flags of the lists.
 */
#include "automation/phases_home.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/dump_file.h"
#include "automation/script_conventions.h"
#include "automation/step_fields.h"
#include "home/home_actions.h"
#include "home/home_lists.h"
#include "home/home_state.h"
#include "home/recycle_file.h"
#include "home/trash.h"
#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "project/projects_folder.h"
#include "state/automation_ii_seams.h"
#include "state/editor_state.h"
#include "ui/timer_ids.h"
#include "ui/ui_text.h"

namespace {


// Keeps only the last part of the path, so the folder does not appear in the dump, and limits the
// field to maxBytes.
std::string fileNameField(std::u16string_view path, size_t maxBytes) {
  return dumpField(scriptPath(path).filename().u16string(), maxBytes);
}

// Appends to the whole name and does not replace an extension: out.txt with ".dots" becomes
// out.txt.dots.
std::filesystem::path withSuffix(const std::filesystem::path& dump, const char* suffix) {
  std::filesystem::path p = dump;
  p += suffix;
  return p;
}

// Only the flags are cleared; the old entries stay readable until the lists are built again.
void markListsStale(EditorState& st) {
  st.homeProjectsValid = 0;
  st.homeMediaValid = 0;
  st.trashValid = 0;
}

// A reference into the state, not a copy: changes to the list show through it, so an element
// should not be held across a repaint.
const std::vector<HomeHit>& cards(const EditorState& st) { return st.homeLists.homeHits; }

// Runs one project file operation. trashput looks up the project named by the argument; rename,
// dup and del take the first project of the list. These three and namechk run only when
// KD_CUT_PROJOPRES names a result file, while trashput works without one.
void projectOperation(EditorState& st, const std::u16string& operation) {
  const std::u16string argument = readSwitch("KD_CUT_PROJOPARG", 255);
  if (!st.homeProjectsValid) buildHomeProjectList(&st);
  const std::vector<HomeProjectEntry>& list = st.homeLists.homeProjects;
  const std::u16string firstPath = list.empty() ? std::u16string() : list.front().path;
  const std::u16string firstName = list.empty() ? std::u16string() : list.front().name;
  if (operation == u"trashput" && !argument.empty()) {
    // The name must match exactly, and the first of several equal names is taken.
    auto found = std::find_if(list.begin(), list.end(), [&](const HomeProjectEntry& e) { return e.name == argument; });
    if (found != list.end()) {
      uint32_t error = 0;
      moveProjectToTrash(scriptPath(found->path), &error);
      // A move takes the project out of one list and puts it into the other, so both are marked
      // stale, whether or not it succeeded.
      st.homeProjectsValid = 0;
      st.trashValid = 0;
    } else {
      countMiss(st);
    }
  }
  if (const std::u16string result = readSwitch("KD_CUT_PROJOPRES", 259); !result.empty()) {
    DumpText out;
    auto made = [&](const char* word, const std::filesystem::path& path, uint32_t error) {
      out.line("projop %s made=%s why=%u\n", word,
               path.empty() ? "-" : dumpField(path.filename().u16string(), 298).c_str(), error);
    };
    uint32_t error = 0;
    if (operation == u"rename") {
      made("rename", renameProjectFile(scriptPath(firstPath), argument, &error), error);
    } else if (operation == u"dup") {
      made("dup", duplicateProject(scriptPath(firstPath), trFormat(u"%ls 복사본", firstName.c_str()), &error), error);
    } else if (operation == u"del") {
      // Unlike trashput, this goes through recycleFile, and its return code is printed as it
      // comes.
      out.line("projop del rc=%d\n", recycleFile(scriptPath(firstPath)));
    } else if (operation == u"namechk") {
      out.line("projop namechk bad=%d\n", checkProjectName(argument));
    }
    // trashput writes no result file; an operation not known here writes an empty one.
    if (operation != u"trashput") platform::writeFreshFile(scriptPath(result), out.bytes);
  }
  st.homeProjectsValid = 0;
}

void clickNav(EditorState& st, int index, bool withButton) {
  // An index past the stored tabs gives an empty rectangle, which is then counted as a miss.
  const Rect r = index < static_cast<int>(st.viewTabRects.size()) ? st.viewTabRects[static_cast<size_t>(index)] : Rect{};
  if (!rectUsable(r)) {
    countMiss(st);
    return;
  }
  clickAt(st, rectCentre(r), withButton ? kMkLButton : 0);
  // Messages are pumped before the repaint, so that work the click has queued can run first.
  pumpMessages(500);
  repaintNow(st);
}

Point screenCentreOfWindow(const EditorState& st) { return rectCentre(window::windowRect(st.mainWindow)); }

// Sends one message per notch, so 0 sends none. The signed step sits in the high word of the
// parameter: -120 is first cut to 16 bits, 0xFF88, so that its sign does not spill into other
// bits. Wheel messages carry screen coordinates, unlike the other mouse messages, which use client
// coordinates.
void wheel(EditorState& st, int notches, Point screen) {
  for (int i = 0; i < std::abs(notches); ++i)
    sendToMain(st, wm::kMouseWheel, static_cast<WParam>(static_cast<uint16_t>(notches > 0 ? 120 : -120)) << 16,
               makePointParam(screen.x, screen.y));
}

void dotsClick(EditorState& st, const std::filesystem::path& dump) {
  repaintNow(st);
  // Takes the first card whose menu rectangle is usable; -1 means none has one.
  int found = -1;
  for (size_t i = 0; i < cards(st).size() && found < 0; ++i)
    if (rectUsable(cards(st)[i].menuRect)) found = static_cast<int>(i);
  // The click sits inside this branch too: without a dump path the function only repaints.
  if (!dump.empty()) {
    DumpText out;
    const Rect r = found >= 0 ? cards(st)[static_cast<size_t>(found)].menuRect : Rect{};
    out.line("dots cards=%d found=%d rect=%d,%d,%d,%d\n", static_cast<int>(cards(st).size()), found, r.left, r.top,
             r.right, r.bottom);
    Point want;
    if (found >= 0) {
      want = window::clientToScreen(st.mainWindow, rectCentre(r));
      clickAtWithMenuCloser(st, rectCentre(r), kMkLButton);
    } else {
      countMiss(st);
    }
    // The menu position is packed as two 16-bit halves, x low and y high. The cast to a signed
    // type keeps negative screen positions: 0xFFF0 becomes -16.
    const int menuX = static_cast<int16_t>(st.menuCloserOrigin & 0xFFFF);
    const int menuY = static_cast<int16_t>((st.menuCloserOrigin >> 16) & 0xFFFF);
    out.line("dotspos want=%d,%d menu=%d,%d dx=%d dy=%d\n", want.x, want.y, menuX, menuY, menuX - want.x,
             menuY - want.y);
    out.line("dotsclick mnOpen=%d mnItems=%d page=%d\n", st.menuCloserFound, st.menuCloserItemCount, st.page);
    platform::writeFreshFile(withSuffix(dump, ".dots"), out.bytes);
  }
  repaintNow(st);
}

void trashDrive(EditorState& st, const std::u16string& action, const std::filesystem::path& dump) {
  repaintNow(st);
  // The third tab leads to the trash, the view with homeView 2.
  const Rect nav = st.viewTabRects.size() > 2 ? st.viewTabRects[2] : Rect{};
  const bool navClicked = rectUsable(nav);
  if (navClicked) {
    clickAt(st, rectCentre(nav), kMkLButton);
    pumpMessages(500);
    repaintNow(st);
  }
  bool acted = false, actOk = false;
  if ((action == u"restore" || action == u"purge") && !cards(st).empty()) {
    // The id is copied because the list it comes from is rebuilt below. In the trash view a card's
    // path field holds the id of the trash entry.
    const std::u16string id = cards(st).front().path;
    acted = true;
    if (action == u"restore") {
      uint32_t error = 0;
      // The call returns where the project went; an empty result means that it was not restored.
      actOk = !restoreTrashedProject(id, &error).empty();
    } else {
      actOk = purgeTrashEntry(id);
    }
    markListsStale(st);
    repaintNow(st);
  } else if (action == u"empty") {
    int purged = 0, remaining = 0;
    acted = true;
    // Counts as done only when the call succeeds and nothing is left in the trash.
    actOk = emptyTrash(&purged, &remaining) && remaining == 0;
    markListsStale(st);
    repaintNow(st);
  }
  // The action has already run by now, so a missing dump path drops only the report.
  if (dump.empty()) return;
  DumpText out;
  const std::vector<TrashEntry>& rows = st.homeLists.trashEntries;
  out.line("trash nav=%d view=%d ok=%d rows=%d cards=%d acted=%d actok=%d\n", navClicked ? 1 : 0,
           st.homeView == 2 ? 1 : 0, st.trashReadOk ? 1 : 0, static_cast<int>(rows.size()),
           static_cast<int>(cards(st).size()), acted ? 1 : 0, actOk ? 1 : 0);
  const Rect& b = st.emptyTrashRect;
  out.line("trashbtn rect=%d,%d,%d,%d\n", b.left, b.top, b.right, b.bottom);
  // At most 40 rows are listed, while rows= above gives the full number.
  for (size_t i = 0; i < std::min<size_t>(rows.size(), 40); ++i)
    out.line("trashrow i=%d id=%s name=%s\n", static_cast<int>(i),
             dumpField((trashFolder() / scriptPath(rows[i].id + u".kdcut")).u16string(), 198).c_str(),
             dumpField(rows[i].origName, 258).c_str());
  platform::writeFreshFile(withSuffix(dump, ".trash"), out.bytes);
}

// One command of KD_CUT_HOMEDRIVE.
void homeCommand(EditorState& st, const std::u16string& command) {
  // A command is a verb with up to two numbers, as in band:2,15. Without a colon, find returns
  // npos and substr takes the whole command as the verb.
  const size_t colon = command.find(u':');
  const std::u16string verb = command.substr(0, colon);
  // -1 stands for a number not given; card() turns it into null, which need() counts as a miss.
  int64_t a = -1, b = -1;
  if (colon != std::u16string::npos) {
    int64_t* slot = &a;
    bool inNumber = false;
    // Any character that is not a digit ends a number. For band:2,15 the 2 goes to a, the comma
    // moves slot to b, and 1 and 5 make 15. A minus sign is only a separator, so click:-3 means
    // card 3. The cap of 1,000,000 keeps long digit runs from overflowing.
    for (char16_t c : std::u16string_view(command).substr(colon + 1)) {
      if (c >= u'0' && c <= u'9') {
        if (!inNumber && *slot < 0) *slot = 0;
        *slot = std::min<int64_t>(*slot * 10 + (c - u'0'), 1'000'000);
        inNumber = true;
      } else if (inNumber) {
        inNumber = false;
        if (slot == &a) slot = &b;
        else break;
      }
    }
  }
  repaintNow(st);
  const std::vector<HomeHit>& hits = cards(st);
  auto card = [&](int64_t i) -> const HomeHit* {
    return i >= 0 && i < static_cast<int64_t>(hits.size()) ? &hits[static_cast<size_t>(i)] : nullptr;
  };
  // Counts the miss itself, so callers only have to skip their action.
  auto need = [&](const HomeHit* h) {
    if (!h) countMiss(st);
    return h != nullptr;
  };
  auto send = [&](std::uint32_t message, WParam w, Point p) { sendToMain(st, message, w, makePointParam(p.x, p.y)); };
  if (verb == u"view") {
    // A missing or too large number falls back to the first tab.
    const int index = a < 0 || a > 2 ? 0 : static_cast<int>(a);
    const Rect r = index < static_cast<int>(st.viewTabRects.size()) ? st.viewTabRects[static_cast<size_t>(index)] : Rect{};
    if (rectUsable(r)) sendSyntheticClick(st, rectCentre(r), true, true);
    else countMiss(st);
  } else if (verb == u"click") {
    if (need(card(a))) sendSyntheticClick(st, rectCentre(card(a)->cardRect), true, true);
  } else if (verb == u"uponly") {
    if (need(card(a))) {
      // A release with no press before it, to show how the page handles a lone button-up.
      send(wm::kLButtonUp, 0, rectCentre(card(a)->cardRect));
      repaintNow(st);
    }
  } else if (verb == u"band" || verb == u"cardband" || verb == u"wheelband") {
    const HomeHit* from = card(a);
    const HomeHit* to = card(b);
    if (!need(from && to ? from : nullptr)) return;
    // Both points are worked out before the first message, since handling it may rebuild the list
    // that from and to point into. cardband starts on the card itself; the other two start 4 above
    // its top edge and 2 in from its left, so a card at top 12 gives y 8, and y never falls below
    // 0.
    const Point start = verb == u"cardband"
                            ? rectCentre(from->cardRect)
                            : Point{from->cardRect.left + 2,
                                    verb == u"wheelband" ? (from->cardRect.top < 5 ? 0 : from->cardRect.top - 4)
                                                         : std::max(0, from->cardRect.top - 4)};
    const Point end = rectCentre(to->cardRect);
    send(wm::kLButtonDown, kMkLButton, start);
    // The wheel turns one notch down while the button is still held, so the page scrolls in the
    // middle of the drag.
    if (verb == u"wheelband") {
      send(wm::kMouseMove, kMkLButton, end);
      const Point screen = window::clientToScreen(st.mainWindow, end);
      sendToMain(st, wm::kMouseWheel, static_cast<WParam>(static_cast<uint16_t>(-120)) << 16,
                 makePointParam(screen.x, screen.y));
    } else {
      // The stop halfway gives the page a real drag with more than one move before the release.
      send(wm::kMouseMove, kMkLButton, Point{(start.x + end.x) / 2, (start.y + end.y) / 2});
      send(wm::kMouseMove, kMkLButton, end);
    }
    send(wm::kLButtonUp, 0, end);
    repaintNow(st);
  } else if (verb == u"roundtrip") {
    if (!need(card(a))) return;
    const Point c = rectCentre(card(a)->cardRect);
    // The pointer moves 200 right and 160 down, then returns to the exact start before the
    // release, so the drag ends with no net distance.
    send(wm::kLButtonDown, kMkLButton, c);
    send(wm::kMouseMove, kMkLButton, Point{c.x + 200, c.y + 160});
    send(wm::kMouseMove, kMkLButton, c);
    send(wm::kLButtonUp, 0, c);
    repaintNow(st);
  } else if (verb == u"home") {
    // Sets the state directly, without clicks, so that later commands start from the unscrolled,
    // unfiltered first view.
    st.page = 1;
    st.homeView = 0;
    st.homeScroll = 0;
    st.homeSearchText.clear();
    st.homeSearchFocused = 0;
    markListsStale(st);
    repaintNow(st);
  } else if (verb == u"delcur") {
    if (st.projectPath.empty()) countMiss(st);
    else trashProject(st.mainWindow, &st, st.projectPath.u16string());
  } else if (verb == u"delsel" || verb == u"purgesel" || verb == u"restoresel") {
    if (!isSelectionValid(st)) {
      countMiss(st);
    } else {
      // Works on a copy that is moved into the call, so the operation may change homeSelection
      // while it goes through the paths.
      std::vector<std::u16string> paths = st.homeSelection;
      if (verb == u"delsel") moveProjectsToTrash(st.mainWindow, &st, std::move(paths));
      else if (verb == u"purgesel") purgeFromTrash(st.mainWindow, &st, std::move(paths));
      else restoreFromTrash(st.mainWindow, &st, std::move(paths));
    }
    repaintNow(st);
  } else if (verb == u"dblclick") {
    if (!need(card(a))) return;
    const Point c = rectCentre(card(a)->cardRect);
    // A double click arrives as press, release, double-click message, release. The page is
    // repainted between the two halves, as the first click may already change it, but the point
    // stays the same.
    send(wm::kLButtonDown, kMkLButton, c);
    send(wm::kLButtonUp, 0, c);
    repaintNow(st);
    send(wm::kLButtonDblClk, kMkLButton, c);
    send(wm::kLButtonUp, 0, c);
    repaintNow(st);
  } else if (verb == u"emptyclick") {
    if (hits.empty()) {
      countMiss(st);
      return;
    }
    int left = INT32_MAX, bottom = INT32_MIN;
    // Looks for a spot below all cards: 8 in from the leftmost edge and 40 under the lowest one.
    // With a height of 800, a lowest edge of 700 gives y 740; one of 770 would give 810, so height
    // - 6 = 794 is used.
    for (const HomeHit& h : hits) left = std::min(left, h.cardRect.left), bottom = std::max(bottom, h.cardRect.bottom);
    const int height = window::clientRect(st.mainWindow).bottom;
    const Point p{left + 8, bottom + 40 < height - 4 ? bottom + 40 : height - 6};
    clickAt(st, p, kMkLButton);
    repaintNow(st);
  } else if (verb == u"nomove") {
    if (!need(card(a))) return;
    const Rect& r = card(a)->cardRect;
    const int y = (r.top + r.bottom) / 2;
    // Press and release lie near opposite edges of the card with no move message in between.
    send(wm::kLButtonDown, kMkLButton, Point{r.left + 8, y});
    send(wm::kLButtonUp, 0, Point{r.right - 8, y});
    repaintNow(st);
  } else if (verb == u"prune") {
    std::error_code error;
    // Deletes the file of the first selected card behind the page's back and leaves the selection
    // naming it. remove returns false for a file that is already gone, which counts as a miss.
    if (isSelectionValid(st) && !st.homeSelection.empty() &&
        std::filesystem::remove(scriptPath(st.homeSelection.front()), error)) {
    } else {
      countMiss(st);
    }
    st.homeProjectsValid = 0;
    repaintNow(st);
  } else if (verb == u"del") {
    sendToMain(st, wm::kKeyDown, vk::kDelete, 0);
    repaintNow(st);
  } else if (verb == u"menu") {
    if (!need(card(a))) return;
    const Point c = rectCentre(card(a)->cardRect);
    // Cleared first, so that the dump describes this menu and not an earlier one.
    st.menuCloserFound = st.menuCloserItemCount = st.menuCloserOrigin = 0;
    // The timer must be set before the click: an open popup menu can hold up the call that opened
    // it, and the timer is what closes it. It is stopped afterwards in case no menu appeared.
    window::setTimer(st.mainWindow, kTimerMenuCloser, 400);
    send(wm::kRButtonDown, 0, c);
    send(wm::kRButtonUp, 0, c);
    window::killTimer(st.mainWindow, kTimerMenuCloser);
    repaintNow(st);
  } else {
    countMiss(st);
  }
}

void writeHomeDump(EditorState& st, const std::filesystem::path& dump) {
  const Rect client = window::clientRect(st.mainWindow);
  LayoutCoverRecord cover;
  // The seam may be unset; the dump then prints the record's initial values.
  if (const auto& record = automationIISeams().layoutCoverRecord) cover = record();
  DumpText out;
  out.line("home projs=%d cards=%d clip n=%d texts=%d worst=%d cover=%d over=%d\n",
           static_cast<int>(st.homeLists.homeProjects.size()), static_cast<int>(cards(st).size()),
           textAudit.overflowTexts, textAudit.textsAudited, textAudit.worstOverflow, cover.count,
           textAudit.clippedTexts);
  const Rect& f = st.homeNoteRect;
  const Rect& n = st.newProjectRect;
  out.line("homebox cl=%d,%d,%d,%d foot=%d,%d,%d,%d newbtn=%d,%d,%d,%d\n", client.left, client.top, client.right,
           client.bottom, f.left, f.top, f.right, f.bottom, n.left, n.top, n.right, n.bottom);
  out.line("homeclip %s\n", dumpField(textAudit.worstOverflowText.substr(0, 90), 238).c_str());
  auto nav = [&](size_t i) { return i < st.viewTabRects.size() ? st.viewTabRects[i] : Rect{}; };
  const Rect n0 = nav(0), n1 = nav(1), n2 = nav(2);
  out.line("nav view=%d n0=%d,%d,%d,%d n1=%d,%d,%d,%d n2=%d,%d,%d,%d media=%d\n", st.homeView, n0.left, n0.top,
           n0.right, n0.bottom, n1.left, n1.top, n1.right, n1.bottom, n2.left, n2.top, n2.right, n2.bottom,
           static_cast<int>(st.homeLists.homeMedia.size()));
  out.line("homescroll scroll=%d max=%d trunc=%d cards=%d shown=%d\n", st.homeScroll, st.homeScrollMax,
           st.projectListTooMany, static_cast<int>(cards(st).size()), static_cast<int>(st.homeLists.homeProjects.size()));
  out.line("homeopen %s\n", st.projectPath.empty() ? "-" : fileNameField(st.projectPath.u16string(), 298).c_str());
  std::string names;
  // At most 64 names are joined with commas; n= in the line below gives the full number.
  for (size_t i = 0; i < std::min<size_t>(st.homeSelection.size(), 64); ++i) {
    if (i) names += ',';
    names += fileNameField(st.homeSelection[i], 299);
  }
  out.line("homesel view=%d selview=%d n=%d bandn=%d band=%d down=%d moved=%d page=%d miss=%d names=%s\n", st.homeView,
           st.homeSelectionView, static_cast<int>(st.homeSelection.size()), st.homeBandCount, st.homeBandActive,
           st.homePressed, st.homeDragStarted, st.page, automationFields(st).automationMisses, names.c_str());
  out.line("homemenu open=%d items=%d x=%d y=%d\n", st.menuCloserFound, st.menuCloserItemCount,
           static_cast<int16_t>(st.menuCloserOrigin & 0xFFFF), static_cast<int16_t>((st.menuCloserOrigin >> 16) & 0xFFFF));
  const Rect& band = st.homeBandRect;
  out.line("homeband l=%d t=%d r=%d b=%d n=%d\n", band.left, band.top, band.right, band.bottom, st.homeBandCount);
  out.line("boxes sup=%d\n", suppressedBoxCount.load());
  // sums= is 1 when every chosen item is accounted for: 5 chosen with 3 done, 1 failed and 1
  // untouched fits. autoyes= is 1 for an automatic yes, -1 for an automatic no and 0 for neither.
  const BatchCounts& r = st.lastBatchResult;
  out.line("bulk n=%d ok=%d fail=%d skip=%d sums=%d curgone=%d autoyes=%d\n", r.chosen, r.done, r.failed, r.untouched,
           r.done + r.failed + r.untouched == r.chosen ? 1 : 0, st.openProjectTrashed,
           autoAnswerYes() ? 1 : autoAnswerNo() ? -1 : 0);
  for (size_t i = 0; i < std::min<size_t>(cards(st).size(), 40); ++i) {
    const HomeHit& h = cards(st)[i];
    out.line("homecard i=%d l=%d t=%d r=%d b=%d %s\n", static_cast<int>(i), h.cardRect.left, h.cardRect.top,
             h.cardRect.right, h.cardRect.bottom, fileNameField(h.path, 258).c_str());
  }
  platform::writeFreshFile(dump, out.bytes);
}

}  // namespace

void runHomePhase(EditorState& st) {
  const std::filesystem::path dump = dumpTargetFromEnvironment();
  if (const std::u16string op = readSwitch("KD_CUT_PROJOP", 15); !op.empty()) projectOperation(st, op);
  // File operations work without a window; everything after this point sends messages to it or
  // reads its rectangles.
  if (!st.mainWindow) return;
  if (const std::u16string q = readSwitch("KD_CUT_HOMEQ", 63); !q.empty()) {
    // The focus is set directly, without a click on the search box, and must be set before the
    // characters arrive, one message per UTF-16 unit.
    st.homeSearchFocused = 1;
    for (char16_t c : q) sendToMain(st, wm::kChar, c, 0);
  }
  repaintNow(st);
  if (const std::u16string v = readSwitch("KD_CUT_HOMEWHEEL", 31); !v.empty()) {
    // The limit of 1000 notches either way bounds the number of messages sent.
    wheel(st, static_cast<int>(std::clamp<int64_t>(leadingNumber(v), -1000, 1000)), screenCentreOfWindow(st));
    repaintNow(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_NAVCLICK", 7); !v.empty()) {
    repaintNow(st);
    // Up to four tab numbers; unused places hold -1 and are skipped, and a number above 2 only
    // repaints.
    for (int64_t n : numberList(v, {-1, -1, -1, -1}, false)) {
      if (n < 0) continue;
      repaintNow(st);
      if (n <= 2) clickNav(st, static_cast<int>(n), true);
    }
  }
  if (const std::u16string v = readSwitch("KD_CUT_HOMECLICK", 31); !v.empty() && !cards(st).empty()) {
    int64_t n = leadingNumber(v);
    // A number outside the list picks the last card instead of counting as a miss.
    if (n < 0 || n >= static_cast<int64_t>(cards(st).size())) n = static_cast<int64_t>(cards(st).size()) - 1;
    clickAt(st, rectCentre(cards(st)[static_cast<size_t>(n)].cardRect), 0);
    repaintNow(st);
  }
  if (switchPresent("KD_CUT_DOTSCLICK")) dotsClick(st, dump);
  if (const std::u16string v = readSwitch("KD_CUT_TRASHDRIVE", 31); !v.empty()) trashDrive(st, v, dump);
  if (const std::u16string v = readSwitch("KD_CUT_HOMEDRIVE", 511); !v.empty()) {
    // The commands work on the home page, so it is brought up first whatever page was open.
    st.page = 1;
    repaintNow(st);
    // Commands are separated by semicolons and run in order, each on the state the one before
    // left; empty pieces, as after a trailing semicolon, are skipped.
    for (const std::u16string& command : splitAt(v, u";"))
      if (!command.empty()) homeCommand(st, command);
    repaintNow(st);
  }
  if (!dump.empty()) writeHomeDump(st, dump);
}
