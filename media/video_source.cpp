#include "media/video_source.h"

#include "i18n/i18n.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kdff {
namespace {

// Packets of the video stream one read may feed before it gives up and reports "no picture".
// Frame threading and B-frame reordering hold back a few dozen pictures at most; a stream that
// needs more than this for one picture is damaged, and the callers' read limits take over.
constexpr int kMaxPacketsPerRead = 96;
constexpr int kMaxOtherPacketsPerRead = 4096;

int swsColourspace(const AVFrame* frame) {
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    default:
      // Untagged video: HD material is BT.709 in practice, standard definition BT.601.
      return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
  }
}

}  // namespace

bool isYuvFormat(AVPixelFormat fmt) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(fmt);
  return d && !(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3;
}

void setSourceColourspace(SwsContext* sws, const AVFrame* frame) {
  const int* coeffs = sws_getCoefficients(swsColourspace(frame));
  sws_setColorspaceDetails(sws, coeffs, fullRangeSource(frame) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                           1 << 16, 1 << 16);
}

std::unique_ptr<VideoSource> openVideoSource(const std::filesystem::path& path, bool lowLatency,
                                             std::u16string* errorOut, VideoOpenError* why, int decodeThreads) {
  auto fail = [&](VideoOpenError e, const char16_t* text) -> std::unique_ptr<VideoSource> {
    if (why) *why = e;
    if (errorOut) *errorOut = text;
    return nullptr;
  };
  if (why) *why = VideoOpenError::None;
  auto src = std::make_unique<VideoSource>();
  src->fmt = openMediaInput(path);
  if (!src->fmt) {
    return fail(VideoOpenError::CannotOpen, tr(u"이 파일을 열 수 없습니다(코덱 미지원일 수 있습니다)."));
  }
  src->streamIndex = firstStreamOf(src->fmt.get(), AVMEDIA_TYPE_VIDEO);
  const char16_t* noRgb = tr(u"이 영상 형식을 RGB 로 바꿀 수 없습니다(HEVC 등 · 확장이 필요할 수 있습니다).");
  if (src->streamIndex < 0) return fail(VideoOpenError::NoVideo, noRgb);
  src->stream = src->fmt->streams[src->streamIndex];
  const AVCodecParameters* par = src->stream->codecpar;
  if (par->width > kMaxPictureSide || par->height > kMaxPictureSide ||
      int64_t{par->width} * par->height > kMaxPicturePixels) {
    return fail(VideoOpenError::TooLarge, tr(u"영상 크기가 너무 큽니다."));
  }
  for (unsigned i = 0; i < src->fmt->nb_streams; ++i) {
    if (static_cast<int>(i) != src->streamIndex) src->fmt->streams[i]->discard = AVDISCARD_ALL;
  }
  src->codec = openDecoder(src->stream, lowLatency, decodeThreads);
  if (!src->codec) return fail(VideoOpenError::NoDecoder, noRgb);
  src->startTicks = mediaStartTicks(src->fmt.get());
  AVRational rate = src->stream->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) rate = src->stream->r_frame_rate;
  if (rate.num > 0 && rate.den > 0) src->nominalPictureLength = av_rescale_q(1, av_inv_q(rate), src->stream->time_base);
  src->display = streamDisplay(src->fmt.get(), src->stream);
  src->packet.reset(av_packet_alloc());
  src->frame.reset(av_frame_alloc());
  src->held.reset(av_frame_alloc());
  if (!src->packet || !src->frame || !src->held) return fail(VideoOpenError::CannotOpen, noRgb);
  return src;
}

