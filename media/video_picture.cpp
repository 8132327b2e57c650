/*
 * Converts decoded video frames to BGRA and composed BGRA frames back to YUV 4:2:0 for the export.
 * Frames in 4:2:0 with a known matrix go through the media layer's own row kernels, spread over
 * threads by the caller's splitter; other formats go through libswscale. The functions that hand
 * out or convert planes directly refuse a picture whose display is not plain, because its planes
 * differ from what is shown. On the way back, rows that nothing was drawn on can take the source's
 * samples unchanged, which pictureIsExportYuv() decides.
 */
#include "media/video_picture.h"

#include <algorithm>
#include <cstring>

#include "media/ffmpeg_handles.h"
#include "media/video_source.h"

void VideoPictureRelease::operator()(AVFrame* frame) const { av_frame_free(&frame); }

// A frame without a first buffer counts as empty, so clear() can drop the pixels and keep the
// allocated AVFrame for the next picture.
bool VideoPicture::empty() const { return !frame || frame->buf[0] == nullptr; }
int32_t VideoPicture::width() const { return empty() ? 0 : display.shownSize(frame->width, frame->height).width; }
int32_t VideoPicture::height() const { return empty() ? 0 : display.shownSize(frame->width, frame->height).height; }
void VideoPicture::clear() {
  if (frame) av_frame_unref(frame.get());
  time = -1;
  end = -1;
}

// Both pictures refer to the same counted buffers afterwards; no pixels are copied. The two must
// be different objects, because the target is cleared before the source is read. Sharing an empty
// picture succeeds and leaves the target empty.
bool shareVideoPicture(const VideoPicture& from, VideoPicture& to) {
  to.clear();
  if (from.empty()) return true;
  if (!to.frame) to.frame.reset(av_frame_alloc());
  if (!to.frame || av_frame_ref(to.frame.get(), from.frame.get()) < 0) return false;
  to.time = from.time;
  to.end = from.end;
  to.display = from.display;
  return true;
}

