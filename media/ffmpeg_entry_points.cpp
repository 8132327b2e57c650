// The FFmpeg functions the media layer calls, defined here and forwarded to the libraries, which
// are opened only when the first of them runs (platform/lazy_library.h): the program is not linked
// against FFmpeg, so starting it does not load FFmpeg and the hundred libraries behind it. Each
// entry finds its function once. The list is every FFmpeg function the media layer uses; a call
// to one missing here fails to link.
#include "media/ffmpeg_handles.h"
#include "media/media_libraries.h"

extern "C" {
#include <libavutil/macros.h>
#include <libavutil/pixdesc.h>
}

#include "platform/lazy_library.h"

namespace {

// AV_STRINGIFY expands the macro before quoting it, and adjacent literals join, so a major of 58
// would give "libavutil.so.58". The major has to come from the headers in use: this layer reads
// struct fields such as codecpar and nb_streams directly, and their offsets hold only for a
// library of the same major.
constexpr const char* kAvutil = "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR);
// FFmpeg numbers the major of each library separately, so every name here takes the macro of its
// own library.
constexpr const char* kAvcodec = "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kAvformat = "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR);
constexpr const char* kSwscale = "libswscale.so." AV_STRINGIFY(LIBSWSCALE_VERSION_MAJOR);
constexpr const char* kSwresample = "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR);

}  // namespace

