/*
 * Fills the shared seam table with functions that start the filmstrip and wave workers, clear
 * their posted flags, and stop them and the audio output. Each function passes over an object the
 * editor state does not hold.
 */
#include "shell/media_wiring.h"

#include "media/audiomix_audio_out.h"
#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "platform/window_host.h"
#include "shell/editor_state_media.h"
#include "state/editor_state.h"
#include "state/page_seams.h"

namespace {

// The worker's notice goes to the window through the thread-safe post; a window that is gone
// refuses it.
template <typename WorkerState>
void connectToWindow(WorkerState& worker, WindowHandle window) {
  worker.notifyMessage = wm::kWorkersReady;
  worker.notify = [window](std::uint32_t message) { return window::postWindowMessage(window, message, 0, 0); };
}

}  // namespace

void installShellMediaSeams() {
  installMediaStateSeams();
  ShellSeams& seams = shellSeams();
  seams.startWorkers = [](EditorState& s) {
    if (s.filmstrip) {
      // The notice is connected before the thread starts, so a new worker has it from its first
      // step.
      connectToWindow(*s.filmstrip, s.mainWindow);
      // A thread still joinable is kept, so a repeated call starts no second one.
      if (!s.filmstripThread.joinable()) s.filmstripThread = filmstrip::startFilmstripWorker(s.filmstrip);
    }
    if (s.wave) {
      connectToWindow(*s.wave, s.mainWindow);
      if (!s.waveThread.joinable()) s.waveThread = wave::startWaveWorker(s.wave);
    }
  };
  seams.clearWorkerPostedFlags = [](EditorState& s) {
    // Cleared ahead of the early return, so this happens without a filmstrip too.
    if (s.wave) s.wave->posted.exchange(false);
    if (!s.filmstrip) return false;
    s.filmstrip->posted.exchange(false);
    // Reads and resets the flag together, so one arrival is reported once.
    return s.filmstrip->stillArrived.exchange(false);
  };
  seams.signalFilmstripStop = [](EditorState& s) {
    if (s.filmstrip) filmstrip::signalFilmstripStop(*s.filmstrip, s.filmstripThread);
  };
  seams.signalWaveStop = [](EditorState& s) {
    if (s.wave) wave::signalWaveStop(*s.wave, s.waveThread);
  };
  seams.stopAudioOutput = [](EditorState& s) {
    if (s.audioOut) s.audioOut->stop();
  };
}
