// Texts and stickers added at the playhead, the Text tab's six style presets, the drop of an
// overlay item dragged on the timeline, the playhead jump to where a clicked item shows best, and
// the layer order of texts and stickers with its four moves. The drawing order itself (default
// order and layer values) is render/layer_order.h, shared with the compositor.
//
// Other names for members used here (the EditorState's names are used):
//   overlayDragActive -> itemMoving          overlayDragTrack/Item -> moveTrack/moveItem
//   overlayDragStart -> moveStart            overlayDropTrack -> moveTargetTrack
//   overlayDropLocked -> moveTargetLocked    ovReject -> overlapMoveCount (state/clip_params.h)
#pragma once

#include <cstdint>

#include "platform/geometry.h"
#include "project/records.h"

struct EditorState;

// One row of the Text tab's style presets; y in thousandths of the picture height.
struct TextStylePreset {
  int32_t size;
  int32_t colour;
  int32_t yPerMille;
};
inline constexpr int32_t kTextPresetCount = 6;
extern const TextStylePreset kTextStylePresets[kTextPresetCount];

// The four layer moves.
inline constexpr int32_t kLayerToFront = 0;
inline constexpr int32_t kLayerForward = 1;
inline constexpr int32_t kLayerBackward = 2;
inline constexpr int32_t kLayerToBack = 3;

// Length of new texts and stickers: whole seconds making at least 24 design pixels at the present
// zoom, never under 3 s (3 s before the first timeline paint).
int64_t defaultTextItemLength(const EditorState& st);

// A sticker of shape 0..7 at the playhead on the first unlocked overlay track (one is made when
// the project has none), selected. Every track locked: only an undo step is left behind.
void addStickerAtPlayhead(EditorState& st, int32_t shape);
// A plain new main text at the playhead, kept inside the timeline, lifted off other texts,
// selected, with typing going into it.
void addTextAtPlayhead(EditorState& st);
// A new text styled by preset 0..5 (another preset leaves the plain text).
void applyTextPreset(EditorState& st, int32_t preset);

// Ends the drag of an overlay item on the timeline: places it at moveStart on the target track
// (its own when the target is missing or locked), one undo step; a drag that moved nothing is a
// click, which moves the playhead into the item.
void finishOverlayDrag(EditorState& st);
// Moves the playhead to the first point where the item is fully visible (its fades considered)
// unless it already stands in the item at full visibility, and says so in the toast line.
void playheadToSelectedOverlay(EditorState& st, int32_t track, int32_t item);

// The first item of the track with the same kind and identity as `wanted`: the sticker's or the
// text's uid; for a video, picture or sound item the same start and, when it has one, the same
// clip uid (another item may start there too). -1 when none.
int32_t indexOfOverlayItem(const OverlayTrack& track, const OverlayItem& wanted);

// Strictly inside the item; a video, picture or sound item must be neither reversed nor fixed.
bool canSplitOverlayItemAt(const OverlayItem& item, int64_t t);
// The selected overlay item when its track is unlocked and the playhead lies strictly inside it
// (a video, picture or sound item neither reversed nor fixed): what the split and the trims at the
// playhead act on; null otherwise.
const OverlayItem* selectedOverlayCutAtPlayhead(const EditorState& st);
// Whether the track holding the text (kind 0) or sticker (other kinds) with that uid is locked;
// a main text is never locked.
bool isTrackOfItemLocked(const EditorState& st, int32_t kind, int64_t uid);

// Whether the selected text or sticker can make the layer move.
bool canMoveLayerZ(const EditorState& st, int32_t move);
// Makes the move (one undo step) and renumbers every layer 1..N in its new order.
void moveLayerZ(EditorState& st, int32_t move);
// The layer menu of the object on the preview, at a client point: the four moves (each greyed when
// it cannot be made) and undo; the chosen one runs and the preview is refreshed.
void showLayerOrderMenu(EditorState& st, Point client);
