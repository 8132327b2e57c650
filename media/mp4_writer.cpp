#include "media/mp4_writer.h"

#include "i18n/i18n.h"
#include "media/ffmpeg_handles.h"
#include "media/media_libraries.h"
#include "media/video_picture.h"
#include "platform/files.h"
#include "platform/temporary_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct OutputContextFree {
  void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
struct AvioFree {
  void operator()(AVIOContext* c) const {
    if (!c) return;
    av_freep(&c->buffer);
    avio_context_free(&c);
  }
};

constexpr int kAvioBufferBytes = 256 * 1024;
constexpr int64_t kDefaultFrameTicks = 333333;

double crfForQuality(int32_t quality) { return 42.0 - 0.24 * quality; }

// x264's flag for AVX-512 among its instruction sets (X264_CPU_AVX512 of x264.h).
constexpr uint32_t kX264Avx512 = 1u << 16;

// The encoder's own settings beyond the preset, so that the same frames and settings always give
// the same file:
// - x264's lookahead on a thread of its own makes the coded bytes depend on how the threads are
//   scheduled (on a busy machine the same frames came out as different files); in the encoding
//   thread they do not, and the frame threads stay.
// - x264's AVX-512 routines of the macroblock tree work past the end of a row on memory nothing
//   wrote, so with them the file depended on what the process had allocated and freed before (a
//   temporary folder with a longer name was enough to change it). The encoder keeps every other
//   instruction set it finds; their routines compute x264's exact results.
const std::string& x264Params() {
  static const std::string params = [] {
    std::string p = "sync-lookahead=0";
#if defined(__x86_64__) || defined(__i386__)
    const uint32_t cpu = x264ProcessorFlags();
    if ((cpu & kX264Avx512) != 0) p += ":asm=" + std::to_string(cpu & ~kX264Avx512);
#endif
    return p;
  }();
  return params;
}

// What x264 holds for large frames, measured at 24 and 33 megapixels with the preset: about 67
// bytes a pixel with one frame thread and the preset's look-ahead of 10 frames, 6.7 more for each
// further frame thread and 3.1 less for each frame the look-ahead is shortened by. Its own choice
// of threads (one and a half per core) made a phone photo's 24-megapixel frames take 3.4 GB on 8
// cores, more on a larger machine. Frames that would take more than kEncoderMemoryBudget get fewer
// frame threads, then a shorter look-ahead (not below the preset's 3 B-frames and one), so the
// encoder's memory stays about that at any size the export accepts and on any machine; smaller
// frames keep x264's own choice.
constexpr uint64_t kEncoderMemoryBudget = 1536ull << 20;
constexpr double kEncoderBytesPerPixel = 67.0;
constexpr double kEncoderThreadBytesPerPixel = 6.7;
constexpr double kLookaheadFrameBytesPerPixel = 3.1;
constexpr int kPresetLookahead = 10;
constexpr int kShortestLookahead = 4;

struct EncoderShape {
  int threads = 0;    // 0: x264's own choice
  int lookahead = 0;  // 0: the preset's
};

EncoderShape encoderShapeFor(int32_t width, int32_t height) {
  EncoderShape shape;
  const double pixels = static_cast<double>(width) * height;
  const double budget = static_cast<double>(kEncoderMemoryBudget) / pixels;  // bytes a pixel
  // x264's own count: one and a half per core, at most one per two rows of macroblocks.
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  const int own = std::max(1, std::min(cores * 3 / 2, (height + 15) / 16 / 2));
  const int fits = 1 + static_cast<int>(std::floor((budget - kEncoderBytesPerPixel) / kEncoderThreadBytesPerPixel));
  if (fits >= own) return shape;
  shape.threads = 1;
  if (budget < kEncoderBytesPerPixel) {
    const int shorter = static_cast<int>(std::ceil((kEncoderBytesPerPixel - budget) / kLookaheadFrameBytesPerPixel));
    shape.lookahead = std::max(kShortestLookahead, kPresetLookahead - shorter);
  } else {
    shape.threads = std::max(1, fits);
  }
  return shape;
}

}  // namespace

