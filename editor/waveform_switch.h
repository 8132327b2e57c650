// The timeline's waveform switch (main menu and automation): shows or hides the waveform band of
// the main clips and remembers the choice as the per-user setting ShowWave.
#pragma once

struct EditorState;

// Flips the display and stores it. Switching off drops the waveform worker's waiting requests (and
// their in-flight marks), keeping the peaks already made, so switching on again shows them at once.
void toggleWaveform(EditorState& st);
