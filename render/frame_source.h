#pragma once
// Where the overlay compositor gets the pictures of video overlay items: the preview decodes
// within a time budget, the export strictly forward; the compositor does not know which.

#include <cstdint>

#include "platform/frame_buffer.h"

class IFrameSource {
 public:
  // The frame of media index mediaIndex at source time `time` (ticks) for drawing slot `slot`
  // (0 main clip, 1 outgoing clip of a dissolve, 2 + t overlay track t). True when out holds a
  // frame (its ok flag).
  virtual bool getFrame(int32_t slot, int32_t mediaIndex, int64_t time, FrameBuffer* out) = 0;
  virtual ~IFrameSource() = default;
};
