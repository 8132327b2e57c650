#include "automation/runner_dump.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <mutex>
#include <vector>

#include "automation/script_conventions.h"
#include "automation/state_dump.h"
#include "automation/step_fields.h"
#include "editor/overlay_items.h"
#include "editor/preview_canvas.h"
#include "editor/timeline_commands.h"
#include "media/wave_worker.h"
#include "platform/switches.h"
#include "platform/window_host.h"
#include "project/display_size.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "render/export_plan.h"
#include "render/shape_masks.h"
#include "state/automation_ii_seams.h"
#include "state/editor_state.h"
#include "state/object_selection.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

// Sizes are capped at INT32_MAX before the cast, because the lines print them with %d and a larger
// value would come out negative.
int n32(size_t n) { return static_cast<int>(std::min<size_t>(n, INT32_MAX)); }
// The division drops the remainder, so 1000 over 3 gives 333. A count of zero gives 0, which lets
// the cost lines be written before anything has been timed.
int avg(int64_t sum, int64_t count) { return count > 0 ? static_cast<int>(sum / count) : 0; }

// Weighted brightness from 0 to 255, with the lowest byte taken as red. The weights add up to
// 1000, so white gives exactly 255, and pure red gives 299 * 255 / 1000 = 76 after truncation.
int luma(ColorRef c) {
  return (299 * (c & 0xFF) + 587 * ((c >> 8) & 0xFF) + 114 * ((c >> 16) & 0xFF)) / 1000;
}

// Appends copies of the rectangles, so the caller may remove entries from the group without
// touching the lists in the editor state.
void addRects(std::vector<Rect>& group, std::initializer_list<const std::vector<Rect>*> lists) {
  for (const std::vector<Rect>* list : lists) group.insert(group.end(), list->begin(), list->end());
}

// The editor page's controls as their painters stored them, grouped by the part of the page that
// owns them: the pairs of controls of different parts whose rectangles overlap (a click meant for
// one would reach the other), and the controls that reach past the client area.
struct ControlOverlaps {
  // One control can add to both counts, and pairs counts overlaps rather than controls: a control
  // lying over three others of different parts adds three.
  int pairs = 0, outside = 0;
};

// Gathers the stored rectangles into one group for each part of the page, drops the empty ones,
// then tests every remaining rectangle against the client area and against the groups after its
// own. Controls of the same group are not compared with each other, so an overlap within one part
// does not show in the result.
ControlOverlaps editorControlOverlaps(const EditorState& st, const Rect& client) {
  // The index only says which rectangles belong together. A new control has to join the group of
  // the part that owns it; in a group of its own, its overlaps with its own neighbours would be
  // counted too.
  std::vector<std::vector<Rect>> groups(6);
  groups[0] = {st.menuButtonRect, st.homeButtonRect, st.helpButtonRect, st.exportButtonRect, st.rcTitle};
  groups[1] = st.libraryTabRects;
  addRects(groups[2], {&st.binItemRects, &st.binAddRects, &st.presetRects, &st.textPresetRects, &st.stickerShapeRects,
                       &st.elementRects, &st.audioItemRects});
  for (const Rect* r : {&st.importButtonRect, &st.importAudioRect, &st.tabLinkRect, &st.autoCaptionRect, &st.captionLangRect})
    groups[2].push_back(*r);
  // The play button forms a group by itself, so any control of the other groups that covers it is
  // counted.
  groups[3] = {st.playButtonRect};
  addRects(groups[4], {&st.speedRects, &st.volumeRects, &st.fadeCycleRects, &st.paramSliderRects, &st.paramStepUpRects,
                       &st.paramStepDownRects, &st.paramFieldRects, &st.scaleStepRects, &st.scaleYStepRects,
                       &st.panXStepRects, &st.panYStepRects, &st.rotationStepRects, &st.opacityStepRects,
                       &st.alignRects, &st.maskShapeRects, &st.maskSliderRects, &st.adjustMinusRects,
                       &st.adjustPlusRects, &st.adjustSliderRects, &st.inspectorTabRects, &st.textMoveRects,
                       &st.textSizeRects, &st.textOutlineRects, &st.textTimingRects});
  for (const Rect* r : {&st.transformResetRect, &st.zoomSliderRect, &st.uniformScaleRect, &st.fillFrameRect,
                        &st.rotationFlipRect, &st.blendCycleRect, &st.filterCycleRect, &st.transitionRect,
                        &st.adjustResetRect, &st.textEditRect, &st.textColorButtonRect, &st.textDeleteRect,
                        &st.textFadeRect})
    groups[4].push_back(*r);
  addRects(groups[5], {&st.toolRowRects});
  groups[5].push_back(st.addTrackRect);
  // Rectangles without area belong to controls that cannot be hit. They go before the tests, so
  // that a leftover position of such a control is not counted as outside.
  for (std::vector<Rect>& group : groups) std::erase_if(group, [](const Rect& r) { return rectIsEmpty(r); });
  ControlOverlaps found;
  for (size_t g = 0; g < groups.size(); ++g)
    for (const Rect& a : groups[g]) {
      // Right and bottom are exclusive edges: in a client 1280 wide a control ending at 1280 fits
      // and one ending at 1281 does not. A control that crosses several edges still counts once.
      // With no main window the client is empty, so all that reaches past 0 counts.
      if (a.left < client.left || a.top < client.top || a.right > client.right || a.bottom > client.bottom)
        ++found.outside;
      // Starting at g + 1 counts a pair once and not again from its other side. The comparisons
      // are strict, so controls that merely touch do not overlap: 0..100 and 100..200 fail on 100
      // < 100.
      for (size_t h = g + 1; h < groups.size(); ++h)
        for (const Rect& b : groups[h])
          if (a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom) ++found.pairs;
    }
  return found;
}

