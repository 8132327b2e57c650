#pragma once
// A QImage for a window-sized drawing buffer. Its pixels are mapped apart and offered to the
// kernel for huge pages, so the first paint makes a 6 MB buffer present with a handful of page
// faults instead of one per 4 KB page (on a virtual machine those faults were most of the first
// paint). Falls back to an ordinary QImage where the mapping fails.

#include <QImage>

namespace platform {

QImage* newFrameImage(int width, int height, QImage::Format format);

}  // namespace platform
