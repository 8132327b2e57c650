#pragma once
// What the text and sticker rasterisers report back to the editor, and the colour tables they
// draw with. The editor state keeps one RenderState; the preview composer clears it before each
// composition and the export passes none.

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/fnv.h"

// The box of one drawn text (kind 0) or sticker (kind 1) in picture pixels.
struct PreviewBox {
  int32_t kind = 0;
  int64_t uid = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Extent and line count of the last text measured.
struct TextDrawExtent {
  int32_t width = 0;
  int32_t height = 0;
  int32_t lines = 0;
};


// The editor-state members of these names (EditorState.previewBoxes, .recordPreviewBoxes,
// .elementInk, .lastTextDraw) live here.
struct RenderState {
  bool recordPreviewBoxes = false;
  std::vector<PreviewBox> previewBoxes;  // bottom first
  uint32_t elementInk = 0;               // FNV-1a of the picture-sticker pixels written
  TextDrawExtent lastTextDraw;
};

// Picture stickers met with an unresolved element index (only grows).
extern std::atomic<int64_t> elementMissCount;

// Text colours as 0x00BBGGRR values, indexed by the text's colour modulo 10.
inline constexpr uint32_t TextColours[10] = {0xFFFFFF, 0x00D6FF, 0x141414, 0x4040FF, 0xC8D42B,
                                             0x5ADC78, 0x288CFF, 0xFF78BE, 0xFF9646, 0xBE78FF};
// Sticker fill and tint colours as 0x00BBGGRR values.
inline constexpr uint32_t StickerColours[6] = {0x00D6FF, 0x4040FF, 0xC8D42B, 0xFFFFFF, 0x141414, 0xFF5078};

inline int colourRed(uint32_t colorref) { return static_cast<int>(colorref & 0xFF); }
inline int colourGreen(uint32_t colorref) { return static_cast<int>((colorref >> 8) & 0xFF); }
inline int colourBlue(uint32_t colorref) { return static_cast<int>((colorref >> 16) & 0xFF); }

// Index into a table of n entries for a value that may be negative.
inline int wrapIndex(int32_t value, int n) { return ((value % n) + n) % n; }