// Writes the general counts, costs, timeline geometry, preview fingerprint and layout. Without a
// main window the client size is written as 0x0, while the rest is still taken from the state.
void writeHeader(EditorState& st, DumpText& out) {
  const Rect client = st.mainWindow ? window::clientRect(st.mainWindow) : Rect{};
  out.line("clips=%d assets=%d texts=%d selClip=%d delReq=%d dpi=%d client=%dx%d autoSaveCount=%d dirty=%d tlDurMs=%lld\n",
           n32(st.clips.size()), n32(st.media.size()), n32(st.texts.size()), st.selectedClip,
           automationFields(st).deleteRequest, st.dpi, client.right - client.left, client.bottom - client.top,
           clip32(st.autosaveCount), st.dirty ? 1 : 0, ticksToMs(mainTrackDuration(st.clips)));
  // The boxes the run would have stopped on; their texts are in its log.
  out.line("boxes sup=%d\n", suppressedBoxCount.load());
  out.line("cost renderAvgUs=%d renderMaxUs=%d renderN=%d paintAvgUs=%d paintMaxUs=%d paintN=%d\n",
           avg(st.previewMicrosTotal, st.previewTimedCount), clip32(st.previewMicrosMax), clip32(st.previewTimedCount),
           avg(st.paintMicrosTotal, st.paintCount), clip32(st.paintMicrosMax), clip32(st.paintCount));
  // The upper and timeline times share one divisor, the number of editor paints, so the two
  // averages can be added; the blit time has a count of its own.
  out.line("cost2 upAvgUs=%d tlAvgUs=%d edN=%d blitAvgUs=%d blitN=%d\n", avg(st.paintUpperMicros, st.editorPaintCount),
           avg(st.paintTimelineMicros, st.editorPaintCount), clip32(st.editorPaintCount),
           avg(st.blitMicros, st.blitCount), clip32(st.blitCount));
  out.line("invsrc play=%d thumb=%d full=%d\n", clip32(st.tickRepaints), clip32(st.workerRepaints),
           clip32(st.workerFullRepaints));
  out.line("mcost covAvgUs=%d covMaxUs=%d covN=%d dragAvgUs=%d dragMaxUs=%d dragN=%d\n",
           avg(maskBuildStats.totalMicros.load(), maskBuildStats.calls.load()), clip32(maskBuildStats.maxMicros.load()),
           clip32(maskBuildStats.calls.load()), avg(st.maskDragRenderMicros, st.maskDragRenders),
           clip32(st.maskDragRenderMaxMicros), clip32(st.maskDragRenders));
  out.line("shown n=%d gapMaxMs=%d seq=%d\n", clip32(st.previewFramesShown), st.previewMaxGap,
           clip32(st.previewFrameShownSerial));
  // Fractions are written as scaled integers. Zoom and pixels per second get 0.5 added and so
  // round to nearest (1.236 becomes 124), while the scroll position is cut off to whole
  // milliseconds (1.2345 becomes 1234).
  out.line("tl pxPerSecX100=%d scrollMs=%lld tlX0=%lld tlPpsX10000=%d\n", static_cast<int>(st.timelineZoom * 100 + 0.5),
           static_cast<long long>(st.timelineScroll * 1000), static_cast<long long>(st.timelineX0),
           static_cast<int>(st.timelinePxPerSec * 10000 + 0.5));
  const Rect& tl = st.timelineRect;
  // The header width is not read from the state but computed here as 150 units at 96 dpi, which is
  // 225 pixels at 144 dpi. It has to match the width the timeline is laid out with, or positions
  // worked out from this line are off.
  out.line("tlrect l=%d t=%d r=%d b=%d hdrW=%d\n", tl.left, tl.top, tl.right, tl.bottom, mulDiv(150, st.dpi, 96));
  out.line("play playing=%d playheadMs=%lld prevDrawn=%d prevSkipped=%d projDurMs=%lld\n", st.playing ? 1 : 0,
           ticksToMs(st.playhead), clip32(st.previewFrameCount), clip32(st.previewSkips),
           ticksToMs(timelineDuration(st.clips, st.tracks)));
  const FrameBuffer& f = st.previewFrame;
  const bool valid = f.width > 0 && f.height > 0 && !f.pixels.empty();
  // This is the FNV-1a starting value, so it is what the line shows when there is no picture. Read
  // the hash only together with ok=1.
  uint32_t hash = 2166136261u;
  int lit = 0;
  if (valid) {
    hash = fnv1a(f.pixels.data(), f.pixels.size());
    // Counts the pixels with at least one of their first three bytes above 48, which leaves out
    // black and very dark ones; the fourth byte is not looked at. The i + 3 bound keeps an
    // incomplete last pixel from being read past the end.
    for (size_t i = 0; i + 3 < f.pixels.size(); i += 4)
      if (f.pixels[i] > 48 || f.pixels[i + 1] > 48 || f.pixels[i + 2] > 48) ++lit;
  }
  out.line("prevhash ok=%d w=%d h=%d hash=%08x lit=%d\n", valid ? 1 : 0, f.width, f.height, hash, lit);
  // The selection indices can be negative when nothing is selected, and are checked against the
  // current list sizes before they count as a selection.
  const bool textSelected = st.selectedText >= 0 && st.selectedText < static_cast<int32_t>(st.texts.size());
  const bool clipSelected = st.selectedClip >= 0 && st.selectedClip < static_cast<int32_t>(st.clips.size());
  // For insp a selected text wins over a selected clip: 3 for a text, 2 for a clip alone, 0 for
  // neither.
  out.line("layout tab=%d insp=%d inspTab=%d leftW=%d rightW=%d tlH=%d miss=%d\n", st.libraryTab,
           textSelected ? 3 : clipSelected ? 2 : 0, st.inspectorTab, st.libraryWidth, st.inspectorWidth,
           st.timelineHeight, automationFields(st).automationMisses);
  // The comma is added before the length is checked, so a label over 63 bytes leaves an empty
  // place and the later names keep their positions: three tabs with an overlong second one give
  // "a,,c".
  std::string names;
  for (size_t i = 0; i < st.libraryTabLabels.size(); ++i) {
    if (i) names += ',';
    const std::string label = dumpField(st.libraryTabLabels[i], 1000);
    if (label.size() <= 63) names += label;
  }
  out.line("tabs n=%d tabN=7 names=%s\n", n32(st.libraryTabLabels.size()), names.c_str());
  out.line("tracks txt=%d,%d vid=%d,%d aud=%d,%d txtBars=%d selText=%d\n", st.textBarTop, st.textBarBottom,
           st.clipRowBand.top, st.clipRowBand.bottom, st.audioRowTop, st.audioRowBottom, n32(st.textBarRects.size()),
           st.selectedText);
  out.line("decolen def=%lld ghost=%d pxps1000=%d\n", ticksToMs(defaultTextItemLength(st)), st.shortItemCount,
           static_cast<int>(st.timelinePxPerSec * 1000));
  int audioAssets = 0;
  for (const MediaRecord& m : st.media)
    if (m.audioOnly) ++audioAssets;
  out.line("panel cards=%d textpresets=%d transchips=0 transDurMs=%d audioAssets=%d\n", n32(st.binItemRects.size()),
           n32(st.textPresetRects.size()), 0, audioAssets);
  const TextItem* editing = currentTextRecord(st);
  int rows = 0;
  // Lanes count from 0, so the number of rows is the highest lane plus one: lanes 0 and 2 give 3
  // rows even though lane 1 is empty. No texts give 0.
  for (int32_t lane : st.textLanes) rows = std::max(rows, lane + 1);
  out.line("cut70 color=%d palopen=%d txtrows=%d tlh=%d userh=%d ppsx100=%d scrollms=%lld mnopen=%d mnitems=%d miss=%d "
           "scrolly=%d scrollymax=%d playms=%lld mainrects=%d\n",
           editing ? editing->colour : -1, st.textColorPaletteOpen, rows, st.timelineHeight, st.timelinePanelHeight,
           static_cast<int>(st.timelineZoom * 100 + 0.5), static_cast<long long>(st.timelineScroll * 1000),
           st.menuCloserFound, st.menuCloserItemCount, automationFields(st).automationMisses, st.overlayScroll, st.overlayScrollMax,
           ticksToMs(st.playhead), n32(st.clipRects.size()));
  // Only the first 12 bars are listed; the full number is txtBars in the tracks line.
  for (size_t i = 0; i < std::min<size_t>(st.textBarRects.size(), 12); ++i) {
    const Rect& r = st.textBarRects[i];
    out.line("txtbar[%d] l=%d t=%d r=%d b=%d\n", static_cast<int>(i), r.left, r.top, r.right, r.bottom);
  }
}

