// Fills the editor state's seams with the real media layer: the audio output, the filmstrip and
// waveform worker states and the microphone recorder, and the stops the destructor runs.
#pragma once

void installMediaStateSeams();
