/*
 * Prints the editor state as lines of a tag and its numbers into a DumpText. One entry point
 * covers tracks, controls and preview, one covers masks, animations and chroma keys, and one
 * covers the layer order. The state is taken as const and rectangles are printed as last stored,
 * so they are as current as the last paint. The small writers at the top are called from the track
 * dump in a set order, which fixes the order of the output lines. Fractions are printed in
 * thousandths, through one of two rounding helpers.
 */
#include "automation/state_dump.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "automation/step_fields.h"
#include "editor/preview_canvas.h"
#include "editor/split_freeze.h"
#include "media/filmstrip_worker.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/presets.h"
#include "render/layer_order.h"
#include "render/preview_composer.h"
#include "render/render_switches.h"
#include "render/shape_masks.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "state/object_selection.h"
#include "state/render_state.h"

// Rounds values from zero up: 0.0126 becomes 12.6, plus 0.5 is 13.1, cut to 13. The cast cuts
// toward zero, so negative values need milliHalfAway for the same rounding.
int32_t milli(double value) { return static_cast<int32_t>(value * 1000.0 + 0.5); }

// Rounds by distance from zero on both sides, so -0.0126 gives -13 just as 0.0126 gives 13. Pan,
// mask centre and sticker positions go through this one.
int32_t milliHalfAway(double value) { return static_cast<int32_t>(std::round(value * 1000.0)); }

namespace {

// Texts and stickers carry their own length in the item; for the other kinds it is derived from
// the clip.
int64_t rawLength(const OverlayItem& item) {
  if (item.kind == kItemText || item.kind == kItemSticker) return item.length;
  return clipDuration(item.clip);
}

// Control lists may be shorter than the index asked for, for example when a panel was not laid
// out. A default rectangle then stands in, so the dump line is still written.
Rect at(const std::vector<Rect>& list, size_t i) { return i < list.size() ? list[i] : Rect{}; }

// The colour of a frame pixel as red in the high byte.
uint32_t pixelRgb(const FrameBuffer& f, int x, int y) {
  // Rows are packed without padding at four bytes a pixel, and byte 2 becomes the high byte:
  // stored bytes 10 20 30 (hex) print as 302010. There is no bounds check, so callers test
  // frameUsable first and keep x and y inside the frame.
  const uint8_t* p = f.pixels.data() + (static_cast<size_t>(y) * f.width + x) * 4;
  return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
}

// Widening to size_t before multiplying keeps the byte count from overflowing 32 bits on large
// frames. A buffer longer than needed is accepted.
bool frameUsable(const FrameBuffer& f) {
  return f.width > 0 && f.height > 0 && f.pixels.size() >= static_cast<size_t>(f.width) * f.height * 4;
}

// The mask view: the editor page shows the inspector's mask tab for a clip with a mask shape.
const Clip* maskViewClip(const EditorState& st) {
  // Requires page 2, no asset preview and inspector tab 2; in any other view the mask lines are
  // left out of the dump.
  if (st.page != 2 || st.assetPreview >= 0 || st.inspectorTab != 2) return nullptr;
  const Clip* clip = nullptr;
  // A selected overlay clip wins over the main selection. A selected text or sticker has no clip
  // to mask, so the selected main clip is used instead.
  if (const OverlayItem* item = selectedOverlayItem(st); item && (item->kind == kItemVideo || item->kind == kItemSound))
    clip = &item->clip;
  else if (st.selectedClip >= 0 && st.selectedClip < static_cast<int32_t>(st.clips.size()))
    clip = &st.clips[static_cast<size_t>(st.selectedClip)];
  return clip && clip->maskShape > 0 ? clip : nullptr;
}

void writePreviewLines(DumpText& out, const EditorState& st) {
  const FrameBuffer& f = st.previewFrame;
  // This test is looser than frameUsable: a buffer that is too short still prints ok=1, but the
  // pixel lines below are then left out.
  const bool valid = f.width > 0 && f.height > 0 && !f.pixels.empty();
  out.line("prevsize w=%d h=%d ok=%d\n", f.width, f.height, valid ? 1 : 0);
  if (!valid || f.width <= 10 || f.height <= 10 || !frameUsable(f)) return;
  const int w = f.width, h = f.height;
  // Samples lie at tenths of the frame, away from the edges. At 1920x1080, tl is read at 192,108,
  // c at 960,540 and br at 1728,972.
  out.line("prevpx tl=%06x tr=%06x c=%06x bl=%06x br=%06x\n", pixelRgb(f, w / 10, h / 10), pixelRgb(f, 9 * w / 10, h / 10),
           pixelRgb(f, 5 * w / 10, 5 * h / 10), pixelRgb(f, w / 10, 9 * h / 10), pixelRgb(f, 9 * w / 10, 9 * h / 10));
  out.line("prevpx2 t3=%06x t7=%06x b3=%06x b7=%06x\n", pixelRgb(f, 3 * w / 10, h / 10), pixelRgb(f, 7 * w / 10, h / 10),
           pixelRgb(f, 3 * w / 10, 9 * h / 10), pixelRgb(f, 7 * w / 10, 9 * h / 10));
  int white = 0;
  // The row 82 percent down the frame, in whole pixels: a height of 1080 gives row 885.
  const int row = 82 * h / 100;
  for (int x = 0; x < w; ++x) {
    const uint8_t* p = f.pixels.data() + (static_cast<size_t>(row) * w + x) * 4;
    // A pixel counts as white when its three colour bytes are each 225 or more; the fourth byte is
    // ignored.
    if (p[0] > 224 && p[1] > 224 && p[2] > 224) ++white;
  }
  out.line("prevpx3 white82=%d\n", white);
}

void writeCoverBox(DumpText& out, const EditorState& st) {
  const Clip* clip = maskViewClip(st);
  const FrameBuffer& f = st.previewFrame;
  if (!clip || !frameUsable(f)) return;
  std::vector<uint8_t> raster;
  // The raster is indexed below as one byte per preview pixel, so a failed build or a different
  // size ends the line here.
  if (!buildMaskRaster(*clip, f.width, f.height, raster) ||
      raster.size() != static_cast<size_t>(f.width) * f.height)
    return;
  // The bounds start inside out so that the first covered pixel sets all four. If no pixel reaches
  // 128, they print unchanged: a 640x360 frame gives l=640 r=-1 t=360 b=-1.
  int l = f.width, t = f.height, r = -1, b = -1;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x)
      if (raster[static_cast<size_t>(y) * f.width + x] >= 128) {
        l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), b = std::max(b, y);
      }
  // Right and bottom are the last covered pixels, not one past them, so the covered width is r - l
  // + 1.
  out.line("covbox l=%d r=%d t=%d b=%d\n", l, r, t, b);
}