namespace {

bool pictureTooLarge(const AVFrame* frame) {
  return frame->width > kMaxPictureSide || frame->height > kMaxPictureSide ||
         int64_t{frame->width} * frame->height > kMaxPicturePixels;
}

// Presentation time of a packet in the units of frameTicks, -1 when the packet has none.
int64_t packetTicks(const VideoSource& src, const AVPacket* packet) {
  if (packet->pts == AV_NOPTS_VALUE) return -1;
  const int64_t t = av_rescale_q(packet->pts, src.stream->time_base, kTicks) - src.startTicks;
  return t < 0 ? 0 : t;
}

// The end of the span of a picture at `pts` lasting `duration` (both in the stream's time base; a
// duration of 0 or less is not given), in the units of frameTicks. Worked out in the time base,
// so it is the next picture's time as that picture's own is worked out.
int64_t spanEndTicks(const VideoSource& src, int64_t pts, int64_t duration, int64_t pictureStart) {
  const int64_t length = duration > 0 ? duration : src.nominalPictureLength;
  if (length <= 0 || pts == AV_NOPTS_VALUE || pts > INT64_MAX - length) return pictureStart + 1;
  const int64_t end = av_rescale_q(pts + length, src.stream->time_base, kTicks) - src.startTicks;
  return std::max(end, pictureStart + 1);
}

// The end of a packet's picture span, -1 when the packet has no time.
int64_t packetEndTicks(const VideoSource& src, const AVPacket* packet) {
  const int64_t t = packetTicks(src, packet);
  return t < 0 ? -1 : spanEndTicks(src, packet->pts, packet->duration, t);
}

int64_t frameDuration(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_MAJOR >= 58
  return frame->duration;
#else
  return frame->pkt_duration;
#endif
}

// Brings back what a glance or a skip took from the decoder: a seek to where the last seek went,
// with the pictures up to the last one handed out passed over.
void rewind(VideoSource& src) {
  const int64_t through = src.lastPictureTicks;
  seekVideo(src, src.seekTicks);
  src.passOverThrough = through;
  src.lastPictureTicks = through;
}

// Sends a packet of the video stream, leaving out what a walk does not need (see skipNonRefBefore).
int sendVideoPacket(VideoSource& src, AVPacket* packet) {
  const int64_t t = packetTicks(src, packet);
  const bool skip = src.skipNonRefBefore >= 0 && t >= 0 && packetEndTicks(src, packet) <= src.skipNonRefBefore &&
                    t < src.fedTicksMax;
  src.codec->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
  if (skip) src.skippedTicksMax = std::max(src.skippedTicksMax, t);
  src.fedTicksMax = std::max(src.fedTicksMax, t);
  return avcodec_send_packet(src.codec.get(), packet);
}

}  // namespace

ReadStatus readVideoFrame(VideoSource& src) {
  // The earliest picture this read may have to give: a walk's target, else the one after the last.
  const int64_t wanted = src.skipNonRefBefore >= 0 ? src.skipNonRefBefore : src.lastPictureTicks + 1;
  if (src.glanceDrained || (src.skippedTicksMax >= 0 && src.skippedTicksMax >= wanted)) rewind(src);
  AVCodecContext* ctx = src.codec.get();
  int fed = 0;
  int skipped = 0;
  for (;;) {
    const int got = avcodec_receive_frame(ctx, src.frame.get());
    if (got == 0) {
      if (pictureTooLarge(src.frame.get())) {
        av_frame_unref(src.frame.get());
        return ReadStatus::NoFrame;
      }
      if (src.passOverThrough >= 0) {
        if (frameTicks(src, src.frame.get()) <= src.passOverThrough) {
          av_frame_unref(src.frame.get());
          continue;
        }
        src.passOverThrough = -1;
      }
      src.lastPictureTicks = frameTicks(src, src.frame.get());
      return ReadStatus::Picture;
    }
    if (got == AVERROR_EOF) return ReadStatus::End;
    if (got != AVERROR(EAGAIN)) return ReadStatus::NoFrame;  // a damaged picture: skip it
    if (src.draining) return ReadStatus::End;
    if (fed >= kMaxPacketsPerRead) return ReadStatus::NoFrame;

    const int rd = av_read_frame(src.fmt.get(), src.packet.get());
    if (rd == AVERROR_EOF || (rd < 0 && avio_feof(src.fmt->pb))) {
      src.draining = true;
      avcodec_send_packet(ctx, nullptr);
      continue;
    }
    if (rd < 0) return ReadStatus::Error;
    if (src.packet->stream_index != src.streamIndex) {
      av_packet_unref(src.packet.get());
      // Packets of other streams are normally dropped by the demuxer; where one hands them out
      // anyway, a long run of them still ends the read.
      if (++skipped >= kMaxOtherPacketsPerRead) return ReadStatus::NoFrame;
      continue;
    }
    ++fed;
    const int sent = sendVideoPacket(src, src.packet.get());
    av_packet_unref(src.packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) return ReadStatus::NoFrame;  // damaged packet
  }
}

