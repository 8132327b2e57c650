// Lists a projects folder of 500 projects and paints the home page over it, offscreen at
// 1920 x 1080: prints the median milliseconds of a project-list build, of a media-list build and
// of one paint of the projects view (lists already built).
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "home/home_lists.h"
#include "home/home_wiring.h"
#include "platform/files.h"
#include "shell/window_shape.h"
#include "state/editor_state.h"
#include "ui/ui_fonts.h"

namespace fs = std::filesystem;

namespace {

// Sorts the single times and takes the middle one, so a few slow rounds do not shift the figure:
// 21 rounds give index 10. rounds must be at least 1, since an empty list has no element to
// return.
double medianMs(int rounds, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // mkdtemp writes the chosen name over the X characters, so it needs this writable copy.
  std::string pattern = (fs::temp_directory_path() / "kd-home-bench-XXXXXX").string();
  const fs::path root = ::mkdtemp(pattern.data());
  const fs::path folder = root / "projects";
  fs::create_directories(folder);
  ::setenv("KD_CUT_PROJDIR", folder.c_str(), 1);
  for (int i = 0; i < 500; ++i) {
    std::ofstream out(folder / ("Project " + std::to_string(i) + ".kdcut"), std::ios::binary);
    out << "KDCUT\tv2\n";
    // The 2000 asset lines name only 700 different clips: project 175 starts again at clip 0.
    for (int a = 0; a < 4; ++a) out << "asset\t" << a << "\t/home/user/Videos/clip " << (i * 4 + a) % 700 << ".mp4\n";
    out << std::string(3000, '#') << "\n";
  }

  QApplication app(argc, argv);
  installHomeWiring();
  EditorState state;
  state.page = 1;
  createUiFonts(state);
  QImage image(1920, 1080, QImage::Format_RGB32);
  const Rect client{0, 0, 1920, 1080};

  const double scan = medianMs(21, [&] { buildHomeProjectList(&state); });
  const double mediaScan = medianMs(21, [&] { buildHomeMediaList(&state); });
  const double paint = medianMs(201, [&] {
    // The painter is created and ended inside the timed work, so its setup counts towards the
    // paint.
    QPainter dc(&image);
    paintMainWindow(state, dc, client);
  });
  // No figures are printed unless this holds, so a run over a partial list cannot pass for a fast
  // one. It is read before the clean-up, which runs in either case, so a failed run leaves no
  // folder behind either.
  const bool complete = state.homeLists.homeProjects.size() == 500 && !state.homeLists.homeHits.empty();
  destroyUiFonts(state);
  platform::deleteFolderTree(root);
  if (!complete) {
    std::fprintf(stderr, "home-paint: the page did not show the 500 projects\n");
    return 1;
  }
  std::printf("figure home-scan-ms %.2f ms\n", scan);
  std::printf("figure home-media-scan-ms %.2f ms\n", mediaScan);
  std::printf("figure home-paint-ms %.2f ms\n", paint);
  return 0;
}
