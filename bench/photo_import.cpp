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
// KD_PHOTO_CLIP_MS, when set, gives every photo's clip that length before the export.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "render/export_job.h"
#include "shell/handed_files.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"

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
