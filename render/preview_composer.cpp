#include "render/preview_composer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "media/filmstrip_worker.h"
#include "media/still_pictures.h"
#include "media/wave_worker.h"
#include "platform/files.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "project/clip_state.h"
#include "project/display_size.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "render/blend_modes.h"
#include "render/export_composition.h"
#include "render/export_job_plan.h"
#include "render/frame_fit.h"
#include "render/frame_sources.h"
#include "render/layer_order.h"
#include "render/overlay_compositor.h"
#include "state/editor_state.h"

namespace {

bool switchPresent(const char* name) { return std::getenv(name) != nullptr; }

bool noFreezeSwitch() {
  static const bool on = switchPresent("KD_CUT_NOFREEZE");
  return on;
}
bool noSkipSwitch() {
  static const bool on = switchPresent("KD_CUT_NOSKIP");
  return on;
}
bool oldSkipSwitch() {
  static const bool on = switchPresent("KD_CUT_OLDSKIP");
  return on;
}
bool scrubExactSwitch() {
  static const bool on = switchPresent("KD_CUT_SCRUBEXACT");
  return on;
}
bool oldMaskUnderSwitch() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDMASKUNDER");
  return on;
}
bool maskOverDecoSwitch() {
  static const bool on = isTestMode() && envFlag("KD_CUT_MASKOVERDECO");
  return on;
}
bool oldZOrderSwitch() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDZORDER");
  return on;
}
bool validMedia(const EditorState& e, int32_t i) { return i >= 0 && static_cast<size_t>(i) < e.media.size(); }

// The scene the preview composes on a picture `pictureHeight` high that stands for a frame
// `frameHeight` high (the first clip's picture): stored pixel sizes are drawn at the picture's share
// of the frame, as an export of that height draws them (1 when the frame's height is not known).
OverlayScene sceneOf(EditorState& e, int32_t pictureHeight, int32_t frameHeight) {
  OverlayScene scene;
  scene.texts = &e.texts;
  scene.tracks = &e.tracks;
  scene.media = &e.media;
  scene.timelineDuration = timelineDuration(e.clips, e.tracks);
  scene.render = &e.render;
  if (frameHeight > 0 && pictureHeight > 0 && pictureHeight != frameHeight)
    scene.pixelScale = static_cast<double>(pictureHeight) / frameHeight;
  return scene;
}

// A picture of `frame`'s size as the preview composes it: fitted into the box it is drawn in, its
// aspect kept, when it is larger; as it is otherwise (or while the box is not known).
PictureSize fittedToDrawnBox(const EditorState& e, PictureSize frame) {
  const int32_t bw = e.previewDrawnWidth, bh = e.previewDrawnHeight;
  if (bw <= 0 || bh <= 0 || frame.width <= 0 || frame.height <= 0) return frame;
  if (frame.width <= bw && frame.height <= bh) return frame;
  const FittedSize fitted = fittedSizeInBox(frame.width, frame.height, bw, bh);
  return PictureSize{static_cast<int32_t>(std::max<int64_t>(1, fitted.width)),
                     static_cast<int32_t>(std::max<int64_t>(1, fitted.height))};
}

// After a picture of W x H was composed for `frame`: the preview's canvas is that frame, and the
// boxes drawn on the picture are moved into its pixels (widened to whole pixels), so hit tests and
// sizes read the same at any size the preview is drawn.
void noteComposedCanvas(EditorState& e, int32_t W, int32_t H, PictureSize frame) {
  if (!e.render.recordPreviewBoxes) return;
  if (frame.width <= 0 || frame.height <= 0) frame = PictureSize{W, H};
  e.previewCanvasWidth = frame.width;
  e.previewCanvasHeight = frame.height;
  if ((frame.width == W && frame.height == H) || W <= 0 || H <= 0) return;
  auto down = [](int32_t v, int64_t num, int64_t den) {
    const int64_t p = int64_t{v} * num;
    return static_cast<int32_t>(p >= 0 ? p / den : -((-p + den - 1) / den));
  };
  auto up = [&](int32_t v, int64_t num, int64_t den) { return -down(-v, num, den); };
  for (PreviewBox& b : e.render.previewBoxes) {
    b.left = down(b.left, frame.width, W);
    b.top = down(b.top, frame.height, H);
    b.right = up(b.right, frame.width, W);
    b.bottom = up(b.bottom, frame.height, H);
  }
}

