// The editor page's paint at 1920 x 1080 for a large project (300 main clips, 17 overlay tracks of
// 20 items, 200 texts) with every thumbnail and waveform already cached, at the fitted zoom and
// zoomed in with waveforms shown. (The preview under a playhead drag: scrub_bench.cpp.)
// Then the large project's media pointed at a 1080p clip and played for 5 s, the playback tick and
// the page's paint driven every 16 ms as the window's timer does, and the resident size taken.
// usage: kd_editor_paint CLIP_1080P   prints "paint-fit-ms", "paint-zoomed-ms", "play-rss-mb" and
//                                     "play-peak-rss-mb" lines
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/page_frame.h"
#include "editor/playback.h"
#include "editor/view_state.h"
#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "platform/process_values.h"
#include "project/lengths.h"
#include "render/playback_clock.h"
#include "render/preview_composer.h"
#include "shell/subsystem_wiring.h"
#include "state/editor_state.h"
#include "ui/ui_fonts.h"
#include "bench/bench_timing.h"

namespace {

using bench::millisSince;
using bench::median;

constexpr int64_t kS = kTicksPerSecond;
constexpr int kMediaCount = 4;
constexpr int64_t kMediaSeconds = 120;

void buildLargeProject(EditorState& st) {
  for (int m = 0; m < kMediaCount; ++m) {
    MediaRecord r;
    r.path = "/nonexistent/media-" + std::to_string(m) + ".mp4";
    r.displayName = u"여행 영상 " + std::u16string(1, static_cast<char16_t>(u'1' + m)) + u".mp4";
    r.probe.ok = true;
    r.probe.width = 1920;
    r.probe.height = 1080;
    r.probe.duration = kMediaSeconds * kS;
    r.probe.fps = 30;
    r.probe.hasAudio = true;
    st.media.push_back(r);
    // Every whole-second thumbnail and the peaks of each medium are in the caches.
    std::lock_guard<std::mutex> lock(st.filmstrip->lock);
    for (int64_t s = 0; s <= kMediaSeconds; ++s) {
      filmstrip::ThumbResult thumb;
      thumb.ok = true;
      thumb.pixels.assign(filmstrip::kThumbBytes, static_cast<uint8_t>(40 + 50 * m + s % 60));
      st.filmstrip->results[filmstrip::ThumbKey{m, s * kS}] = std::move(thumb);
    }
    std::lock_guard<std::mutex> waveLock(st.wave->lock);
    std::vector<uint8_t> peaks(static_cast<size_t>(kMediaSeconds * 10));
    for (size_t i = 0; i < peaks.size(); ++i) peaks[i] = static_cast<uint8_t>((i * 37) % 200 + 20);
    st.wave->peaks[m] = peaks;
  }
  for (int i = 0; i < 300; ++i) {
    Clip c;
    c.asset = i % kMediaCount;
    c.srcIn = (i % 30) * kS;
    c.srcOut = c.srcIn + (3 + i % 4) * kS;
    if (i % 7 == 0) c.speed = 1.5;
    if (i % 11 == 0) c.volume = 0.5;
    if (i % 5 == 0) {
      c.transitionType = 3;
      c.transitionLength = kS / 2;
    }
    st.clips.push_back(c);
  }
  const int64_t length = mainTrackDuration(st.clips);
  for (int k = 0; k < 17; ++k) {
    OverlayTrack track;
    track.name = u"트랙 " + std::u16string(1, static_cast<char16_t>(u'A' + k));
    for (int i = 0; i < 20; ++i) {
      OverlayItem item;
      item.kind = (k + i) % 3 == 0 ? kItemText : (k + i) % 3 == 1 ? kItemSticker : kItemSound;
      item.start = (length / 20) * i + k * kS;
      item.length = 4 * kS;
      item.text.text = u"제목 글자";
      item.clip.asset = i % kMediaCount;
      item.clip.srcOut = 5 * kS;
      track.items.push_back(item);
    }
    st.tracks.push_back(track);
  }
  for (int i = 0; i < 200; ++i) {
    TextItem t;
    t.text = u"자막 " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    t.start = (length / 200) * i;
    t.end = t.start + 5 * kS;
    st.texts.push_back(t);
  }
  st.selectedClip = 10;
  st.showWaveforms = 1;
  st.playhead = 100 * kS;
}

double paintMillis(EditorState& st, QImage& image, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    QPainter dc(&image);
    const auto start = std::chrono::steady_clock::now();
    paintEditor(st, dc, Rect{0, 0, image.width(), image.height()});
    times.push_back(millisSince(start));
  }
  return median(times);
}

// A "Vm...:" line of /proc/self/status in MB.
double statusMb(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  return 0;
}

// Plays the large project over the real clip for 5 s of wall time and prints the resident size.
void playAndMeasure(const char* clip) {
  EditorState st;
  createUiFonts(st);
  buildLargeProject(st);
  for (size_t m = 0; m < kMediaCount; ++m) st.media[m].path = clip;
  st.playhead = 0;
  QImage image(1920, 1080, QImage::Format_RGB32);
  startPlayback(st);
  const auto start = std::chrono::steady_clock::now();
  while (millisSince(start) < 5000 && st.playing) {
    const auto tick = std::chrono::steady_clock::now();
    playbackTick(st);
    QPainter dc(&image);
    paintEditor(st, dc, Rect{0, 0, image.width(), image.height()});
    dc.end();
    QCoreApplication::processEvents();
    const double left = 16 - millisSince(tick);
    if (left > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(left));
  }
  std::printf("play-rss-mb %.1f\nplay-peak-rss-mb %.1f\n", statusMb("VmRSS:"), statusMb("VmHWM:"));
  stopPlayback(st);
  destroyUiFonts(st);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kd_editor_paint CLIP_1080P\n");
    return 2;
  }
  QApplication app(argc, argv);
  installSubsystemWiring();
  {
    EditorState st;
    createUiFonts(st);
    buildLargeProject(st);
    QImage image(1920, 1080, QImage::Format_RGB32);
    paintMillis(st, image, 3);  // lays the timeline out once
    st.timelineZoom = timelineFitZoom(st);
    std::printf("paint-fit-ms %.3f\n", paintMillis(st, image, 40));
    st.timelineZoom = 90;
    st.timelineScroll = 95;
    std::printf("paint-zoomed-ms %.3f\n", paintMillis(st, image, 40));
    destroyUiFonts(st);
  }
  playAndMeasure(argv[1]);
  return 0;
}
