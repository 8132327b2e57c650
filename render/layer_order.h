#pragma once
// Which overlay items are active at a time, in which order texts, stickers and media overlays are
// drawn, and the layer order values the user set. Pure functions of the project's lists, so the
// editor page, the state dumps, the preview and the export worker all see the same order.

#include <cstdint>
#include <vector>

#include "project/records.h"

// One entry of a drawing order: kind 0 a main-track text (track -1, index into the text list),
// kind 1 an overlay item (track index, item index). Drawn first to last.
struct ZOrderEntry {
  int32_t kind = 0;
  int32_t track = -1;
  int32_t index = 0;

  bool operator==(const ZOrderEntry&) const = default;
};

// True when any main text, overlay text item or sticker item has a layer value other than 0.
bool anyLayerOrderSet(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks);
// True for a main text entry and an overlay entry naming an existing text or sticker item.
bool isLayerRef(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks, const ZOrderEntry& e);
// The layer value of an entry; 0 for media, sound and entries that name nothing.
int32_t layerZValue(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks, const ZOrderEntry& e);

// Orders item indices of one track for drawing: non-stickers first in track order, then stickers by
// stack order and uid (stable).
void sortTrackDrawingOrder(const OverlayTrack& track, std::vector<int32_t>& indices);
// The default order: main texts in list order, then every track (hidden ones included) in drawing
// order, all items regardless of time.
void buildLayerOrder(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks,
                     std::vector<ZOrderEntry>& entriesOut);
// The unified order: the default order with texts and stickers re-sorted by layer value among the
// positions that texts and stickers hold; media and sound entries never move.
void buildZOrderList(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks,
                     std::vector<ZOrderEntry>& entriesOut);

// An overlay item is active from its start up to, not including, its end.
bool overlayItemActiveAt(const OverlayItem& item, int64_t t);
// The items of a visible track active at t, in drawing order; nothing for a hidden track.
void activeOverlayItems(const OverlayTrack& track, int64_t t, std::vector<int32_t>& itemsOut);