bool seekVideo(VideoSource& src, int64_t ticks) {
  if (ticks < 0) ticks = 0;
  // Rounded down: a time just before a key picture (its last tick before it) must not land on it,
  // as the picture that holds that time is the one before.
  const int64_t ts = av_rescale_q_rnd(ticks + src.startTicks, kTicks, src.stream->time_base, AV_ROUND_DOWN);
  const int rc = av_seek_frame(src.fmt.get(), src.streamIndex, ts, AVSEEK_FLAG_BACKWARD);
  avcodec_flush_buffers(src.codec.get());
  src.draining = false;
  src.seekTicks = ticks;
  src.lastPictureTicks = -1;
  src.fedTicksMax = -1;
  src.skippedTicksMax = -1;
  src.glanceDrained = false;
  src.passOverThrough = -1;
  return rc >= 0;
}

int seekLandingKey(const VideoSource& src, int64_t ticks) {
  if (ticks < 0) ticks = 0;
  const int64_t ts = av_rescale_q(ticks + src.startTicks, kTicks, src.stream->time_base);
  return av_index_search_timestamp(src.stream, ts, AVSEEK_FLAG_BACKWARD);
}

GlanceStatus glanceVideoFrame(VideoSource& src, int64_t ticks, bool holdsLast) {
  const bool mayBeSame = holdsLast && src.glanceDrained;
  const int64_t lastGlance = src.lastPictureTicks;
  seekVideo(src, ticks);
  AVPacket* packet = src.packet.get();
  for (int skipped = 0;;) {
    const int rd = av_read_frame(src.fmt.get(), packet);
    // Nothing left after the seek: the ordinary read that follows meets the same end.
    if (rd == AVERROR_EOF || (rd < 0 && avio_feof(src.fmt->pb))) return GlanceStatus::Ordinary;
    if (rd < 0) return GlanceStatus::Error;
    if (packet->stream_index == src.streamIndex) break;
    av_packet_unref(packet);
    if (++skipped >= kMaxOtherPacketsPerRead) return GlanceStatus::Ordinary;
  }
  const int64_t pos = packet->pos;
  const int64_t dts = packet->dts;
  const bool known = pos >= 0 || dts != AV_NOPTS_VALUE;
  if (mayBeSame && known && pos == src.glanceKeyPos && dts == src.glanceKeyDts) {
    av_packet_unref(packet);
    src.glanceDrained = true;
    src.lastPictureTicks = lastGlance;
    return GlanceStatus::Same;
  }
  AVCodecContext* ctx = src.codec.get();
  const bool key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
  const int sent = sendVideoPacket(src, packet);
  av_packet_unref(packet);
  // A packet that needs others before it: it was sent as an ordinary read sends it, and the
  // ordinary reads go on from there.
  if (!key) return GlanceStatus::Ordinary;
  // The key picture alone: draining hands it out at once, however many threads the decoder has.
  if (sent >= 0) avcodec_send_packet(ctx, nullptr);
  if (sent < 0 || avcodec_receive_frame(ctx, src.frame.get()) != 0 || pictureTooLarge(src.frame.get())) {
    av_frame_unref(src.frame.get());
    seekVideo(src, ticks);  // the ordinary reads start again from the seek
    return GlanceStatus::Ordinary;
  }
  src.glanceDrained = true;
  src.lastPictureTicks = frameTicks(src, src.frame.get());
  src.glanceKeyPos = pos;
  src.glanceKeyDts = dts;
  return GlanceStatus::Picture;
}

