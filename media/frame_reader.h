#pragma once
// FrameReader: decodes the first video stream of a media file into FrameBuffer pictures as they
// are shown (resampled to square pixels and turned upright, see picture_display.h). Four ways of
// reading, one per kind of caller: a scrub read within a time budget (interactive preview), the
// next frame in order (export), a seek and the first decodable frame (thumbnails), and a plain
// repositioning. Times are int64 counts of 100 ns from the start of the media.

#include "media/video_picture.h"
#include "platform/frame_buffer.h"

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kdff {
struct VideoSource;
}

struct FrameReader {
  FrameReader();
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  std::unique_ptr<kdff::VideoSource> sourceReader;  // null while closed
  int32_t width = 0;    // current output (shown) size, updated by every conversion
  int32_t height = 0;
  int64_t lastTime = -1;    // time of the frame in `cached`, -1 when none
  int64_t seekTarget = -1;  // time of the last seek, -1 when none
  FrameBuffer cached;
};

using FrameReaderHandle = std::unique_ptr<FrameReader>;

FrameReaderHandle newFrameReader();
void deleteFrameReader(FrameReaderHandle& handle);

// decodeThreads caps the decoder's threads (0: the decoder's own choice for this machine).
bool openFrameReader(FrameReaderHandle& handle, const std::filesystem::path& path, bool lowLatency,
                     int decodeThreads = 0);
bool frameReaderIsOpen(const FrameReaderHandle& handle);
int64_t frameReaderLastTime(const FrameReaderHandle& handle);

bool seekFrameReader(FrameReaderHandle& handle, int64_t time);
bool readNextFrame(FrameReaderHandle& handle, FrameBuffer& frameOut, int64_t& timeOut);
// The next decoded picture as the decoder made it, not converted (the export converts only what it
// shows), with the display form pictureToBgra applies to it. Takes the place of the reader's kept
// frame: afterwards no frame counts as kept.
bool readNextPicture(FrameReaderHandle& handle, VideoPicture& out);
// The first decodable frame after a seek to the time, whatever its own time; endOut (optional) is
// set when the stream ended first.
FrameBuffer seekAndReadFrame(FrameReaderHandle& handle, int64_t time, bool* endOut);
FrameBuffer readFrameNear(FrameReaderHandle& handle, int64_t time);
FrameBuffer scrubReadFrame(FrameReaderHandle& handle, int64_t time, int budgetMs, bool* incompleteOut,
                           bool seekAhead);
