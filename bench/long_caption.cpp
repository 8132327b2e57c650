// One caption of 3 MB, as a SubRip file or a project file can carry it: the caption import of such
// a file, the first draw of the text into a 1080p picture (many lines, and the same bytes on one
// line), a redraw of it, and one paint of the editor page that shows it. Single runs, each printed
// as "<name> <milliseconds>".
// usage: kd_long_caption WORK_FOLDER
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "captions/srt_import.h"
#include "editor/page_frame.h"
#include "platform/utf.h"
#include "project/lengths.h"
#include "render/text_raster.h"
#include "state/editor_state.h"
#include "shell/subsystem_wiring.h"
#include "ui/ui_fonts.h"
#include "bench/bench_timing.h"

namespace {

using bench::millisSince;

constexpr int64_t kS = kTicksPerSecond;
constexpr std::size_t kCueBytes = 3 * 1024 * 1024;

// Lines of mixed Korean and Latin text, about `bytes` of UTF-8 in all, joined by `separator`.
std::string captionBytes(std::size_t bytes, const std::string& separator) {
  const std::string line = "자막 한 줄 Caption line 자막 한 줄 Caption line 0123456789";
  std::string out;
  while (out.size() < bytes) out += line + separator;
  return out;
}

TextItem caption(const std::u16string& text) {
  TextItem t;
  t.text = text;
  t.y = 0.86;
  t.size = 40;
  t.end = 10 * kS;
  return t;
}

double drawMillis(const TextItem& t, std::vector<uint8_t>& picture) {
  const auto start = std::chrono::steady_clock::now();
  renderTextItem(nullptr, picture.data(), 1920, 1080, t, 1.0, nullptr, 1.0);
  return millisSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kd_long_caption WORK_FOLDER\n");
    return 2;
  }
  QApplication app(argc, argv);
  installSubsystemWiring();
  const std::filesystem::path srt = std::filesystem::path(argv[1]) / "long-cue.srt";
  const std::string cue = captionBytes(kCueBytes, "\n");
  std::ofstream(srt, std::ios::binary) << "1\n00:00:01,000 --> 00:00:09,000\n" << cue << "\n";

  std::vector<uint8_t> picture(1920u * 1080u * 4u, 0);
  {
    EditorState st;
    createUiFonts(st);
    const auto start = std::chrono::steady_clock::now();
    const uint32_t made = importSubtitleFile(&st, srt, true);
    std::printf("import-ms %.1f\n", millisSince(start));
    std::printf("import-made %u\n", made);
    destroyUiFonts(st);
  }
  const std::u16string manyLines = utf8ToWide(cue.substr(0, cue.size() - 1));
  const TextItem lines = caption(manyLines);
  std::printf("first-draw-ms %.1f\n", drawMillis(lines, picture));
  std::printf("redraw-ms %.1f\n", drawMillis(lines, picture));
  std::printf("one-line-first-draw-ms %.1f\n", drawMillis(caption(utf8ToWide(captionBytes(kCueBytes, " "))), picture));
  {
    EditorState st;
    createUiFonts(st);
    st.texts.push_back(lines);
    st.playhead = 2 * kS;
    QImage image(1920, 1080, QImage::Format_RGB32);
    {
      QPainter dc(&image);
      paintEditor(st, dc, Rect{0, 0, image.width(), image.height()});  // lays the page out
    }
    QPainter dc(&image);
    const auto start = std::chrono::steady_clock::now();
    paintEditor(st, dc, Rect{0, 0, image.width(), image.height()});
    std::printf("editor-paint-ms %.1f\n", millisSince(start));
    destroyUiFonts(st);
  }
  return 0;
}