// Writes where the controls can be found, along with the values of the selected clip and text that
// those controls change. The rectangles are in client coordinates, as stored.
void writeToolRows(EditorState& st, DumpText& out) {
  // The clip tool row's buttons are stored by their command id.
  out.line("cutbtn n=%d\n", n32(st.toolRowRects.size()));
  // Buttons with an empty rectangle are listed too, which keeps the position and the id equal. The
  // list stops at 40, while n above is the full count.
  for (size_t i = 0; i < std::min<size_t>(st.toolRowRects.size(), 40); ++i) {
    const Rect& r = st.toolRowRects[i];
    out.line("cutb[%d] id=%d l=%d t=%d r=%d b=%d\n", static_cast<int>(i), static_cast<int>(i), r.left, r.top, r.right,
             r.bottom);
  }
  // A selected video overlay item takes precedence over the clip selected on the main track. An
  // overlay item of another kind does not count here, and the main track's selection is used
  // instead.
  const Clip* clip = nullptr;
  if (const OverlayItem* item = selectedOverlayItem(st); item && item->kind == kItemVideo) clip = &item->clip;
  else if (st.selectedClip >= 0 && st.selectedClip < static_cast<int32_t>(st.clips.size()))
    clip = &st.clips[static_cast<size_t>(st.selectedClip)];
  const TextItem* text = currentTextRecord(st);
  // With no clip or no text the fields are -1, except rev, where 255 means no clip and 0 or 1 is
  // the clip's own setting.
  out.line("cutval keys=%d cropL=%d cropT=%d cropR=%d cropB=%d rev=%d bub=%d tail=%d ain=%d ainms=%d aout=%d "
           "aoutms=%d\n",
           clip ? n32(clip->keyframes.size()) : -1, clip ? clip->cropLeft : -1, clip ? clip->cropTop : -1,
           clip ? clip->cropRight : -1, clip ? clip->cropBottom : -1, clip ? (clip->reverse ? 1 : 0) : 255,
           text ? text->bubbleShape : -1, text ? text->bubbleTail : -1, text ? text->animIn : -1,
           text ? text->animInMs : -1, text ? text->animOut : -1, text ? text->animOutMs : -1);
  // The greatest scroll offset is the content height less the view height, never below zero: 900
  // in a view of 600 gives 300, and 400 in the same view gives 0.
  auto pane = [&](const char* side, const ListScroll& s) {
    const Rect& v = s.viewRect;
    const Rect& t = s.thumbRect;
    out.line("pane %s scroll=%d max=%d content=%d viewH=%d view=%d,%d,%d,%d thumb=%d,%d,%d,%d\n", side, s.scroll,
             std::max(0, s.contentHeight - s.viewHeight), s.contentHeight, s.viewHeight, v.left, v.top, v.right,
             v.bottom, t.left, t.top, t.right, t.bottom);
  };
  pane("left", st.libraryScroll);
  pane("right", st.inspectorScroll);
  out.rect("rcMenu", st.menuButtonRect);
  out.rect("rcKbd", st.helpButtonRect);
  out.rect("rcExport", st.exportButtonRect);
  out.rect("rcPlay", st.playButtonRect);
  // The overlap test is made on page 2 alone, since its rectangles are those of the editor page
  // and mean nothing while another page is shown. On other pages the ctloverlap line is absent
  // rather than zero.
  if (st.page == 2) {
    const ControlOverlaps overlaps =
        editorControlOverlaps(st, st.mainWindow ? window::clientRect(st.mainWindow) : Rect{});
    out.line("ctloverlap n=%d outside=%d\n", overlaps.pairs, overlaps.outside);
  }
  out.rect("rcAddText", st.addTextButtonRect);
  // These two are written as the empty rectangle whatever the state is, so their lines exist but
  // give no place to click.
  out.rect("rcSave", Rect{});
  out.rect("rcOpen", Rect{});
  // The first and last presets show the extent of the list; with a single preset both lines carry
  // the same rectangle, and with none both are left out.
  if (!st.textPresetRects.empty()) {
    out.rect("textpreset0", st.textPresetRects.front());
    out.rect("textpresetN", st.textPresetRects.back());
  }
  out.rect("rcImportAudio", st.importAudioRect);
  out.rect("rcTabLink", st.tabLinkRect);
  out.rect("rcAutoCap", st.autoCaptionRect);
  out.rect("rcAcLang", st.captionLangRect);
  out.rect("rcFadeIn", st.fadeCycleRects.empty() ? Rect{} : st.fadeCycleRects.front());
  // This is the second speed button, so the list needs at least two entries; otherwise the
  // rectangle is written empty.
  out.rect("rcSp1", st.speedRects.size() > 1 ? st.speedRects[1] : Rect{});
  out.line("audadd n=%d\n", n32(st.audioItemRects.size()));
  // The media index comes from a parallel list. Where that list is shorter, the item is written
  // with asset=-1 instead of reading past its end.
  for (size_t i = 0; i < st.audioItemRects.size(); ++i) {
    const Rect& r = st.audioItemRects[i];
    out.line("audadd[%d] asset=%d rect=%d,%d,%d,%d\n", static_cast<int>(i),
             i < st.audioItemMedia.size() ? st.audioItemMedia[i] : -1, r.left, r.top, r.right, r.bottom);
  }
}