struct Mp4Writer::State {
  int fd = -1;
  std::unique_ptr<AVIOContext, AvioFree> avio;
  std::unique_ptr<AVFormatContext, OutputContextFree> out;  // the "sink writer"; null until opened
  kdff::CodecContext video;
  kdff::CodecContext audio;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  VideoPicture converted;  // writeVideo's planes, recycled from frame to frame
  kdff::Swr swr;
  kdff::AudioFifo fifo;
  kdff::Frame videoFrame;
  kdff::Frame audioFrame;
  kdff::Packet packet;
  kdff::Packet audioPacket;
  std::vector<uint8_t*> planes;     // scratch plane pointers for the fifo
  std::vector<uint8_t> planeBytes;  // scratch planar sound, grown once to the largest block

  bool hasVideo = true;
  bool audioOk = false;
  int32_t audioRate = 48000;
  int32_t audioChannels = 2;
  int32_t width = 0;
  int32_t height = 0;
  bool writing = false;
  bool createdFile = false;  // the last open made the file itself (kept past release)
  bool throttled = false;
  std::FILE* pcmDump = nullptr;
  int32_t pcmDumpState = 0;  // 0 undecided, 1 dumping, 2 not dumping
  bool cbrApplied = false;
  bool qualityApplied = false;
  int32_t lastError = 0;

  // Sound encoded apart: the packets of each block, in order, until the writing thread takes them.
  struct KeptBlock {
    bool ok = true;
    std::vector<AVPacket*> packets;
  };
  std::mutex apartMutex;
  std::condition_variable apartReady;
  std::condition_variable apartRoom;
  std::deque<KeptBlock> apartBlocks;
  bool apartEnded = false;
  bool apartStopped = false;
  std::vector<AVPacket*>* keepAudio = nullptr;  // where the encoding thread's drain puts packets

  void freeKept() {
    for (KeptBlock& b : apartBlocks) {
      for (AVPacket*& p : b.packets) av_packet_free(&p);
    }
    apartBlocks.clear();
    apartEnded = false;
    apartStopped = false;
  }

  int64_t lastVideoPts = AV_NOPTS_VALUE;
  bool audioStarted = false;
  int64_t nextAudioPts = 0;
  uint64_t received = 0, encoded = 0, processed = 0;

  void release() {
    if (pcmDump) std::fclose(pcmDump);
    pcmDump = nullptr;
    video.reset();
    audio.reset();
    out.reset();
    avio.reset();
    if (fd >= 0) ::close(fd);
    fd = -1;
    videoStream = audioStream = nullptr;
    converted.frame.reset();
    swr.reset();
    fifo.reset();
    videoFrame.reset();
    audioFrame.reset();
    packet.reset();
    audioPacket.reset();
    freeKept();
    writing = false;
    cbrApplied = false;
    qualityApplied = false;
    audioOk = false;
    pcmDumpState = 0;
    hasVideo = true;
    lastVideoPts = AV_NOPTS_VALUE;
    audioStarted = false;
    nextAudioPts = 0;
    received = encoded = processed = 0;
  }
};

