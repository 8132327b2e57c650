// A click into the inspector's text box of a long caption, through the main window as the window
// system delivers it, and the paint that follows (what the user waits for before the caret shows):
// a caption of 2,000 units (the longest a SubRip import takes) and one of 3 MB, each in a project
// file over a 1080p clip, read by the project reader. Single runs, each printed as
// "<name> <value>": milliseconds, and the UTF-16 units the click and its paint handed to the font
// system.
// usage: kd_text_click WORK_FOLDER CLIP_1080P
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/qt_text.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "platform/window_messages.h"
#include "project/project_file.h"
#include "shell/main_window.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "state/project_load.h"
#include "ui/ui_fonts.h"
#include "bench/bench_timing.h"

namespace {

using bench::millisSince;

constexpr std::size_t kImportLimit = 2000;
constexpr std::size_t kFileBytes = 3 * 1024 * 1024;

// Mixed Korean and Latin words on one line, `units` long.
std::u16string captionOf(std::size_t units) {
  std::u16string text;
  while (text.size() < units) text += u"자막 한 줄 Caption line 0123456789 ";
  text.resize(units);
  return text;
}

WindowHandle openEditor(EditorState& st) {
  window::CreateRequest request;
  request.procedure = &mainWndProc;
  request.title = u"Kordane Cut";
  request.width = 1360;
  request.height = 820;
  request.createParam = &st;
  WindowHandle w = window::createWindow(request);
  if (w) window::showWindow(w, window::Show::Normal);
  return w;
}

void paint(WindowHandle w) {
  window::invalidate(w);
  window::updateWindow(w);
  window::pumpPendingMessages();
}

// The click at 60 pixels into the box of the selected text 0 and the paint after it.
void clickAndReport(EditorState& st, WindowHandle w, const char* name) {
  st.selectedText = 0;
  st.selectedClip = -1;
  st.objectKind = 0;
  st.objectUid = st.texts[0].uid;
  st.textEditing = 0;
  paint(w);
  const Rect box = st.textEditRect;
  const LParam at = makePointParam(box.left + 60, (box.top + box.bottom) / 2);
  const std::uint64_t unitsBefore = textUnitsShaped();
  const auto start = std::chrono::steady_clock::now();
  window::sendWindowMessage(w, wm::kLButtonDown, kMkLButton, at);
  window::sendWindowMessage(w, wm::kLButtonUp, 0, at);
  paint(w);
  std::printf("%s-ms %.1f\n", name, millisSince(start));
  std::printf("%s-units %llu\n", name, static_cast<unsigned long long>(textUnitsShaped() - unitsBefore));
  std::printf("%s-typing %d\n", name, st.textEditing ? 1 : 0);
}

// Writes a project of the clip with one caption of `units` units and loads it into the editor.
bool loadCaptionProject(EditorState& st, const std::filesystem::path& file, const std::filesystem::path& clipFile,
                        std::size_t units, const char* name) {
  Clip clip;
  clip.srcOut = 10 * kTicksPerSecond;
  TextItem caption;
  caption.uid = 1;
  caption.text = captionOf(units);
  std::ofstream(file, std::ios::binary) << wideToUtf8(
      writeProjectText({utf8ToWide(std::filesystem::absolute(clipFile).string())}, {clip}, {}, {caption}));
  const auto start = std::chrono::steady_clock::now();
  const bool loaded = loadProjectIntoEditor(st, file) && !st.texts.empty();
  std::printf("load-%s-ms %.1f\n", name, millisSince(start));
  if (!loaded) std::fprintf(stderr, "the %s project did not load\n", name);
  return loaded;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kd_text_click WORK_FOLDER CLIP_1080P\n");
    return 2;
  }
  QApplication app(argc, argv);
  installSubsystemWiring();
  EditorState st;
  st.page = 2;
  WindowHandle w = openEditor(st);
  if (!w) return 1;
  const std::filesystem::path work(argv[1]), clip(argv[2]);
  if (!loadCaptionProject(st, work / "caption-2000.kdcut", clip, kImportLimit, "2000")) return 1;
  clickAndReport(st, w, "click-2000");
  // 3 MB of UTF-8: the Korean syllables take three bytes, so 40 bytes hold 32 units.
  if (!loadCaptionProject(st, work / "caption-3mb.kdcut", clip, kFileBytes * 4 / 5, "3mb")) return 1;
  clickAndReport(st, w, "click-3mb");
  window::destroyWindow(w);
  window::pumpPendingMessages();
  destroyUiFonts(st);
  return 0;
}
