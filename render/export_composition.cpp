#include "render/export_composition.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "media/still_pictures.h"
#include "media/video_picture.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "render/blend_modes.h"
#include "render/parallel.h"
#include "render/picture_scale.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"

namespace {

double millisecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// A decoded picture into the W x H output frame: converted straight into it when the sizes match,
// else converted into `scratch` and fitted (letterboxed).
bool pictureIntoFrame(const VideoPicture& picture, int32_t W, int32_t H, FrameBuffer& out, FrameBuffer& scratch) {
  if (picture.width() == W && picture.height() == H) return pictureToBgra(picture, out, render::splitRowsOnPool);
  if (!pictureToBgra(picture, scratch, render::splitRowsOnPool)) return false;
  fitOrCopyFrame(scratch, W, H, out);
  return true;
}

// True when a main-track clip changes nothing of its pictures: the frame is the decoded one.
bool clipDrawsNothing(const Clip& c) {
  const bool coloured = c.brightness != 0 || c.contrast != 0 || c.saturation != 0 || c.temperature != 0 ||
                        c.tint != 0 || c.highlights != 0 || c.shadows != 0 || (c.filter >= 1 && c.filter <= 5);
  return !coloured && c.flip == 0 && !clipHasEffects(c);
}

// Leaves the composed frame in slot.picture, the undrawn one in slot.pristine and the rows they
// hold in slot.drawn; false when the picture cannot be converted by rows.
bool composeOverlayRows(ExportComposer& c, const VideoPicture& source, int64_t now, FrameSlot& slot) {
  const int32_t W = c.width;
  const int32_t H = c.height;
  render::RowSpan& guess = c.overlayRows.guess;
  // Whole row pairs, as the encoder's chroma takes them.
  render::RowSpan rows{std::max(0, guess.first & ~1), std::min(H, guess.end + (guess.end & 1))};
  for (int pass = 0; pass < 2; ++pass) {
    if (!pictureRowsToBgra(source, slot.picture, rows.first, rows.end, render::splitRowsOnPool)) return false;
    const size_t rowBytes = static_cast<size_t>(W) * 4;
    slot.pristine.pixels.resize(slot.picture.pixels.size());
    if (!rows.empty())
      std::memcpy(slot.pristine.pixels.data() + rows.first * rowBytes, slot.picture.pixels.data() + rows.first * rowBytes,
                  static_cast<size_t>(rows.end - rows.first) * rowBytes);
    render::WrittenRowsWatch watch;
    compositeOverlays(c.scene, now, slot.picture.pixels.data(), W, H, &c.overlaySource, kPassAll);
    guess = watch.rows();
    if (rows.covers(guess)) break;
    rows = render::RowSpan{0, H};
  }
  slot.drawn = rows;
  return true;
}

// The next clip's picture at output time `now` into c.other; false when there is none to mix in.
// It is the picture the timeline shows of the next clip then, as its own frames sample it.
bool nextClipFrame(ExportComposer& c, ExportDissolve& d, int64_t now) {
  const int64_t nextWant = clipShownTime(*d.next, now - d.nextStart);
  if (d.nextMedia->isImage) {
    if (!d.started) d.nextStill = stillPictures().picture(d.nextMedia->path, c.width, c.height);
    d.started = true;
    if (!d.nextStill->ok) return false;
    fitOrCopyFrame(*d.nextStill, c.width, c.height, c.other);
    return true;
  }
  if (!d.started) {
    d.started = true;
    if (!c.nextDecoder.open(*d.nextMedia, d.next->asset)) {
      d.broken = true;
    } else {
      c.nextDecoder.seek(d.next->srcIn);
    }
  }
  if (d.broken) return false;
  ClipDecoder& dec = c.nextDecoder;
  if (d.next->reverse && dec.hasFrame && nextWant < dec.held.time) dec.seek(nextWant);
  dec.readUntil(nextWant, c.progress, c.decodeMs);
  return dec.hasFrame && pictureIntoFrame(dec.held, c.width, c.height, c.other, c.decoded);
}

// Mixes the next clip into `picture` at the weight its place in the overlap gives.
void dissolveIntoNext(ExportComposer& c, const MainFrameRequest& r, FrameBuffer& picture) {
  ExportDissolve& d = *r.dissolve;
  const int64_t j = r.frame - d.firstFrame;  // the frame of the overlap
  if (!nextClipFrame(c, d, r.now)) return;
  applyMainClipChain(c.other, *d.next, r.now - d.nextStart, clipDuration(*d.next), c.otherMatte);
  // Weighed at the frame's middle, counted from the first frame of the overlap.
  int32_t w = static_cast<int32_t>(frameMiddleTicks(c.grid, j) * 256.0 / static_cast<double>(d.overlap));
  w = std::clamp(w, 0, 256);
  crossfadeFrames(picture.pixels.data(), c.other.pixels.data(), static_cast<int64_t>(c.width) * c.height, w);
}

}  // namespace

