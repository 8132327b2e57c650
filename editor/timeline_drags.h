// The timeline drags that edit captions and overlay items: trimming an overlay item at either
// edge, trimming a caption at either edge, and moving a caption along the timeline. A press starts
// one (recording the edge and how far from it the pointer was), each move applies the pointer's
// time, and the end clears it. Every drag is one undo step, taken before its first change; only a
// change marks the project dirty and renders the preview.
#pragma once

#include <cstdint>

#include "platform/geometry.h"

struct EditorState;

// Shortest lengths a drag leaves: a caption 0.3 s, a text, sticker or media item 0.5 s.
inline constexpr int64_t kShortestCaption = 3'000'000;
inline constexpr int64_t kShortestItem = 5'000'000;

// Overlay item trim of (track, item) at its start or end edge; grab = time under the press minus
// the edge's time.
void beginItemTrim(EditorState& st, int32_t track, int32_t item, bool startEdge, int64_t grab);
// True when the item changed.
bool dragItemTrim(EditorState& st, int32_t x);
void endItemTrim(EditorState& st);

// Caption trim of main text `caption` at its start or end edge.
void beginCaptionTrim(EditorState& st, int32_t caption, bool startEdge, int64_t grab);
bool dragCaptionTrim(EditorState& st, int32_t x);
void endCaptionTrim(EditorState& st);
// Time of a caption's edge as the trim handles see it: an open end counts as the timeline's
// length, or as the caption's start while the timeline is empty.
int64_t captionEdgeTime(const EditorState& st, int32_t caption, bool startEdge);

// Caption move of main text `caption` grabbed at device x.
void beginCaptionMove(EditorState& st, int32_t caption, int32_t x);
bool dragCaptionMove(EditorState& st, int32_t x);
// The release: a moved caption shows where it went; a plain click brings the playhead into the
// caption when it lay outside it. Arms the text-edit undo.
void endCaptionMove(EditorState& st);
