/*
 * Makes test media with ffmpeg through fixtures::make and gives the editor tests a main window, an
 * off-screen paint and control of the background workers. A test makes its state, holds a UiScale
 * so the paint has fonts, and calls paintPage, which can queue thumbnail and waveform work.
 * startWorkers has to come before waitForWorkers, because without running workers nothing empties
 * those queues. The caller owns the state throughout.
 */
#include "tests/editor/editor_fixtures.h"

#include <QPainter>

#include <cstdlib>
#include <mutex>

#include "editor/page_frame.h"
#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "platform/process_values.h"
#include "platform/window_host.h"
#include "shell/main_window.h"
#include "state/editor_state.h"
#include "tests/media/media_fixtures.h"
#include "tests/support/wait_for.h"
#include "ui/ui_fonts.h"

namespace editorfx {

namespace {

// The editor tests run in automation mode, as scripted runs do: message boxes are counted, never
// shown, so none can block a test.
[[maybe_unused]] const bool kAutomation = [] {
  ::setenv("KD_CUT_EDITORTEST", "1", 1);
  // The value itself is unused: initialising the constant is what runs the setenv.
  return true;
}();

// Picture and sound are separate lavfi inputs, and -shortest ends the file with the shorter one.
// At 25 fps, -g 25 puts keyframes at most one second apart.
std::filesystem::path video(const std::string& name, const std::string& picture, const std::string& sound) {
  return fixtures::make(name, {"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound, "-c:v", "libx264", "-preset",
                               "ultrafast", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2", "-shortest"});
}

}  // namespace

// The tone is silent at 0, 4 and 8 s and loudest at 2 and 6 s.
std::filesystem::path videoWithSound() {
  return video("swell.mp4", "testsrc2=size=640x360:rate=25:duration=8",
               "aevalsrc=0.8*sin(2*PI*330*t)*abs(sin(PI*t/4)):s=48000:d=8");
}

std::filesystem::path secondVideo() {
  return video("bars.mp4", "smptehdbars=size=640x360:rate=25:duration=6",
               "aevalsrc=0.6*sin(2*PI*196*t)*(0.5+0.5*sin(PI*t*1.5)):s=48000:d=6");
}

std::filesystem::path tenSecondVideo() {
  return video("ten.mp4", "testsrc2=size=320x180:rate=25:duration=10", "sine=frequency=440:sample_rate=48000:duration=10");
}

// The source has no duration, so -frames:v 1 is what ends the command.
std::filesystem::path stillPicture() {
  return fixtures::make("still.jpg", {"-f", "lavfi", "-i", "testsrc=size=640x360", "-frames:v", "1"});
}

std::filesystem::path soundFile() {
  return fixtures::make("tone.wav", {"-f", "lavfi", "-i", "aevalsrc=0.7*sin(2*PI*523*t)*exp(-t/2):s=48000:d=5", "-ac",
                                     "2", "-c:a", "pcm_s16le"});
}

// Both DPI values are set before createUiFonts, which is given no DPI of its own. The guard keeps
// a reference, so the state must outlive it.
UiScale::UiScale(EditorState& state, int dpi) : st(state) {
  currentUiDpi = dpi;
  st.dpi = dpi;
  createUiFonts(st);
}

// The global goes back to 96, not to its earlier value, so guards must not be nested.
UiScale::~UiScale() {
  destroyUiFonts(st);
  currentUiDpi = 96;
}

// The window gets the state's address as its create parameter, so the state must outlive the
// window.
void* openMainWindow(EditorState& st) {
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

// The fill is needed because a new QImage holds uninitialised pixels.
QImage paintPage(EditorState& st, int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::black);
  QPainter dc(&image);
  paintEditor(st, dc, Rect{0, 0, width, height});
  return image;
}

// The joinable checks keep a second call from starting a second worker; a null worker state is
// skipped.
void startWorkers(EditorState& st) {
  if (st.filmstrip && !st.filmstripThread.joinable()) st.filmstripThread = filmstrip::startFilmstripWorker(st.filmstrip);
  if (st.wave && !st.waveThread.joinable()) st.waveThread = wave::startWaveWorker(st.wave);
}

// A worker that does not exist counts as idle. Each queue is read under its own lock, and the two
// locks are never held together.
void waitForWorkers(EditorState& st) {
  waitFor([&] {
    bool idle = true;
    if (st.filmstrip) {
      std::lock_guard<std::mutex> lock(st.filmstrip->lock);
      idle = idle && st.filmstrip->pending.empty();
    }
    if (st.wave) {
      std::lock_guard<std::mutex> lock(st.wave->lock);
      idle = idle && st.wave->inFlight.empty();
    }
    return idle;
  }, 30000);
}

// QRgb keeps red in the high byte, so red and blue trade places and alpha is dropped: 0xFFFF8000
// becomes 0x000080FF.
unsigned pixelColour(const QImage& image, int x, int y) {
  const QRgb c = image.pixel(x, y);
  return static_cast<unsigned>(qRed(c)) | (static_cast<unsigned>(qGreen(c)) << 8) |
         (static_cast<unsigned>(qBlue(c)) << 16);
}

Point centreOf(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

}  // namespace editorfx
