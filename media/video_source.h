#pragma once
// The decoding core behind the frame reader, the probe, the poster grab and the motion estimate:
// the first video stream of a file, delivered one decoded picture per read and converted to
// top-down BGRA. Internal to media/.

#include "media/ffmpeg_handles.h"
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
  Packet packet;
  Frame frame;
  Frame held;  // the newest picture a scrub walk keeps unconverted
  Sws sws;
  bool draining = false;
  // Fixed output size (the motion estimate scales to 160 x 90); 0 keeps the picture's own size.
  int scaleWidth = 0;
  int scaleHeight = 0;
};

enum class VideoOpenError { None, CannotOpen, NoVideo, TooLarge };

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

// Presentation time of the picture in src.frame, in 100-ns units from the start of the media.
int64_t frameTicks(const VideoSource& src, const AVFrame* frame);

// Output size of the stream as the decoder reports it (cropping applied), 0 x 0 when unknown.
void videoOutputSize(const VideoSource& src, int* width, int* height);

// Converts a decoded picture to BGRA. width and height are in-out as for the frame reader: they
// receive the size the picture was converted at. A picture that cannot be converted gives a
// frame whose ok is false.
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

// Display rotation from the display matrix in whole degrees 0, 90, 180 or 270: the angle by which
// the decoded picture is turned clockwise for display (what ffmpeg's own auto-rotation applies; a
// file the ffmpeg command tagged with "rotate=90" reports 270).
uint32_t streamRotation(const AVStream* stream);

}  // namespace kdff
