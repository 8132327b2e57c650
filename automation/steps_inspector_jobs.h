// Script steps for the inspector, the export choices and the editor's long jobs: the preview's
// freeze-frame check, mask size, chroma key and clip animations set directly, clicks on timeline
// items and on the mask and basic inspector panels, the export choices and dialog, clip deletion,
// caption import, the speech-tool install and auto captions, microphone recording, reverse, sound
// detach, the waveforms and their decode, and the sound-only export.
#pragma once

struct EditorState;

// FREEZECHK .. AUDIOEXP; true when MIC or AUDIOEXP ended the whole run.
bool runInspectorJobSteps(EditorState& st);
