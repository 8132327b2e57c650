/*
 * Forwards sticker name lookups to an installed function held atomically; while none is set, the
 * answer is -1.
 */
#include "project/sticker_names.h"

#include <atomic>

namespace {
std::atomic<StickerPictureLookup> g_lookup{nullptr};
}

void setStickerPictureLookup(StickerPictureLookup lookup) { g_lookup.store(lookup); }

int32_t stickerPictureIndex(std::u16string_view name) {
  const StickerPictureLookup lookup = g_lookup.load();
  return lookup ? lookup(name) : -1;
}
