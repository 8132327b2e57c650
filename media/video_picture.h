#pragma once
// VideoPicture: a picture in planar YUV as the decoder made it or as the encoder takes it, held by
// reference (no pixel copy). The export reads decoded pictures this way so that a picture that is
// never shown is never converted, a picture that needs no drawing goes to the encoder as it is,
// and a composed BGRA frame is converted into recycled planes.

#include <cstdint>
#include <memory>

#include "media/picture_display.h"
#include "media/row_split.h"
#include "media/yuv_convert.h"
#include "platform/frame_buffer.h"

struct AVFrame;
struct VideoPictureRelease {
  void operator()(AVFrame* frame) const;
};

struct VideoPicture {
  std::unique_ptr<AVFrame, VideoPictureRelease> frame;  // null while empty
  int64_t time = -1;                                    // presentation time, 100-ns units
  int64_t end = -1;  // the end of its span: when the next picture is due (frameEndTicks)
  // How the stored planes are shown. Only pictureToBgra reads the planes of a picture whose display
  // is not plain (it resamples and turns them); such a picture never goes to the encoder as it is.
  PictureDisplay display;

  bool empty() const;
  // The size the picture is shown at.
  int32_t width() const;
  int32_t height() const;
  // Drops the reference; the planes go back to their owner (the decoder's pool or the recycler).
  void clear();
};

// Makes `to` a second reference to `from`'s planes (no pixel copy), reusing `to`'s frame record;
// an empty `from` empties `to`. False when the reference cannot be made (`to` is then empty).
bool shareVideoPicture(const VideoPicture& from, VideoPicture& to);

// True when the picture is 8-bit 4:2:0 in limited range with the matrix the export writes at
// W x H (yuvMatrixForHeight), so the encoder can take its samples as they are.
bool pictureIsExportYuv(const VideoPicture& picture, int32_t W, int32_t H);

// Converts the picture to B, G, R, A as it is shown (picture_display.h). 8-bit 4:2:0 pictures
// go through the converter of yuv_convert.h, split by `split` when given; other formats, and
// pictures with non-square pixels, through libswscale with exact rounding. False when the picture
// is empty or cannot be converted (out keeps its size with zero pixels and is not ok).
bool pictureToBgra(const VideoPicture& picture, FrameBuffer& out, RowSplit split);

// Sizes `out` for the whole picture but converts only its rows [first, end), leaving the others as
// they were. Only for 8-bit 4:2:0 pictures shown as stored whose matrix the converter knows; false
// for any other.
bool pictureRowsToBgra(const VideoPicture& picture, FrameBuffer& out, int32_t first, int32_t end, RowSplit split);

// The planes of an 8-bit 4:2:0 picture for reading (none for a picture whose display is not plain).
YuvPlanes pictureYuvPlanes(const VideoPicture& picture);

// Makes `out` a writable limited-range 8-bit 4:2:0 picture of W x H tagged for the export, reusing
// its planes when nothing else holds them, and converts the B, G, R, A pixels into it. `same` and
// `source`, when given, let rows that nothing was drawn on keep the source's own samples (see
// bgraToYuv420Rows); with them, rows outside [drawnFirst, drawnEnd) are known to be undrawn and take
// the source's samples without being looked at (their B, G, R, A pixels need not even be there).
bool bgraToPicture(const uint8_t* bgra, int32_t W, int32_t H, VideoPicture& out, RowSplit split,
                   const uint8_t* same = nullptr, const VideoPicture* source = nullptr, int32_t drawnFirst = 0,
                   int32_t drawnEnd = INT32_MAX);
