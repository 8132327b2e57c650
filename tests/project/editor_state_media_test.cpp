// The editor state with the real workers and audio output: destruction stops running worker
// threads in order and returns, with or without an earlier stop.
#include <gtest/gtest.h>

#include <chrono>

#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "shell/editor_state_media.h"
#include "state/editor_state.h"

namespace {

TEST(EditorStateMedia, DestroyingStopsRunningWorkers) {
  installMediaStateSeams();
  for (bool stoppedEarlier : {false, true}) {
    const auto start = std::chrono::steady_clock::now();
    {
      EditorState st;
      ASSERT_TRUE(st.audioOut && st.filmstrip && st.wave && st.micRecorder);
      st.filmstripThread = filmstrip::startFilmstripWorker(st.filmstrip);
      st.waveThread = wave::startWaveWorker(st.wave);
      if (stoppedEarlier) {  // as the window does on WM_DESTROY
        wave::signalWaveStop(*st.wave, st.waveThread);
        filmstrip::signalFilmstripStop(*st.filmstrip, st.filmstripThread);
      }
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << stoppedEarlier;
  }
  editorStateSeams() = {};
}

}  // namespace
