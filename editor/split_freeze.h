// Cutting at the playhead: the selected overlay item, or the main clip under the playhead, in two;
// and the freeze frame, which cuts the main clip under the playhead and puts a three-second still
// of the picture at the cut between the pieces. Every piece keeps its keyframes where they were on
// the timeline. A split never changes the timeline's length: a cut that would shorten a dissolve's
// overlap is refused in the toast line; other refusals are silent.
#pragma once

#include <cstdint>

#include "project/records.h"

struct EditorState;

// The split command: the selected overlay item when an overlay track is selected, else the main
// clip under the playhead.
void splitAtPlayhead(EditorState& st);
void splitMainClipAtPlayhead(EditorState& st);
// False when it did nothing.
bool splitOverlayItemAtPlayhead(EditorState& st);
// Whether splitAtPlayhead would cut something: the selected overlay item (on an unlocked track)
// strictly around the playhead, or, with no overlay item selected, the main clip under it.
bool isSelectedItemAtPlayhead(const EditorState& st);

// Divides clip's keyframes at `at` (ticks from its start): clip keeps the keys before it, the
// second piece those after it shifted to its own start, and both get a key at the cut holding the
// values there. Nothing for a clip without keys.
void splitClipKeyframes(Clip& clip, Clip& secondPiece, int64_t at);

// The freeze command: clip, held frame of the picture at the cut (3 s), rest of the clip. Like a
// split it refuses, in the toast line, a cut that would shorten a dissolve, so the film grows by
// exactly the held frame's length.
void insertFreezeFrame(EditorState& st);
// Whether insertFreezeFrame would act: the main clip under the playhead has no fixed length and
// the playhead stands strictly inside its source range.
bool freezeFrameAvailable(const EditorState& st);

// The held frame's source range and fixed length.
inline constexpr int64_t kFreezeSourceLength = 400'000;
inline constexpr int64_t kFreezeLength = 30'000'000;
