// The busy overlay's end and its short note line. While a long job runs (export, size optimiser,
// automatic captions, speech-tool installation) the main window shows the busy overlay; the jobs
// take it down when they finish, and the window puts a note into it when it refuses something
// meanwhile (a drop, a hand-over, a close). The job's poll lets a note go after 3 seconds.
//
// Other names for members used here (the EditorState's names are used):
//   busyActive -> busyShown    busyProgress -> busyPercent
#pragma once

#include <cstdint>

struct EditorState;

// How long a note stays, in milliseconds.
inline constexpr std::uint32_t kBusyNoteMs = 3000;

// Takes the overlay down: empty title, status and note, no progress, no cancel button; repaints.
void endBusyOverlay(EditorState* state);
// Puts an already translated note into the overlay while it is up; nothing otherwise.
void setBusyNote(EditorState* state, const char16_t* text);
// The job's poll at tick `now`: a note older than kBusyNoteMs goes.
void expireBusyNote(EditorState& state, std::uint32_t now);
