#pragma once
// Owning handles for FFmpeg objects and the one media opener. Only the media/ files that talk to
// FFmpeg include this header; everything else sees plain records (FrameBuffer, MediaProbe, bytes).

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/frame_buffer.h"

namespace kdff {

struct FormatInputCloser {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct SwrFree {
  void operator()(SwrContext* c) const { swr_free(&c); }
};
struct AudioFifoFree {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};

using FormatInput = std::unique_ptr<AVFormatContext, FormatInputCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Sws = std::unique_ptr<SwsContext, SwsFree>;
using Swr = std::unique_ptr<SwrContext, SwrFree>;
using AudioFifo = std::unique_ptr<AVAudioFifo, AudioFifoFree>;

inline constexpr AVRational kTicks = {1, 10000000};  // the editor's 100-ns time unit

enum class OpenFailure { None, NotAFile, Unreadable };

// Every media file goes through here: only an absolute path to an existing regular file is handed
// to FFmpeg, always as "file:<path>" with the file protocol alone and a fixed list of container
// formats, so no playlist, concat list, pipe, device or picture sequence can be opened by a name.
FormatInput openMediaInput(const std::filesystem::path& path, OpenFailure* failure = nullptr);

// Lowers FFmpeg's own logging to errors, once per process.
void quietLibraryLog();

// Index of the first stream of the type (cover pictures do not count as video), -1 when none.
int firstStreamOf(const AVFormatContext* fmt, AVMediaType type);

// The media's start in stream ticks, so every time handed out is relative to the start of the file
// and sound and picture keep their mutual offset.
int64_t mediaStartTicks(const AVFormatContext* fmt);

// A decoder for one stream, or null. lowLatency keeps frame threading (and its delay) off; threads
// caps the decoder's threads (0: as many as it chooses for this machine).
CodecContext openDecoder(const AVStream* stream, bool lowLatency, int threads = 0);

}  // namespace kdff
