// Times one MP4 export of a one-clip timeline through the export job, the way the editor runs it,
// and prints the plan the ffmpeg command line must copy: width height fpsNum fpsDen bitRate ms.
// With a third argument "overlay" the timeline also holds one caption for the whole clip and one
// shape sticker (the caption's text is printed on a second line for the ffmpeg side to draw).
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "i18n/i18n.h"
#include "media/media_probe.h"
#include "project/display_size.h"
#include "render/export_audio_feed.h"
#include "render/export_job.h"
#include "render/export_plan.h"
#include "state/editor_state.h"

// A sticker a fifth of the picture's height.
static int32_t stickerSizeFor(int32_t height) { return height > 0 ? height / 5 : 100; }

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "overlay")) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT [overlay]\n", argv[0]);
    return 2;
  }
  const bool overlay = argc == 4;
  QGuiApplication app(argc, argv);  // fonts for the caption
  const std::filesystem::path source = std::filesystem::absolute(argv[1]);
  const std::filesystem::path output = std::filesystem::absolute(argv[2]);
  bindExportMixer();
  EditorState editor;
  MediaRecord m;
  m.path = source;
  m.probe = probeMedia(source);
  if (!m.probe.ok) {
    std::fprintf(stderr, "cannot probe %s\n", source.c_str());
    return 1;
  }
  editor.media.push_back(m);
  Clip clip;
  clip.srcOut = m.probe.duration;
  editor.clips.push_back(clip);
  const char* caption = "Kordane caption 자막";
  if (overlay) {
    TextItem text;
    text.text = utf8ToWide(caption);
    text.start = 0;
    text.end = m.probe.duration;
    editor.texts.push_back(text);
    OverlayTrack track;
    OverlayItem sticker;
    sticker.kind = kItemSticker;
    sticker.start = 0;
    sticker.length = m.probe.duration;
    sticker.sticker.shape = 1;
    sticker.sticker.x = 0.8;
    sticker.sticker.y = 0.25;
    sticker.sticker.size = stickerSizeFor(displayedSize(m.probe).height);
    track.items.push_back(sticker);
    editor.tracks.push_back(track);
  }
  // The editor measures a video's motion when it is imported; do the same before timing.
  motionEstimateFor(source, m.probe.duration, 60'000);
  ExportSpec spec;
  prepareExportPlan(editor, &spec);

  std::filesystem::remove(output);
  ExportProgress progress;
  std::u16string error;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = renderExport(editor, output, &error, &progress);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!ok) {
    std::fprintf(stderr, "export failed: %s\n", wideToUtf8(error).c_str());
    return 1;
  }
  std::printf("%d %d %d %d %d %.1f\n", spec.width, spec.height, spec.fpsNum, spec.fpsDen, spec.bitRate, ms);
  if (overlay) std::printf("%s\n", caption);
  return 0;
}