ExportComposer::ExportComposer(const EditorState& editor, int64_t timelineLength, int32_t w, int32_t h, FrameGrid g,
                               const ExportProgress* exportProgress)
    : width(w), height(h), grid(g), progress(exportProgress), overlaySource(&editor) {
  scene.texts = &editor.texts;
  scene.tracks = &editor.tracks;
  scene.media = &editor.media;
  scene.timelineDuration = timelineLength;
  scene.render = nullptr;
  scene.pixelScale = overlayPixelScale(editor.clips, editor.media, h);
}

ComposedFrame composeMainFrame(ExportComposer& c, const MainFrameRequest& r, FrameSlot& slot) {
  const int32_t W = c.width;
  const int32_t H = c.height;
  const Clip& clip = (*r.clips)[static_cast<size_t>(r.index)];
  const bool dissolving = r.dissolve->at(r.frame);
  bool white = false;
  const double f = fadeThroughColorFactor(*r.clips, r.index, r.now - r.clipStart, &white);
  // A decoded picture that nothing changes goes to the encoder as it is; one that only gets
  // overlays keeps its own samples wherever nothing was drawn.
  const bool mainUnchanged = r.source != nullptr && !dissolving && f >= 1 && clipDrawsNothing(clip) &&
                             pictureIsExportYuv(*r.source, W, H);
  ComposedFrame out;
  if (mainUnchanged && !overlaysDrawAt(c.scene, r.now)) {
    out.asIs = r.source;
    return out;
  }
  const auto c0 = std::chrono::steady_clock::now();
  if (mainUnchanged && composeOverlayRows(c, *r.source, r.now, slot)) {
    c.composeMs += millisecondsSince(c0);
    out.same = r.source;
    return out;
  }
  FrameBuffer& picture = slot.picture;
  if (r.source != nullptr) {
    if (!pictureIntoFrame(*r.source, W, H, picture, c.decoded)) {
      out.ok = false;
      return out;
    }
  } else {
    if (c.fittedStillFrom != r.still) {
      fitOrCopyFrame(*r.still, W, H, c.fittedStill);
      c.fittedStillFrom = r.still;
    }
    picture.width = W;
    picture.height = H;
    picture.pixels = c.fittedStill.pixels;
    picture.ok = true;
  }
  if (mainUnchanged) slot.pristine.pixels = picture.pixels;
  applyMainClipChain(picture, clip, r.now - r.clipStart, r.clipLength, c.matte);
  if (dissolving) dissolveIntoNext(c, r, picture);
  if (f < 1) fadeFrame(picture.pixels.data(), W, H, f, white);
  compositeOverlays(c.scene, r.now, picture.pixels.data(), W, H, &c.overlaySource, kPassAll);
  c.composeMs += millisecondsSince(c0);
  out.same = mainUnchanged ? r.source : nullptr;
  return out;
}

void decodeNextStillAhead(const EditorState& editor, int32_t index, int32_t frameWidth, int32_t frameHeight) {
  for (size_t j = static_cast<size_t>(index) + 1; j < editor.clips.size(); ++j) {
    const int32_t asset = editor.clips[j].asset;
    if (asset < 0 || static_cast<size_t>(asset) >= editor.media.size()) continue;
    const MediaRecord& media = editor.media[static_cast<size_t>(asset)];
    if (!media.isImage) continue;
    stillPictures().decodeAhead(media.path, frameWidth, frameHeight);
    return;
  }
}

void composeTailFrame(ExportComposer& c, int64_t t, FrameBuffer& picture) {
  const int64_t pixelCount = static_cast<int64_t>(c.width) * c.height;
  picture.width = c.width;
  picture.height = c.height;
  picture.ok = true;
  picture.pixels.resize(static_cast<size_t>(pixelCount) * 4);
  uint32_t* px = reinterpret_cast<uint32_t*>(picture.pixels.data());
  std::fill(px, px + pixelCount, 0xFF000000u);  // opaque black
  compositeOverlays(c.scene, t, picture.pixels.data(), c.width, c.height, &c.overlaySource, kPassAll);
}
