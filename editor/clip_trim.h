// Trimming: a main clip by dragging its start or end edge or at the playhead, and an overlay item
// at the playhead. A main clip is trimmed by moving its source in or out point (a clip with a
// fixed length, a still picture or a held frame, by changing that length); the main track is a
// sequence, so a trim never moves the clip's own start but moves every later clip. Refusals are
// silent. The edge drag's undo step is taken by its press.
//
// Other names for members used here (the EditorState's names are used):
//   trimAnchorIn -> trimStartSrcIn     trimAnchorStart -> trimStartTime
#pragma once

#include <cstdint>

struct EditorState;

// Source in point of main clip i towards source time t, keeping at least 0.1 s of source.
void trimClipStartTo(EditorState& st, int32_t i, int64_t t);
// Source out point of main clip i towards source time t, within the medium and at least 0.1 s
// after the in point.
void trimClipEndTo(EditorState& st, int32_t i, int64_t t);

// Takes the anchor of a start-edge drag of main clip i: its source in point, timeline start and
// length now, so that the drag follows the pointer absolutely. The press calls it; the first drag
// step takes it when no press did.
void beginClipStartTrim(EditorState& st, int32_t i);
// One step of an edge drag of main clip i to device x (snapped).
void dragTrimClipStart(EditorState& st, int32_t i, int32_t x);
void dragTrimClipEnd(EditorState& st, int32_t i, int32_t x);

// Trims the selected main clip's start or end to the playhead (strictly inside it); one undo step.
void trimClipAtPlayhead(EditorState& st, bool atStart);
// Trims the selected overlay item's start or end to the playhead; false when it did nothing.
bool trimOverlayAtPlayhead(EditorState& st, bool atStart);
