#pragma once
// The decoding core behind the frame reader, the probe, the poster grab and the motion estimate:
// the first video stream of a file, delivered one decoded picture per read and converted to
// top-down BGRA. Internal to media/.

#include "media/ffmpeg_handles.h"
#include "media/picture_display.h"
#include "media/row_split.h"
#include "media/yuv_convert.h"
#include "platform/frame_buffer.h"

#include <string>

namespace kdff {

enum class ReadStatus {
  Picture,  // a decoded picture is in VideoSource::frame
  NoFrame,  // the read succeeded without a picture (decoder wants more input, damaged packet)
  End,      // the stream is over and the decoder drained
  Error,    // the demuxer failed
};

struct VideoSource {
  FormatInput fmt;
  CodecContext codec;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  int64_t startTicks = 0;
  // One picture's length in the stream's time base from its nominal rate, for a picture whose own
  // duration is not given; 0 when the stream states no rate.
  int64_t nominalPictureLength = 0;
  Packet packet;
  Frame frame;
  Frame held;  // the newest picture a scrub walk keeps unconverted
  Sws sws;
  bool draining = false;
  // Where ordinary reads stand since the last seek: the seek's time and the newest picture handed
  // out (-1 when none yet).
  int64_t seekTicks = 0;
  int64_t lastPictureTicks = -1;
  // A walk that heads for a time sets skipNonRefBefore to it: pictures that no other picture refers
  // to are then not decoded when their span ends at or before it (they can never be the walk's
  // answer, the picture whose span holds the time), save the newest one fed so far, so the stream's
  // last picture is always decoded. -1 turns it off.
  int64_t skipNonRefBefore = -1;
  int64_t fedTicksMax = -1;      // newest presentation time fed since the seek
  int64_t skippedTicksMax = -1;  // newest presentation time fed with skipping on since the seek
  // A glance (glanceVideoFrame) decodes the key picture a seek lands on by itself and drains the
  // decoder for it, which then holds nothing to go on from.
  bool glanceDrained = false;
  int64_t glanceKeyPos = -1;  // where the glance's key packet lay in the file, and its decoding time
  int64_t glanceKeyDts = -1;
  // When a glance drained the decoder, or a skipped picture may now be wanted, the next ordinary
  // read seeks back to seekTicks and passes over the pictures up to this time, so it gives what an
  // ordinary read would have given: -1 when nothing is passed over.
  int64_t passOverThrough = -1;
  // How the stream's pictures are shown; fixed when the stream is opened.
  PictureDisplay display;
  FrameBuffer upright;  // a resampled picture before its turn, reused from picture to picture
  // Fixed output size (the motion estimate scales to 160 x 90); 0 keeps the picture's shown size.
  int scaleWidth = 0;
  int scaleHeight = 0;
};

// NoDecoder: the container opened and holds a video stream, but its codec cannot be decoded here.
enum class VideoOpenError { None, CannotOpen, NoVideo, NoDecoder, TooLarge };

// Opens the first video stream of the file and its decoder (decodeThreads as for openDecoder). On
// failure errorOut gets the translated text for the caller to show.
std::unique_ptr<VideoSource> openVideoSource(const std::filesystem::path& path, bool lowLatency,
                                             std::u16string* errorOut, VideoOpenError* why = nullptr,
                                             int decodeThreads = 0);

// One read: feeds packets until the decoder hands out a picture, drains the decoder at the end of
// the stream. Bounded by a packet count so a damaged stream can never keep a read going.
ReadStatus readVideoFrame(VideoSource& src);

// Seeks to the key frame at or before the time (100-ns units from the start of the media) and
// resets the decoder.
bool seekVideo(VideoSource& src, int64_t ticks);

// The key picture a seek to the time lands on, as the container's index names it (its entry
// there); -1 when the index cannot tell. Two times with the same entry give the same pictures.
int seekLandingKey(const VideoSource& src, int64_t ticks);

enum class GlanceStatus {
  Picture,  // the key picture the seek landed on is in src.frame, decoded by itself
  Same,     // the seek landed on the key packet of the last glance: nothing was decoded
  Ordinary, // nothing to show yet (no key packet first, one that does not decode by itself, or
            // nothing after the seek): ordinary reads go on from the seek
  Error,    // the demuxer failed
};

// Seeks to the time and decodes only the key picture the seek lands on: the first picture an
// ordinary read after the seek gives, without waiting for the decoder's threads and reordering to
// fill with the pictures behind it. `holdsLast` says the caller still holds the picture of the last
// glance (its time is lastPictureTicks); when the seek lands on that same key packet the answer is
// Same and nothing is decoded. Afterwards the next ordinary read goes on as after the seek.
GlanceStatus glanceVideoFrame(VideoSource& src, int64_t ticks, bool holdsLast);

// Presentation time of the picture in src.frame, in 100-ns units from the start of the media.
int64_t frameTicks(const VideoSource& src, const AVFrame* frame);
// The end of the picture's span in the same units: when the next picture is due, from the picture's
// own duration, else the stream's nominal rate. A picture of neither ends a tick after it starts,
// so it holds only its own time.
int64_t frameEndTicks(const VideoSource& src, const AVFrame* frame);

// Stored size of the stream as the decoder reports it (cropping applied), 0 x 0 when unknown.
void videoStoredSize(const VideoSource& src, int* width, int* height);
// Size of the pictures the conversions below hand out: the shown size (or the fixed scale).
void videoOutputSize(const VideoSource& src, int* width, int* height);

// Converts a decoded picture to BGRA as it is shown (resampled to square pixels and turned, see
// picture_display.h). width and height are in-out as for the frame reader: they receive the size
// the picture was converted at. A picture that cannot be converted gives a frame whose ok is false.
FrameBuffer convertVideoFrame(VideoSource& src, const AVFrame* frame, int* width, int* height);
// The same into an existing picture, reusing its pixel storage (no allocation once it has the size).
void convertVideoFrameInto(VideoSource& src, const AVFrame* frame, int* width, int* height, FrameBuffer& out);

// Colour facts of a decoded picture: full range (JPEG levels), and the matrix of a YUV picture
// (false for matrices the converter of yuv_convert.h does not know; libswscale takes those).
bool fullRangeSource(const AVFrame* frame);
bool frameYuvMatrix(const AVFrame* frame, YuvMatrix* matrix);
bool isYuvFormat(AVPixelFormat fmt);
// Tells libswscale the matrix and range of a YUV source picture (output: full-range RGB).
void setSourceColourspace(SwsContext* sws, const AVFrame* frame);
YuvPlanes framePlanes(const AVFrame* frame);
// A decoded picture to B, G, R, A at its own size (8-bit 4:2:0 through yuv_convert, split by
// `split`; other formats through libswscale, whose context is kept in swsCache).
bool frameToBgra(const AVFrame* frame, FrameBuffer& out, RowSplit split, Sws& swsCache);
// libswscale's most careful conversion: bicubic, exact rounding, chroma at full resolution.
inline constexpr int kExactScale = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP;
// A decoded picture to B, G, R, A scaled to w x h by libswscale with the given flags.
bool frameToBgraScaled(const AVFrame* frame, int w, int h, int flags, FrameBuffer& out, Sws& swsCache);
// A decoded picture to B, G, R, A as shown: frameToBgra when the display is plain; else resampled
// to square pixels (into `upright` when it is also turned) and turned into `out`. A picture that
// cannot be converted leaves `out` at the shown size with zero pixels, not ok.
bool frameToShownBgra(const AVFrame* frame, const PictureDisplay& display, FrameBuffer& out, RowSplit split,
                      Sws& swsCache, FrameBuffer& upright);
// Turns a B, G, R, A picture clockwise by 90, 180 or 270 degrees into `out` (storage reused).
void turnBgra(const FrameBuffer& in, uint32_t rotation, FrameBuffer& out, RowSplit split);

// Display rotation from the display matrix in whole degrees 0, 90, 180 or 270: the angle by which
// the decoded picture is turned clockwise for display (what ffmpeg's own auto-rotation applies; a
// file the ffmpeg command tagged with "rotate=90" reports 270).
uint32_t streamRotation(const AVStream* stream);

// The display form of the stream: its rotation and its sample aspect ratio (container first, then
// the codec's), reduced; 1:1 when the file gives none or 0, or gives one so extreme that the shown
// picture would pass the size limits.
PictureDisplay streamDisplay(AVFormatContext* fmt, AVStream* stream);

}  // namespace kdff
