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