// Writes the waveform state as it is now and, once a benchmark has been run, its timings and
// several digests of the peaks it found.
void writeWaveLines(EditorState& st, DumpText& out) {
  // Counts clips and not media: a sound file used by three clips adds three. Clips whose media
  // index is out of range are passed over.
  int eligible = 0;
  for (const Clip& c : st.clips)
    if (c.asset >= 0 && c.asset < static_cast<int32_t>(st.media.size()) &&
        st.media[static_cast<size_t>(c.asset)].probe.hasAudio)
      ++eligible;
  int scans = 0, done = 0, partialN = 0;
  wave::WaveStats last;
  if (st.wave) {
    // The figures are copied together under the worker's lock, so they belong to the same moment,
    // and are formatted after it is released so that the worker is not held up. Without a worker
    // the zeros set above are written.
    std::lock_guard<std::mutex> hold(st.wave->lock);
    scans = st.wave->scans;
    done = st.wave->done;
    partialN = st.wave->partialN;
    last = st.wave->lastStats;
  }
  out.line("wave show=%d eligible=%d peaks=%d scans=%d done=%d ink=%d filmT=%d filmB=%d bandT=%d bandB=%d lastRate=%d "
           "lastFrames=%d lastBins=%d lastPartial=%d lastFell=%d regHad=%d regWas=%d\n",
           st.showWaveforms ? 1 : 0, eligible, 0, scans, done, clip32(st.waveInkCount), st.filmTop, st.filmBottom,
           st.waveBandTop, st.waveBandBottom, last.rate, last.frames, last.bins, last.partial, last.fell,
           st.showWavePresent, st.showWaveAtStart);
  const AutomationStepFields& a = automationFields(st);
  out.line("wave2 partialN=%d waitMs=%d waitTimeout=%d\n", partialN, a.waveWaitMs, a.waveWaitTimeout);
  // Everything below belongs to the benchmark, so a line that has to appear in each dump must go
  // above this return.
  if (!a.waveBenchDone) return;
  const wave::WaveStats& b = a.waveBenchStats;
  out.line("wavebench ok=%d rate=%d fell=%d partial=%d frames=%d bins=%d openMs=%d decodeMs=%d binMs=%d totalMs=%d\n",
           b.ok, b.rate, b.fell, b.partial, b.frames, b.bins, b.openMs, b.decodeMs, b.binMs, b.totalMs);
  const std::vector<uint8_t>& p = a.waveBenchPeaks;
  // sum tells how much there is and wsum where it lies, because it weighs each peak by its index.
  // Peaks 10, 20 give sum 30 and wsum 20; swapped they give 30 and 10. Both are capped at
  // 2,000,000,000 after each step, so they stay within what %d can print.
  int64_t sum = 0, wsum = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    sum = std::min<int64_t>(sum + p[i], 2'000'000'000);
    wsum = std::min<int64_t>(wsum + static_cast<int64_t>(i) * p[i], 2'000'000'000);
  }
  out.line("wavebins n=%d hash=%08x sum=%d wsum=%d\n", n32(p.size()), fnv1a(p.data(), p.size()), clip32(sum),
           clip32(wsum));
  // Three views of the same peaks: head has the first 40 values, nz the positions of the first
  // peaks above 5, and seg the sums of 16 consecutive parts.
  std::string head = "wavehead", nz = "wavenz", seg = "waveseg";
  for (size_t i = 0; i < std::min<size_t>(p.size(), 40); ++i) head += " " + std::to_string(p[i]);
  int found = 0;
  // Writes the index and not the value, and stops after 24 hits, so the first number tells at
  // which bin the sound begins.
  for (size_t i = 0; i < p.size() && found < 24; ++i)
    if (p[i] > 5) nz += " " + std::to_string(i), ++found;
  // The bounds k * n / 16 make the parts meet without gaps, so each bin falls into exactly one.
  // With 100 bins the first part is 0..5 and the fourth 18..24, which is one bin longer. With
  // fewer than 16 bins some parts are empty and give 0.
  for (size_t k = 0; k < 16; ++k) {
    int64_t part = 0;
    for (size_t i = k * p.size() / 16; i < (k + 1) * p.size() / 16; ++i) part = std::min<int64_t>(part + p[i], 2'000'000'000);
    seg += " " + std::to_string(part);
  }
  out.line("%s\n", head.c_str());
  out.line("%s\n", nz.c_str());
  out.line("%s\n", seg.c_str());
}

// Writes the selected clip, the tool row as it fits the window, the objects in the preview with
// their handles, and the first clip's keyframed values.
void writeClipAndView(EditorState& st, DumpText& out) {
  out.line("tabLinkTo=%d\n", st.tabLinkTarget);
  const bool valid = st.selectedClip >= 0 && st.selectedClip < static_cast<int32_t>(st.clips.size());
  const Clip* c = valid ? &st.clips[static_cast<size_t>(st.selectedClip)] : nullptr;
  out.line("tb62 nclip=%d sel=%d flip=%d rot=%d frz=%lld snap=%d ppsX100=%d srcInMs=%lld srcOutMs=%lld durMs=%lld\n",
           n32(st.clips.size()), st.selectedClip, c ? c->flip : -1, c ? c->rotation : -1,
           c ? ticksToMs(c->fixedDuration) : -1, st.snapEnabled, static_cast<int>(st.timelineZoom * 100 + 0.5),
           c ? ticksToMs(c->srcIn) : -1, c ? ticksToMs(c->srcOut) : -1, c ? ticksToMs(clipDuration(*c)) : -1);
  const AutomationStepFields& a = automationFields(st);
  // The line appears only after a snap check has finished, so its absence means that the step has
  // not run, not that it failed.
  if (a.snapDone)
    out.line("snapchk snap=%d sawOff=%d offPx=%d bndMs=%d srcInMs=%d dur1Ms=%d tlppsX100=%d bx=%d\n", st.snapEnabled,
             a.snapSeen, a.snapOffsetPx, a.snapBoundaryMs, a.snapSrcInMs, a.snapDur1Ms, a.snapPpsX100, a.snapBoundaryX);
  const Rect client = st.mainWindow ? window::clientRect(st.mainWindow) : Rect{};
  const int cw = client.right - client.left;
  // One number carries two counts: a button that fits the window's width adds 1 and one that
  // sticks out adds 1001. Five that fit and two that do not give 5 + 2002 = 2007, so the thousands
  // are the buttons outside and the rest is all seven present.
  int shown = 0, enabled = 0;
  for (int id = 0; id <= 6; ++id) {
    if (id < static_cast<int>(st.toolRowRects.size()) && !rectIsEmpty(st.toolRowRects[static_cast<size_t>(id)])) {
      const Rect& r = st.toolRowRects[static_cast<size_t>(id)];
      shown += r.left >= 0 && r.right <= cw ? 1 : 1001;
    }
    // Counted whether or not the button has a rectangle, so enabled can be larger than the number
    // of buttons shown.
    if (canRunTimelineCommand(st, id)) ++enabled;
  }
  // Three results: -1 when button 13 is not laid out, 1 when it lies within the window's width, 0
  // when it reaches past it.
  int more = -1;
  if (st.toolRowRects.size() > 13 && !rectIsEmpty(st.toolRowRects[13])) {
    const Rect& r = st.toolRowRects[13];
    more = r.left >= 0 && r.right <= cw ? 1 : 0;
  }
  out.line("tbstate cw=%d shown=%d hidden=%d enabled=%d morein=%d\n", cw, shown, n32(st.overflowCommands.size()),
           enabled, more);
  out.line("txtdraw w=%d h=%d lines=%d\n", st.render.lastTextDraw.width, st.render.lastTextDraw.height,
           st.render.lastTextDraw.lines);
  const Rect& home = st.homeButtonRect;
  out.line("pagenow page=%d homel=%d homet=%d homer=%d homeb=%d\n", st.page, home.left, home.top, home.right,
           home.bottom);
  // Unlike the cutb lines, these are in screen coordinates. Both corners are converted, and
  // buttons that are empty, or all of them when there is no window to convert with, are left out.
  for (size_t id = 0; id < std::min<size_t>(st.toolRowRects.size(), 14); ++id) {
    const Rect& r = st.toolRowRects[id];
    if (rectIsEmpty(r) || !st.mainWindow) continue;
    const Point a0 = window::clientToScreen(st.mainWindow, Point{r.left, r.top});
    const Point b0 = window::clientToScreen(st.mainWindow, Point{r.right, r.bottom});
    out.line("tbrect id=%d l=%d t=%d r=%d b=%d\n", static_cast<int>(id), a0.x, a0.y, b0.x, b0.y);
  }
  const auto& boxes = st.render.previewBoxes;
  out.line("prevobj n=%d regw=%d regh=%d selkind=%d seluid=%d ctrlz=%d texts=%d undo=%d redo=%d edit=%d projdur=%lld\n",
           n32(boxes.size()), st.previewFrame.width, st.previewFrame.height, st.objectKind,
           static_cast<int>(st.objectUid), a.ctrlZ, n32(st.texts.size()), n32(st.undoStack.size()),
           n32(st.redoStack.size()), st.textEditing ? 1 : 0, ticksToMs(timelineDuration(st.clips, st.tracks)));
  // At most 32 boxes are listed; n in the line above is the full number.
  for (size_t i = 0; i < std::min<size_t>(boxes.size(), 32); ++i) {
    Rect mapped;
    const PreviewBox& b = boxes[i];
    const bool ok = videoRectToPreview(st, Rect{b.left, b.top, b.right, b.bottom}, mapped);
    // A box that cannot be mapped is written as an empty rectangle with ok=0, so that nothing the
    // failed call may have left in mapped is taken for a position.
    if (!ok) mapped = Rect{};
    out.line("pobj[%d] kind=%d uid=%d ok=%d l=%d t=%d r=%d b=%d\n", static_cast<int>(i), b.kind,
             static_cast<int>(b.uid), ok ? 1 : 0, mapped.left, mapped.top, mapped.right, mapped.bottom);
  }
  int32_t size = 0, rotation = 0;
  const bool ok = getObjectSizeRotation(st, &size, &rotation);
  const StickerSpec* sticker = selectedSticker(st);
  const SelectionHandles h = selectionBoxHandles(st);
  // Without a selected sticker the height is -1 and both colours are -9. The handle points are
  // meaningful only with hok=1, and the edge points only with edges=1.
  out.line("objsr ok=%d size=%d rot=%d hok=%d rotx=%d roty=%d hMilli=%d fill=%d line=%d edges=%d ex=%d ey=%d nx=%d ny=%d "
           "eyeOn=%d eyeStart=%d eyePick=%d eyeOwn=%d\n",
           ok ? 1 : 0, size, rotation, h.valid ? 1 : 0, h.rotation.x, h.rotation.y,
           sticker ? sticker->heightPerMille : -1, sticker ? sticker->fillColour : -9,
           sticker ? sticker->lineColour : -9, h.hasEdges ? 1 : 0, h.right.x, h.right.y, h.top.x, h.top.y,
           st.eyedropperActive ? 1 : 0, a.eyeStart, st.pickedColor, a.eyeOwn);
  // Describes the first clip on the main track, whatever is selected. With no clips all three
  // values stay 0, so scale1000=0 means there is no clip to measure.
  int n = 0, scale1000 = 0, rot = 0;
  if (!st.clips.empty()) {
    const Clip& first = st.clips.front();
    n = n32(first.keyframes.size());
    // Keyframes are evaluated at a time counted from the clip's own start, which is why that start
    // is taken off the playhead; a playhead before it is treated as 0. A clip without keyframes
    // shows its own scale and rotation.
    const Clip shownClip =
        first.keyframes.empty() ? first : evaluateKeyframes(first, std::max<int64_t>(0, st.playhead - clipTimelineStart(st.clips, 0)));
    scale1000 = static_cast<int>(shownClip.scale * 1000 + 0.5);
    rot = shownClip.rotation;
  }
  out.line("kf n=%d scale1000=%d rot=%d playheadMs=%lld\n", n, scale1000, rot, ticksToMs(st.playhead));
  // The upright box around the four corners, which may be turned. Corners (100,50), (150,100),
  // (100,150) and (50,100) give 50,50,150,150. Taking only the top left and bottom right corners
  // would be wrong for a turned selection.
  Rect box;
  if (h.valid) {
    box = Rect{h.topLeft.x, h.topLeft.y, h.topLeft.x, h.topLeft.y};
    for (const Point& p : {h.topRight, h.bottomLeft, h.bottomRight}) {
      box.left = std::min(box.left, p.x), box.top = std::min(box.top, p.y);
      box.right = std::max(box.right, p.x), box.bottom = std::max(box.bottom, p.y);
    }
  }
  out.line("selbox l=%d t=%d r=%d b=%d\n", box.left, box.top, box.right, box.bottom);
}

// Writes tips, captions, imports, text audits, progress and the details panel, and ends with the
// export plan. That last step works on the state itself instead of only reading it, which is why
// the state is not const here.
void writeTipsAndJobs(EditorState& st, DumpText& out) {
  // The fields after hover and tbhover are fixed zeros. Whether a tip is up is told by drawn in
  // the later tip line, which follows the hovered tip's index.
  out.line("tips n=%d align=%d hover=%d tbhover=%d drawn=%d dl=%d dt=%d dr=%d db=%d\n", n32(st.tipRects.size()), 0,
           st.hoverTip, st.hoverToolButton, 0, 0, 0, 0, 0);
  for (size_t i = 0; i < std::min<size_t>(st.tipRects.size(), 16); ++i) {
    const Rect& r = st.tipRects[i];
    // The texts lie in a list beside the rectangles; a rectangle without a text is written with an
    // empty one.
    const std::u16string text = i < st.tipTexts.size() ? st.tipTexts[i] : std::u16string();
    out.line("tip[%d] l=%d t=%d r=%d b=%d s=%s\n", static_cast<int>(i), r.left, r.top, r.right, r.bottom,
             dumpField(text, 199).c_str());
  }
  // The frame rate is that of the media under the playhead. It stays 0 in a gap or for a bad media
  // index, and the time is then formatted by formatTimecodeCs, which needs no frame rate.
  double fps = 0;
  const int32_t clip = clipIndexAtTime(st.clips, st.playhead);
  if (clip >= 0) {
    const int32_t asset = st.clips[static_cast<size_t>(clip)].asset;
    if (asset >= 0 && asset < static_cast<int32_t>(st.media.size())) fps = st.media[static_cast<size_t>(asset)].probe.fps;
  }
  out.line("tc fps100=%d text=%s playheadMs=%lld\n", static_cast<int>(fps * 100 + 0.5),
           dumpField(fps > 0 ? formatTimecodeFrames(st.playhead, fps) : formatTimecodeCs(st.playhead), 39).c_str(),
           ticksToMs(st.playhead));
  out.line("srt made=%d skipped=%d texts=%d undo=%d\n", st.srtImportMade, st.srtImportSkipped, n32(st.texts.size()),
           n32(st.undoStack.size()));
  out.line("srtskip bad=%d empty=%d limit=%d\n", st.srtImportBad, st.srtImportEmpty, st.srtImportLimit);
  out.line("autocap stage=%d cues=%d exit=%d leftonly=%d texts=%d\n", st.autoCapStage, st.autoCapCues, st.autoCapExit,
           st.autoCapLeftOnly, n32(st.texts.size()));
  out.line("projname l=%d t=%d r=%d b=%d\n", st.rcTitle.left, st.rcTitle.top, st.rcTitle.right, st.rcTitle.bottom);
  out.line("srtmerge on=%d in=%d out=%d used=%d drop=%d maxline=%d nl=%d\n", st.srtMergeOn, st.srtMergeIn,
           st.srtMergeOut, st.srtMergeUsed, st.srtMergeDrop, st.srtMergeMaxLine, st.srtMergeNl);
  const AutomationStepFields& a = automationFields(st);
  out.line("autoget ok=%d exe=%s model=%s\n", a.autoGetOk, dumpField(a.autoGetExe, 299).c_str(),
           dumpField(a.autoGetModel, 299).c_str());
  const ColorRef accent = uiPalette[kColorAccent];
  // The accent is written lowest byte first, the same byte order luma reads: 0x332211 comes out as
  // 112233.
  out.line("theme bgLuma=%d panelLuma=%d textLuma=%d accent=%02x%02x%02x\n", luma(uiPalette[kColorBackground]),
           luma(uiPalette[kColorPanel]), luma(uiPalette[kColorText]), accent & 0xFF, (accent >> 8) & 0xFF,
           (accent >> 16) & 0xFF);
  // delta is the contrast in brightness between the tip's text and its background: 40 against 230
  // gives 190. Values near 0 mean a tip that can hardly be read.
  const int tipBack = luma(uiPalette[kColorTipBack]), tipText = luma(uiPalette[kColorTipText]);
  out.line("tip bgLuma=%d txLuma=%d delta=%d drawn=%d accentInk=%d accentTxt=%d\n", tipBack, tipText,
           std::abs(tipBack - tipText), st.hoverTip >= 0 ? 1 : 0, luma(accent), luma(uiPalette[kColorAccentText]));
  LayoutCoverRecord cover;
  // The record comes through a hook that may not be set. The line is then written from a default
  // record, so it is present either way.
  if (const auto& record = automationIISeams().layoutCoverRecord) cover = record();
  out.line("cover n=%d full=%d who=%s\n", cover.count, cover.full, dumpField(cover.lastCovered, 199).c_str());
  for (const std::u16string& item : cover.log) out.line("coveritem %s\n", dumpField(item, 199).c_str());
  // The audit lines from here to cutitem only read the shared textAudit and do not clear it, so a
  // later dump shows the same findings again unless something else resets them.
  out.line("clip n=%d texts=%d worst=%d over=%d who=%s\n", textAudit.overflowTexts, textAudit.textsAudited,
           textAudit.worstOverflow, textAudit.clippedTexts, dumpField(textAudit.worstOverflowText, 199).c_str());
  for (const std::u16string& note : textAudit.overflowNotes) out.line("clipitem %s\n", dumpField(note, 299).c_str());
  out.line("cliphalf n=%d kinds=%d\n", textAudit.clippedWideTexts, n32(textAudit.clipNotes.size()));
  for (const std::u16string& note : textAudit.clipNotes) out.line("halfitem %s\n", dumpField(note, 299).c_str());
  for (const CutText& cut : textAudit.cutTexts)
    out.line("cutitem ellipsis=%d across=%d updown=%d text=%s\n", cut.endEllipsis ? 1 : 0, cut.across, cut.upDown,
             dumpField(cut.text, 199).c_str());
  out.line("tippx min=%d max=%d spread=%d\n", st.tabTipLumaMin, st.tabTipLumaMax, st.tabTipLumaSpread);
  const Rect& tt = st.tabTipRect;
  const Rect& nt = st.nameTipRect;
  const Rect& bt = st.commandTipRect;
  out.line("tipbox tab=%d,%d,%d,%d tb=%d,%d,%d,%d name=%d,%d,%d,%d nTb=%d nName=%d\n", tt.left, tt.top, tt.right,
           tt.bottom, bt.left, bt.top, bt.right, bt.bottom, nt.left, nt.top, nt.right, nt.bottom,
           clip32(st.commandTipShownCount), st.nameTipShownCount);
  // win is what remains of all clicks after those that went to another window are taken off.
  out.line("progclk n=%d win=%d out=%d x=%d y=%d\n", clip32(st.busyClicks),
           clip32(st.busyClicks - st.busyClicksOtherWindow), clip32(st.busyClicksOutside), st.busyLastClick.x,
           st.busyLastClick.y);
  const Rect& cx = st.busyCancelRect;
  out.line("prog on=%d pct=%d drawn=%d cancel=%d cx=%d,%d,%d,%d\n", st.busyShown ? 1 : 0, st.busyPercent,
           st.busyPaintCount > 0 ? 1 : 0, st.busyCancelClicked ? 1 : 0, cx.left, cx.top, cx.right, cx.bottom);
  // len separates two cases: 0 is a selected text that is empty, -1 is no selected text.
  const bool textValid = st.selectedText >= 0 && st.selectedText < static_cast<int32_t>(st.texts.size());
  out.line("caret pos=%d x=%d editing=%d len=%d\n", st.textCaret, st.textCaretX, st.textEditing ? 1 : 0,
           textValid ? n32(st.texts[static_cast<size_t>(st.selectedText)].text.size()) : -1);
  out.line("note have=%d text=%s\n", st.toastText.empty() ? 0 : 1, dumpField(st.toastText, 159).c_str());
  out.line("caplay msgTop=%d msgBot=%d need=%d btnTop=%d btnBot=%d linkTop=%d\n", st.captionNoteTop,
           st.captionNoteBottom, st.captionNoteNeed, st.autoCaptionRect.top, st.autoCaptionRect.bottom,
           st.tabLinkRect.top);
  const Rect& cl = st.captionStartHandleRect;
  const Rect& cr = st.captionEndHandleRect;
  out.line("txthand idx=%d L=%d,%d,%d,%d R=%d,%d,%d,%d\n", st.handleCaption, cl.left, cl.top, cl.right, cl.bottom,
           cr.left, cr.top, cr.right, cr.bottom);
  int detailW = 0, detailH = 0, arW = 0, arH = 0, fps100 = 0;
  const bool detailShown = st.currentMedia >= 0 && st.currentMedia < static_cast<int32_t>(st.media.size());
  if (detailShown) {
    const MediaProbe& probe = st.media[static_cast<size_t>(st.currentMedia)].probe;
    const PictureSize p = displayedSize(probe);
    detailW = p.width, detailH = p.height, fps100 = static_cast<int>(probe.fps * 100 + 0.5);
    // Euclid's algorithm: the remainder replaces a0 and the two are swapped until b0 is 0, leaving
    // the greatest common divisor in a0. For 1920 x 1080 that is 120, which gives 16:9.
    int a0 = p.width, b0 = p.height;
    while (b0) std::swap(a0 %= b0, b0);
    // A size of 0 x 0 leaves a0 at 0; the check avoids dividing by it, and the ratio is written as
    // 0:0.
    if (a0 > 0) arW = p.width / a0, arH = p.height / a0;
  }
  out.line("detail shown=%d w=%d h=%d ar=%d:%d fps100=%d rowMaxH=%d rowN=%d wrapOver=%d\n", detailShown ? 1 : 0, detailW,
           detailH, arW, arH, fps100, st.assetDetails.tallestRow, st.assetDetails.rowCount, textAudit.wrapOverCount);
  out.line("expdlg returned=%d\n", a.exportDialogReturned);
  const FrameBuffer& f = st.previewFrame;
  const int stride = f.width * 4;
  // use is the stride worked out from the width at four bytes a pixel, and decl the one the frame
  // itself states, so the two can be compared. pad is 0 for a frame with a picture and -1 without
  // one.
  out.line("strideinfo w=%d h=%d decl=%d use=%d buf=%d pad=%d\n", f.width, f.height, f.defaultStride, stride,
           clip32(std::min<int64_t>(static_cast<int64_t>(f.pixels.size()), 2'000'000'000)),
           f.width < 1 || stride < 1 ? -1 : stride - 4 * f.width);
  ExportSpec spec;
  // The plan waits for the sources' motion estimates here, as an export would.
  const bool planned = prepareExportPlan(st, &spec, kExportMotionWaitMs);
  // Without a plan neither export line is written, so a reader has to take their absence as a plan
  // that could not be made.
  if (planned) {
    // The source bit rate is that of the first clip's media alone, and 0 when there is no such
    // clip or its media index is out of range.
    int srcVbps = 0;
    if (!st.clips.empty() && st.clips.front().asset >= 0 && st.clips.front().asset < static_cast<int32_t>(st.media.size()))
      srcVbps = st.media[static_cast<size_t>(st.clips.front().asset)].probe.videoBitRate;
    // The first four fields are the choices as the editor holds them, and those from w to audio
    // are what the plan made of them, so a choice the plan changed shows up as a difference.
    out.line("expspec res=%d br=%d fps=%d aud=%d w=%d h=%d fpsN=%d fpsD=%d bitrate=%d audio=%d estKB=%d anchored=%d "
             "srcVbps=%d motionX100=%d\n",
             st.exportResolution, st.exportQuality, st.exportFps, st.exportAudio, spec.width, spec.height, spec.fpsNum,
             spec.fpsDen, spec.bitRate, spec.audio ? 1 : 0, clip32(estimateExportBytes(st) / 1024),
             spec.anchored ? 1 : 0, srcVbps, static_cast<int>(spec.motion * 100 + 0.5));
    out.line("expspec2 custom=%d cbr=%d kbps=%d cbrApplied=%d\n", spec.custom ? 1 : 0, spec.cbr ? 1 : 0, st.exportKbps,
             st.exportCbrApplied);
  }
}

// Writes one line for each media record, with the probe's own width and height. The detail line
// uses displayedSize instead, so the two can differ for the same media.
void writeProject(EditorState& st, DumpText& out) {
  for (size_t i = 0; i < st.media.size(); ++i) {
    const MediaRecord& m = st.media[i];
    out.line("asset[%d] ok=%d w=%d h=%d durMs=%lld hasAudio=%d isAudio=%d isImage=%d\n", static_cast<int>(i),
             m.probe.ok ? 1 : 0, m.probe.width, m.probe.height, ticksToMs(m.probe.duration), m.probe.hasAudio ? 1 : 0,
             m.audioOnly ? 1 : 0, m.isImage ? 1 : 0);
  }
}

// Writes the main track's clips, then the masks, then the texts. Times are in milliseconds and
// factors in thousandths.
void writeClipsAndTexts(EditorState& st, DumpText& out) {
  int64_t start = 0;
  for (size_t i = 0; i < st.clips.size(); ++i) {
    const Clip& c = st.clips[i];
    // The clip's start is kept before its step is added, so it is the sum of the steps before it:
    // steps of 3000 and 2000 ms put the third clip at 5000. The step comes from clipStartStep and
    // not from the clip's duration, and the two must not be interchanged.
    const int64_t clipStart = start;
    start += clipStartStep(st.clips, static_cast<int32_t>(i));
    out.line("[%d] asset=%d srcIn=%lld srcOut=%lld startMs=%lld volMilli=%d fadeInMs=%lld fadeOutMs=%lld br=%d ct=%d sa=%d "
             "filter=%d transMs=%lld transType=%d scaleMilli=%d scaleYMilli=%d uni=%d panXMilli=%d panYMilli=%d rot=%d "
             "opMilli=%d\n",
             static_cast<int>(i), c.asset, ticksToMs(c.srcIn), ticksToMs(c.srcOut),
             ticksToMs(clipStart), milli(c.volume), ticksToMs(c.fadeIn),
             ticksToMs(c.fadeOut), c.brightness, c.contrast, c.saturation, c.filter, ticksToMs(c.transitionLength),
             c.transitionType, milli(c.scale), milli(c.scaleY), c.uniformScale, milliHalfAway(c.panX),
             milliHalfAway(c.panY), c.rotation, milli(c.opacity));
  }
  dumpMasks(out, st);
  for (size_t i = 0; i < st.texts.size(); ++i) {
    const TextItem& t = st.texts[i];
    // An end this large is not a real time but a text without a set end, and is written as -1.
    out.line("text[%d] startMs=%lld endMs=%lld fadeInMs=%lld fadeOutMs=%lld size=%d\n", static_cast<int>(i),
             ticksToMs(t.start), t.end >= 0x7000000000000000LL ? -1 : ticksToMs(t.end), ticksToMs(t.fadeIn),
             ticksToMs(t.fadeOut), t.size);
  }
}

}  // namespace

// Reads a list of points such as "10,20;30,40" and writes one px line for each. A point is written
// when its semicolon is met, and the last one at the end of the string. A string that ends in a
// semicolon therefore gives one more line, for 0,0.
void writeFrameProbe(const EditorState& st, DumpText& out, const std::u16string& probe) {
  const FrameBuffer& f = st.previewFrame;
  // A buffer smaller than width * height * 4 bytes writes nothing at all; the pixel reads below
  // rely on this check to stay inside it.
  if (!(f.width > 0 && f.height > 0 && f.pixels.size() >= static_cast<size_t>(f.width) * f.height * 4)) return;
  // Pixels are named in the frame the preview stands for (the film's own pixels, as boxes and hit
  // tests are), whatever size the picture was composed at for its box: a probe names the same
  // place of the film on any screen. The composed picture is read at the nearest pixel.
  const int64_t W = st.previewCanvasWidth > 0 ? st.previewCanvasWidth : f.width;
  // When no canvas size is set, the composed picture's own size is used, and points then map one
  // to one.
  const int64_t H = st.previewCanvasHeight > 0 ? st.previewCanvasHeight : f.height;
  int64_t x = 0, y = 0;
  bool comma = false;
  auto close = [&] {
    if (x >= 0 && x < W && y >= 0 && y < H) {
      // Scales from the canvas to the composed picture: with a canvas 1920 wide and a picture of
      // 960, x=1001 reads column 500. The products are taken in 64 bits, so they cannot overflow.
      const int64_t fx = std::min<int64_t>(x * f.width / W, f.width - 1);
      const int64_t fy = std::min<int64_t>(y * f.height / H, f.height - 1);
      const uint8_t* p = f.pixels.data() + (static_cast<size_t>(fy) * f.width + static_cast<size_t>(fx)) * 4;
      // The pixel's bytes are written third, second, first, and the fourth is left out.
      out.line("px[%d,%d]=%d,%d,%d canvas=%dx%d\n", static_cast<int>(x), static_cast<int>(y), p[2], p[1], p[0],
               static_cast<int>(W), static_cast<int>(H));
    } else {
      // A point outside the canvas still gets its line, so the output has as many lines as the
      // probe has points.
      out.line("px[%d,%d]=OUT canvas=%dx%d\n", clip32(x), clip32(y), static_cast<int>(W), static_cast<int>(H));
    }
    x = y = 0;
    comma = false;
  };
  // Digits go to x until a comma is met and to y after it; other characters are skipped. Spaces
  // therefore do no harm, but a minus sign is lost: "-5,3" is read as 5,3.
  for (char16_t c : probe) {
    if (c >= u'0' && c <= u'9') {
      int64_t& v = comma ? y : x;
      // The cap is applied after each digit, so a long row of digits cannot overflow and ends up
      // as a coordinate outside the canvas.
      v = std::min<int64_t>(v * 10 + (c - u'0'), 1'000'000'000);
    } else if (c == u',') {
      comma = true;
    } else if (c == u';') {
      close();
    }
  }
  close();
}

// Calls the sections in the order their lines appear in the dump and touches no file. The pixel
// probe is skipped when its string is empty, since an empty one would be read as the point 0,0.
void buildRunnerDump(EditorState& st, DumpText& out, const std::u16string& frameProbe) {
  writeHeader(st, out);
  dumpZOrder(st, out);
  writeToolRows(st, out);
  writeWaveLines(st, out);
  writeClipAndView(st, out);
  writeTipsAndJobs(st, out);
  writeProject(st, out);
  dumpTracks(out, st);
  if (!frameProbe.empty()) writeFrameProbe(st, out, frameProbe);
  writeClipsAndTexts(st, out);
}

// The text is built in full before replaceDumpFile is called, so the wait for the export plan is
// over by the time the target changes. The result is that of the replacement alone; a section that
// left lines out does not make it false.
bool writeRunnerDump(EditorState& st, const std::filesystem::path& target) {
  DumpText out;
  buildRunnerDump(st, out, readSwitch("KD_CUT_FRAMEPROBE", 255));
  return replaceDumpFile(target, out.bytes);
}
