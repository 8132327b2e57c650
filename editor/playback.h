// Playing the timeline, or the one library item previewed in its place, with its sound; moving
// the playhead to a time or to a timeline x; and the one-shot refinement timer that improves a
// still preview frame once the playhead rests. The per-frame work of a running playback belongs to
// the playback tick (render/playback_clock.h); this file starts and stops it, and the tick calls
// startAudioAt to resynchronise the sound and stopPlayback at the end. User-interface thread only.
#pragma once

#include <cstdint>

struct EditorState;

// Set while a playback runs, for code that has no editor state: frames are then scaled with the
// fast filter.
extern bool playbackActive;

// Starts playing from the playhead (or from the previewed item's position); a start at or past
// the end starts again from 0. Nothing when there is nothing to play.
void startPlayback(EditorState& st);
// Stops playing and disarms the playback and refinement timers; the playhead stays. Harmless when
// nothing plays. Every command that changes what plays calls it first.
void stopPlayback(EditorState& st);
// Space, the play button and a second click on the previewed library item.
void togglePlayback(EditorState& st);
// (Re)starts the sound at a time with a new generation; a timeline with no audible segment leaves
// whatever plays alone.
void startAudioAt(EditorState& st, int64_t time);
// The sound of one library item from a time; nothing for an item without sound.
void startAudioForBinItem(EditorState& st, int32_t media, int64_t time);
// Moves the playhead to the time clamped to the timeline, repaints the timeline area at once, and
// renders the preview there; nothing on an empty timeline.
void seekTo(EditorState& st, int64_t time);
// seekTo for a device x of the timeline as laid out by the last paint.
void seekToX(EditorState& st, int32_t x);
// (Re)arms the 40 ms refinement timer while the composer asks for a better frame, nothing plays
// and fewer than three passes in a row brought no progress.
void armRefineTimer(EditorState& st);
// Counts a refinement pass just rendered: one that brought the decoders no further adds to the
// passes without progress that armRefineTimer stops at, one that did starts the count again.
void noteRefinePass(EditorState& st);