void writeMaskOutline(DumpText& out, const EditorState& st) {
  const Clip* clip = maskViewClip(st);
  if (!clip) return;
  // The outline is computed afresh from the stored video and preview rectangles, so it matches the
  // last layout rather than the last drawn handles.
  const MaskOverlay o = maskOutline(*clip, st.rcVideo, st.previewRect);
  const int hx = static_cast<int>(std::lround(o.rxH)), hy = static_cast<int>(std::lround(o.ryH));
  // The fields w, e, n and s are the coordinates of the left, right, top and bottom points, not
  // sizes. The two half extents are rounded to whole pixels.
  out.line("mskbox w=%d e=%d n=%d s=%d cx=%d cy=%d hx=%d hy=%d\n", o.left.x, o.right.x, o.top.y, o.bottom.y, o.centre.x,
           o.centre.y, hx, hy);
  // Both lines' end points are printed even when their flag is 0, so read the flag before using
  // the coordinates.
  out.line("mskovl a=%d %d,%d,%d,%d b=%d %d,%d,%d,%d\n", o.line1 ? 1 : 0, o.line1From.x, o.line1From.y, o.line1To.x,
           o.line1To.y, o.line2 ? 1 : 0, o.line2From.x, o.line2From.y, o.line2To.x, o.line2To.y);
  const Rect& c = o.covered;
  const Rect& p = st.previewRect;
  out.line("mskovl2 ovl=%d,%d,%d,%d rot=%d,%d fea=%d,%d pane=%d,%d,%d,%d\n", c.left, c.top, c.right, c.bottom,
           o.rotation.x, o.rotation.y, o.feather.x, o.feather.y, p.left, p.top, p.right, p.bottom);
}

