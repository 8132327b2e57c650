#include "media/pcm_reader.h"

#include "i18n/i18n.h"
#include "media/ffmpeg_handles.h"

#include <algorithm>
#include <cstring>

namespace kdff {

struct AudioSource {
  FormatInput fmt;
  CodecContext codec;
  AVStream* stream = nullptr;
  int streamIndex = -1;
  int64_t startTicks = 0;
  Packet packet;
  Frame frame;
  Swr swr;
  AVChannelLayout swrInLayout{};
  int swrInRate = 0;
  int swrInFormat = -1;
  int outRate = 48000;
  bool draining = false;    // the demuxer is done; the decoder is being emptied
  bool swrFlushed = false;  // the resampler's tail has been handed out
  int64_t lastEnd = 0;      // end time of the last block handed out
  int64_t discardBefore = -1;  // after a seek: sound before this time is decoded but not handed out

  ~AudioSource() { av_channel_layout_uninit(&swrInLayout); }
};

}  // namespace kdff

namespace {

using kdff::AudioSource;

// Packets one read may feed without a decoded block before it counts as a read without sound.
constexpr int kMaxPacketsPerRead = 64;
constexpr int kMaxOtherPacketsPerRead = 4096;
constexpr int kOutChannels = 2;

enum class Got { Block, None, End, Error, Damaged };

// Swresample spreads mono over both sides 3 dB down; the editor wants the source level on each.
void setupMonoLevel(SwrContext* swr, const AVChannelLayout& in, int outChannels) {
  if (in.nb_channels != 1) return;
  const double unity[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  if (outChannels >= 1 && outChannels <= 8) swr_set_matrix(swr, unity, 1);
}

bool prepareResampler(AudioSource& src, const AVFrame* frame) {
  AVChannelLayout inLayout{};
  if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels < 1 ||
      av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0) {
    if (frame->ch_layout.nb_channels < 1) return false;
    av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
  }
  if (src.swr && src.swrInRate == frame->sample_rate && src.swrInFormat == frame->format &&
      av_channel_layout_compare(&src.swrInLayout, &inLayout) == 0) {
    av_channel_layout_uninit(&inLayout);
    return true;
  }
  AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, src.outRate, &inLayout,
                          static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr) < 0) {
    av_channel_layout_uninit(&inLayout);
    return false;
  }
  kdff::Swr swr(raw);
  setupMonoLevel(swr.get(), inLayout, kOutChannels);
  if (swr_init(swr.get()) < 0) {
    av_channel_layout_uninit(&inLayout);
    return false;
  }
  src.swr = std::move(swr);
  av_channel_layout_uninit(&src.swrInLayout);
  src.swrInLayout = inLayout;
  src.swrInRate = frame->sample_rate;
  src.swrInFormat = frame->format;
  return true;
}

// Converts the decoded block (or, with frame null, the resampler's tail) into the byte vector.
bool convertBlock(AudioSource& src, const AVFrame* frame, std::vector<uint8_t>& bytes, int64_t& time,
                  int64_t& duration) {
  if (frame && !prepareResampler(src, frame)) return false;
  if (!src.swr) return false;
  const int inSamples = frame ? frame->nb_samples : 0;
  const int capacity = swr_get_out_samples(src.swr.get(), inSamples);
  if (capacity < 0) return false;
  // Output times follow the input's, less what the resampler still holds from earlier blocks.
  const int64_t held = swr_get_delay(src.swr.get(), 10000000);
  bytes.resize(static_cast<size_t>(capacity) * kOutChannels * 2);
  uint8_t* out[1] = {bytes.data()};
  const int n = swr_convert(src.swr.get(), out, capacity, frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                            inSamples);
  if (n < 0) return false;
  bytes.resize(static_cast<size_t>(n) * kOutChannels * 2);
  if (frame) {
    int64_t pts = frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE) pts = frame->pts;
    const int64_t t = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, src.stream->time_base, kdff::kTicks);
    time = t - src.startTicks - held;
  } else {
    time = 0;
  }
  duration = av_rescale(n, 10000000, src.outRate);
  return true;
}

