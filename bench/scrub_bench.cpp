// The preview while the playhead is dragged over a 1080p clip and after it comes to rest, through
// the same calls the editor page makes: seekTo for each step of a drag, then the release and the
// refinement passes the main window's 40 ms timer runs.
//   forward-ms / backward-ms: median time of one drag step of 0.1 s forward / backward;
//   jump-ms: median time of one drag step to a far part of the clip;
//   exact-ms: median time from the release of a drag to the exact frame being shown, the timer's
//   waits included.
// usage: kd_scrub_bench CLIP   prints "forward-ms", "backward-ms", "jump-ms" and "exact-ms" lines
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "editor/media_import.h"
#include "editor/playback.h"
#include "project/lengths.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "shell/subsystem_wiring.h"
#include "bench/bench_timing.h"

namespace {

using bench::millisSince;
using bench::median;

constexpr int64_t kS = kTicksPerSecond;
constexpr auto kRefineDelay = std::chrono::milliseconds(40);  // the main window's refinement timer

// One step of a playhead drag, timed.
double dragStep(EditorState& st, int64_t t) {
  const auto start = std::chrono::steady_clock::now();
  seekTo(st, t);
  return millisSince(start);
}

// A drag of `count` steps of `step` from `from`; returns the step times.
std::vector<double> drag(EditorState& st, int64_t from, int64_t step, int count) {
  st.scrubbingPlayhead = 1;
  seekTo(st, from);
  std::vector<double> times;
  for (int i = 1; i <= count; ++i) times.push_back(dragStep(st, from + step * i));
  return times;
}

// Positions spread over the whole clip, each far from the one before (golden-ratio steps).
std::vector<int64_t> farPositions(int64_t length, int count) {
  std::vector<int64_t> at;
  for (int i = 1; i <= count; ++i) {
    const double f = static_cast<double>(i) * 0.6180339887;
    at.push_back(static_cast<int64_t>((f - static_cast<int64_t>(f)) * static_cast<double>(length - kS / 2)));
  }
  return at;
}

// From the release of a drag to the exact frame: the release's refresh, then one refinement pass
// per timer tick while the composer asks for one, as the main window runs them.
double releaseToExact(EditorState& st, bool* exact) {
  const auto start = std::chrono::steady_clock::now();
  st.scrubbingPlayhead = 0;
  refreshPreview(st, st.playhead);
  while (st.refinePending && st.refinePasses < 3) {
    std::this_thread::sleep_for(kRefineDelay);
    st.refining = 1;
    refreshPreview(st, st.playhead);
    st.refining = 0;
    noteRefinePass(st);
  }
  *exact = !st.refinePending;
  return millisSince(start);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kd_scrub_bench CLIP\n");
    return 2;
  }
  QApplication app(argc, argv);
  installSubsystemWiring();
  EditorState st;
  addMediaFile(st, argv[1], true);
  if (st.clips.empty()) return 1;
  const int64_t length = clipDuration(st.clips[0]);
  if (length < 18 * kS) {
    std::fprintf(stderr, "the clip must be at least 18 s long\n");
    return 1;
  }

  std::printf("forward-ms %.3f\n", median(drag(st, 3 * kS, kS / 10, 60)));
  std::printf("backward-ms %.3f\n", median(drag(st, 15 * kS, -kS / 10, 60)));

  std::vector<double> jumps;
  st.scrubbingPlayhead = 1;
  for (const int64_t t : farPositions(length, 40)) jumps.push_back(dragStep(st, t));
  std::printf("jump-ms %.3f\n", median(jumps));

  std::vector<double> exact;
  int notExact = 0;
  for (const int64_t t : farPositions(length, 41)) {
    st.scrubbingPlayhead = 1;
    seekTo(st, t);
    bool reached = false;
    exact.push_back(releaseToExact(st, &reached));
    if (!reached) ++notExact;
  }
  std::printf("exact-ms %.3f\n", median(exact));
  if (notExact > 0) std::printf("exact-missed %d\n", notExact);
  return 0;
}