namespace {

int writeToFile(void* opaque, uint8_t* buf, int size) {
  auto* s = static_cast<Mp4Writer::State*>(opaque);
  int done = 0;
  while (done < size) {
    const ssize_t n = ::write(s->fd, buf + done, static_cast<size_t>(size - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return AVERROR(errno);
    }
    done += static_cast<int>(n);
  }
  return size;
}

int64_t seekInFile(void* opaque, int64_t offset, int whence) {
  auto* s = static_cast<Mp4Writer::State*>(opaque);
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(s->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t pos = ::lseek(s->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
  return pos < 0 ? AVERROR(errno) : static_cast<int64_t>(pos);
}

// One coded packet into the file.
int writePacket(Mp4Writer::State& s, AVCodecContext* enc, AVStream* stream, AVPacket* packet) {
  av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
  packet->stream_index = stream->index;
  return av_interleaved_write_frame(s.out.get(), packet);
}

// Moves every coded packet the encoder has ready into the file, or for sound encoded apart into
// the kept packets.
int drainEncoder(Mp4Writer::State& s, AVCodecContext* enc, AVStream* stream, bool isVideo) {
  // The sound has a packet of its own: it may be encoded on another thread than the pictures.
  AVPacket* packet = isVideo ? s.packet.get() : s.audioPacket.get();
  for (;;) {
    const int rc = avcodec_receive_packet(enc, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc < 0) return rc;
    if (!isVideo && s.keepAudio != nullptr) {
      AVPacket* kept = av_packet_alloc();
      if (kept == nullptr) return AVERROR(ENOMEM);
      av_packet_move_ref(kept, packet);
      s.keepAudio->push_back(kept);
      continue;
    }
    if (isVideo) ++s.encoded;
    const int wr = writePacket(s, enc, stream, packet);
    if (wr < 0) return wr;
    if (isVideo) ++s.processed;
  }
}

int encodeAudioFrames(Mp4Writer::State& s, bool flushAll) {
  AVCodecContext* enc = s.audio.get();
  const int frameSize = enc->frame_size > 0 ? enc->frame_size : 1024;
  while (av_audio_fifo_size(s.fifo.get()) >= frameSize || (flushAll && av_audio_fifo_size(s.fifo.get()) > 0)) {
    const int n = std::min(frameSize, av_audio_fifo_size(s.fifo.get()));
    AVFrame* f = s.audioFrame.get();
    if (av_frame_make_writable(f) < 0) return AVERROR(ENOMEM);
    f->nb_samples = n;
    if (av_audio_fifo_read(s.fifo.get(), reinterpret_cast<void**>(f->data), n) != n) return AVERROR(EIO);
    f->pts = s.nextAudioPts;
    s.nextAudioPts += n;
    int rc = avcodec_send_frame(enc, f);
    if (rc < 0) return rc;
    rc = drainEncoder(s, enc, s.audioStream, false);
    if (rc < 0) return rc;
  }
  return 0;
}

}  // namespace

Mp4Writer::Mp4Writer() : state_(std::make_unique<State>()) {}

Mp4Writer::~Mp4Writer() { abort(); }

bool Mp4Writer::open(const std::filesystem::path& path, int32_t width, int32_t height, int32_t fpsNumerator,
                     int32_t fpsDenominator, int32_t videoBitRate, int32_t audioRate, int32_t audioChannels,
                     bool cbr) {
  RateControl rc;
  rc.mode = cbr ? 1 : 0;
  return openWith(path, width, height, fpsNumerator, fpsDenominator, videoBitRate, audioRate, audioChannels, rc);
}

bool Mp4Writer::openWith(const std::filesystem::path& path, int32_t width, int32_t height, int32_t fpsNumerator,
                         int32_t fpsDenominator, int32_t videoBitRate, int32_t audioRate, int32_t audioChannels,
                         const RateControl& rateControl) {
  kdff::quietLibraryLog();
  State& s = *state_;
  s.lastError = 0;
  s.width = width;
  s.height = height;
  auto fail = [&](const char16_t* text) {
    error = text;
    return false;
  };

  // The writer encodes on the caller's thread, so there is no queue for throttling to hold back:
  // the switch is kept for its meaning and has nothing further to change here. Hardware encoders
  // (KD_CUT_HWENC) do not exist in this build.
  const char* throttle = std::getenv("KD_CUT_THROTTLE");
  s.throttled = throttle && std::strcmp(throttle, "1") == 0;

  s.createdFile = false;
  // A file of its own is a temporary one until its caller has moved it into place (or removed it).
  s.fd = rateControl.failIfExists ? platform::createTemporaryFile(path, O_WRONLY | O_CLOEXEC, 0666)
                                  : ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, 0666);
  s.createdFile = s.fd >= 0 && rateControl.failIfExists;
  if (s.fd < 0) {
    s.lastError = AVERROR(errno);
    if (rateControl.failIfExists && errno == EEXIST) return fail(tr(u"그 이름의 파일이 이미 있습니다."));
    return fail(tr(u"출력 파일을 만들 수 없습니다."));
  }
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "mp4", nullptr) < 0 || !oc) {
    return fail(tr(u"출력 파일을 만들 수 없습니다."));
  }
  s.out.reset(oc);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kAvioBufferBytes));
  if (!buffer) return fail(tr(u"출력 파일을 만들 수 없습니다."));
  s.avio.reset(avio_alloc_context(buffer, kAvioBufferBytes, 1, &s, nullptr, writeToFile, seekInFile));
  if (!s.avio) {
    av_free(buffer);
    return fail(tr(u"출력 파일을 만들 수 없습니다."));
  }
  oc->pb = s.avio.get();
  oc->flags |= AVFMT_FLAG_CUSTOM_IO;
  s.packet.reset(av_packet_alloc());
  s.audioPacket.reset(av_packet_alloc());
  if (!s.packet || !s.audioPacket) return fail(tr(u"출력 파일을 만들 수 없습니다."));

  s.hasVideo = width >= 1 && height >= 1;
  if (s.hasVideo) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec || fpsNumerator <= 0 || fpsDenominator <= 0) return fail(tr(u"H.264 인코더를 열 수 없습니다."));
    s.video.reset(avcodec_alloc_context3(codec));
    if (!s.video) return fail(tr(u"H.264 인코더를 열 수 없습니다."));
    AVCodecContext* v = s.video.get();
    v->width = width;
    v->height = height;
    v->time_base = AVRational{fpsDenominator, fpsNumerator};
    v->framerate = AVRational{fpsNumerator, fpsDenominator};
    v->sample_aspect_ratio = AVRational{1, 1};
    v->pix_fmt = AV_PIX_FMT_YUV420P;
    v->gop_size = std::max(1, static_cast<int>(std::floor(2.0 * fpsNumerator / fpsDenominator)));
    const EncoderShape shape = encoderShapeFor(width, height);
    v->thread_count = shape.threads;
    v->color_range = AVCOL_RANGE_MPEG;
    const bool hd = height >= 720;
    v->colorspace = hd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
    v->color_primaries = hd ? AVCOL_PRI_BT709 : AVCOL_PRI_SMPTE170M;
    v->color_trc = hd ? AVCOL_TRC_BT709 : AVCOL_TRC_SMPTE170M;
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(v->priv_data, "preset", "veryfast", 0);
    av_opt_set(v->priv_data, "profile", "high", 0);
    const std::string params =
        shape.lookahead > 0 ? x264Params() + ":rc-lookahead=" + std::to_string(shape.lookahead) : x264Params();
    av_opt_set(v->priv_data, "x264-params", params.c_str(), 0);

    bool wantQuality = false;
    if (rateControl.mode == 1) {
      if (videoBitRate <= 0) {
        return fail(tr(u"이 PC 의 인코더가 «고정 비트 전송률(CBR)»을 받지 않습니다.\n«가변(VBR)»으로 다시 시도해 주십시오."));
      }
      v->bit_rate = videoBitRate;
      v->rc_max_rate = videoBitRate;
      v->rc_min_rate = videoBitRate;
      v->rc_buffer_size = videoBitRate;
      s.cbrApplied = av_opt_set(v->priv_data, "nal-hrd", "cbr", 0) == 0;
      if (!s.cbrApplied) {
        return fail(tr(u"이 PC 의 인코더가 «고정 비트 전송률(CBR)»을 받지 않습니다.\n«가변(VBR)»으로 다시 시도해 주십시오."));
      }
    } else if (rateControl.mode == 2) {
      const int32_t q = std::clamp(rateControl.quality, 1, 100);
      wantQuality = av_opt_set_double(v->priv_data, "crf", crfForQuality(q), 0) == 0;
      if (!wantQuality && videoBitRate > 0) v->bit_rate = videoBitRate;  // back to the average rate
    } else if (videoBitRate > 0) {
      v->bit_rate = videoBitRate;
    }
    const int rc = avcodec_open2(v, codec, nullptr);
    if (rc < 0) {
      s.lastError = rc;
      s.cbrApplied = false;
      if (rateControl.mode == 1) {
        return fail(tr(u"이 PC 의 인코더가 «고정 비트 전송률(CBR)»을 받지 않습니다.\n«가변(VBR)»으로 다시 시도해 주십시오."));
      }
      return fail(tr(u"H.264 인코더를 열 수 없습니다."));
    }
    s.qualityApplied = wantQuality && std::getenv("KD_CUT_NOQUALITY") == nullptr;
    s.videoStream = avformat_new_stream(oc, nullptr);
    if (!s.videoStream || avcodec_parameters_from_context(s.videoStream->codecpar, v) < 0) {
      return fail(tr(u"H.264 인코더를 열 수 없습니다."));
    }
    s.videoStream->time_base = v->time_base;
    s.videoStream->avg_frame_rate = v->framerate;

    s.videoFrame.reset(av_frame_alloc());
    if (!s.videoFrame) return fail(tr(u"입력 형식(RGB)을 설정할 수 없습니다."));
  }

  if (audioRate > 0 && audioChannels > 0) {
    s.audioRate = audioRate;
    s.audioChannels = audioChannels;
    const char16_t* noAac =
        tr(u"소리(AAC) 스트림을 열 수 없습니다. 「소리 없이」로 내보내시거나 다시 시도해 주십시오.");
    const AVCodec* codec = avcodec_find_encoder_by_name("aac");
    if (!codec) return fail(noAac);
    s.audio.reset(avcodec_alloc_context3(codec));
    if (!s.audio) return fail(noAac);
    AVCodecContext* a = s.audio.get();
    a->sample_fmt = AV_SAMPLE_FMT_FLTP;
    a->sample_rate = audioRate;
    av_channel_layout_default(&a->ch_layout, audioChannels);
    a->bit_rate = 128000;
    a->time_base = AVRational{1, audioRate};
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(a, codec, nullptr);
    if (rc < 0) {
      s.lastError = rc;
      return fail(noAac);
    }
    s.audioStream = avformat_new_stream(oc, nullptr);
    if (!s.audioStream || avcodec_parameters_from_context(s.audioStream->codecpar, a) < 0) return fail(noAac);
    s.audioStream->time_base = a->time_base;
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &a->ch_layout, AV_SAMPLE_FMT_FLTP, audioRate, &a->ch_layout, AV_SAMPLE_FMT_S16,
                            audioRate, 0, nullptr) < 0) {
      return fail(noAac);
    }
    s.swr.reset(raw);
    s.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, audioChannels, a->frame_size > 0 ? a->frame_size * 4 : 4096));
    s.audioFrame.reset(av_frame_alloc());
    if (swr_init(s.swr.get()) < 0 || !s.fifo || !s.audioFrame) return fail(noAac);
    AVFrame* f = s.audioFrame.get();
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = audioRate;
    av_channel_layout_copy(&f->ch_layout, &a->ch_layout);
    f->nb_samples = a->frame_size > 0 ? a->frame_size : 1024;
    if (av_frame_get_buffer(f, 0) < 0) return fail(noAac);
    s.audioOk = true;
  }

  const int rc = avformat_write_header(oc, nullptr);
  if (rc < 0) {
    s.lastError = rc;
    return fail(tr(u"인코딩을 시작할 수 없습니다."));
  }
  s.writing = true;
  return true;
}