void writeFreezeLines(DumpText& out, const EditorState& st) {
  const AutomationStepFields& a = automationFields(st);
  // Nothing is written until the freeze step has marked itself done, so a run without that step
  // has no freeze lines.
  if (!a.freezeDone) return;
  out.line("freezechk a=%08x b=%08x c=%08x same=%d slots=%d\n", a.freezeA, a.freezeB, a.freezeC,
           a.freezeA == a.freezeB && a.freezeB == a.freezeC ? 1 : 0, static_cast<int>(st.freezeSlots.size()));
  for (size_t i = 0; i < st.freezeSlots.size(); ++i) {
    const FreezeSlot* slot = st.freezeSlots[i].get();
    // Skipped slots keep their place in the numbering: if slot 0 is empty, the first line is
    // rawshot[1]. The slots count printed above includes them.
    if (!slot || slot->frame.pixels.empty()) continue;
    const std::vector<uint8_t>& px = slot->frame.pixels;
    uint32_t hash = 2166136261u;
    // Buffers up to 65536 bytes are hashed whole, larger ones at a stride. A 1920x1080 frame has
    // 8294400 bytes and a stride of 126, so about 65800 bytes are hashed, and a change between
    // sampled bytes does not show.
    const size_t step = px.size() > 65536 ? (px.size() >> 16) : 1;
    // Each byte continues from the hash so far, which starts at the FNV-1a offset basis, so the
    // order of the bytes matters as well as their values.
    for (size_t k = 0; k < px.size(); k += step) hash = fnv1a(&px[k], 1, hash);
    out.line("rawshot[%d] asset=%d srcMs=%lld qual=%d gen=%d hash=%08x\n", static_cast<int>(i), slot->mediaIndex,
             ticksToMs(slot->sourceTime), slot->quality, static_cast<int>(slot->generation), hash);
  }
}

void writeAdjustLines(DumpText& out, const EditorState& st) {
  for (size_t i = 0; i < st.inspectorTabRects.size(); ++i) {
    const Rect& r = st.inspectorTabRects[i];
    out.line("insptab[%d]=%d,%d,%d,%d\n", static_cast<int>(i), r.left, r.top, r.right, r.bottom);
  }
  // The two lists are walked up to the shorter length, so a minus button without its plus button
  // is not printed.
  for (size_t i = 0; i < std::min(st.adjustMinusRects.size(), st.adjustPlusRects.size()); ++i) {
    const Rect& m = st.adjustMinusRects[i];
    const Rect& p = st.adjustPlusRects[i];
    out.line("adjrect[%d] m=%d,%d,%d,%d p=%d,%d,%d,%d\n", static_cast<int>(i), m.left, m.top, m.right, m.bottom, p.left,
             p.top, p.right, p.bottom);
  }
  const Clip* target = adjustmentTarget(st);
  const auto& sliders = presetTables().adjustmentSliders;
  // At most ten rows are printed, and the same index picks both the rectangle and its row in the
  // preset table. The order of the stored rectangles must therefore follow the table.
  for (size_t i = 0; i < std::min<size_t>(st.adjustSliderRects.size(), 10); ++i) {
    const Rect& r = st.adjustSliderRects[i];
    const AdjustmentSlider& row = sliders[i];
    // The table row names the clip field through a member pointer, so the value comes from
    // whichever clip is the target. Without a target it prints 0.
    out.line("adjsl[%d] l=%d t=%d r=%d b=%d v=%d lo=%d hi=%d\n", static_cast<int>(i), r.left, r.top, r.right, r.bottom,
             target ? target->*(row.field) : 0, row.minimum, row.maximum);
  }
  const Rect& z = st.adjustResetRect;
  out.line("adjreset=%d,%d,%d,%d adjcount=%d adjsl=%d undo=%d\n", z.left, z.top, z.right, z.bottom,
           static_cast<int>(st.adjustMinusRects.size()), static_cast<int>(st.adjustSliderRects.size()),
           static_cast<int>(st.undoStack.size()));
}

}  // namespace

// Picks the clip that adjustments apply to: the selected video or sound item on an unlocked track,
// else the selected main clip, else null. A locked track therefore falls back to the main clip.
// The pointer leads into the state's own lists and must not be kept across changes to them.
const Clip* adjustmentTarget(const EditorState& st) {
  if (st.selectedTrack >= 0 && st.selectedTrack < static_cast<int32_t>(st.tracks.size())) {
    const OverlayTrack& track = st.tracks[static_cast<size_t>(st.selectedTrack)];
    if (!track.locked && st.selectedItem >= 0 && st.selectedItem < static_cast<int32_t>(track.items.size())) {
      const OverlayItem& item = track.items[static_cast<size_t>(st.selectedItem)];
      if (item.kind == kItemVideo || item.kind == kItemSound) return &item.clip;
    }
  }
  if (st.selectedClip >= 0 && st.selectedClip < static_cast<int32_t>(st.clips.size()))
    return &st.clips[static_cast<size_t>(st.selectedClip)];
  return nullptr;
}