// libavutil
KD_ENTRY AVAudioFifo *av_audio_fifo_alloc(enum AVSampleFormat sample_fmt, int channels, int nb_samples) { return KD_LAZY_FORWARD(kAvutil, av_audio_fifo_alloc)(sample_fmt, channels, nb_samples); }
// Returning a void expression from a void function is legal C++, so the void entries can keep the
// same shape as the others. The pointer is passed by value, so the caller's copy dangles
// afterwards.
KD_ENTRY void av_audio_fifo_free(AVAudioFifo *af) { return KD_LAZY_FORWARD(kAvutil, av_audio_fifo_free)(af); }
// Both counts are samples per channel, and the result can be smaller than the number asked for
// when the fifo holds less.
KD_ENTRY int av_audio_fifo_read(AVAudioFifo *af, void **data, int nb_samples) { return KD_LAZY_FORWARD(kAvutil, av_audio_fifo_read)(af, data, nb_samples); }
KD_ENTRY int av_audio_fifo_size(AVAudioFifo *af) { return KD_LAZY_FORWARD(kAvutil, av_audio_fifo_size)(af); }
KD_ENTRY int av_audio_fifo_write(AVAudioFifo *af, void **data, int nb_samples) { return KD_LAZY_FORWARD(kAvutil, av_audio_fifo_write)(af, data, nb_samples); }
KD_ENTRY int av_channel_layout_check(const AVChannelLayout *channel_layout) { return KD_LAZY_FORWARD(kAvutil, av_channel_layout_check)(channel_layout); }
KD_ENTRY int av_channel_layout_compare(const AVChannelLayout *chl, const AVChannelLayout *chl1) { return KD_LAZY_FORWARD(kAvutil, av_channel_layout_compare)(chl, chl1); }
KD_ENTRY int av_channel_layout_copy(AVChannelLayout *dst, const AVChannelLayout *src) { return KD_LAZY_FORWARD(kAvutil, av_channel_layout_copy)(dst, src); }
KD_ENTRY void av_channel_layout_default(AVChannelLayout *ch_layout, int nb_channels) { return KD_LAZY_FORWARD(kAvutil, av_channel_layout_default)(ch_layout, nb_channels); }
KD_ENTRY void av_channel_layout_uninit(AVChannelLayout *channel_layout) { return KD_LAZY_FORWARD(kAvutil, av_channel_layout_uninit)(channel_layout); }
// openMediaInput calls this whether the open succeeded or failed, because avformat_open_input
// leaves behind a dictionary of the entries it did not use.
KD_ENTRY void av_dict_free(AVDictionary **m) { return KD_LAZY_FORWARD(kAvutil, av_dict_free)(m); }
// A dictionary pointer that is null is allocated by the first set. With flags 0 the key and value
// are copied, so literals and temporaries may be passed.
KD_ENTRY int av_dict_set(AVDictionary **pm, const char *key, const char *value, int flags) { return KD_LAZY_FORWARD(kAvutil, av_dict_set)(pm, key, value, flags); }
KD_ENTRY double av_display_rotation_get(const int32_t *matrix) { return KD_LAZY_FORWARD(kAvutil, av_display_rotation_get)(matrix); }
KD_ENTRY AVFrame *av_frame_alloc(void) { return KD_LAZY_FORWARD(kAvutil, av_frame_alloc)(); }
KD_ENTRY void av_frame_free(AVFrame **frame) { return KD_LAZY_FORWARD(kAvutil, av_frame_free)(frame); }
KD_ENTRY int av_frame_get_buffer(AVFrame *frame, int align) { return KD_LAZY_FORWARD(kAvutil, av_frame_get_buffer)(frame, align); }
// A frame whose buffers are shared gets new ones with the picture or sound copied in, so data
// pointers taken before the call may no longer belong to it.
KD_ENTRY int av_frame_make_writable(AVFrame *frame) { return KD_LAZY_FORWARD(kAvutil, av_frame_make_writable)(frame); }
// The source is left blank and the destination is overwritten without being released, so a
// destination that still holds buffers must be unreferenced first.
KD_ENTRY void av_frame_move_ref(AVFrame *dst, AVFrame *src) { return KD_LAZY_FORWARD(kAvutil, av_frame_move_ref)(dst, src); }
KD_ENTRY int av_frame_ref(AVFrame *dst, const AVFrame *src) { return KD_LAZY_FORWARD(kAvutil, av_frame_ref)(dst, src); }
KD_ENTRY void av_frame_remove_side_data(AVFrame *frame, enum AVFrameSideDataType type) { return KD_LAZY_FORWARD(kAvutil, av_frame_remove_side_data)(frame, type); }
KD_ENTRY void av_frame_unref(AVFrame *frame) { return KD_LAZY_FORWARD(kAvutil, av_frame_unref)(frame); }
KD_ENTRY void av_free(void *ptr) { return KD_LAZY_FORWARD(kAvutil, av_free)(ptr); }
// Wants the address of the pointer, which it also sets to null. The void * parameter hides this:
// passing the pointer itself compiles, and then the first bytes of the block are freed as if they
// were an address.
KD_ENTRY void av_freep(void *ptr) { return KD_LAZY_FORWARD(kAvutil, av_freep)(ptr); }
// The level is one setting for the whole process, which is why quietLibraryLog needs to set it
// only once.
KD_ENTRY void av_log_set_level(int level) { return KD_LAZY_FORWARD(kAvutil, av_log_set_level)(level); }
// The result is not an error code: 1 means the fraction is exact, 0 that it was approximated to
// fit max.
KD_ENTRY int av_reduce(int *dst_num, int *dst_den, int64_t num, int64_t den, int64_t max) { return KD_LAZY_FORWARD(kAvutil, av_reduce)(dst_num, dst_den, num, den, max); }
KD_ENTRY void *av_malloc(size_t size) { return KD_LAZY_FORWARD(kAvutil, av_malloc)(size); }
KD_ENTRY int av_opt_set(void *obj, const char *name, const char *val, int search_flags) { return KD_LAZY_FORWARD(kAvutil, av_opt_set)(obj, name, val, search_flags); }
KD_ENTRY int av_opt_set_double(void *obj, const char *name, double val, int search_flags) { return KD_LAZY_FORWARD(kAvutil, av_opt_set_double)(obj, name, val, search_flags); }
KD_ENTRY const AVPixFmtDescriptor *av_pix_fmt_desc_get(enum AVPixelFormat pix_fmt) { return KD_LAZY_FORWARD(kAvutil, av_pix_fmt_desc_get)(pix_fmt); }
KD_ENTRY int64_t av_rescale(int64_t a, int64_t b, int64_t c) { return KD_LAZY_FORWARD(kAvutil, av_rescale)(a, b, c); }
// Computes a * bq / cq, rounded to nearest, without overflowing in the product: 1500 in units of
// 1/1000 becomes 72000 in units of 1/48000.
KD_ENTRY int64_t av_rescale_q(int64_t a, AVRational bq, AVRational cq) { return KD_LAZY_FORWARD(kAvutil, av_rescale_q)(a, bq, cq); }
// For callers that must not round past a boundary: 2 in units of 1/3 is 1.33 in units of 1/2,
// which gives 1 rounded down and 2 rounded up.
KD_ENTRY int64_t av_rescale_q_rnd(int64_t a, AVRational bq, AVRational cq, enum AVRounding rnd) { return KD_LAZY_FORWARD(kAvutil, av_rescale_q_rnd)(a, bq, cq, rnd); }