bool Mp4Writer::writeVideo(const uint8_t* pixels, int32_t width, int32_t height, int64_t time, int64_t duration) {
  State& s = *state_;
  if (!s.writing || !s.hasVideo || !s.video || !pixels) return false;
  if (width != s.width || height != s.height) return false;
  if (!bgraToPicture(pixels, width, height, s.converted, nullptr)) return false;
  return writeVideoPicture(s.converted, time, duration);
}

bool Mp4Writer::writeVideoPicture(const VideoPicture& picture, int64_t time, int64_t duration) {
  State& s = *state_;
  if (!s.writing || !s.hasVideo || !s.video || !pictureIsExportYuv(picture, s.width, s.height)) return false;
  (void)duration;  // the file's sample durations follow from the next frame's time
  // The encoder gets the planes by reference and copies them before this returns. Nothing of the
  // picture's past (a decoder's frame type, its side data) may steer the encoder: the export's
  // own keyframe rhythm and tags apply.
  AVFrame* f = s.videoFrame.get();
  av_frame_unref(f);
  if (av_frame_ref(f, picture.frame.get()) < 0) return false;
  while (f->nb_side_data > 0) av_frame_remove_side_data(f, f->side_data[0]->type);
  f->pict_type = AV_PICTURE_TYPE_NONE;
  f->key_frame = 0;
  f->color_range = AVCOL_RANGE_MPEG;
  f->colorspace = s.video->colorspace;
  f->color_primaries = s.video->color_primaries;
  f->color_trc = s.video->color_trc;
  f->sample_aspect_ratio = AVRational{1, 1};
  int64_t pts = av_rescale_q_rnd(time, kdff::kTicks, s.video->time_base,
                                 static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  if (s.lastVideoPts != AV_NOPTS_VALUE && pts <= s.lastVideoPts) pts = s.lastVideoPts + 1;
  s.lastVideoPts = pts;
  f->pts = pts;
  int rc = avcodec_send_frame(s.video.get(), f);
  av_frame_unref(f);
  if (rc >= 0) {
    ++s.received;
    rc = drainEncoder(s, s.video.get(), s.videoStream, true);
  }
  if (rc < 0) {
    s.lastError = rc;
    return false;
  }
  return true;
}

bool Mp4Writer::writeAudio(const void* data, uint32_t byteCount, int64_t time, int64_t duration) {
  State& s = *state_;
  if (!s.writing || !s.audioOk || !data || byteCount == 0) return false;
  if (s.pcmDumpState == 0) {
    const char* dumpPath = std::getenv("KD_CUT_EXPORTPCM");
    s.pcmDumpState = 2;
    if (dumpPath && *dumpPath && std::strlen(dumpPath) <= 260) {
      platform::UniqueFd fd = platform::createAnew(dumpPath);
      if (fd.valid()) s.pcmDump = ::fdopen(fd.fd, "wb");
      if (s.pcmDump) {
        fd.release();
        s.pcmDumpState = 1;
      }
    }
  }
  const int frameBytes = 2 * s.audioChannels;
  const int samples = static_cast<int>(byteCount / static_cast<uint32_t>(frameBytes));
  if (samples <= 0) return false;
  if (!s.audioStarted) {
    s.audioStarted = true;
    s.nextAudioPts = av_rescale_q(std::max<int64_t>(0, time), kdff::kTicks, AVRational{1, s.audioRate});
  }
  // Planar scratch space grows to the largest block once and is reused afterwards.
  const size_t planeSize = static_cast<size_t>(samples) * sizeof(float);
  if (s.planeBytes.size() < planeSize * static_cast<size_t>(s.audioChannels)) {
    s.planeBytes.resize(planeSize * static_cast<size_t>(s.audioChannels));
  }
  s.planes.resize(static_cast<size_t>(s.audioChannels));
  for (int c = 0; c < s.audioChannels; ++c) s.planes[static_cast<size_t>(c)] = s.planeBytes.data() + planeSize * static_cast<size_t>(c);
  const uint8_t* in[1] = {static_cast<const uint8_t*>(data)};
  const int n = swr_convert(s.swr.get(), s.planes.data(), samples, in, samples);
  if (n < 0) return false;
  if (av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(s.planes.data()), n) != n) return false;
  if (encodeAudioFrames(s, false) < 0) return false;
  if (s.pcmDumpState == 1 && s.pcmDump) {
    const int64_t header[3] = {time, duration, static_cast<int64_t>(byteCount)};
    std::fwrite(header, sizeof(header), 1, s.pcmDump);  // little-endian host
    std::fwrite(data, 1, byteCount, s.pcmDump);
    std::fflush(s.pcmDump);
  }
  return true;
}

