// Times one MP4 export of a one-clip timeline through the export job, the way the editor runs it,
// and prints the plan the ffmpeg command line must copy: width height fpsNum fpsDen bitRate ms.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "i18n/i18n.h"
#include "media/media_probe.h"
#include "render/export_audio_feed.h"
#include "render/export_job.h"
#include "render/export_plan.h"
#include "shell/editor_state.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE OUTPUT\n", argv[0]);
    return 2;
  }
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
  // The editor measures a video's motion when it is imported; do the same before timing.
  motionEstimateWaitMs = 60'000;
  motionEstimateFor(source, m.probe.duration);
  motionEstimateWaitMs = 0;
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
  return 0;
}