// libavcodec
KD_ENTRY AVPacket *av_packet_alloc(void) { return KD_LAZY_FORWARD(kAvcodec, av_packet_alloc)(); }
KD_ENTRY void av_packet_free(AVPacket **pkt) { return KD_LAZY_FORWARD(kAvcodec, av_packet_free)(pkt); }
KD_ENTRY void av_packet_move_ref(AVPacket *dst, AVPacket *src) { return KD_LAZY_FORWARD(kAvcodec, av_packet_move_ref)(dst, src); }
// Converts pts, dts and duration together and leaves unset timestamps unset.
KD_ENTRY void av_packet_rescale_ts(AVPacket *pkt, AVRational tb_src, AVRational tb_dst) { return KD_LAZY_FORWARD(kAvcodec, av_packet_rescale_ts)(pkt, tb_src, tb_dst); }
KD_ENTRY void av_packet_unref(AVPacket *pkt) { return KD_LAZY_FORWARD(kAvcodec, av_packet_unref)(pkt); }
KD_ENTRY AVCodecContext *avcodec_alloc_context3(const AVCodec *codec) { return KD_LAZY_FORWARD(kAvcodec, avcodec_alloc_context3)(codec); }
// Null when the loaded libavcodec has no decoder for the id; openDecoder then returns null as
// well.
KD_ENTRY const AVCodec *avcodec_find_decoder(enum AVCodecID id) { return KD_LAZY_FORWARD(kAvcodec, avcodec_find_decoder)(id); }
KD_ENTRY const AVCodec *avcodec_find_encoder_by_name(const char *name) { return KD_LAZY_FORWARD(kAvcodec, avcodec_find_encoder_by_name)(name); }
// Needed after a seek, or the decoder still hands out frames from the old position and predicts
// new ones from them.
KD_ENTRY void avcodec_flush_buffers(AVCodecContext *avctx) { return KD_LAZY_FORWARD(kAvcodec, avcodec_flush_buffers)(avctx); }
KD_ENTRY void avcodec_free_context(AVCodecContext **avctx) { return KD_LAZY_FORWARD(kAvcodec, avcodec_free_context)(avctx); }
// Threads are set up here, so openDecoder fills in thread_count, thread_type and the low-delay
// flag before this call; later changes to them would have no effect.
KD_ENTRY int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options) { return KD_LAZY_FORWARD(kAvcodec, avcodec_open2)(avctx, codec, options); }
KD_ENTRY int avcodec_parameters_from_context(AVCodecParameters *par, const AVCodecContext *codec) { return KD_LAZY_FORWARD(kAvcodec, avcodec_parameters_from_context)(par, codec); }
KD_ENTRY int avcodec_parameters_to_context(AVCodecContext *codec, const AVCodecParameters *par) { return KD_LAZY_FORWARD(kAvcodec, avcodec_parameters_to_context)(codec, par); }
// Two negative results are not failures: EAGAIN asks for another packet, and AVERROR_EOF says the
// decoder is drained.
KD_ENTRY int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame) { return KD_LAZY_FORWARD(kAvcodec, avcodec_receive_frame)(avctx, frame); }
KD_ENTRY int avcodec_receive_packet(AVCodecContext *avctx, AVPacket *avpkt) { return KD_LAZY_FORWARD(kAvcodec, avcodec_receive_packet)(avctx, avpkt); }
KD_ENTRY int avcodec_send_frame(AVCodecContext *avctx, const AVFrame *frame) { return KD_LAZY_FORWARD(kAvcodec, avcodec_send_frame)(avctx, frame); }
// A null packet starts draining. On EAGAIN the packet was not taken: receive frames first, then
// send the same one again.
KD_ENTRY int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt) { return KD_LAZY_FORWARD(kAvcodec, avcodec_send_packet)(avctx, avpkt); }