// The selected overlay item whose embedded clip has its mask edited, when its track is visible and
// t lies within it; null otherwise.
const OverlayItem* overlayItemUnderMaskEdit(const EditorState& e, int64_t t, int32_t* trackIndex) {
  if (e.selectedTrack < 0 || static_cast<size_t>(e.selectedTrack) >= e.tracks.size()) return nullptr;
  const OverlayTrack& track = e.tracks[static_cast<size_t>(e.selectedTrack)];
  if (!track.visible || e.selectedItem < 0 || static_cast<size_t>(e.selectedItem) >= track.items.size()) return nullptr;
  const OverlayItem& item = track.items[static_cast<size_t>(e.selectedItem)];
  if (t < item.start || t >= overlayItemEnd(item)) return nullptr;
  *trackIndex = e.selectedTrack;
  return &item;
}


// The budget of a main or outgoing decode: 500 ms refining, 200 ms playing, 120 ms otherwise.
int32_t composerBudget(const EditorState& e) {
  if (switchPresent("KD_CUT_SLOWSCRUB")) return 0;
  if (e.refining) return 500;
  return e.playing ? 200 : 120;
}

void noteDecoded(EditorState& e, const FrameReaderHandle& reader) {
  const int64_t last = frameReaderLastTime(reader);
  if (last > 0) e.refineProgress += last;
}

}  // namespace

bool clipHasEffects(const Clip& c) {
  return c.scale <= 0.999 || c.scale >= 1.001 || c.scaleY <= 0.999 || c.scaleY >= 1.001 || c.panX <= -0.0005 ||
         c.panX >= 0.0005 || c.panY <= -0.0005 || c.panY >= 0.0005 || c.rotation % 360 != 0 || c.opacity <= 0.999 ||
         c.sharpen != 0 || c.vignette != 0 || c.grain != 0 || c.maskShape != 0 || c.chromaKey != 0 ||
         c.cropLeft > 0 || c.cropTop > 0 || c.cropRight < 1000 || c.cropBottom < 1000 || c.animIn >= 1 ||
         c.animOut >= 1 || c.animCombo >= 1 || !c.keyframes.empty();
}

std::string scrubLogPathFrom(const char* value) {
  // The value is taken whole or not at all: a cut path would name some other file.
  constexpr size_t kPathCharacters = 260;  // the terminator included
  if (value == nullptr) return {};
  const std::string path(value);
  if (path.empty() || utf8ToWide(path).size() >= kPathCharacters) return {};
  return path;
}

const std::string& scrubLogPath() {
  static const std::string path = scrubLogPathFrom(std::getenv("KD_CUT_SCRUBLOG"));
  return path;
}

PreviewServices& previewServices() {
  static PreviewServices services;
  return services;
}

int32_t neededFreezeQuality(const EditorState& editor) {
  if (editor.refining) return 3;
  return editor.scrubbingPlayhead ? 1 : 2;
}

bool lookupFreezeFrame(const EditorState& editor, int32_t slot, int32_t mediaIndex, int64_t sourceTime, FrameBuffer* out,
                       int32_t* quality, int64_t* decodedTime) {
  if (noFreezeSwitch() || editor.playing || slot < 0 || static_cast<size_t>(slot) >= editor.freezeSlots.size()) {
    return false;
  }
  const FreezeSlot* s = editor.freezeSlots[static_cast<size_t>(slot)].get();
  if (s == nullptr || !s->frame.ok || s->mediaIndex != mediaIndex || s->sourceTime != sourceTime ||
      s->generation != editor.freezeGeneration || s->quality < neededFreezeQuality(editor)) {
    return false;
  }
  if (out != nullptr) *out = s->frame;
  if (quality != nullptr) *quality = s->quality;
  if (decodedTime != nullptr) *decodedTime = s->decodedTime;
  return true;
}