// One read of the source: feeds packets until the decoder hands out a block.
Got decodeBlock(AudioSource& src) {
  int fed = 0;
  int skipped = 0;
  for (;;) {
    const int got = avcodec_receive_frame(src.codec.get(), src.frame.get());
    if (got == 0) return Got::Block;
    if (got == AVERROR_EOF) return Got::End;
    if (got != AVERROR(EAGAIN)) return Got::Damaged;
    if (src.draining) return Got::End;
    if (fed >= kMaxPacketsPerRead) return Got::None;
    const int rd = av_read_frame(src.fmt.get(), src.packet.get());
    if (rd == AVERROR_EOF || (rd < 0 && src.fmt->pb && avio_feof(src.fmt->pb))) {
      src.draining = true;
      avcodec_send_packet(src.codec.get(), nullptr);
      continue;
    }
    if (rd < 0) return Got::Error;
    if (src.packet->stream_index != src.streamIndex) {
      av_packet_unref(src.packet.get());
      // Packets of other streams are normally dropped by the demuxer; where one hands them out
      // anyway, a long run of them still ends the read.
      if (++skipped >= kMaxOtherPacketsPerRead) return Got::None;
      continue;
    }
    ++fed;
    const int sent = avcodec_send_packet(src.codec.get(), src.packet.get());
    av_packet_unref(src.packet.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) return Got::Damaged;
  }
}

}  // namespace

PcmReader::PcmReader() = default;
PcmReader::~PcmReader() = default;

PcmReaderHandle newPcmReader() { return std::make_unique<PcmReader>(); }

void deletePcmReader(PcmReaderHandle& handle) { handle.reset(); }

bool openPcmReader(PcmReaderHandle& handle, const std::filesystem::path& path, int32_t rate) {
  if (!handle) return false;
  PcmReader& r = *handle;
  r.sourceReader.reset();
  auto src = std::make_unique<AudioSource>();
  src->fmt = kdff::openMediaInput(path);
  if (!src->fmt) return false;
  src->streamIndex = kdff::firstStreamOf(src->fmt.get(), AVMEDIA_TYPE_AUDIO);
  if (src->streamIndex < 0) return false;
  src->stream = src->fmt->streams[src->streamIndex];
  for (unsigned i = 0; i < src->fmt->nb_streams; ++i) {
    if (static_cast<int>(i) != src->streamIndex) src->fmt->streams[i]->discard = AVDISCARD_ALL;
  }
  src->codec = kdff::openDecoder(src->stream, false);
  if (!src->codec) return false;
  src->packet.reset(av_packet_alloc());
  src->frame.reset(av_frame_alloc());
  if (!src->packet || !src->frame) return false;
  src->startTicks = kdff::mediaStartTicks(src->fmt.get());
  src->outRate = (rate >= 8000 && rate <= 192000) ? rate : 48000;
  r.sampleRate = src->outRate;
  r.channels = kOutChannels;
  r.sourceReader = std::move(src);
  return true;
}

namespace {
bool readDecodedChunk(PcmReaderHandle& handle, std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) {
  if (!handle || !handle->sourceReader) return false;
  PcmReader& r = *handle;
  AudioSource& src = *r.sourceReader;
  for (int attempt = 0; attempt < 8; ++attempt) {
    const Got got = decodeBlock(src);
    if (got == Got::Error) {
      r.failed = true;
      return false;
    }
    if (got == Got::End) {
      // The resampler may still hold the last few samples of the stream.
      if (!src.swrFlushed && src.swr) {
        src.swrFlushed = true;
        int64_t t = 0;
        int64_t d = 0;
        if (convertBlock(src, nullptr, bytes, t, d) && !bytes.empty()) {
          time = src.lastEnd;
          duration = d;
          return true;
        }
      }
      return false;
    }
    if (got == Got::None) continue;
    if (got == Got::Damaged) {
      r.failed = true;
      continue;
    }
    const bool ok = convertBlock(src, src.frame.get(), bytes, time, duration);
    av_frame_unref(src.frame.get());
    if (!ok) {
      r.failed = true;
      continue;
    }
    src.lastEnd = time + duration;
    return true;
  }
  r.failed = true;
  return false;
}

}  // namespace

bool readPcmChunk(PcmReaderHandle& handle, std::vector<uint8_t>& bytes, int64_t& time, int64_t& duration) {
  if (!handle || !handle->sourceReader) return false;
  AudioSource& src = *handle->sourceReader;
  // After a seek the decoder runs in from before the target (see seekPcmReader); what it gives
  // before the target is dropped here, and the block that spans it is cut at it.
  for (int skipped = 0;; ++skipped) {
    if (!readDecodedChunk(handle, bytes, time, duration)) return false;
    if (src.discardBefore < 0 || skipped > 4096) break;
    if (time + duration <= src.discardBefore) continue;
    if (time < src.discardBefore) {
      const int64_t frames = av_rescale(src.discardBefore - time, src.outRate, 10000000);
      const size_t cut = std::min(bytes.size(), static_cast<size_t>(frames) * kOutChannels * 2);
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
      const int64_t advanced = av_rescale(static_cast<int64_t>(cut / (kOutChannels * 2)), 10000000, src.outRate);
      time += advanced;
      duration = std::max<int64_t>(0, duration - advanced);
    }
    break;
  }
  src.discardBefore = -1;
  return true;
}