// libavformat
KD_ENTRY AVRational av_guess_sample_aspect_ratio(AVFormatContext *format, AVStream *stream, AVFrame *frame) { return KD_LAZY_FORWARD(kAvformat, av_guess_sample_aspect_ratio)(format, stream, frame); }
KD_ENTRY int av_index_search_timestamp(AVStream *st, int64_t timestamp, int flags) { return KD_LAZY_FORWARD(kAvformat, av_index_search_timestamp)(st, timestamp, flags); }
// Takes over the packet's reference and leaves the packet blank, even on failure, so its fields
// must not be read afterwards.
KD_ENTRY int av_interleaved_write_frame(AVFormatContext *s, AVPacket *pkt) { return KD_LAZY_FORWARD(kAvformat, av_interleaved_write_frame)(s, pkt); }
// Packets of all streams not discarded arrive mixed, so the reader checks stream_index.
// findUsedStreamInfo restores the type and codec of the streams it passes over but not their
// discard setting, which keeps their packets out here.
KD_ENTRY int av_read_frame(AVFormatContext *s, AVPacket *pkt) { return KD_LAZY_FORWARD(kAvformat, av_read_frame)(s, pkt); }
// The timestamp is in the time base of the given stream, or in AV_TIME_BASE units when the index
// is -1.
KD_ENTRY int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags) { return KD_LAZY_FORWARD(kAvformat, av_seek_frame)(s, stream_index, timestamp, flags); }
KD_ENTRY uint8_t *av_stream_get_side_data(const AVStream *stream, enum AVPacketSideDataType type, size_t *size) { return KD_LAZY_FORWARD(kAvformat, av_stream_get_side_data)(stream, type, size); }
KD_ENTRY int av_write_trailer(AVFormatContext *s) { return KD_LAZY_FORWARD(kAvformat, av_write_trailer)(s); }
KD_ENTRY int avformat_alloc_output_context2(AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename) { return KD_LAZY_FORWARD(kAvformat, avformat_alloc_output_context2)(ctx, oformat, format_name, filename); }
// For contexts from avformat_open_input; output contexts go to avformat_free_context instead.
KD_ENTRY void avformat_close_input(AVFormatContext **s) { return KD_LAZY_FORWARD(kAvformat, avformat_close_input)(s); }
KD_ENTRY int avformat_find_stream_info(AVFormatContext *ic, AVDictionary **options) { return KD_LAZY_FORWARD(kAvformat, avformat_find_stream_info)(ic, options); }
KD_ENTRY void avformat_free_context(AVFormatContext *s) { return KD_LAZY_FORWARD(kAvformat, avformat_free_context)(s); }
KD_ENTRY AVStream *avformat_new_stream(AVFormatContext *s, const AVCodec *c) { return KD_LAZY_FORWARD(kAvformat, avformat_new_stream)(s, c); }
// On failure it frees the context itself and leaves *ps null, so openMediaInput wraps the raw
// pointer in its owner only after checking the result.
KD_ENTRY int avformat_open_input(AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options) { return KD_LAZY_FORWARD(kAvformat, avformat_open_input)(ps, url, fmt, options); }
KD_ENTRY int avformat_write_header(AVFormatContext *s, AVDictionary **options) { return KD_LAZY_FORWARD(kAvformat, avformat_write_header)(s, options); }
// The buffer must come from av_malloc, because libavformat may free it and put another in its
// place.
KD_ENTRY AVIOContext *avio_alloc_context(unsigned char *buffer, int buffer_size, int write_flag, void *opaque, int (*read_packet)(void *, uint8_t *, int), int (*write_packet)(void *, uint8_t *, int), int64_t (*seek)(void *, int64_t, int)) { return KD_LAZY_FORWARD(kAvformat, avio_alloc_context)(buffer, buffer_size, write_flag, opaque, read_packet, write_packet, seek); }
// Does not free the I/O buffer. Release it first through the context's own buffer field, as the
// one originally passed in may have been replaced.
KD_ENTRY void avio_context_free(AVIOContext **s) { return KD_LAZY_FORWARD(kAvformat, avio_context_free)(s); }
KD_ENTRY int avio_feof(AVIOContext *s) { return KD_LAZY_FORWARD(kAvformat, avio_feof)(s); }
KD_ENTRY void avio_flush(AVIOContext *s) { return KD_LAZY_FORWARD(kAvformat, avio_flush)(s); }
// Negative when the size cannot be told, so check it before using it as a length.
KD_ENTRY int64_t avio_size(AVIOContext *s) { return KD_LAZY_FORWARD(kAvformat, avio_size)(s); }

