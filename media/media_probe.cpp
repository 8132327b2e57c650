#include "media/media_probe.h"

#include "i18n/i18n.h"
#include "media/video_source.h"

#include <algorithm>

namespace {

int64_t durationTicks(const AVFormatContext* fmt, const AVStream* stream) {
  if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
    return av_rescale_q(fmt->duration, AVRational{1, AV_TIME_BASE}, kdff::kTicks);
  }
  if (stream && stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    return av_rescale_q(stream->duration, stream->time_base, kdff::kTicks);
  }
  return 0;
}

int32_t clampBitRate(int64_t bitRate) {
  if (bitRate <= 0) return 0;
  return bitRate > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bitRate);
}

void readAudio(const AVFormatContext* fmt, MediaProbe& probe) {
  const int a = kdff::firstStreamOf(fmt, AVMEDIA_TYPE_AUDIO);
  if (a < 0) return;
  probe.hasAudio = true;
  const int32_t rate = clampBitRate(fmt->streams[a]->codecpar->bit_rate);
  if (rate != 0) probe.audioBitRate = rate;
}

// Whether the file holds streams besides the first picture and the first sound: the rate derived
// from the file's size then holds theirs too.
bool hasOtherStreams(const AVFormatContext* fmt) {
  const int video = kdff::firstStreamOf(fmt, AVMEDIA_TYPE_VIDEO);
  const int audio = kdff::firstStreamOf(fmt, AVMEDIA_TYPE_AUDIO);
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (static_cast<int>(i) != video && static_cast<int>(i) != audio) return true;
  }
  return false;
}

// The picture's own rate in bits a second, from the packets of the file's first stretch (at most
// 8 MB of the file or 2,000 pictures): their bytes over the time they cover (the demuxer passes over
// the other streams' packets). 0 when too few pictures were read to tell. Reads, never decodes.
double pictureRateOfFirstStretch(kdff::VideoSource& src) {
  constexpr int64_t kStretchBytes = 8 << 20;
  constexpr int kMostPictures = 2000;
  AVPacket* packet = src.packet.get();
  int64_t firstPos = -1, lastPos = -1, bytes = 0;
  int64_t earliest = INT64_MAX, latest = INT64_MIN;
  int pictures = 0;
  while (pictures < kMostPictures && lastPos - firstPos < kStretchBytes && av_read_frame(src.fmt.get(), packet) >= 0) {
    const int64_t time = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (packet->stream_index == src.streamIndex && time != AV_NOPTS_VALUE) {
      if (firstPos < 0) firstPos = packet->pos;
      lastPos = std::max(lastPos, packet->pos);
      earliest = std::min(earliest, time);
      latest = std::max(latest, time);
      bytes += packet->size;
      ++pictures;
    }
    av_packet_unref(packet);
  }
  if (pictures < 2 || latest <= earliest) return 0.0;
  // The pictures' times span one picture fewer than they cover.
  const double seconds = static_cast<double>(latest - earliest) * av_q2d(src.stream->time_base) * pictures / (pictures - 1);
  return static_cast<double>(bytes) * 8.0 / seconds;
}

}  // namespace

MediaProbe probeMedia(const std::filesystem::path& path) {
  MediaProbe probe;
  // The probe decodes nothing: the decoder is opened only for the sizes it reports, without the
  // frame threads (and their copies of the decoder) that a long decode would want.
  kdff::VideoOpenError why = kdff::VideoOpenError::None;
  auto src = kdff::openVideoSource(path, true, &probe.error, &why);
  if (src) {
    const AVFormatContext* fmt = src->fmt.get();
    probe.duration = durationTicks(fmt, nullptr);
    kdff::videoStoredSize(*src, &probe.width, &probe.height);
    AVRational rate = src->stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = src->stream->r_frame_rate;
    if (rate.den != 0) probe.fps = static_cast<double>(rate.num) / rate.den;
    probe.rotation = src->display.rotation;
    probe.sampleAspectNum = src->display.sarNum;
    probe.sampleAspectDen = src->display.sarDen;
    const int32_t vrate = clampBitRate(src->stream->codecpar->bit_rate);
    if (vrate != 0) probe.videoBitRate = vrate;
    readAudio(fmt, probe);
    if (fmt->pb) {
      const int64_t size = avio_size(fmt->pb);
      if (size > 0) probe.fileSize = size;
    }
    if (probe.videoBitRate < 1 && probe.fileSize > 0 && probe.duration > 0) {
      const double seconds = static_cast<double>(probe.duration) / 1e7;
      if (seconds > 0.05) {
        double x = 0.0;
        if (hasOtherStreams(fmt)) {
          // Beside more sound or other streams, the file's rate less one sound's is mostly theirs:
          // the picture's own rate is read from its packets.
          x = pictureRateOfFirstStretch(*src);
        } else {
          const double audio = probe.audioBitRate >= 1 ? probe.audioBitRate : (probe.hasAudio ? 128000.0 : 0.0);
          x = static_cast<double>(probe.fileSize) * 8.0 / seconds - audio;
        }
        if (x > 1000.0) probe.videoBitRate = x >= INT32_MAX ? INT32_MAX : static_cast<int32_t>(x);
      }
    }
    src.reset();
    probe.ok = probe.width >= 1 && probe.height >= 1;
    if (!probe.ok && probe.error.empty()) probe.error = tr(u"영상 크기를 읽지 못했습니다.");
    return probe;
  }
  // No picture to be had: the file may still be sound only.
  if (kdff::FormatInput fmt = kdff::openMediaInput(path)) {
    const int a = kdff::firstStreamOf(fmt.get(), AVMEDIA_TYPE_AUDIO);
    probe.duration = durationTicks(fmt.get(), a >= 0 ? fmt->streams[a] : nullptr);
    readAudio(fmt.get(), probe);
  }
  if (probe.hasAudio) probe.error.clear();
  probe.codecUndecodable = why == kdff::VideoOpenError::NoDecoder && !probe.hasAudio;
  return probe;
}

FrameBuffer grabFrameAt(const std::filesystem::path& path, int64_t time) {
  FrameBuffer result;
  // One picture is wanted: frame threading would first fill every thread with a picture of its
  // own before handing out the first one.
  auto src = kdff::openVideoSource(path, true, nullptr);
  if (!src) return result;
  if (time > 0) kdff::seekVideo(*src, time);
  int w = 0;
  int h = 0;
  kdff::videoOutputSize(*src, &w, &h);
  for (int i = 0; i < 64; ++i) {
    const kdff::ReadStatus st = kdff::readVideoFrame(*src);
    if (st == kdff::ReadStatus::Error || st == kdff::ReadStatus::End) break;
    if (st == kdff::ReadStatus::NoFrame) continue;
    result = kdff::convertVideoFrame(*src, src->frame.get(), &w, &h);
    if (result.ok) break;
  }
  return result;
}
