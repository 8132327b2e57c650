// The auto-caption command: makes caption texts from the speech of the timeline. It finds the
// speech tool and a model (offering to install them), confirms, mixes the timeline's sound into a
// 16 kHz mono WAV on a worker thread, runs the tool on it, merges the tool's cues into sentence-sized
// captions, imports them as caption texts and reports the outcome in one message box. Every outcome
// is also recorded in the state's auto-caption fields (autoCapStage and friends).
#pragma once

struct EditorState;

// How far the last run came (autoCapStage).
inline constexpr int kAutoCapNotStarted = 0;
inline constexpr int kAutoCapNoTool = 1;
inline constexpr int kAutoCapAudio = 2;
inline constexpr int kAutoCapAudioStopped = 3;  // cancelled, quit, or no usable sound
inline constexpr int kAutoCapConvertFailed = 4;
inline constexpr int kAutoCapTempFailed = 5;
inline constexpr int kAutoCapToolRunning = 6;
inline constexpr int kAutoCapToolFailed = 7;  // stopped, not started, or no cue
inline constexpr int kAutoCapImporting = 8;
inline constexpr int kAutoCapImportEmpty = 9;
inline constexpr int kAutoCapDone = 10;

// Silent: no dialog or box at all (automated runs); a null state does nothing.
void autoCaptionCommand(EditorState* state, bool silent);
