#pragma once
// The outlines of the eight vector sticker shapes in the unit square -1..1 (y grows downward).
// The sticker rasteriser draws stickers from them, the shape-mask builder draws the heart and star
// masks from them, and the icon painter draws the shape icons from them.

#include <cstdint>

// Sticker kinds (the rows of the sticker shape table).
inline constexpr int32_t kStickerStar = 0;
inline constexpr int32_t kStickerHeart = 1;
inline constexpr int32_t kStickerArrow = 2;
inline constexpr int32_t kStickerCircle = 3;
inline constexpr int32_t kStickerSquare = 4;
inline constexpr int32_t kStickerTriangle = 5;
inline constexpr int32_t kStickerBubble = 6;
inline constexpr int32_t kStickerPlus = 7;

// The most points any outline has; callers size their arrays with it.
inline constexpr int32_t kMaxStickerShapePoints = 80;

// Writes at most count points of outline kind 0..7 into xs and ys and returns how many it wrote;
// 0 for any other kind or a count below 1.
int32_t stickerShapePoints(int32_t kind, double* xs, double* ys, int32_t count);