const std::vector<NamedRect>& dumpControlRects() {
  using S = const EditorState&;
  // The list is built once, on the first call, and shared afterwards. It holds getters instead of
  // rectangles, so each dump reads the positions of the state passed in. The order of the entries
  // is the order of the output lines.
  static const std::vector<NamedRect> list = [] {
    std::vector<NamedRect> l = {
        {"txtfull", [](S s) { return at(s.textTimingRects, 2); }},
        {"txtcolor", [](S s) { return s.textColorButtonRect; }},
        {"xfopm", [](S s) { return at(s.opacityStepRects, 0); }},
        {"xfopp", [](S s) { return at(s.opacityStepRects, 1); }},
        {"xfscalem", [](S s) { return at(s.scaleStepRects, 0); }},
        {"sp05", [](S s) { return at(s.speedRects, 0); }},
        {"sp2", [](S s) { return at(s.speedRects, 2); }},
        {"vol0", [](S s) { return at(s.volumeRects, 0); }},
        {"blend", [](S s) { return s.blendCycleRect; }},
        {"xfslider", [](S s) { return s.zoomSliderRect; }},
        {"xfuni", [](S s) { return s.uniformScaleRect; }},
        {"xfsym", [](S s) { return at(s.scaleYStepRects, 0); }},
        {"xfsyp", [](S s) { return at(s.scaleYStepRects, 1); }},
        {"xffit", [](S s) { return s.fillFrameRect; }},
        {"xfscalep", [](S s) { return at(s.scaleStepRects, 1); }},
        {"xfxm", [](S s) { return at(s.panXStepRects, 0); }},
        {"xfxp", [](S s) { return at(s.panXStepRects, 1); }},
        {"xfym", [](S s) { return at(s.panYStepRects, 0); }},
        {"xfyp", [](S s) { return at(s.panYStepRects, 1); }},
        {"xfrotm", [](S s) { return at(s.rotationStepRects, 0); }},
        {"xfrotp", [](S s) { return at(s.rotationStepRects, 1); }},
        {"xfrotflip", [](S s) { return s.rotationFlipRect; }},
        {"xfreset", [](S s) { return s.transformResetRect; }},
    };
    static const char* const kAlign[8] = {"xfalign0", "xfalign1", "xfalign2", "xfalign3",
                                          "xfalign4", "xfalign5", "xfalign6", "xfalign7"};
    // The index is captured by value because the getter outlives the loop; a reference would
    // dangle.
    for (size_t i = 0; i < 8; ++i) l.push_back({kAlign[i], [i](S s) { return at(s.alignRects, i); }});
    l.push_back({"mskfeath", [](S s) { return at(s.maskSliderRects, 0); }});
    l.push_back({"mskround", [](S s) { return at(s.maskSliderRects, 1); }});
    static const char* const kSliders[4] = {"slspeed", "slvol", "slfadein", "slfadeout"};
    for (size_t i = 0; i < 4; ++i) l.push_back({kSliders[i], [i](S s) { return at(s.paramSliderRects, i); }});
    static const char* const kFields[4] = {"pvspeed", "pvvol", "pvfadein", "pvfadeout"};
    for (size_t i = 0; i < 4; ++i) l.push_back({kFields[i], [i](S s) { return at(s.paramFieldRects, i); }});
    static const char* const kTools[14] = {"tbsplit", "tbtrims", "tbtrime", "tbdel",  "tbfreeze", "tbmirror", "tbrot",
                                           "tbsnap",  "tbfit",   "tbzout",  "tbzin",  "tbundo",   "tbredo",   "tbmore"};
    for (size_t i = 0; i < 14; ++i) l.push_back({kTools[i], [i](S s) { return at(s.toolRowRects, i); }});
    return l;
  }();
  return list;
}