bool Mp4Writer::encodeAudioApart(const void* data, uint32_t byteCount, int64_t time, int64_t duration) {
  State& s = *state_;
  {
    std::unique_lock<std::mutex> lock(s.apartMutex);
    s.apartRoom.wait(lock, [&] { return s.apartBlocks.size() < kMostBlocksApart || s.apartStopped; });
    if (s.apartStopped) return false;
  }
  State::KeptBlock block;
  s.keepAudio = &block.packets;
  bool ok = false;
  try {
    ok = writeAudio(data, byteCount, time, duration);
  } catch (...) {
    // The block's packets go with it; the encoder must not keep putting packets there.
    s.keepAudio = nullptr;
    for (AVPacket*& p : block.packets) av_packet_free(&p);
    throw;
  }
  s.keepAudio = nullptr;
  block.ok = ok;
  {
    std::lock_guard<std::mutex> lock(s.apartMutex);
    s.apartBlocks.push_back(std::move(block));
  }
  s.apartReady.notify_one();
  return ok;
}

void Mp4Writer::endAudioApart() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.apartMutex);
    s.apartEnded = true;
  }
  s.apartReady.notify_one();
}

bool Mp4Writer::audioApartDone() const {
  State& s = *state_;
  std::lock_guard<std::mutex> lock(s.apartMutex);
  return s.apartEnded && s.apartBlocks.empty();
}

