/*
 * Installs callbacks in the seams object that editorStateSeams() returns by reference, so calling
 * this again just replaces them. The makers build a fresh shared object per call, while the stops
 * work on the state they are given and skip a null member.
 */
#include "shell/editor_state_media.h"

#include "media/audiomix_audio_out.h"
#include "media/filmstrip_worker.h"
#include "media/mic_recorder.h"
#include "media/wave_worker.h"
#include "state/editor_state.h"

void installMediaStateSeams() {
  EditorStateSeams& s = editorStateSeams();
  s.makeAudioOut = [] { return std::make_shared<audiomix::AudioOut>(); };
  s.makeFilmstripState = [] { return std::make_shared<filmstrip::State>(); };
  s.makeWaveState = [] { return std::make_shared<wave::State>(); };
  s.makeMicRecorder = [] { return std::make_shared<MicRecorder>(); };
  // Each stop leaves its thread unjoinable; after WM_DESTROY has stopped a worker it returns at once.
  s.stopWaveWorker = [](EditorState& st) {
    // The thread lives in the editor state, apart from the shared worker state, so both are
    // passed.
    if (st.wave) wave::signalWaveStop(*st.wave, st.waveThread);
  };
  s.stopFilmstripWorker = [](EditorState& st) {
    if (st.filmstrip) filmstrip::signalFilmstripStop(*st.filmstrip, st.filmstripThread);
  };
  s.stopAudioOutput = [](EditorState& st) {
    if (st.audioOut) st.audioOut->stop();
  };
}
