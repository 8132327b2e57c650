// The editing commands of the timeline: the clip tool row's quick commands with their availability
// and overflow menu, the context menu of a main clip or overlay item, deleting, mirroring,
// rotating, snapping, fitting and zooming, moving a clip's sound onto an overlay track, swapping
// main clips, and the notice after a caption or item was moved away from the playhead. Splitting
// and the freeze frame are editor/split_freeze.h, trimming editor/clip_trim.h.
//
// Editing commands are one undo step each; view commands (snapping, fit, zoom) take none.
// `runTimelineCommand` checks availability again, so a stale button or menu entry does nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/geometry.h"

struct EditorState;

// Quick commands of the clip tool row (TimelineCommand ids).
inline constexpr int32_t kCommandSplit = 0;
inline constexpr int32_t kCommandTrimStart = 1;
inline constexpr int32_t kCommandTrimEnd = 2;
inline constexpr int32_t kCommandDelete = 3;
inline constexpr int32_t kCommandFreeze = 4;
inline constexpr int32_t kCommandMirror = 5;
inline constexpr int32_t kCommandRotate = 6;
inline constexpr int32_t kCommandSnap = 7;
inline constexpr int32_t kCommandFit = 8;
inline constexpr int32_t kCommandZoomOut = 9;
inline constexpr int32_t kCommandZoomIn = 10;
inline constexpr int32_t kCommandUndo = 11;
inline constexpr int32_t kCommandRedo = 12;
// Slot of toolRowRects holding the overflow button.
inline constexpr int32_t kOverflowSlot = 13;

bool canRunTimelineCommand(const EditorState& st, int32_t id);
// Runs commands 0..10 when available; undo and redo are the history's own (undo / redo).
void runTimelineCommand(EditorState& st, int32_t id);
// Label of commands 0..6 in the interface language; empty for the others.
std::u16string timelineCommandLabel(int32_t id);
// The commands of overflowCommands as a menu below the anchor; the chosen one runs.
void showTimelineCommandMenu(EditorState& st, const Rect& anchor);
// A click in the clip tool row: a command button (toolRowRects, run when available), the overflow
// button (its menu), undo or redo (undoButtonRect, redoButtonRect); false when the point is on no
// button.
bool clickOnToolRow(EditorState& st, Point p);

// The context menu of the timeline at a client point: on an overlay item (not of a locked track)
// or a main clip, which it selects first; nothing elsewhere. False when no menu opened.
bool showClipContextMenu(EditorState& st, Point client);

// The context menu of main text (caption) `caption` at a client point, which it selects first:
// typing into it, its timing from the playhead or over the whole video, deleting it, undo.
void showCaptionMenu(EditorState& st, int32_t caption, Point client);

// The text or sticker selected on the preview, unless its track is locked; false when none went.
bool deleteSelectedObject(EditorState& st);
// The selected overlay item (any kind, unlocked track), else the selected main clip.
void deleteSelectedItem(EditorState& st);
// The selected main clip; the last one is kept while overlay items exist.
void deleteMainClip(EditorState& st);
// The selected main text.
void deleteTextItem(EditorState& st);
// Moves main clip i's sound onto an overlay track as a sound item and mutes the clip; false when
// refused.
bool detachClipAudio(EditorState& st, int32_t i);
// Swaps main clip i with clip i + d.
void moveClipBy(EditorState& st, int32_t i, int32_t d);

// The toast after a caption or overlay item was moved to start t while the playhead stayed put;
// with show false the toast line is emptied.
void showCaptionMovedNotice(EditorState& st, int64_t t, bool show);
