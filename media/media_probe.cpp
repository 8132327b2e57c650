#include "media/media_probe.h"

#include "i18n/i18n.h"
#include "media/video_source.h"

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
        const double audio = probe.audioBitRate >= 1 ? probe.audioBitRate : (probe.hasAudio ? 128000.0 : 0.0);
        const double x = static_cast<double>(probe.fileSize) * 8.0 / seconds - audio;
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
