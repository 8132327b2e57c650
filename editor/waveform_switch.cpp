/*
 * Flips the waveform display, stores the choice, drops waiting peak requests when switching off,
 * and asks for a repaint.
 */
#include "editor/waveform_switch.h"

#include <mutex>

#include "media/wave_worker.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "ui/settings.h"

void toggleWaveform(EditorState& st) {
  st.showWaveforms = st.showWaveforms ? 0 : 1;
  writeSettingDword("ShowWave", st.showWaveforms ? 1u : 0u);
  if (!st.showWaveforms && st.wave) {
    // Marks and queue change under one lock, so no mark is left for a request that was dropped.
    std::lock_guard<std::mutex> lock(st.wave->lock);
    for (const wave::WaveRequest& request : st.wave->queue) st.wave->inFlight.erase(request.mediaId);
    st.wave->queue.clear();
  }
  hookInvalidate(st);
}