void Mp4Writer::stopAudioApart() {
  State& s = *state_;
  {
    std::lock_guard<std::mutex> lock(s.apartMutex);
    s.apartStopped = true;
  }
  s.apartRoom.notify_all();
}

bool Mp4Writer::writeAudioApart() {
  State& s = *state_;
  State::KeptBlock block;
  {
    std::unique_lock<std::mutex> lock(s.apartMutex);
    s.apartReady.wait(lock, [&] { return !s.apartBlocks.empty() || s.apartEnded; });
    if (s.apartBlocks.empty()) return false;
    block = std::move(s.apartBlocks.front());
    s.apartBlocks.pop_front();
  }
  s.apartRoom.notify_one();
  int rc = 0;
  for (AVPacket*& p : block.packets) {
    if (rc >= 0 && s.writing) rc = writePacket(s, s.audio.get(), s.audioStream, p);
    av_packet_free(&p);
  }
  if (rc < 0) s.lastError = rc;
  return block.ok && rc >= 0 && s.writing;
}

bool Mp4Writer::finalize() {
  State& s = *state_;
  if (!s.out) return false;
  int rc = 0;
  if (s.writing) {
    if (s.audioOk) {
      rc = encodeAudioFrames(s, true);
      if (rc >= 0) rc = avcodec_send_frame(s.audio.get(), nullptr);
      if (rc >= 0) rc = drainEncoder(s, s.audio.get(), s.audioStream, false);
    }
    if (rc >= 0 && s.video) {
      rc = avcodec_send_frame(s.video.get(), nullptr);
      if (rc >= 0) rc = drainEncoder(s, s.video.get(), s.videoStream, true);
    }
    if (rc >= 0) rc = av_write_trailer(s.out.get());
    if (rc >= 0) {
      avio_flush(s.avio.get());
      if (s.avio->error < 0) rc = s.avio->error;
    }
    // On the disk before anyone renames the file over the one it replaces.
    int err = 0;
    if (rc >= 0 && !platform::fsyncFd(s.fd, &err)) rc = AVERROR(err);
    if (rc < 0) s.lastError = rc;
  } else {
    rc = kMp4WriterNotWriting;
    s.lastError = rc;
  }
  s.writing = false;
  return rc >= 0;
}

void Mp4Writer::abort() { state_->release(); }

bool Mp4Writer::createdFile() const { return state_->createdFile; }
bool Mp4Writer::cbrApplied() const { return state_->cbrApplied; }
bool Mp4Writer::qualityApplied() const { return state_->qualityApplied; }
bool Mp4Writer::audioOk() const { return state_->audioOk; }
int32_t Mp4Writer::lastError() const { return state_->lastError; }

Mp4WriterStats Mp4Writer::statistics() const {
  const State& s = *state_;
  Mp4WriterStats st;
  if (!s.out || !s.video) return st;
  st.samplesReceived = s.received;
  st.samplesEncoded = s.encoded;
  st.samplesProcessed = s.processed;
  st.valid = true;
  return st;
}