void storeFreezeFrame(EditorState& editor, int32_t slot, const FrameBuffer& frame, int32_t mediaIndex,
                      int64_t sourceTime, int32_t quality, int64_t decodedTime) {
  if (slot < 0) return;
  const size_t s = static_cast<size_t>(slot);
  if (editor.freezeSlots.size() < s + 1) editor.freezeSlots.resize(s + 1);
  if (!editor.freezeSlots[s]) editor.freezeSlots[s] = std::make_shared<FreezeSlot>();
  FreezeSlot& f = *editor.freezeSlots[s];
  f.frame = frame;
  f.mediaIndex = mediaIndex;
  f.sourceTime = sourceTime;
  f.generation = editor.freezeGeneration;
  f.quality = quality;
  f.decodedTime = decodedTime;
}

void setScrubDecoderAsset(EditorState& editor, int32_t i) {
  if (!validMedia(editor, i)) return;
  const MediaRecord& m = editor.media[static_cast<size_t>(i)];
  if (!m.isImage) {
    if (i == editor.scrubReaderMedia && frameReaderIsOpen(editor.scrubReader)) return;
    if (!m.probe.ok) return;
    if (!editor.scrubReader) editor.scrubReader = newFrameReader();
    openFrameReader(editor.scrubReader, m.path, false);
  }
  editor.scrubReaderMedia = i;
}

bool setPreviewDecoderAsset(EditorState& editor, int32_t i) {
  if (!validMedia(editor, i) || !editor.media[static_cast<size_t>(i)].probe.ok) return false;
  if (i == editor.previewReaderMedia && frameReaderIsOpen(editor.previewReader)) return true;
  if (!editor.previewReader) editor.previewReader = newFrameReader();
  if (!openFrameReader(editor.previewReader, editor.media[static_cast<size_t>(i)].path, false)) return false;
  editor.previewReaderMedia = i;
  return true;
}

void resetPreviewDecoders(EditorState& editor) {
  editor.scrubReaderMedia = -1;
  editor.previewReaderMedia = -1;
  for (int32_t& m : editor.sourceSlotMedia) m = -1;
  // Media indexes now name other files: thumbnails and peaks cached under them would be wrong.
  if (editor.filmstrip) filmstrip::clearFilmstripCache(*editor.filmstrip);
  if (editor.wave) wave::clearWaveCache(*editor.wave);
  stillPictures().clear();
  ++editor.freezeGeneration;
  editor.freezeSlots.clear();
  editor.lastPreviewSrc = -1;
  editor.lastPreviewClip = -1;
}

void fitOrCopyFrame(const FrameBuffer& src, int32_t W, int32_t H, FrameBuffer& out) {
  if (src.width == W && src.height == H) {
    out.width = W;
    out.height = H;
    out.pixels = src.pixels;
  } else {
    fitFrameToBox(src, W, H, out.pixels);
    out.width = W;
    out.height = H;
  }
  out.ok = true;
}

void applyMainClipChain(FrameBuffer& frame, const Clip& clip, int64_t offset, int64_t clipLength, KeyMatte& matte,
                        FrameBuffer* maskUnder) {
  const int32_t W = frame.width;
  const int32_t H = frame.height;
  uint8_t* px = frame.pixels.data();
  applyCrop(px, W, H, clip);
  chromaKeyMatte(clip, px, W, H, matte);
  applyColorFilter(px, W, H, clip.filter);
  applyColorAdjustments(px, W, H, clip);
  premultiplyByMask(matte, px, W, H);
  if (clipHasMotion(clip)) {
    const Clip state = clipStateAt(clip, offset, clipLength);
    transformFrameOpaque(px, W, H, state.scale, state.scaleY, state.panX, state.panY, state.rotation, state.opacity,
                         state.flip);
  } else {
    transformFrameOpaque(px, W, H, clip.scale, clip.scaleY, clip.panX, clip.panY, clip.rotation, clip.opacity,
                         clip.flip);
  }
  if (maskUnder != nullptr) *maskUnder = frame;
  multiplyColorByMask(px, W, H, clip);
}