// Codecs with a transform (AAC, MP3, Opus) need the packets before a point to decode it: AAC
// frames overlap and a file's first frames carry the encoder's priming. A seek therefore starts
// this far before the target, and the reader drops what lies before it.
constexpr int64_t kSeekRunIn = 1'000'000;  // 100 ms

bool seekPcmReader(PcmReaderHandle& handle, int64_t time) {
  if (!handle || !handle->sourceReader) return false;
  AudioSource& src = *handle->sourceReader;
  const int64_t t = std::max<int64_t>(0, time);
  src.discardBefore = t;
  const int64_t ts = av_rescale_q(t - kSeekRunIn + src.startTicks, kdff::kTicks, src.stream->time_base);
  int rc = av_seek_frame(src.fmt.get(), src.streamIndex, ts, AVSEEK_FLAG_BACKWARD);
  if (rc < 0) {  // a demuxer that cannot go before its first packet: the target itself
    rc = av_seek_frame(src.fmt.get(), src.streamIndex, av_rescale_q(t + src.startTicks, kdff::kTicks, src.stream->time_base),
                       AVSEEK_FLAG_BACKWARD);
  }
  avcodec_flush_buffers(src.codec.get());
  src.swr.reset();  // drop what the resampler held from before the seek
  src.draining = false;
  src.swrFlushed = false;
  return rc >= 0;
}

bool pcmReaderFailed(const PcmReaderHandle& handle) { return handle && handle->failed; }
int32_t pcmReaderRate(const PcmReaderHandle& handle) { return handle->sampleRate; }
int32_t pcmReaderChannels(const PcmReaderHandle& handle) { return handle->channels; }

bool resampleAudio(const std::vector<int16_t>& input, int32_t inputRate, int32_t inputChannels,
                   int32_t outputRate, int32_t outputChannels, std::vector<int16_t>& output,
                   std::u16string* errorOut) {
  output.clear();
  auto fail = [&](const char16_t* text) {
    output.clear();
    if (errorOut) *errorOut = text;
    return false;
  };
  if (input.empty() || inputChannels <= 0 || outputChannels <= 0) return fail(tr(u"바꿀 소리가 없습니다."));
  AVChannelLayout inLayout{};
  AVChannelLayout outLayout{};
  av_channel_layout_default(&inLayout, inputChannels);
  av_channel_layout_default(&outLayout, outputChannels);
  if (!av_channel_layout_check(&inLayout) || !av_channel_layout_check(&outLayout)) {
    return fail(tr(u"소리 형식을 만들 수 없습니다."));
  }
  if (inputRate <= 0 || outputRate <= 0) return fail(tr(u"소리 형식을 리샘플러가 받지 않았습니다."));
  SwrContext* raw = nullptr;
  if (swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, outputRate, &inLayout, AV_SAMPLE_FMT_S16,
                          inputRate, 0, nullptr) < 0 || !raw) {
    return fail(tr(u"리샘플러를 열 수 없습니다."));
  }
  kdff::Swr swr(raw);
  setupMonoLevel(swr.get(), inLayout, outputChannels);
  if (swr_init(swr.get()) < 0) return fail(tr(u"소리 형식을 리샘플러가 받지 않았습니다."));

  const size_t frames = input.size() / static_cast<size_t>(inputChannels);
  const size_t block = std::max<size_t>(1, static_cast<size_t>(inputRate) / 2);
  std::vector<int16_t> scratch;
  auto convert = [&](const int16_t* in, int count) -> bool {
    const int capacity = swr_get_out_samples(swr.get(), count);
    if (capacity < 0) return false;
    scratch.resize(static_cast<size_t>(capacity) * static_cast<size_t>(outputChannels));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(scratch.data())};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(in)};
    const int n = swr_convert(swr.get(), out, capacity, in ? src : nullptr, count);
    if (n < 0) return false;
    output.insert(output.end(), scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(n) * outputChannels);
    return true;
  };
  for (size_t first = 0; first < frames; first += block) {
    const size_t count = std::min(block, frames - first);
    if (!convert(input.data() + first * static_cast<size_t>(inputChannels), static_cast<int>(count))) {
      return fail(tr(u"소리를 바꾸는 중 실패했습니다."));
    }
  }
  if (!convert(nullptr, 0)) return fail(tr(u"소리를 바꾸는 중 실패했습니다."));
  if (output.empty()) return fail(tr(u"바뀐 소리가 비었습니다."));
  return true;
}