void dumpTracks(DumpText& out, const EditorState& st) {
  out.line("tracks n=%d projDurMs=%lld ovReject=%d elemmiss=%d\n", static_cast<int>(st.tracks.size()),
           ticksToMs(timelineDuration(st.clips, st.tracks)), overlapMoveCount,
           static_cast<int>(elementMissCount.load()));
  // This first pass prints start, length and source range in raw ticks, for at most 8 tracks of 32
  // items. The pass further down has no such cap and converts its times to milliseconds.
  for (size_t t = 0; t < std::min<size_t>(st.tracks.size(), 8); ++t) {
    const OverlayTrack& track = st.tracks[t];
    out.line("ovtrk[%d] n=%d locked=%d\n", static_cast<int>(t), static_cast<int>(track.items.size()), track.locked ? 1 : 0);
    for (size_t i = 0; i < std::min<size_t>(track.items.size(), 32); ++i) {
      const OverlayItem& item = track.items[i];
      const int64_t length = rawLength(item);
      // Only texts and stickers have an id here; clips print 0.
      const int64_t uid = item.kind == kItemText ? item.text.uid : item.kind == kItemSticker ? item.sticker.uid : 0;
      out.line("ovraw[%d][%d] k=%d start=%lld dur=%lld end=%lld u=%lld srcIn=%lld srcOut=%lld\n", static_cast<int>(t),
               static_cast<int>(i), item.kind, static_cast<long long>(item.start), static_cast<long long>(length),
               static_cast<long long>(item.start + length), static_cast<long long>(uid),
               static_cast<long long>(item.clip.srcIn), static_cast<long long>(item.clip.srcOut));
    }
  }
  out.line("split selov=%d,%d selclip=%d cansplit=%d ph=%lld\n", st.selectedTrack, st.selectedItem, st.selectedClip,
           isSelectedItemAtPlayhead(st) ? 1 : 0, static_cast<long long>(st.playhead));
  for (size_t t = 0; t < st.tracks.size(); ++t) {
    const OverlayTrack& track = st.tracks[t];
    int overlaps = 0;
    // Each pair of video items is compared once. Ends are exclusive: items at 0..100 and 100..200
    // do not overlap, while 0..100 and 90..200 count as one. Three items that overlap one another
    // count as three.
    for (size_t a = 0; a < track.items.size(); ++a)
      for (size_t b = a + 1; b < track.items.size(); ++b) {
        const OverlayItem& x = track.items[a];
        const OverlayItem& y = track.items[b];
        if (x.kind == kItemVideo && y.kind == kItemVideo && x.start < overlayItemEnd(y) && y.start < overlayItemEnd(x))
          ++overlaps;
      }
    out.line("track[%d] name=%s locked=%d visible=%d muted=%d clips=%d vidOverlap=%d\n", static_cast<int>(t),
             dumpField(track.name, 63).c_str(), track.locked ? 1 : 0, track.visible ? 1 : 0, track.muted ? 1 : 0,
             static_cast<int>(track.items.size()), overlaps);
    for (size_t i = 0; i < track.items.size(); ++i) {
      const OverlayItem& item = track.items[i];
      const int ti = static_cast<int>(t), ii = static_cast<int>(i);
      const Clip& c = item.clip;
      switch (item.kind) {
        case kItemVideo:
          out.line("oclip[%d][%d] kind=0 startMs=%lld durMs=%lld asset=%d srcIn=%lld srcOut=%lld speedMilli=%d volMilli=%d "
                   "scaleMilli=%d scaleYMilli=%d uni=%d panXMilli=%d panYMilli=%d rot=%d opMilli=%d blend=%d temp=%d "
                   "tint=%d high=%d shadow=%d sharp=%d vign=%d grain=%d\n",
                   ti, ii, ticksToMs(item.start), ticksToMs(rawLength(item)), c.asset, ticksToMs(c.srcIn),
                   ticksToMs(c.srcOut), milli(c.speed), milli(c.volume), milli(c.scale), milli(c.scaleY),
                   c.uniformScale, milliHalfAway(c.panX), milliHalfAway(c.panY), c.rotation, milli(c.opacity),
                   c.blendMode, c.temperature, c.tint, c.highlights, c.shadows, c.sharpen, c.vignette, c.grain);
          break;
        case kItemText:
          out.line("oclip[%d][%d] kind=1 startMs=%lld durMs=%lld size=%d color=%d out=%d trot=%d nxMilli=%d nyMilli=%d "
                   "text=%s\n",
                   ti, ii, ticksToMs(item.start), ticksToMs(item.length), item.text.size, item.text.colour,
                   item.text.outlineWidth, item.text.rotation, milli(item.text.x), milli(item.text.y),
                   dumpField(item.text.text, 127).c_str());
          break;
        case kItemSticker: {
          const StickerSpec& k = item.sticker;
          // A sticker writes two lines, its element first. A dash stands for an empty id so that
          // the field is never blank.
          out.line("ostkelem[%d][%d] id=%s idx=%d\n", ti, ii,
                   k.elementId.empty() ? "-" : dumpField(k.elementId, 63).c_str(), k.elementIndex);
          // Opacity and height are printed as stored, without the conversion to thousandths that a
          // video item's opacity gets.
          out.line("oclip[%d][%d] kind=2 startMs=%lld durMs=%lld shape=%d color=%d nxMilli=%d nyMilli=%d size=%d rot=%d "
                   "opMilli=%d fadeInMs=%lld fadeOutMs=%lld uid=%d z=%d tint=%d hMilli=%d fill=%d line=%d\n",
                   ti, ii, ticksToMs(item.start), ticksToMs(item.length), k.shape, k.colour, milliHalfAway(k.x),
                   milliHalfAway(k.y), k.size, k.rotation, k.opacity, ticksToMs(k.fadeIn), ticksToMs(k.fadeOut),
                   static_cast<int>(k.uid), k.z, k.tint, k.heightPerMille, k.fillColour, k.lineColour);
          break;
        }
        // Any kind not handled above prints in the sound form with a fixed kind=3; the ovraw line
        // holds the item's stored kind number.
        default:
          out.line("oclip[%d][%d] kind=3 startMs=%lld durMs=%lld asset=%d srcIn=%lld srcOut=%lld volMilli=%d speedMilli=%d "
                   "rev=%d fadeInMs=%lld fadeOutMs=%lld\n",
                   ti, ii, ticksToMs(item.start), ticksToMs(rawLength(item)), c.asset, ticksToMs(c.srcIn),
                   ticksToMs(c.srcOut), milli(c.volume), milli(c.speed), c.reverse ? 1 : 0, ticksToMs(c.fadeIn),
                   ticksToMs(c.fadeOut));
      }
    }
  }
  bool canDetach = false;
  // Both the selection and the clip's asset are checked against their lists before use, so a stale
  // index yields can=0.
  if (st.selectedClip >= 0 && st.selectedClip < static_cast<int32_t>(st.clips.size())) {
    const Clip& c = st.clips[static_cast<size_t>(st.selectedClip)];
    if (c.asset >= 0 && c.asset < static_cast<int32_t>(st.media.size())) {
      const MediaRecord& m = st.media[static_cast<size_t>(c.asset)];
      // Detaching counts as possible when the probe succeeded, found audio, and the clip's volume
      // is at least 0.001, which leaves out muted clips.
      canDetach = m.probe.ok && m.probe.hasAudio && c.volume >= 0.001;
    }
  }
  out.line("detach ok=%d can=%d\n", automationFields(st).detachResult, canDetach ? 1 : 0);
  const Rect& hl = st.itemStartHandleRect;
  const Rect& hr = st.itemEndHandleRect;
  out.line("ovhand trk=%d idx=%d L=%d,%d,%d,%d R=%d,%d,%d,%d\n", st.handleTrack, st.handleItem, hl.left, hl.top,
           hl.right, hl.bottom, hr.left, hr.top, hr.right, hr.bottom);
  for (const OverlayItemRect& r : st.overlayItemRects)
    out.line("ovbar[%d][%d]=%d,%d,%d,%d\n", r.track, r.item, r.rect.left, r.rect.top, r.rect.right, r.rect.bottom);
  out.line("ovrow top=%d h=%d\n", st.overlayRowsTop, st.overlayRowHeight);
  int ready = 0, decN = 0, decFail = 0;
  int64_t decMicros = 0;
  if (st.filmstrip) {
    {
      // The lock covers just the size of the result list and is released at the end of the inner
      // block. The counters below are loaded one by one, so with a busy worker they may belong to
      // slightly different moments.
      std::lock_guard<std::mutex> hold(st.filmstrip->lock);
      ready = static_cast<int>(st.filmstrip->results.size());
    }
    decN = st.filmstrip->decN.load();
    decFail = st.filmstrip->decFail.load();
    decMicros = st.filmstrip->decodeMicros.load();
  }
  // The average is cut to whole microseconds: 1000 over 3 decodes prints 333. With no decodes it
  // prints 0 instead of dividing by zero.
  out.line("film ready=%d decN=%d decFail=%d decAvgUs=%d\n", ready, decN, decFail,
           decN > 0 ? static_cast<int>(decMicros / decN) : 0);
  const Rect& add = st.addTrackRect;
  out.line("trkadd=%d,%d,%d,%d\n", add.left, add.top, add.right, add.bottom);
  for (const TrackRect& r : st.trackVisibleRects)
    out.line("trkeye[%d]=%d,%d,%d,%d\n", r.track, r.rect.left, r.rect.top, r.rect.right, r.rect.bottom);
  for (const TrackRect& r : st.trackDeleteRects)
    out.line("trkdel[%d]=%d,%d,%d,%d\n", r.track, r.rect.left, r.rect.top, r.rect.right, r.rect.bottom);
  for (const NamedRect& entry : dumpControlRects()) {
    const Rect r = entry.get(st);
    // The name is printed with an explicit length, so it does not depend on a terminating zero.
    out.line("%.*s=%d,%d,%d,%d\n", static_cast<int>(entry.name.size()), entry.name.data(), r.left, r.top, r.right,
             r.bottom);
  }
  writePreviewLines(out, st);
  writeCoverBox(out, st);
  writeFreezeLines(out, st);
  const Rect& pf = st.rcVideo;
  out.line("prevframe=%d,%d,%d,%d\n", pf.left, pf.top, pf.right, pf.bottom);
  writeMaskOutline(out, st);
  writeAdjustLines(out, st);
  out.line("adjdrag arm=%d move=%d set=%d\n", clip32(st.adjustDragArms), clip32(st.adjustDragMoves),
           clip32(st.adjustDragSets));
  out.line("elemink ink=%08x\n", st.render.elementInk);
  const bool filterCard = st.filterCardShown > 0;
  // With no card shown the hash prints as 0, so the value stored from an earlier card does not
  // appear.
  out.line("filtcard now=%d hash=%08x\n", filterCard ? 1 : 0, filterCard ? st.filterCardHash : 0u);
}

