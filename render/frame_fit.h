#pragma once
// Small geometric services of the renderer: the scaling of a decoded frame into a picture of a
// fixed size with transparent borders, and the speech-bubble box drawn behind a text. The largest
// rectangle of an aspect inside another (fitRect) is platform/geometry.h.

#include <cstdint>
#include <vector>

#include "platform/frame_buffer.h"
#include "platform/geometry.h"
#include "project/records.h"

class QPainter;

// The size a w x h picture takes inside a box of boxW x boxH, keeping its aspect: the box's width,
// or its height when the picture is the taller. A picture that would fall short of the box by less
// than a pixel at each edge takes the whole box instead: that is the change of aspect rounding a
// frame's width to an even number of pixels makes, and a scaler stretches over it rather than
// leaving a dark line at the edge. A real difference of aspect keeps its bars. 0 x 0 when any side
// is below 1.
struct FittedSize {
  int64_t width = 0;
  int64_t height = 0;
};
FittedSize fittedSizeInBox(int64_t w, int64_t h, int64_t boxW, int64_t boxH);

// Scales src into boxW x boxH B, G, R, A bytes (out is resized; transparent black around the
// fitted picture, which is opaque). Nearest neighbour.
void fitFrameToBox(const FrameBuffer& src, int32_t boxW, int32_t boxH, std::vector<uint8_t>& out);

// The speech-bubble box and tail behind a text whose rectangle is textRect; nothing when the
// text has no bubble shape. Drawn without antialiasing, like the rest of the text layer's shapes.
// Its padding, tail and line are the text's stored pixel sizes times `scale` (render/picture_scale.h).
void textBoxShape(QPainter& painter, const TextItem& text, const Rect& textRect, double scale);

// How far the bubble and its tail reach beyond the text's rectangle at `scale`, on any side: the
// margin a layer keeps around the text for them (2 pixels without a bubble).
int32_t textBoxMargin(const TextItem& text, double scale);