void refreshPreview(EditorState& editor, int64_t t) {
  const int64_t countBefore = editor.previewFrameCount;
  const auto start = std::chrono::steady_clock::now();
  if (editor.exporting) return;
  editor.render.previewBoxes.clear();
  editor.render.recordPreviewBoxes = true;
  editor.render.elementInk = kFnvOffsetBasis;
  composePreviewFrame(editor, t);
  editor.render.recordPreviewBoxes = false;
  if (editor.previewFrameCount > countBefore) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    const int64_t elapsed = static_cast<int32_t>(us.count());
    editor.previewMicrosTotal += elapsed;
    if (elapsed > editor.previewMicrosMax) editor.previewMicrosMax = elapsed;
    ++editor.previewTimedCount;
    if (!scrubLogPath().empty()) {
      const int64_t last = frameReaderLastTime(editor.scrubReader);
      char line[128];
      std::snprintf(line, sizeof line, "prev us=%d atMs=%d drag=%d trunc=%d refine=%d tsMs=%d\n",
                    static_cast<int>(elapsed), static_cast<int>(t / 10'000), editor.scrubbingPlayhead ? 1 : 0,
                    editor.refinePending ? 1 : 0, editor.refining ? 1 : 0, static_cast<int>(last / 10'000));
      platform::appendToFile(scrubLogPath(), line);
    }
  }
  if (previewServices().armRefineTimer) previewServices().armRefineTimer(editor);
}

static void composeBinItem(EditorState& e, int64_t t) {
  const MediaRecord& m = e.media[static_cast<size_t>(e.assetPreview)];
  e.lastPreviewClip = -1;
  e.lastPreviewSrc = -1;
  if (!m.probe.ok) return;
  FrameBuffer& frame = e.composingFrame;
  frame.ok = false;
  if (m.isImage) {
    // Decoded for the box it is drawn in when it is larger: the bin shows the picture alone.
    const PictureSize whole{m.probe.width, m.probe.height};
    const PictureSize shown = fittedToDrawnBox(e, whole);
    frame = shown == whole ? *stillPictures().picture(m.path) : *stillPictures().picture(m.path, shown.width, shown.height);
  } else {
    const int64_t tp = t < 0 ? 0 : t;
    int32_t quality = 0;
    int64_t decoded = 0;
    if (!lookupFreezeFrame(e, 0, e.assetPreview, tp, &frame, &quality, &decoded)) {
      setScrubDecoderAsset(e, e.assetPreview);
      if (!frameReaderIsOpen(e.scrubReader)) return;
      bool incomplete = false;
      scrubReadFrame(e.scrubReader, tp, composerBudget(e), &incomplete, !e.playing, frame);
      e.refinePending = incomplete ? 1 : 0;
      noteDecoded(e, e.scrubReader);
      if (frame.ok) {
        storeFreezeFrame(e, 0, frame, e.assetPreview, tp, incomplete ? 2 : 3, frameReaderLastTime(e.scrubReader));
      }
    }
  }
  if (!frame.ok) return;
  ++e.previewFrameCount;
  ++e.previewSerial;
  std::swap(e.previewFrame, frame);
}

static void composeGap(EditorState& e, int64_t t) {
  PictureSize frameSize{1280, 720};
  const int32_t first = e.clips[0].asset;
  if (validMedia(e, first) && e.media[static_cast<size_t>(first)].probe.ok) {
    const PictureSize p = displayedSize(e.media[static_cast<size_t>(first)].probe);
    if (p.width > 0) frameSize.width = p.width;
    if (p.height > 0) frameSize.height = p.height;
  }
  const PictureSize composed = fittedToDrawnBox(e, frameSize);
  const int32_t W = composed.width;
  const int32_t H = composed.height;
  FrameBuffer& canvas = e.composingFrame;
  canvas.width = W;
  canvas.height = H;
  canvas.pixels.assign(static_cast<size_t>(W) * static_cast<size_t>(H) * 4, 0);
  for (size_t i = 3; i < canvas.pixels.size(); i += 4) canvas.pixels[i] = 255;
  canvas.ok = true;
  ScrubSource source(&e);
  compositeOverlays(sceneOf(e, H, frameSize.height), t, canvas.pixels.data(), W, H, &source, kPassAll);
  noteComposedCanvas(e, W, H, frameSize);
  std::swap(e.previewFrame, canvas);
  ++e.previewFrameCount;
  ++e.previewSerial;
  e.lastPreviewClip = -1;
  e.lastPreviewSrc = -1;
}

// The frame the preview stands for: the first clip's shown size, as the export writes every frame
// (0 x 0 when it is not known). A frame of another size is fitted into it with black bars.
static PictureSize previewCanvas(const EditorState& e) {
  const int32_t first = e.clips[0].asset;
  if (!validMedia(e, first)) return {};
  return displayedSize(e.media[static_cast<size_t>(first)].probe);
}

PictureSize previewComposeSize(const EditorState& editor) {
  if (editor.clips.empty()) return {};
  const PictureSize frame = previewCanvas(editor);
  if (frame.width <= 0 || frame.height <= 0) return {};
  return fittedToDrawnBox(editor, frame);
}

// The frame of a main clip at source time s in drawing slot 0 (main) or 1 (outgoing).
static bool decodeClipFrame(EditorState& e, int32_t slot, const Clip& clip, int64_t s, FrameBuffer& frame) {
  const MediaRecord& m = e.media[static_cast<size_t>(clip.asset)];
  if (m.isImage) {
    // Decoded for the picture the preview composes, as an export of that size decodes it (so both
    // show the same picture), and fitted into it straight from the cache: a photo's whole picture
    // (96 MB at 24 megapixels) is neither decoded nor copied for a preview a few hundred pixels high.
    const PictureSize canvas = previewComposeSize(e);
    const std::shared_ptr<const FrameBuffer> picture = stillPictures().picture(m.path, canvas.width, canvas.height);
    if (picture->ok && canvas.width > 0 && canvas.height > 0) {
      fitOrCopyFrame(*picture, canvas.width, canvas.height, frame);
    } else {
      frame = *picture;
    }
    if (slot == 0) e.scrubReaderMedia = clip.asset;
    return frame.ok;
  }
  int32_t quality = 0;
  int64_t decoded = 0;
  if (lookupFreezeFrame(e, slot, clip.asset, s, &frame, &quality, &decoded)) {
    if (quality < 3) e.refinePending = 1;
    if (decoded > 0) e.refineProgress += decoded;
    return frame.ok;
  }
  FrameReaderHandle* reader = nullptr;
  if (slot == 0) {
    setScrubDecoderAsset(e, clip.asset);
    if (!frameReaderIsOpen(e.scrubReader)) return false;
    reader = &e.scrubReader;
  } else {
    if (!setPreviewDecoderAsset(e, clip.asset)) return false;
    reader = &e.previewReader;
  }
  int32_t q = 3;
  if (slot == 0 && e.scrubbingPlayhead && !scrubExactSwitch()) {
    readFrameNear(*reader, s, frame);
    q = 1;
  } else {
    bool incomplete = false;
    const int32_t budget = slot == 0 ? composerBudget(e) : scrubBudgetMs(e, 120);
    scrubReadFrame(*reader, s, budget, &incomplete, slot == 0 ? !e.playing : true, frame);
    if (incomplete) e.refinePending = 1;
    q = incomplete ? 2 : 3;
  }
  noteDecoded(e, *reader);
  if (frame.ok) storeFreezeFrame(e, slot, frame, clip.asset, s, q, frameReaderLastTime(*reader));
  return frame.ok;
}

// While playing, the next photo on the main track is decoded on the still cache's thread for the
// picture the preview composes, as the export reads it ahead, so the cut to it does not wait.
static void readNextPhotoAhead(const EditorState& e, int32_t idx) {
  const PictureSize canvas = previewComposeSize(e);
  decodeNextStillAhead(e, idx, canvas.width, canvas.height);
}

static void composeMainClip(EditorState& e, int64_t t) {
  const int32_t idx = clipIndexAtTime(e.clips, t);
  if (idx < 0) return;
  const Clip& clip = e.clips[static_cast<size_t>(idx)];
  if (!validMedia(e, clip.asset)) return;
  // The picture the export writes for a frame that starts at t.
  const int64_t s = clipShownTime(clip, t - clipTimelineStart(e.clips, idx));

  const bool complex = !e.tracks.empty() || !e.texts.empty() ||
                       (clip.transitionType != 0 && clip.transitionLength > 0) || clipHasMotion(clip);
  if (e.playing) readNextPhotoAhead(e, idx);
  if (e.playing && !noSkipSwitch() && !complex && idx == e.lastPreviewClip && e.lastPreviewSrc >= 0) {
    bool same = s == e.lastPreviewSrc;  // a still picture, or a clip held on one
    if (oldSkipSwitch()) {
      const double rate = e.media[static_cast<size_t>(clip.asset)].probe.fps;
      const double fps = rate > 1 ? rate : 30.0;
      const int64_t F = std::max<int64_t>(1, static_cast<int64_t>(1e7 / std::min(1000.0, fps)));
      same = std::llabs(s - e.lastPreviewSrc) < F;
    } else if (!same && e.scrubReaderMedia == clip.asset) {
      // Every refresh while playing decodes the clip's picture through the scrub decoder, which
      // keeps it: when its span still holds the position, the picture on show is the one due.
      same = frameReaderHolds(e.scrubReader, s);
    }
    if (same) {
      ++e.previewSkips;
      return;
    }
  }
  e.lastPreviewClip = idx;
  e.lastPreviewSrc = s;

  FrameBuffer& frame = e.composingFrame;
  frame.ok = false;
  if (!decodeClipFrame(e, 0, clip, s, frame)) return;
  ++e.previewFrameCount;
  ++e.previewSerial;

  // A frame of another size is fitted into the canvas, so texts and stickers come out the size
  // they are in the file; the canvas is the first clip's picture, or less where it is drawn smaller.
  const PictureSize frameSize = previewCanvas(e);
  const PictureSize canvas = previewComposeSize(e);
  if (canvas.width > 0 && canvas.height > 0 && (frame.width != canvas.width || frame.height != canvas.height)) {
    fitOrCopyFrame(frame, canvas.width, canvas.height, e.fittedFrame);
    std::swap(frame, e.fittedFrame);
  }
  const int32_t W = frame.width;
  const int32_t H = frame.height;
  const int64_t start = clipTimelineStart(e.clips, idx);
  const int64_t length = clipDuration(clip);

  const Clip* maskClip = previewServices().maskEditClip ? previewServices().maskEditClip(e) : nullptr;
  const bool keepMaskUnder = !oldMaskUnderSwitch() && maskClip == &clip && (!e.tracks.empty() || !e.texts.empty());
  FrameBuffer maskUnder;
  KeyMatte matte;
  applyMainClipChain(frame, clip, t - start, length, matte, keepMaskUnder ? &maskUnder : nullptr);

  // Dissolve from the previous clip.
  if (idx > 0) {
    const int64_t ov = transitionOverlap(e.clips, idx - 1);
    if (ov > 0 && t >= start && t < start + ov) {
      const Clip& out = e.clips[static_cast<size_t>(idx - 1)];
      const int64_t outStart = clipTimelineStart(e.clips, idx - 1);
      FrameBuffer other;
      if (validMedia(e, out.asset) && decodeClipFrame(e, 1, out, clipShownTime(out, t - outStart), other)) {
        FrameBuffer fitted;
        fitOrCopyFrame(other, W, H, fitted);
        KeyMatte otherMatte;
        applyMainClipChain(fitted, out, t - outStart, clipDuration(out), otherMatte);
        const double p = static_cast<double>(t - start) / static_cast<double>(ov);
        int32_t w = static_cast<int32_t>((1.0 - p) * 256 + 0.5);
        w = std::clamp(w, 0, 256);
        const int64_t count = static_cast<int64_t>(W) * H;
        crossfadeFrames(frame.pixels.data(), fitted.pixels.data(), count, w);
        if (maskUnder.ok && maskUnder.width == W && maskUnder.height == H) {
          crossfadeFrames(maskUnder.pixels.data(), fitted.pixels.data(), count, w);
        }
      }
    }
  }

  bool white = false;
  const double f = fadeThroughColorFactor(e.clips, idx, t - start, &white);
  if (f < 1) {
    fadeFrame(frame.pixels.data(), W, H, f, white);
    if (maskUnder.ok) fadeFrame(maskUnder.pixels.data(), W, H, f, white);
  }

  ScrubSource source(&e);
  const OverlayScene scene = sceneOf(e, H, frameSize.height > 0 ? frameSize.height : H);
  const OverlayItem* maskedItem = nullptr;
  int32_t maskedTrack = -1;
  if (!oldMaskUnderSwitch() && maskClip != nullptr) {
    maskedItem = overlayItemUnderMaskEdit(e, t, &maskedTrack);
    if (maskedItem != nullptr && &maskedItem->clip != maskClip) maskedItem = nullptr;
  }
  if (!maskUnder.ok && maskedItem == nullptr) {
    compositeOverlays(scene, t, frame.pixels.data(), W, H, &source, kPassAll);
  } else {
    // While its mask is edited the clip or overlay item shows above the media overlays and below
    // texts and stickers, so the mask handles are never hidden under another video.
    const bool overDeco = maskOverDecoSwitch();
    if (!overDeco) excludedOverlayItem.store(maskedItem);
    compositeOverlays(scene, t, frame.pixels.data(), W, H, &source, overDeco ? kPassAll : kPassMedia);
    excludedOverlayItem.store(nullptr);
    if (maskedItem != nullptr) {
      drawOverlayItemOnFrame(scene, t, frame.pixels.data(), W, H, &source, maskedTrack, *maskedItem);
    } else {
      for (size_t i = 3; i < maskUnder.pixels.size(); i += 4) maskUnder.pixels[i] = 255;
      multiplyAlphaByMask(maskUnder.pixels.data(), W, H, clip);
      alphaOver(frame.pixels.data(), maskUnder.pixels.data(), static_cast<int64_t>(W) * H);
    }
    if (!overDeco) {
      if (!anyLayerOrderSet(e.texts, e.tracks) || oldZOrderSwitch()) {
        drawTextItemsOnFrame(scene, frame.pixels.data(), W, H, t);
        drawOverlaysTrackOrder(scene, t, frame.pixels.data(), W, H, &source, kPassDecorations);
      } else {
        drawOverlaysZOrder(scene, t, frame.pixels.data(), W, H, &source, kPassDecorations);
      }
    }
  }
  noteComposedCanvas(e, W, H, frameSize);
  std::swap(e.previewFrame, frame);
}

// The start of the film's last frame on the export's frame grid (the film's last instant when no
// export can be made of it).
static int64_t filmLastFrameTime(const EditorState& e, int64_t length) {
  const FrameGrid grid = exportFrameGrid(e);
  if (!grid.valid() || length <= 0) return std::max<int64_t>(0, length - 1);
  return frameStartTick(grid, framesBefore(grid, length) - 1);
}

void composePreviewFrame(EditorState& editor, int64_t t) {
  editor.refinePending = 0;
  editor.refineProgress = 0;
  if (validMedia(editor, editor.assetPreview) &&
      editor.media[static_cast<size_t>(editor.assetPreview)].path == editor.assetPreviewPath) {
    composeBinItem(editor, t);
    return;
  }
  if (editor.clips.empty()) {
    // Nothing on the timeline to show: no picture of a clip that was there stays (an undo back to
    // an empty timeline, the last clip deleted).
    editor.previewFrame = FrameBuffer{};
    editor.lastPreviewClip = -1;
    editor.lastPreviewSrc = -1;
    return;
  }
  // At rest on the film's end (or past it) the film's last frame is shown, as the export writes it.
  const int64_t length = timelineDuration(editor.clips, editor.tracks);
  if (t >= length) t = filmLastFrameTime(editor, length);
  if (mainTrackDuration(editor.clips) <= t && t < length) {
    composeGap(editor, t);
    return;
  }
  composeMainClip(editor, t);
}
