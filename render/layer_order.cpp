/*
 * Works out what is drawn over what among main texts and overlay items. A per-track rule puts
 * non-stickers before stickers; buildLayerOrder applies it to each track after listing the main
 * texts, and buildZOrderList then redistributes texts and stickers by layer value over that base
 * order. activeOverlayItems uses the same rule on just the items showing at one time, so both
 * routes agree on the order within a track. Results go into vectors the caller passes in, which
 * are cleared first and can be reused.
 */
#include "render/layer_order.h"

#include <algorithm>

#include "project/lengths.h"

namespace {

// Null for a main text entry as well as for an index out of range. The pointer leads into `tracks`
// and lasts only as long as those vectors stay unchanged.
const OverlayItem* itemOf(const std::vector<OverlayTrack>& tracks, const ZOrderEntry& e) {
  if (e.kind != 1 || e.track < 0 || e.track >= static_cast<int32_t>(tracks.size())) return nullptr;
  const OverlayTrack& track = tracks[static_cast<size_t>(e.track)];
  if (e.index < 0 || e.index >= static_cast<int32_t>(track.items.size())) return nullptr;
  return &track.items[static_cast<size_t>(e.index)];
}

// Strict "draw a before b" of the per-track rule; equal items keep their track order.
bool drawnBefore(const OverlayItem& a, const OverlayItem& b) {
  const bool sa = a.kind == kItemSticker, sb = b.kind == kItemSticker;
  if (sa != sb) return !sa;
  // Two non-stickers compare equal, so it takes a stable sort to keep them in track order.
  if (!sa) return false;
  if (a.sticker.stackOrder != b.sticker.stackOrder) return a.sticker.stackOrder < b.sticker.stackOrder;
  return a.sticker.uid < b.sticker.uid;
}

}  // namespace

bool anyLayerOrderSet(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks) {
  for (const TextItem& t : texts)
    if (t.z != 0) return true;
  for (const OverlayTrack& track : tracks)
    for (const OverlayItem& item : track.items) {
      // The kind decides which layer value counts; one left in the part an item doesn't use is
      // ignored.
      if (item.kind == kItemText && item.text.z != 0) return true;
      if (item.kind == kItemSticker && item.sticker.z != 0) return true;
    }
  return false;
}

bool isLayerRef(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks, const ZOrderEntry& e) {
  if (e.kind == 0) return e.index >= 0 && e.index < static_cast<int32_t>(texts.size());
  const OverlayItem* item = itemOf(tracks, e);
  return item != nullptr && (item->kind == kItemText || item->kind == kItemSticker);
}

int32_t layerZValue(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks, const ZOrderEntry& e) {
  if (e.kind == 0) {
    if (e.index < 0 || e.index >= static_cast<int32_t>(texts.size())) return 0;
    return texts[static_cast<size_t>(e.index)].z;
  }
  const OverlayItem* item = itemOf(tracks, e);
  if (item == nullptr) return 0;
  if (item->kind == kItemText) return item->text.z;
  if (item->kind == kItemSticker) return item->sticker.z;
  return 0;
}

void sortTrackDrawingOrder(const OverlayTrack& track, std::vector<int32_t>& indices) {
  // The indices must be valid for track.items, since they are used unchecked.
  auto before = [&](int32_t a, int32_t b) {
    return drawnBefore(track.items[static_cast<size_t>(a)], track.items[static_cast<size_t>(b)]);
  };
  if (indices.size() <= 32) {
    // Insertion sort: stable, allocation-free, and a track rarely holds more at one time.
    for (size_t i = 1; i < indices.size(); ++i) {
      const int32_t v = indices[i];
      size_t j = i;
      // Stopping at an equal neighbour keeps the sort stable. With items sticker (stack 2), video,
      // sticker (stack 1), indices 0 1 2 become 1 0 2, then 1 2 0.
      while (j > 0 && before(v, indices[j - 1])) {
        indices[j] = indices[j - 1];
        --j;
      }
      indices[j] = v;
    }
  } else {
    std::stable_sort(indices.begin(), indices.end(), before);
  }
}

void buildLayerOrder(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks,
                     std::vector<ZOrderEntry>& entriesOut) {
  entriesOut.clear();
  for (size_t i = 0; i < texts.size(); ++i) entriesOut.push_back(ZOrderEntry{0, -1, static_cast<int32_t>(i)});
  thread_local std::vector<int32_t> order;
  for (size_t t = 0; t < tracks.size(); ++t) {
    order.clear();
    for (size_t i = 0; i < tracks[t].items.size(); ++i) order.push_back(static_cast<int32_t>(i));
    sortTrackDrawingOrder(tracks[t], order);
    for (int32_t i : order) entriesOut.push_back(ZOrderEntry{1, static_cast<int32_t>(t), i});
  }
}

void buildZOrderList(const std::vector<TextItem>& texts, const std::vector<OverlayTrack>& tracks,
                     std::vector<ZOrderEntry>& entriesOut) {
  buildLayerOrder(texts, tracks, entriesOut);
  // With every value 0 the sort below would leave the base order as it is.
  if (!anyLayerOrderSet(texts, tracks)) return;
  struct Layer {
    int32_t z;
    int32_t position;
    ZOrderEntry entry;
  };
  thread_local std::vector<Layer> layers;
  thread_local std::vector<int32_t> positions;
  layers.clear();
  positions.clear();
  for (size_t p = 0; p < entriesOut.size(); ++p) {
    // Media and sound entries are left out of both lists, so they keep their places.
    if (!isLayerRef(texts, tracks, entriesOut[p])) continue;
    positions.push_back(static_cast<int32_t>(p));
    layers.push_back(Layer{layerZValue(texts, tracks, entriesOut[p]), static_cast<int32_t>(p), entriesOut[p]});
  }
  // Ties are broken by the base position, which makes the sort stable.
  std::sort(layers.begin(), layers.end(), [](const Layer& a, const Layer& b) {
    return a.z != b.z ? a.z < b.z : a.position < b.position;
  });
  // Positions were gathered in ascending order, so the lowest layer lands in the earliest free
  // place. Text (z 5), video, sticker (z 1) becomes sticker, video, text: the video stays at place
  // 1 while places 0 and 2 swap.
  for (size_t i = 0; i < layers.size(); ++i) entriesOut[static_cast<size_t>(positions[i])] = layers[i].entry;
}

bool overlayItemActiveAt(const OverlayItem& item, int64_t t) {
  // With start 100 and duration 50, the item shows at 149 but not at 150, so an item starting at
  // 150 follows without overlap.
  return item.start <= t && t < item.start + overlayItemDuration(item);
}

void activeOverlayItems(const OverlayTrack& track, int64_t t, std::vector<int32_t>& itemsOut) {
  itemsOut.clear();
  if (!track.visible) return;
  for (size_t i = 0; i < track.items.size(); ++i)
    if (overlayItemActiveAt(track.items[i], t)) itemsOut.push_back(static_cast<int32_t>(i));
  sortTrackDrawingOrder(track, itemsOut);
}
