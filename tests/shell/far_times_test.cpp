// Project files holding times far past any film: every such time is held to the largest time
// (about 24.8 days), every item ends by it and so does the film, so the project loads, its timeline
// draws and its preview shows at the far item's time with no sum of a start and a length
// overflowing (the sanitizer build ends the program at the first overflow). Each project is then
// zoomed in at the film's end as a user does it: fit, Shift+wheel to the end, Ctrl+wheel over the
// far item until the zoom stops growing, every step painted, at 96 and at 192 DPI. The program runs
// offscreen; each row is a project file of one clip and one far line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "automation/script_conventions.h"
#include "editor/view_state.h"
#include "platform/dialogs.h"
#include "platform/window_host.h"
#include "platform/window_messages.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "shell/main_window.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/project_load.h"
#include "tests/media/media_fixtures.h"
#include "tests/shell/program_driver.h"

namespace fs = std::filesystem;

namespace {

struct FarRow {
  const char* name;
  std::string lines;  // after the asset and clip lines
};

const std::string far = "99999999999999999";
const std::vector<FarRow> rows = {
    {"overlay clip start", "track\t0\tT\t0\t1\t0\noclip\t0\t" + far + "\t0\t0\t10000000\t1000\n"},
    {"sound item start and source", "track\t0\tT\t0\t1\t0\noaud\t0\t" + far + "\t0\t-" + far + "\t" + far + "\t1000\n"},
    {"sound item of a missing medium at speed 0.1",
     "asset\t1\t/nowhere/gone.wav\ntrack\t0\tT\t0\t1\t0\noaud\t0\t" + far + "\t1\t-" + far + "\t" + far +
         "\t100\t1000\t" + far + "\t" + far + "\n"},
    {"sound item of a missing medium at speed 0.1 from the start",
     "asset\t1\t/nowhere/gone.wav\ntrack\t0\tT\t0\t1\t0\noaud\t0\t0\t1\t-" + far + "\t" + far + "\t100\n"},
    {"overlay text start, length and fades",
     "track\t0\tT\t0\t1\t0\notext\t0\t" + far + "\t" + far + "\t500\t500\t54\t0\t" + far + "\t" + far + "\tfar\n"},
    {"sticker start and length", "track\t0\tT\t0\t1\t0\nostk\t0\t" + far + "\t" + far +
                                     "\t0\t0\t500\t500\t220\t0\t1000\t0\t0\t1\t0\n"},
    {"text times and fades", "text\t500\t500\t54\t0\t-" + far + "\t" + far + "\t" + far + "\t" + far + "\tfar\n" +
                                 "text\t500\t500\t54\t0\t" + far + "\t-1\t0\t" + far + "\topen\n"},
    {"clip fades, keyframe and crop", "ckf\t0\t0\t0\t" + far + "\t1000\t1000\t0\t0\t1000\t0\n" +
                                          "ccrop\t0\t0\t0\t2147483647\t2147483647\t-2147483648\t-2147483648\n"},
};

struct Files {
  fs::path clip;
  std::vector<fs::path> projects;
} files;

// What the records themselves say, not what the length functions make of them.
int64_t recordedLength(const Clip& c) {
  if (c.fixedDuration > 0) return c.fixedDuration;
  return static_cast<int64_t>(static_cast<double>(c.srcOut - c.srcIn) / c.speed);
}

// Every item ends by the largest time, and so does the film; sound items read no source before 0.
void checkLengths(const EditorState& st, const std::string& row) {
  if (mainTrackDuration(st.clips) > kLargestSwitchTime) driver::fail(row + ": the main track ends past the largest time");
  for (const TextItem& t : st.texts)
    if (t.end < kOpenEnd && t.end > kLargestSwitchTime) driver::fail(row + ": a text ends past the largest time");
  for (const OverlayTrack& track : st.tracks)
    for (const OverlayItem& item : track.items) {
      if (item.start > kLargestSwitchTime) driver::fail(row + ": an item starts past the largest time");
      const bool ownLength = item.kind == kItemText || item.kind == kItemSticker;
      const int64_t length = ownLength ? item.length : recordedLength(item.clip);
      if (length < 0 || item.start + length > kLargestSwitchTime)
        driver::fail(row + ": an item ends past the largest time (" + std::to_string(item.start + length) + ")");
      if (!ownLength && item.clip.srcIn < 0) driver::fail(row + ": a source range starts before 0");
    }
  if (timelineDuration(st.clips, st.tracks) > kLargestSwitchTime) driver::fail(row + ": the film is longer than the largest time");
}

void wheel(QWidget* w, Point p, int delta, Qt::KeyboardModifiers held) {
  const QPointF at(p.x, p.y);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, held, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
  repaintNow(*stateOfWindow(w));
}

// Device x of a time as the ruler places its marks: the last paint's time 0 plus the time's pixels.
int64_t rulerX(const EditorState& st, int64_t t) {
  return static_cast<int64_t>(st.timelineX0) +
         static_cast<int64_t>(std::floor(static_cast<long double>(t) / 1e7L * st.timelinePxPerSec));
}

// The rectangle of the item that ends the film, as the last paint recorded it; empty when the
// paint left it out of view.
Rect farItemRect(const EditorState& st) {
  const int64_t end = timelineDuration(st.clips, st.tracks);
  for (const OverlayItemRect& r : st.overlayItemRects) {
    const OverlayItem& item = st.tracks[static_cast<size_t>(r.track)].items[static_cast<size_t>(r.item)];
    if (overlayItemEnd(item) == end) return r.rect;
  }
  if (mainTrackDuration(st.clips) == end && !st.clipRects.empty()) return st.clipRects.back();
  return Rect{};
}

// Where the film's end belongs once scrolled to the end: the middle of the view, or nearer when the
// whole film is shorter than half the view.
int64_t endOfFilmX(const EditorState& st) {
  const int64_t end = timelineDuration(st.clips, st.tracks);
  const int64_t half = (st.timelineRect.right - st.timelineRect.left) / 2;
  const auto film = static_cast<int64_t>(std::floor(static_cast<long double>(end) / 1e7L * st.timelinePxPerSec));
  return st.timelineRect.left + std::min(film, half);
}

// Fit, Shift+wheel to the end, then Ctrl+wheel just right of the film's end (where the far item
// ends) until the zoom stops growing. At every painted step the ruler's mapping puts the end where
// the scroll holds it, the far item is drawn touching it, and the time under it is the end. Returns
// the painted zoom steps.
int zoomInAtTheEnd(QWidget* w, EditorState& st, const std::string& row) {
  driver::key(w, Qt::Key_Z, "Z", Qt::ShiftModifier);
  repaintNow(st);
  const Point onRuler{(st.timelineRect.left + st.timelineRect.right) / 2, st.timelineRect.top + 6};
  for (int turn = 0; turn < 40; ++turn) {
    const double before = st.timelineScroll;
    wheel(w, onRuler, -32760, Qt::ShiftModifier);
    if (st.timelineScroll == before) break;
  }
  const int64_t end = timelineDuration(st.clips, st.tracks);
  const size_t failuresBefore = driver::run.failures.size();
  int steps = 0;
  for (int notch = 0; notch < 200; ++notch) {
    const std::string at = row + " at zoom " + std::to_string(st.timelineZoom) + ": ";
    const int64_t x = endOfFilmX(st);
    if (std::llabs(rulerX(st, end) - x) > 1)
      driver::fail(at + "the ruler puts the end at " + std::to_string(rulerX(st, end)) + ", not " + std::to_string(x));
    const Rect item = farItemRect(st);
    if (rectIsEmpty(item) || item.left > x + 1 || item.right < x - 1)
      driver::fail(at + "the far item is not drawn at the end (" + std::to_string(item.left) + ".." +
                   std::to_string(item.right) + ", end at " + std::to_string(x) + ")");
    if (std::llabs(timelineTimeAt(st, static_cast<int32_t>(x)) - end) > static_cast<int64_t>(1e7 / st.timelinePxPerSec) + 1)
      driver::fail(at + "the time under the end's x is not the end");
    if (driver::run.failures.size() > failuresBefore) return steps;
    const double before = st.timelineZoom;
    wheel(w, Point{static_cast<int>(x) + 4, onRuler.y}, 120, Qt::ControlModifier);
    if (st.timelineZoom == before) break;
    ++steps;
  }
  if (st.timelineZoom != 600.0) driver::fail(row + ": the zoom stopped at " + std::to_string(st.timelineZoom));
  return steps;
}

void driveFarRows() {
  QWidget* w = driver::mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  platform::dialogServices().messageBox = [](void*, const std::u16string&, const std::u16string&,
                                             platform::MessageIcon) {};
  DRIVER_STEP(driver::agreeAndMakeANewProject(w, *st), "no new project after the terms");
  for (const int dpi : {96, 192}) {
    window::sendWindowMessage(st->mainWindow, wm::kDpiChanged, static_cast<WParam>(dpi | dpi << 16), 0);
    for (size_t i = 0; i < rows.size(); ++i) {
      const std::string row = std::string(rows[i].name) + " at " + std::to_string(dpi) + " DPI";
      DRIVER_STEP(loadProjectIntoEditor(*st, files.projects[i]), row + ": the project did not load");
      if (st->clips.size() != 1) driver::fail(row + ": the clip did not load");
      checkLengths(*st, row);
      const int64_t end = timelineDuration(st->clips, st->tracks);
      // Drawn with the playhead at the start, at the far time and at the end; previewed at each.
      for (const int64_t t : {int64_t{0}, kLargestSwitchTime, end}) {
        st->playhead = t;
        hookRefreshPreview(*st, t);
        repaintNow(*st);
      }
      const int steps = zoomInAtTheEnd(w, *st, row);
      std::cout << "far project \"" << row << "\": film " << end / kTicksPerMs << " ms, " << steps
                << " zoom steps painted at the end\n";
    }
  }
  driver::finish(w);
}

TEST(FarTimes, ProjectsWithFarTimesLoadDrawAndZoomInAtTheEnd) {
  const fs::path home = driver::privateHome("kd-far-times");
  files.clip = fixtures::basicVideo();
  const fs::path tone = fixtures::make("far-tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1"});
  ASSERT_FALSE(files.clip.empty() || tone.empty());
  for (size_t i = 0; i < rows.size(); ++i) {
    files.projects.push_back(home / ("far" + std::to_string(i) + ".kdcut"));
    std::ofstream(files.projects.back()) << "KDCUT\tv2\nkdcutsem\t1\nasset\t0\t" << files.clip.string()
                                         << "\nclip\t0\t0\t10000000\t1000\t1000\t" << far << "\t" << far
                                         << "\t0\t0\t0\t0\t" << far << "\t3\n"
                                         << rows[i].lines;
  }
  ASSERT_TRUE(driver::runsThrough(driveFarRows, "offscreen"));
}

}  // namespace