void dumpMasks(DumpText& out, const EditorState& st) {
  for (size_t i = 0; i < st.clips.size(); ++i) {
    const Clip& c = st.clips[i];
    // Clips without a mask shape are skipped, but the printed index stays the clip's place on the
    // timeline.
    if (c.maskShape == 0) continue;
    out.line("mask[main][%d] shape=%d nx=%d ny=%d size=%d rot=%d feath=%d inv=%d w=%d h=%d round=%d uni=%d\n",
             static_cast<int>(i), c.maskShape, milliHalfAway(c.maskCenterX), milliHalfAway(c.maskCenterY), c.maskSize,
             c.maskRotation, c.maskFeather, c.maskInvert, c.maskWidth, c.maskHeight, c.maskRound, c.maskUniform);
  }
  // Calls the writer with track number, item number and clip for each video item, in track order.
  // The mask, animation and chroma key sections share it, each after its own pass over the main
  // clips.
  auto eachVideoItem = [&](auto&& write) {
    for (size_t t = 0; t < st.tracks.size(); ++t)
      for (size_t i = 0; i < st.tracks[t].items.size(); ++i)
        if (st.tracks[t].items[i].kind == kItemVideo)
          write(static_cast<int>(t), static_cast<int>(i), st.tracks[t].items[i].clip);
  };
  eachVideoItem([&](int t, int i, const Clip& c) {
    if (c.maskShape == 0) return;
    // Overlay lines are shorter than the main ones: width, height, rounding and the uniform flag
    // are not printed here.
    out.line("mask[ov%d][%d] shape=%d nx=%d ny=%d size=%d rot=%d feath=%d inv=%d\n", t, i, c.maskShape,
             milliHalfAway(c.maskCenterX), milliHalfAway(c.maskCenterY), c.maskSize, c.maskRotation, c.maskFeather,
             c.maskInvert);
  });
  auto animated = [](const Clip& c) {
    // A duration other than 500 ms is enough to print the clip, even when no animation is chosen:
    // animInMs=400 with the three numbers at 0 still gives a line.
    return c.animIn != 0 || c.animOut != 0 || c.animCombo != 0 || c.animInMs != 500 || c.animOutMs != 500;
  };
  for (size_t i = 0; i < st.clips.size(); ++i) {
    const Clip& c = st.clips[i];
    if (animated(c))
      out.line("canim[main][%d] in=%d out=%d combo=%d inMs=%d outMs=%d\n", static_cast<int>(i), c.animIn, c.animOut,
               c.animCombo, c.animInMs, c.animOutMs);
  }
  eachVideoItem([&](int t, int i, const Clip& c) {
    if (animated(c))
      out.line("canim[ov%d][%d] in=%d out=%d combo=%d inMs=%d outMs=%d\n", t, i, c.animIn, c.animOut, c.animCombo,
               c.animInMs, c.animOutMs);
  });
  for (size_t i = 0; i < st.clips.size(); ++i) {
    const Clip& c = st.clips[i];
    if (c.chromaKey)
      out.line("ckey[main][%d] r=%d g=%d b=%d sim=%d shadow=%d\n", static_cast<int>(i), c.keyRed, c.keyGreen, c.keyBlue,
               c.keySimilarity, c.keyShadow);
  }
  eachVideoItem([&](int t, int i, const Clip& c) {
    if (c.chromaKey)
      out.line("ckey[ov%d][%d] r=%d g=%d b=%d sim=%d shadow=%d\n", t, i, c.keyRed, c.keyGreen, c.keyBlue, c.keySimilarity,
               c.keyShadow);
  });
}

