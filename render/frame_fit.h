#pragma once
// Small geometric services shared by painters and the renderer: the largest rectangle of an aspect
// inside another, the scaling of a decoded frame into a picture of a fixed size with transparent
// borders, and the speech-bubble box drawn behind a text.

#include <cstdint>
#include <vector>

#include "platform/frame_buffer.h"
#include "platform/geometry.h"
#include "project/records.h"

class QPainter;

// Largest rectangle of aspect w:h centred in r; r itself when w, h or r's size is not positive.
Rect fitRect(const Rect& r, int64_t w, int64_t h);

// Scales src into boxW x boxH B, G, R, A bytes (out is resized; transparent black around the
// fitted picture, which is opaque). Nearest neighbour.
void fitFrameToBox(const FrameBuffer& src, int32_t boxW, int32_t boxH, std::vector<uint8_t>& out);

// The speech-bubble box and tail behind a text whose rectangle is textRect; nothing when the
// text has no bubble shape. Drawn without antialiasing, like the rest of the text layer's shapes.
void textBoxShape(QPainter& painter, const TextItem& text, const Rect& textRect, int32_t outlineWidth);
