// The editor state with the real workers and audio output: destruction stops running worker
// threads in order and returns, with or without an earlier stop; each worker has ended by then
// (joined, not left running on its own).
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "shell/editor_state_media.h"
#include "state/editor_state.h"

namespace {

TEST(EditorStateMedia, DestroyingStopsRunningWorkers) {
  installMediaStateSeams();
  for (bool stoppedEarlier : {false, true}) {
    std::shared_ptr<filmstrip::State> film;
    std::shared_ptr<wave::State> wave;
    {
      EditorState st;
      ASSERT_TRUE(st.audioOut && st.filmstrip && st.wave && st.micRecorder);
      st.filmstripThread = filmstrip::startFilmstripWorker(st.filmstrip);
      st.waveThread = wave::startWaveWorker(st.wave);
      film = st.filmstrip;
      wave = st.wave;
      if (stoppedEarlier) {  // as the window does on WM_DESTROY
        wave::signalWaveStop(*st.wave, st.waveThread);
        filmstrip::signalFilmstripStop(*st.filmstrip, st.filmstripThread);
      }
    }
    std::lock_guard<std::mutex> filmLock(film->lock), waveLock(wave->lock);
    EXPECT_TRUE(film->exited) << stoppedEarlier;
    EXPECT_TRUE(wave->exited) << stoppedEarlier;
  }
  editorStateSeams() = {};
}

}  // namespace
