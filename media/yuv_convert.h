#pragma once
// Colour conversion between 8-bit 4:2:0 pictures and the editor's B, G, R, A frames, both ways.
//
// The matrix is BT.709 or BT.601 as the video says; luma runs 16..235 and chroma 16..240 in
// limited range (0..255 in full range). Chroma samples sit as H.264 and MPEG-2 place them: on the
// even columns, half way between two rows. Upward, chroma is interpolated linearly to every pixel;
// downward, each chroma sample is the [1 2 1] x [1 1] weighted mean of the six pixels around its
// place. Every value is computed in single precision and rounded to the nearest byte, so a grey
// level keeps its level through a round trip (no drift of the mean) and the conversions agree with
// the formulas to within the last rounding. Rows are independent: a caller may convert bands of
// rows on several threads (the downward conversion works on row pairs).

#include <cstdint>

enum class YuvMatrix { Bt601, Bt709 };

// The matrix the export writes at a frame height: BT.709 from 720 lines up, BT.601 below. Untagged
// video is read by the same rule.
YuvMatrix yuvMatrixForHeight(int32_t height);

struct YuvPlanes {
  const uint8_t* y = nullptr;
  const uint8_t* u = nullptr;
  const uint8_t* v = nullptr;
  int32_t yStride = 0, uStride = 0, vStride = 0;
  int32_t width = 0, height = 0;  // of the luma plane; chroma is (width + 1) / 2 x (height + 1) / 2
};

struct YuvPlanesOut {
  uint8_t* y = nullptr;
  uint8_t* u = nullptr;
  uint8_t* v = nullptr;
  int32_t yStride = 0, uStride = 0, vStride = 0;
};

// Output rows [first, end) of B, G, R, A (alpha 255), stride width * 4.
void yuv420ToBgraRows(const YuvPlanes& in, YuvMatrix matrix, bool fullRange, uint8_t* bgra, int32_t first, int32_t end);

// Limited-range 4:2:0 from W x H B, G, R, A pixels (alpha ignored), for chroma rows
// [firstPair, endPair), that is luma rows 2 * firstPair up to 2 * endPair. With `same` and `source`
// given, a row pair whose pixels equal `same` (the picture as it was converted from `source`, before
// anything was drawn on it) takes the source's own samples instead: no round trip where nothing
// changed.
void bgraToYuv420Rows(const uint8_t* bgra, int32_t W, int32_t H, YuvMatrix matrix, const YuvPlanesOut& out,
                      int32_t firstPair, int32_t endPair, const uint8_t* same = nullptr,
                      const YuvPlanes* source = nullptr);

// Copies chroma rows [firstPair, endPair) and their luma row pairs of a 4:2:0 picture of in's size.
void copyYuv420Rows(const YuvPlanes& in, const YuvPlanesOut& out, int32_t firstPair, int32_t endPair);