namespace {

int64_t framePts(const AVFrame* frame) {
  return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

}  // namespace

int64_t frameTicks(const VideoSource& src, const AVFrame* frame) {
  const int64_t pts = framePts(frame);
  if (pts == AV_NOPTS_VALUE) return 0;
  const int64_t t = av_rescale_q(pts, src.stream->time_base, kTicks) - src.startTicks;
  return t < 0 ? 0 : t;
}

int64_t frameEndTicks(const VideoSource& src, const AVFrame* frame) {
  return spanEndTicks(src, framePts(frame), frameDuration(frame), frameTicks(src, frame));
}

void videoStoredSize(const VideoSource& src, int* width, int* height) {
  int w = src.codec ? src.codec->width : 0;
  int h = src.codec ? src.codec->height : 0;
  if (w < 1 || h < 1) {
    w = src.stream ? src.stream->codecpar->width : 0;
    h = src.stream ? src.stream->codecpar->height : 0;
  }
  *width = w;
  *height = h;
}

void videoOutputSize(const VideoSource& src, int* width, int* height) {
  if (src.scaleWidth > 0 && src.scaleHeight > 0) {
    *width = src.scaleWidth;
    *height = src.scaleHeight;
    return;
  }
  int w = 0;
  int h = 0;
  videoStoredSize(src, &w, &h);
  if (w > 0 && h > 0) {
    const PictureSize shown = src.display.shownSize(w, h);
    w = shown.width;
    h = shown.height;
  }
  *width = w;
  *height = h;
}

FrameBuffer convertVideoFrame(VideoSource& src, const AVFrame* frame, int* width, int* height) {
  FrameBuffer out;
  convertVideoFrameInto(src, frame, width, height, out);
  return out;
}

void convertVideoFrameInto(VideoSource& src, const AVFrame* frame, int* width, int* height, FrameBuffer& out) {
  out.ok = false;
  const bool scaled = src.scaleWidth > 0 && src.scaleHeight > 0;
  if (frame->width < 1 || frame->height < 1) {
    *width = scaled ? src.scaleWidth : frame->width;
    *height = scaled ? src.scaleHeight : frame->height;
    out = FrameBuffer{};
    return;
  }
  if (!scaled) {
    const PictureSize shown = src.display.shownSize(frame->width, frame->height);
    *width = shown.width;
    *height = shown.height;
    frameToShownBgra(frame, src.display, out, nullptr, src.sws, src.upright);
    return;
  }
  // The motion estimate's small pictures, of the stored picture as it is: on a fixed 160 x 90 grid
  // the shape of the pixels does not matter, and a turn does not change how much moves. A bicubic
  // scale is all it needs.
  *width = src.scaleWidth;
  *height = src.scaleHeight;
  frameToBgraScaled(frame, src.scaleWidth, src.scaleHeight, SWS_BICUBIC, out, src.sws);
}

uint32_t streamRotation(const AVStream* stream) {
  const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
  if (!matrix) return 0;
  const double angle = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  if (std::isnan(angle)) return 0;
  // The matrix angle is counter-clockwise; the display turn is its opposite.
  long deg = std::lround(-angle);
  deg %= 360;
  if (deg < 0) deg += 360;
  // Only quarter turns are display rotations the editor knows; round to the nearest one.
  return static_cast<uint32_t>(((deg + 45) / 90) % 4 * 90);
}

}  // namespace kdff
