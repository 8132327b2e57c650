#include "media/ffmpeg_handles.h"

#include <cerrno>
#include <vector>

#include "platform/files.h"

#ifdef KD_MEDIA_TEST_SEAMS
#include "platform/test_pause.h"
#endif

namespace kdff {
namespace {

// Containers the editor imports. Demuxers that read other files or devices by name (playlists,
// concat lists, picture sequences, device grabbers) are deliberately absent.
constexpr const char* kContainerWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,flv,asf,mpegts,mpeg,mp3,wav,w64,aac,flac,ogg,"
    "aiff,caf,amr,ac3,eac3";

// A stream the look at the file passes over, with the description it is given back afterwards.
struct PassedOver {
  AVStream* stream;
  AVMediaType type;
  AVCodecID codec;
};

// The short look at the streams, at the ones the editor uses only: the first picture stream and the
// first sound stream (every reader of a file keeps the same two, so the file's start time, which
// the look works out, is the same for its picture and its sound). FFmpeg's look opens a decoder
// for every stream it is shown and waits for packets of each, which for a file of a thousand
// sound tracks holds the window for a minute; any other stream is shown to it as a data stream
// without a codec, which it passes over, and its packets are dropped by the demuxer.
bool findUsedStreamInfo(AVFormatContext* fmt) {
  const int video = firstStreamOf(fmt, AVMEDIA_TYPE_VIDEO);
  const int audio = firstStreamOf(fmt, AVMEDIA_TYPE_AUDIO);
  std::vector<PassedOver> passedOver;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    if (static_cast<int>(i) == video || static_cast<int>(i) == audio) continue;
    AVStream* s = fmt->streams[i];
    passedOver.push_back({s, s->codecpar->codec_type, s->codecpar->codec_id});
    s->codecpar->codec_type = AVMEDIA_TYPE_DATA;
    s->codecpar->codec_id = AV_CODEC_ID_NONE;
    s->discard = AVDISCARD_ALL;
  }
  const bool found = avformat_find_stream_info(fmt, nullptr) >= 0;
  for (const PassedOver& p : passedOver) {
    p.stream->codecpar->codec_type = p.type;
    p.stream->codecpar->codec_id = p.codec;
  }
  return found;
}

}  // namespace

void quietLibraryLog() {
  // FFmpeg's own notes (encoder summaries, demuxer warnings) would land on the editor's standard
  // error; the media layer reports what matters itself.
  static const bool once = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)once;
}

FormatInput openMediaInput(const std::filesystem::path& path, OpenFailure* failure) {
  quietLibraryLog();
  if (failure) *failure = OpenFailure::None;
  const std::string& native = path.native();
  if (native.empty() || native.front() != '/' || native.find('\0') != std::string::npos) {
    if (failure) *failure = OpenFailure::NotAFile;
    return nullptr;
  }
  // The name is opened once, by an open that does not wait on a FIFO or a device, and kept only
  // when it is a regular file. FFmpeg then opens that very file through the descriptor's entry in
  // /proc (a new descriptor of its own, seekable), so whatever is put under the name after the
  // check is never read, and nothing can hold this thread in open().
  int err = 0;
  const platform::UniqueFd checked = platform::openRegularForReading(path, &err);
  if (!checked.valid()) {
    const bool notAFile = err == ENOENT || err == ENOTDIR || err == EISDIR || err == EINVAL || err == ELOOP;
    if (failure) *failure = notAFile ? OpenFailure::NotAFile : OpenFailure::Unreadable;
    return nullptr;
  }
#ifdef KD_MEDIA_TEST_SEAMS
  waitAtTestPause("KD_MEDIATEST_PAUSE");
#endif
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", kContainerWhitelist, 0);
  // FFmpeg's own bound, stated here because the open relies on it: a file declaring more streams
  // is refused at once instead of read stream by stream.
  av_dict_set(&options, "max_streams", "1000", 0);
  const std::string url = "file:/proc/self/fd/" + std::to_string(checked.fd);
  AVFormatContext* raw = nullptr;
  const int rc = avformat_open_input(&raw, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    if (failure) *failure = OpenFailure::Unreadable;
    return nullptr;
  }
  FormatInput fmt(raw);
  // Stream parameters of some containers (raw AAC, MPEG-TS) only appear after a short look.
  if (!findUsedStreamInfo(fmt.get())) {
    if (failure) *failure = OpenFailure::Unreadable;
    return nullptr;
  }
  return fmt;
}

int firstStreamOf(const AVFormatContext* fmt, AVMediaType type) {
  if (!fmt) return -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    const AVStream* s = fmt->streams[i];
    if (s->codecpar->codec_type != type) continue;
    if (type == AVMEDIA_TYPE_VIDEO && (s->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    return static_cast<int>(i);
  }
  return -1;
}

int64_t mediaStartTicks(const AVFormatContext* fmt) {
  if (!fmt || fmt->start_time == AV_NOPTS_VALUE) return 0;
  return av_rescale_q(fmt->start_time, AVRational{1, AV_TIME_BASE}, kTicks);
}

CodecContext openDecoder(const AVStream* stream, bool lowLatency, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  CodecContext ctx(avcodec_alloc_context3(codec));
  if (!ctx) return nullptr;
  if (avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) return nullptr;
  ctx->pkt_timebase = stream->time_base;
  ctx->thread_count = threads > 0 ? threads : 0;
  if (lowLatency) {
    ctx->thread_type = FF_THREAD_SLICE;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  }
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) return nullptr;
  return ctx;
}

}  // namespace kdff
