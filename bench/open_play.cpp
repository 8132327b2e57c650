// What the window's thread does when a file is imported and when playback starts, through the
// calls the editor page makes:
//   open FILE          the import of FILE onto the timeline (addMediaFile): probe, poster frame
//                      and the preview's decoder; prints "open-ms" and "open-ok" (1 when the file
//                      was read, 0 when refused)
//   play CLIP COUNT    a main track of COUNT half-second clips of CLIP: the start of playback
//                      (startPlayback, the sound's plan included, the sound device left out);
//                      prints "play-start-ms"
#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/bench_timing.h"
#include "editor/media_import.h"
#include "editor/playback.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"

namespace {

using bench::millisSince;

constexpr int64_t kS = kTicksPerSecond;

int openFile(const char* file) {
  EditorState st;
  const auto start = std::chrono::steady_clock::now();
  addMediaFile(st, file, true);
  const double ms = millisSince(start);
  std::printf("open-ms %.1f\n", ms);
  std::printf("open-ok %d\n", !st.media.empty() && (st.media[0].probe.ok || st.media[0].probe.hasAudio) ? 1 : 0);
  return 0;
}

int playLongTrack(const char* clip, int count) {
  EditorState st;
  addMediaFile(st, clip, true);
  if (st.clips.empty()) return 1;
  st.audioOut.reset();  // the device's own start is not the window's work
  Clip piece = st.clips[0];
  piece.srcIn = 0;
  piece.srcOut = kS / 2;
  st.clips.assign(static_cast<size_t>(count), piece);
  st.playhead = 0;

  const auto start = std::chrono::steady_clock::now();
  startPlayback(st);
  std::printf("play-start-ms %.1f\n", millisSince(start));
  stopPlayback(st);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc >= 2 ? argv[1] : "";
  if (!(mode == "open" && argc == 3) && !(mode == "play" && argc == 4)) {
    std::fprintf(stderr, "usage: kd_open_play_bench open FILE | play CLIP COUNT\n");
    return 2;
  }
  QApplication app(argc, argv);
  installSubsystemWiring();
  if (mode == "open") return openFile(argv[2]);
  return playLongTrack(argv[2], std::atoi(argv[3]));
}