void dumpZOrder(const EditorState& st, DumpText& out) {
  const bool any = anyLayerOrderSet(st.texts, st.tracks);
  const bool old = oldZOrderSwitch();
  // The custom order applies when some layer has one set and the old-order switch is off.
  // Otherwise the list comes from the plain layer order, and the line prints on=0.
  const bool on = any && !old;
  std::vector<ZOrderEntry> order;
  if (on) buildZOrderList(st.texts, st.tracks, order);
  else buildLayerOrder(st.texts, st.tracks, order);
  // Resolves an entry to its overlay item. Entries of another kind and indices outside the lists
  // give null, so the code below can test the pointer instead of repeating the range checks.
  auto item = [&](const ZOrderEntry& e) -> const OverlayItem* {
    if (e.kind != 1 || e.track < 0 || e.track >= static_cast<int32_t>(st.tracks.size())) return nullptr;
    const OverlayTrack& track = st.tracks[static_cast<size_t>(e.track)];
    if (e.index < 0 || e.index >= static_cast<int32_t>(track.items.size())) return nullptr;
    return &track.items[static_cast<size_t>(e.index)];
  };
  if (textItemsBetweenLayers())
    std::stable_partition(order.begin(), order.end(), [&](const ZOrderEntry& e) {
      const OverlayItem* i = item(e);
      return i && i->kind == kItemVideo;
    });
  // The count n covers the whole list, while the lines below stop at 40. With 41 entries it prints
  // n=41 trunc=1.
  out.line("zorder any=%d on=%d n=%d trunc=%d\n", any ? 1 : 0, on ? 1 : 0, static_cast<int>(order.size()),
           order.size() > 40 ? 1 : 0);
  for (size_t k = 0; k < std::min<size_t>(order.size(), 40); ++k) {
    const ZOrderEntry& e = order[k];
    // Kind 0 with id 0 is the starting value, so an entry that resolves to no item looks like a
    // main text without an id.
    int kind = 0;
    int64_t uid = 0;
    bool locked = false;
    if (e.kind == 0) {
      if (e.index >= 0 && e.index < static_cast<int32_t>(st.texts.size())) uid = st.texts[static_cast<size_t>(e.index)].uid;
    } else if (const OverlayItem* i = item(e)) {
      // The dump uses its own numbering here: 1 for text, 2 for sticker, 3 for the remaining
      // kinds, video and sound alike.
      kind = i->kind == kItemText ? 1 : i->kind == kItemSticker ? 2 : 3;
      uid = i->kind == kItemText ? i->text.uid : i->kind == kItemSticker ? i->sticker.uid : 0;
      locked = st.tracks[static_cast<size_t>(e.track)].locked;
    }
    const bool ref = isLayerRef(st.texts, st.tracks, e);
    // The mv field needs a layer reference on an unlocked track, while ord reports the reference
    // alone, so a locked layer prints mv=0 ord=1. Entries from the text list have no track and
    // count as unlocked.
    out.line("zline[%d] kind=%d trk=%d idx=%d z=%d uid=%d mv=%d ord=%d\n", static_cast<int>(k), kind, e.track, e.index,
             layerZValue(st.texts, st.tracks, e), static_cast<int>(uid), ref && !locked ? 1 : 0, ref ? 1 : 0);
  }
}
