// Project files holding times far past any film: every such time is held to the largest time
// (about 24.8 days), so the project loads, its timeline draws and its preview shows at the far
// item's time with no sum of a start and a length overflowing (the sanitizer build ends the
// program at the first overflow). The program runs offscreen; each row is a project file of one
// clip and one far line.
#include <gtest/gtest.h>

#include <QWidget>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "automation/script_conventions.h"
#include "platform/dialogs.h"
#include "project/keyframes.h"
#include "project/lengths.h"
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
    {"sound item of a missing medium", "asset\t1\t/nowhere/gone.wav\ntrack\t0\tT\t0\t1\t0\noaud\t0\t" + far + "\t1\t-" +
                                           far + "\t" + far + "\t100\t1000\t" + far + "\t" + far + "\n"},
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

void driveFarRows() {
  QWidget* w = driver::mainWidget();
  EditorState* st = w ? stateOfWindow(w) : nullptr;
  DRIVER_STEP(st != nullptr, "no main window");
  platform::dialogServices().messageBox = [](void*, const std::u16string&, const std::u16string&,
                                             platform::MessageIcon) {};
  DRIVER_STEP(driver::agreeAndMakeANewProject(w, *st), "no new project after the terms");
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string row = rows[i].name;
    DRIVER_STEP(loadProjectIntoEditor(*st, files.projects[i]), row + ": the project did not load");
    if (st->clips.size() != 1) driver::fail(row + ": the clip did not load");
    for (const OverlayTrack& track : st->tracks)
      for (const OverlayItem& item : track.items)
        if (item.start > kLargestSwitchTime) driver::fail(row + ": an item starts past the largest time");
    const int64_t end = timelineDuration(st->clips, st->tracks);
    // Drawn with the playhead at the start, at the far time and at the end; previewed at each.
    for (const int64_t t : {int64_t{0}, kLargestSwitchTime, end}) {
      st->playhead = t;
      hookRefreshPreview(*st, t);
      repaintNow(*st);
      driver::settle(50);
    }
  }
  driver::finish(w);
}

TEST(FarTimes, ProjectsWithFarTimesLoadDrawAndPreview) {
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