namespace kdff {
namespace {

bool is420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

}  // namespace

bool fullRangeSource(const AVFrame* frame) {
  if (frame->color_range == AVCOL_RANGE_JPEG) return true;
  // The YUVJ formats mean full range by themselves, so they count even when the range tag is not
  // set.
  switch (frame->format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P: return true;
    default: return false;
  }
}

// On false the matrix is left untouched, and the caller has to convert through libswscale or give
// up.
bool frameYuvMatrix(const AVFrame* frame, YuvMatrix* matrix) {
  switch (frame->colorspace) {
    case AVCOL_SPC_BT709: *matrix = YuvMatrix::Bt709; return true;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: *matrix = YuvMatrix::Bt601; return true;
    case AVCOL_SPC_UNSPECIFIED:
    case AVCOL_SPC_RESERVED:
      // Untagged video: HD material is BT.709 in practice, standard definition BT.601.
      *matrix = yuvMatrixForHeight(frame->height);
      return true;
    default: return false;  // BT.2020, FCC, SMPTE 240M: libswscale's tables
  }
}

YuvPlanes framePlanes(const AVFrame* frame) {
  YuvPlanes p;
  p.y = frame->data[0];
  p.u = frame->data[1];
  p.v = frame->data[2];
  p.yStride = frame->linesize[0];
  p.uStride = frame->linesize[1];
  p.vStride = frame->linesize[2];
  p.width = frame->width;
  p.height = frame->height;
  return p;
}

bool frameToBgra(const AVFrame* frame, FrameBuffer& out, RowSplit split, Sws& swsCache) {
  out.ok = false;
  const int w = frame->width, h = frame->height;
  if (w < 1 || h < 1) {
    out = FrameBuffer{};
    return false;
  }
  sizeBgraFrame(out, w, h, frame->linesize[0]);
  YuvMatrix matrix = YuvMatrix::Bt709;
  if (is420(frame->format) && frameYuvMatrix(frame, &matrix)) {
    const YuvPlanes planes = framePlanes(frame);
    const bool full = fullRangeSource(frame);
    uint8_t* dst = out.pixels.data();
    // splitRows() takes the functor by non-const reference and passes its address on, so it needs
    // a named object that lives through the call.
    auto rows = [&](int32_t first, int32_t end) { yuv420ToBgraRows(planes, matrix, full, dst, first, end); };
    splitRows(split, h, static_cast<int64_t>(w) * 6, rows);
    out.ok = true;
    return true;
  }
  // Other formats: libswscale at the same size, with exact rounding and chroma at full resolution.
  return frameToBgraScaled(frame, w, h, kExactScale, out, swsCache);
}

bool frameToBgraScaled(const AVFrame* frame, int w, int h, int flags, FrameBuffer& out, Sws& swsCache) {
  out.ok = false;
  if (w < 1 || h < 1 || frame->width < 1 || frame->height < 1) {
    out = FrameBuffer{};
    return false;
  }
  const auto format = static_cast<AVPixelFormat>(frame->format);
  // sws_getCachedContext() takes over the old context and either returns it or frees it and makes
  // a new one. Ownership is therefore released first, or the old context would be freed twice.
  swsCache.reset(sws_getCachedContext(swsCache.release(), frame->width, frame->height, format, w, h, AV_PIX_FMT_BGRA,
                                      flags, nullptr, nullptr, nullptr));
  sizeBgraFrame(out, w, h, frame->linesize[0]);
  int rows = 0;
  if (swsCache) {
    if (isYuvFormat(format)) setSourceColourspace(swsCache.get(), frame);
    uint8_t* dst[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    // BGRA takes 4 bytes a pixel with no padding between rows: 1920 pixels give a stride of 7680.
    const int dstStride[4] = {w * 4, 0, 0, 0};
    rows = sws_scale(swsCache.get(), frame->data, frame->linesize, 0, frame->height, dst, dstStride);
  }
  // sws_scale() returns the number of rows it wrote. Without a context the count stays 0, which
  // fails here as well.
  out.ok = rows == h;
  // A picture that did not convert keeps its size with zero pixels.
  if (!out.ok) std::memset(out.pixels.data(), 0, out.pixels.size());
  return out.ok;
}

}  // namespace kdff

// True when the planes could go into an export frame of W x H as they are: limited range, 4:2:0,
// the exact size, and the matrix that bgraToPicture() would choose for that height.
bool pictureIsExportYuv(const VideoPicture& picture, int32_t W, int32_t H) {
  if (picture.empty()) return false;
  if (!picture.display.plain()) return false;  // its planes are not the picture as shown
  const AVFrame* f = picture.frame.get();
  YuvMatrix matrix = YuvMatrix::Bt709;
  return f->format == AV_PIX_FMT_YUV420P && f->width == W && f->height == H && !kdff::fullRangeSource(f) &&
         kdff::frameYuvMatrix(f, &matrix) && matrix == yuvMatrixForHeight(H);
}

bool pictureToBgra(const VideoPicture& picture, FrameBuffer& out, RowSplit split) {
  if (picture.empty()) {
    out.ok = false;
    return false;
  }
  // Each thread keeps its own scaler and scratch frame from one picture to the next, so no lock is
  // needed and the scaler is rebuilt only when its parameters change.
  thread_local kdff::Sws sws;
  thread_local FrameBuffer upright;
  return kdff::frameToShownBgra(picture.frame.get(), picture.display, out, split, sws, upright);
}

bool pictureRowsToBgra(const VideoPicture& picture, FrameBuffer& out, int32_t first, int32_t end, RowSplit split) {
  if (picture.empty() || !picture.display.plain()) return false;  // shown other than its planes
  const AVFrame* f = picture.frame.get();
  YuvMatrix matrix = YuvMatrix::Bt709;
  if (!kdff::is420(f->format) || !kdff::frameYuvMatrix(f, &matrix)) return false;
  sizeBgraFrame(out, f->width, f->height, f->linesize[0]);
  // Here ok does not mean that the whole picture is converted: only rows first to end are written,
  // and the caller has to keep track of which rows are filled.
  out.ok = true;
  first = std::max(first, 0);
  end = std::min(end, f->height);
  if (first >= end) return true;
  const YuvPlanes planes = kdff::framePlanes(f);
  const bool full = kdff::fullRangeSource(f);
  uint8_t* dst = out.pixels.data();
  // The splitter counts from 0, so its rows are shifted back. For rows 100 to 300 it gets 200
  // rows, and its part 50 to 100 converts rows 150 to 200.
  auto rows = [&](int32_t a, int32_t b) { yuv420ToBgraRows(planes, matrix, full, dst, first + a, first + b); };
  splitRows(split, end - first, static_cast<int64_t>(f->width) * 6, rows);
  return true;
}

YuvPlanes pictureYuvPlanes(const VideoPicture& picture) {
  return picture.empty() || !picture.display.plain() ? YuvPlanes{} : kdff::framePlanes(picture.frame.get());
}

bool bgraToPicture(const uint8_t* bgra, int32_t W, int32_t H, VideoPicture& out, RowSplit split, const uint8_t* same,
                   const VideoPicture* source, int32_t drawnFirst, int32_t drawnEnd) {
  if (bgra == nullptr || W < 1 || H < 1) return false;
  if (!out.frame) out.frame.reset(av_frame_alloc());
  AVFrame* f = out.frame.get();
  if (f == nullptr) return false;
  const bool reusable = f->buf[0] != nullptr && f->format == AV_PIX_FMT_YUV420P && f->width == W && f->height == H;
  // The buffers may be shared with another picture through shareVideoPicture().
  // av_frame_make_writable() then gives this frame its own copy, so the other holder's picture is
  // not overwritten.
  if (!reusable || av_frame_make_writable(f) < 0) {
    av_frame_unref(f);
    f->format = AV_PIX_FMT_YUV420P;
    f->width = W;
    f->height = H;
    if (av_frame_get_buffer(f, 0) < 0) return false;
  }
  // The target may have held a turned picture before; what is written here is already upright.
  out.display = PictureDisplay{};
  const YuvMatrix matrix = yuvMatrixForHeight(H);
  // The tags must match the conversion below, since fullRangeSource() and frameYuvMatrix() read
  // them when the picture is converted again or tested for reuse.
  f->color_range = AVCOL_RANGE_MPEG;
  f->colorspace = matrix == YuvMatrix::Bt709 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
  YuvPlanesOut planes;
  planes.y = f->data[0];
  planes.u = f->data[1];
  planes.v = f->data[2];
  planes.yStride = f->linesize[0];
  planes.uStride = f->linesize[1];
  planes.vStride = f->linesize[2];
  // Rows that nothing was drawn on keep the source's samples only when those are the export's own
  // form; anything else is converted.
  YuvPlanes sourcePlanes;
  const bool reuse = same != nullptr && source != nullptr && pictureIsExportYuv(*source, W, H);
  if (reuse) sourcePlanes = pictureYuvPlanes(*source);
  // Row pairs wholly outside the drawn rows are copied; a pair with one drawn row is looked at.
  const int32_t drawnPairFirst = reuse ? std::max(drawnFirst, 0) / 2 : 0;
  // The first pair rounds down and the end rounds up, so a half-drawn pair is included. With H
  // 1080 and drawn rows 101 to 200 (end excluded), pairs 50 to 99 are looked at and pairs 0 to 49
  // and 100 to 539 are copied. Without reuse the range covers every pair.
  const int32_t drawnPairEnd = reuse ? static_cast<int32_t>((std::min<int64_t>(drawnEnd, H) + 1) / 2) : (H + 1) / 2;
  auto rows = [&](int32_t first, int32_t end) {
    if (!reuse) {
      bgraToYuv420Rows(bgra, W, H, matrix, planes, first, end);
      return;
    }
    // Each band is cut into copied, compared and copied parts. With drawn pairs 50 to 100, a band
    // of 40 to 60 copies 40 to 50 and compares 50 to 60, and its last part runs from 100 to 60.
    // The row functions must therefore treat an end at or before the start as no rows.
    copyYuv420Rows(sourcePlanes, planes, first, std::min(end, drawnPairFirst));
    bgraToYuv420Rows(bgra, W, H, matrix, planes, std::max(first, drawnPairFirst), std::min(end, drawnPairEnd), same,
                     &sourcePlanes);
    copyYuv420Rows(sourcePlanes, planes, std::max(first, drawnPairEnd), end);
  };
  // The rows split here are pairs, because two picture rows share one chroma row and must stay on
  // one thread. An odd height rounds up: 1081 rows give 541 pairs, the last with a single row.
  splitRows(split, (H + 1) / 2, static_cast<int64_t>(W) * 12, rows);
  return true;
}
