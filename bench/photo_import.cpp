// A slideshow of many photos through the editor page's own calls, as a user makes it: the photos
// handed to the editor at once (a hand-over places every file on the main track, as the drop of a
// folder's files and then their "+" do), then the film exported at 720P. Prints, each as
// "name value":
//   import-ms             the import of all the photos, placing included;
//   import-longest-wait-ms the longest time the window's thread served no message during the import
//                         (a timer of its own measures it; the whole import when nothing is served);
//   import-peak-mb        the process's peak memory once the import has ended;
//   export-ms             the export at 720P;
//   peak-mb               the process's peak memory over the whole run;
//   frames                the frames the export wrote (the film's length at 30 fps).
// Between the import and the export, on the page of a 1366 x 768 window painted before the import
// (so the preview knows the box it is drawn in, as in a window):
//   scrub-step-ms         the median time of a seek into a photo the preview has not shown yet
//                         (over up to ten such steps spread over the film), scrub-step-max-ms the
//                         longest of them;
//   reopen-ms             the project saved and opened again, as from the home page;
//   reopen-longest-wait-ms the longest time the window's thread served no message meanwhile.
// KD_PHOTO_CLIP_MS, when set, gives every photo's clip that length before the export.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "editor/page_frame.h"
#include "editor/playback.h"
#include "project/timeline_geometry.h"
#include "render/export_job.h"
#include "shell/handed_files.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/project_load.h"
#include "state/project_save.h"
#include "ui/ui_fonts.h"

namespace {

using bench::millisSince;

int peakMb() {
  int32_t privateMb = 0, peak = 0;
  processMemoryMb(&privateMb, &peak);
  return peak;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kd_photo_bench FOLDER_OF_JPEGS OUT.mp4\n");
    return 2;
  }
  QApplication app(argc, argv);
  installSubsystemWiring();
  std::vector<std::filesystem::path> photos;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
    if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
  std::sort(photos.begin(), photos.end());

  EditorState st;
  // The editor page of a window of a common laptop's size, painted as the window paints it.
  createUiFonts(st);
  QImage page(1366, 768, QImage::Format_ARGB32);
  {
    QPainter dc(&page);
    paintEditor(st, dc, Rect{0, 0, page.width(), page.height()});
  }
  QTimer beat;
  beat.setInterval(0);
  auto lastBeat = std::chrono::steady_clock::now();
  double longestWait = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    longestWait = std::max(longestWait, millisSince(lastBeat));
    lastBeat = std::chrono::steady_clock::now();
  });
  beat.start();
  const auto start = std::chrono::steady_clock::now();
  lastBeat = start;
  openHandedFiles(st, photos, true);
  const double importMs = millisSince(start);
  longestWait = std::max(longestWait, millisSince(lastBeat));
  beat.stop();
  std::printf("import-ms %.0f\n", importMs);
  std::printf("import-longest-wait-ms %.0f\n", longestWait);
  std::printf("import-peak-mb %d\n", peakMb());
  std::printf("placed %zu of %zu\n", st.clips.size(), photos.size());
  std::fflush(stdout);

  // Scrub: seeks 1 s into photos spread over the film that the preview has not shown (the import
  // showed the last), each timed alone.
  {
    const size_t clips = st.clips.size();
    const size_t steps = std::min<size_t>(10, clips > 1 ? clips - 1 : 0);
    std::vector<double> stepMs;
    for (size_t k = 0; k < steps; ++k) {
      const int32_t index = static_cast<int32_t>(k * (clips - 1) / steps);
      const auto stepStart = std::chrono::steady_clock::now();
      seekTo(st, clipTimelineStart(st.clips, index) + 10'000'000);
      stepMs.push_back(millisSince(stepStart));
    }
    std::sort(stepMs.begin(), stepMs.end());
    std::printf("scrub-step-ms %.0f\n", stepMs.empty() ? 0.0 : stepMs[stepMs.size() / 2]);
    std::printf("scrub-step-max-ms %.0f\n", stepMs.empty() ? 0.0 : stepMs.back());
    std::fflush(stdout);
  }

  // Reopen: the project saved next to the film and opened again in the same editor.
  {
    const std::filesystem::path project = std::filesystem::path(argv[2]).parent_path() / "photos.kdcut";
    const bool saved = saveProjectFile(st, project);
    longestWait = 0;
    beat.start();
    const auto reopenStart = std::chrono::steady_clock::now();
    lastBeat = reopenStart;
    const bool reopened = saved && loadProjectIntoEditor(st, project);
    const double reopenMs = millisSince(reopenStart);
    longestWait = std::max(longestWait, millisSince(lastBeat));
    beat.stop();
    std::printf("reopen-ms %.0f\n", reopenMs);
    std::printf("reopen-longest-wait-ms %.0f\n", longestWait);
    std::printf("reopen-ok %d\n", reopened && st.clips.size() == photos.size() ? 1 : 0);
    std::fflush(stdout);
  }

  // KD_PHOTO_CLIP_MS shortens every photo's clip (5 s as placed) for a shorter export.
  if (const char* clipMs = std::getenv("KD_PHOTO_CLIP_MS"); clipMs && std::atoll(clipMs) > 0)
    for (Clip& clip : st.clips) clip.fixedDuration = std::atoll(clipMs) * 10000;
  st.exportResolution = 2;  // 720P
  ExportProgress progress;
  std::u16string error;
  const auto exportStart = std::chrono::steady_clock::now();
  const bool ok = renderExport(st, argv[2], &error, &progress);
  std::printf("export-ms %.0f\n", millisSince(exportStart));
  std::printf("export-ok %d\n", ok ? 1 : 0);
  std::printf("frames %lld\n", static_cast<long long>(progress.framesWritten.load()));
  std::printf("peak-mb %d\n", peakMb());
  return ok ? 0 : 1;
}
