#pragma once
// FrameReader: decodes the first video stream of a media file into FrameBuffer pictures as they
// are shown (resampled to square pixels and turned upright, see picture_display.h). Four ways of
// reading, one per kind of caller: a scrub read within a time budget (interactive preview), the
// next frame in order (export), a seek and the first decodable frame (thumbnails), and a plain
// repositioning. Times are int64 counts of 100 ns from the start of the media. A picture is shown
// over its span, from its own time to the next picture's: the picture for a time is the one whose
// span holds it.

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
  int64_t lastEnd = -1;     // the end of its span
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
// Whether the reader's kept picture is the one a scrub read of the time would give: its span holds
// the time.
bool frameReaderHolds(const FrameReaderHandle& handle, int64_t time);

bool seekFrameReader(FrameReaderHandle& handle, int64_t time);
bool readNextFrame(FrameReaderHandle& handle, FrameBuffer& frameOut, int64_t& timeOut);
// The next decoded picture as the decoder made it, not converted (the export converts only what it
// shows), with the display form pictureToBgra applies to it. Takes the place of the reader's kept
// frame: afterwards no frame counts as kept.
bool readNextPicture(FrameReaderHandle& handle, VideoPicture& out);
// The first decodable frame after a seek to the time, whatever its own time, into `out`; endOut
// (optional) is set when the stream ended first. The key frame a seek lands on is decoded by
// itself, and a seek that lands on the key frame the reader already holds decodes nothing.
bool seekAndReadFrame(FrameReaderHandle& handle, int64_t time, bool* endOut, FrameBuffer& out);
FrameBuffer readFrameNear(FrameReaderHandle& handle, int64_t time);
// The picture whose span holds the time (the first after it where the stream has none there),
// decoding within the budget; a cut-short walk gives the newest picture it reached and sets
// incompleteOut.
FrameBuffer scrubReadFrame(FrameReaderHandle& handle, int64_t time, int budgetMs, bool* incompleteOut,
                           bool seekAhead);
// The same two into a picture the caller keeps from call to call: its storage is reused, so a read
// allocates nothing once the picture has the size. With no frame to give, `out` is left not ok
// (its storage kept) and the result is false; so does seekAndReadFrame.
bool readFrameNear(FrameReaderHandle& handle, int64_t time, FrameBuffer& out);
bool scrubReadFrame(FrameReaderHandle& handle, int64_t time, int budgetMs, bool* incompleteOut, bool seekAhead,
                    FrameBuffer& out);