// libswscale
KD_ENTRY void sws_freeContext(struct SwsContext *swsContext) { return KD_LAZY_FORWARD(kSwscale, sws_freeContext)(swsContext); }
// When the parameters differ, the context passed in is freed and a new one returned, so the caller
// must store the result over its old pointer, null included.
KD_ENTRY struct SwsContext *sws_getCachedContext(struct SwsContext *context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param) { return KD_LAZY_FORWARD(kSwscale, sws_getCachedContext)(context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param); }
KD_ENTRY const int *sws_getCoefficients(int colorspace) { return KD_LAZY_FORWARD(kSwscale, sws_getCoefficients)(colorspace); }
KD_ENTRY int sws_scale(struct SwsContext *c, const uint8_t *const *srcSlice, const int *srcStride, int srcSliceY, int srcSliceH, uint8_t *const *dst, const int *dstStride) { return KD_LAZY_FORWARD(kSwscale, sws_scale)(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride); }
// A negative result means the conversion does not support these settings. They belong to the
// context, so one newly made by sws_getCachedContext needs them set again.
KD_ENTRY int sws_setColorspaceDetails(struct SwsContext *c, const int *inv_table, int srcRange, const int *table, int dstRange, int brightness, int contrast, int saturation) { return KD_LAZY_FORWARD(kSwscale, sws_setColorspaceDetails)(c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation); }

// libswresample
KD_ENTRY int swr_alloc_set_opts2(struct SwrContext **ps, AVChannelLayout *out_ch_layout, enum AVSampleFormat out_sample_fmt, int out_sample_rate, AVChannelLayout *in_ch_layout, enum AVSampleFormat in_sample_fmt, int in_sample_rate, int log_offset, void *log_ctx) { return KD_LAZY_FORWARD(kSwresample, swr_alloc_set_opts2)(ps, out_ch_layout, out_sample_fmt, out_sample_rate, in_ch_layout, in_sample_fmt, in_sample_rate, log_offset, log_ctx); }
// Counts are samples per channel. Input that does not fit in the output is kept inside the
// context, and a null input drains what is left.
KD_ENTRY int swr_convert(struct SwrContext *s, uint8_t **out, int out_count, const uint8_t **in, int in_count) { return KD_LAZY_FORWARD(kSwresample, swr_convert)(s, out, out_count, in, in_count); }
KD_ENTRY void swr_free(struct SwrContext **s) { return KD_LAZY_FORWARD(kSwresample, swr_free)(s); }
// The answer is in units of 1/base second: 10 ms of held sound is 480 for a base of 48000 and 10
// for a base of 1000.
KD_ENTRY int64_t swr_get_delay(struct SwrContext *s, int64_t base) { return KD_LAZY_FORWARD(kSwresample, swr_get_delay)(s, base); }
// An upper bound for sizing the output buffer; swr_convert's own result is the real count.
KD_ENTRY int swr_get_out_samples(struct SwrContext *s, int in_samples) { return KD_LAZY_FORWARD(kSwresample, swr_get_out_samples)(s, in_samples); }
KD_ENTRY int swr_init(struct SwrContext *s) { return KD_LAZY_FORWARD(kSwresample, swr_init)(s); }
// Must come before swr_init, which builds the mix from it. The weight of input i in output o is
// matrix[o * stride + i], so with a stride of 2, element 1 is the second input's share of the
// first output.
KD_ENTRY int swr_set_matrix(struct SwrContext *s, const double *matrix, int stride) { return KD_LAZY_FORWARD(kSwresample, swr_set_matrix)(s, matrix, stride); }

// Asks x264 itself which processor features it detects. A result of 0 also stands for a detector
// that was not found, so callers cannot tell that from a processor without features.
uint32_t x264ProcessorFlags() {
  using Detect = uint32_t (*)();
  // The symbol belongs to x264 but is looked up under libavcodec's name. The lookup runs once,
  // with thread-safe initialisation, and a null result is kept too. The cast is unchecked: Detect
  // has to match x264's own declaration.
  static const auto detect = reinterpret_cast<Detect>(platform::optionalLazySymbol(kAvcodec, "x264_cpu_detect"));
  return detect != nullptr ? detect() : 0;
}

// The list must name every library the entries above forward to; one left out would go unreported
// here and show up only when an entry needs it. libavutil stands first because the other four
// depend on it.
std::string missingMediaLibrary() {
  return platform::firstMissingLibrary({kAvutil, kAvcodec, kAvformat, kSwscale, kSwresample});
}
