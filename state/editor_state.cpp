#include "state/editor_state.h"

#include "i18n/i18n.h"
#include "platform/ticks.h"

EditorStateSeams& editorStateSeams() {
  static EditorStateSeams seams;
  return seams;
}

EditorState::EditorState() {
  const EditorStateSeams& seams = editorStateSeams();
  // The device object first, then the two shared worker states; no thread runs yet.
  if (seams.makeAudioOut) audioOut = seams.makeAudioOut();
  if (seams.makeFilmstripState) filmstrip = seams.makeFilmstripState();
  if (seams.makeWaveState) wave = seams.makeWaveState();
  if (seams.makeMicRecorder) micRecorder = seams.makeMicRecorder();
  // Translated now, so the tabs follow the language chosen at start-up.
  libraryTabLabels = {tr(u"가져오기"), tr(u"오디오"), tr(u"텍스트"), tr(u"아이콘"),
                      tr(u"캡션"),     tr(u"필터"),   tr(u"조정")};
  scrubReader = newFrameReader();
  previewReader = newFrameReader();
}

EditorState::~EditorState() {
  // The workers and the audio threads may still be using their shared states and calling back
  // into the window: stop them while every member is alive, in this order, before anything is
  // destroyed. After WM_DESTROY has already stopped them these calls find nothing to wait for.
  const EditorStateSeams& seams = editorStateSeams();
  if (seams.stopWaveWorker) seams.stopWaveWorker(*this);
  wave.reset();
  if (seams.stopFilmstripWorker) seams.stopFilmstripWorker(*this);
  filmstrip.reset();
  if (seams.stopAudioOutput) seams.stopAudioOutput(*this);
  audioOut.reset();
}

void raiseBusyOverlay(EditorState& st, const std::u16string& title, const std::u16string& status, int32_t percent) {
  if (!st.busyShown) {
    st.busyShownTick = tickCount();
    st.busyCancelClicked = 0;
  }
  st.busyShown = 1;
  st.busyTitle = title;
  st.busyStatus = status;
  st.busyPercent = percent;
}
