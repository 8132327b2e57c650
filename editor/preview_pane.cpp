/*
 * Draws the preview pane of the editor page: the 16:9 box with the current frame or poster, a
 * reason or hint when there is no picture, then the mask overlay, the selection box and the play
 * button with its timecode. The paint also writes state. It stores the pane, picture, selection
 * and button rectangles in EditorState, and the later steps of the same paint read some of them,
 * so previewRect and rcVideo must be set before the overlays are drawn. A change in the box size,
 * noticed in a paint or through notePreviewDrawnSize, does not recompose the frame on the spot but
 * arms the refine timer.
 */
#include "editor/preview_pane.h"

#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>

#include "editor/page_frame.h"
#include "editor/page_layout.h"
#include "editor/playback.h"
#include "editor/preview_canvas.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/fnv.h"
#include "platform/frame_buffer.h"
#include "platform/ticks.h"
#include "project/timeline_geometry.h"
#include "render/frame_fit.h"
#include "render/preview_composer.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "state/object_selection.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

constexpr std::uint32_t kCentredLine = dt::kSingleLine | dt::kVCenter | dt::kCenter;
constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
constexpr std::uint32_t kCentredBlock = dt::kCenter | dt::kVCenter | dt::kWordBreak;
constexpr ColorRef kGuideInk = rgb(0xEE, 0xEE, 0xEE);
constexpr ColorRef kSelectionInk = rgb(0x35, 0xD0, 0xC8);
constexpr ColorRef kGlyphInk = rgb(0x20, 0x20, 0x20);

// Design pixels to device pixels. Sizes written without it, such as the dot and glyph radii, stay
// the same at every DPI.
int s(int v) { return dpiScale(v); }
ColorRef colour(PaletteSlot slot) { return uiPalette[slot]; }
// Rect's right and bottom are exclusive, so the differences are the width and height that QRect
// takes.
QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

bool validMedia(const EditorState& st, int32_t m) { return m >= 0 && static_cast<size_t>(m) < st.media.size(); }

// The media the pane shows: the selected overlay video or picture, else the selected main clip's,
// else the library item chosen in the import bin; -1 for none.
int32_t shownMedia(const EditorState& st) {
  if (const Clip* overlay = selectedTimelineItem(st, -2)) {
    // The two indexes are used without a range check of their own; they rely on
    // selectedTimelineItem having returned an item.
    const OverlayItem& item =
        st.tracks[static_cast<size_t>(st.selectedTrack)].items[static_cast<size_t>(st.selectedItem)];
    // An overlay video whose media index is invalid ends the search with -1 instead of falling
    // back to the main clip. An overlay of another kind falls through to the main track.
    if (item.kind == kItemVideo) return validMedia(st, overlay->asset) ? overlay->asset : -1;
  }
  if (st.selectedClip >= 0 && static_cast<size_t>(st.selectedClip) < st.clips.size()) {
    const int32_t m = st.clips[static_cast<size_t>(st.selectedClip)].asset;
    return validMedia(st, m) ? m : -1;
  }
  return validMedia(st, st.currentMedia) ? st.currentMedia : -1;
}

// Largest 16:9 box that fits the pane less its margins: the full width is tried first, and the
// height decides if that is too tall. At 100% scale, with a pane 1000 wide and 500 high at the
// origin, aw is 952 and ah 436; 952 gives a height of 535, so the box becomes 775 x 436 at (112,
// 22). The shift up by 10 leaves 42 pixels below it, where the transport row starts 34 above the
// timeline.
Rect previewBox(const EditorLayout& L) {
  const int left = L.preview.left, right = L.preview.right, top = L.panelsTop, T = L.timelineTop;
  const int aw = right - left - s(48), ah = T - top - s(64);
  int bh = aw * 9 / 16, bw = aw;
  if (bh > ah) {
    bw = ah * 16 / 9;
    bh = ah;
  }
  return Rect{(right + left - bw) / 2, (T + top - bh) / 2 - s(10), (right + left + bw) / 2, (T + top + bh) / 2 - s(10)};
}

// A fingerprint of a picture from at most 64 x 64 of its pixels spread over it: enough to tell one
// video frame from the next without reading every pixel of a large picture at each paint.
uint32_t sampledPrint(const FrameBuffer& picture) {
  uint32_t h = kFnvOffsetBasis;
  // An empty picture, or one with fewer bytes than its size calls for, yields the bare start
  // value, so the loops below never read past the buffer.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.pixels.size() < static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height) * 4)
    return h;
  // The division truncates and the step is at least 1: 1920 x 1080 is read at each 30th column and
  // 16th row, 64 x 68 pixels, while a picture 100 pixels wide is read at each column.
  const int32_t stepX = std::max(1, picture.width / 64), stepY = std::max(1, picture.height / 64);
  for (int32_t y = 0; y < picture.height; y += stepY) {
    const uint8_t* row = picture.row(y);
    for (int32_t x = 0; x < picture.width; x += stepX)
      for (int k = 0; k < 3; ++k) h = (h ^ row[static_cast<size_t>(x) * 4 + static_cast<size_t>(k)]) * kFnvPrime;
  }
  return h;
}

// The painter's record of the pictures it showed: a new one counts once, however often it is
// painted, with the time since the one before and whether it differs from it.
void countShownPicture(EditorState& st, QPainter& dc, const Rect& box, const FrameBuffer& picture) {
  Rect clip;
  // A paint whose clip misses the box put nothing of the picture on screen. Returning before the
  // serial is stored lets a later paint that does show it count it.
  if (clipBox(dc, &clip) && rectIsEmpty(intersectRects(clip, box))) return;
  if (st.previewSerial == st.previewFrameShownSerial) return;
  st.previewFrameShownSerial = st.previewSerial;
  ++st.previewFramesShown;
  const uint32_t print = sampledPrint(picture);
  // The first picture has nothing to be compared with, so it never counts as a change.
  if (st.previewFramesShown > 1 && print != st.previewShownPrint) ++st.previewShownChanges;
  st.previewShownPrint = print;
  const uint32_t now = tickCount();
  // Zero means no picture has been timed yet; without this test the first gap would be measured
  // from tick 0.
  if (st.previewLastNewTick != 0) {
    const int32_t gap = static_cast<int32_t>(now - st.previewLastNewTick);
    st.previewMaxGap = std::max(st.previewMaxGap, gap);
  }
  st.previewLastNewTick = now;
}

void paintHint(EditorState& st, QPainter& dc, const Rect& pane) {
  const Rect area{pane.left + s(8), pane.top + s(8), pane.right - s(8), pane.bottom - s(8)};
  const char16_t* hints[] = {tr(u"미리보기 — «가져오기»로 영상을 불러오세요\n(▶ 를 누르면 소리와 함께 재생됩니다)"),
                             tr(u"«가져오기»로 영상을 불러오세요"), tr(u"가져오기")};
  const int width = std::max(1, area.right - area.left);
  // The hints run from longest to shortest and the first whose wrapped height fits is taken. The
  // shortest is preset for a pane too small for all of them.
  const char16_t* chosen = hints[2];
  for (const char16_t* hint : hints)
    if (measureUiText(dc, st.fontSmall, hint, width).y <= area.bottom - area.top) {
      chosen = hint;
      break;
    }
  drawUiText(dc, area, chosen, colour(kColorTextMuted), st.fontSmall, kCentredBlock);
}

void dottedPolyline(QPainter& dc, const QPolygon& points, bool closed) {
  QPen pen(toQColor(kGuideInk));
  pen.setStyle(Qt::DotLine);
  pen.setWidth(1);
  dc.setPen(pen);
  // Without this, drawPolygon would fill the closed outline with whatever brush the painter still
  // holds.
  dc.setBrush(Qt::NoBrush);
  if (closed) dc.drawPolygon(points);
  else dc.drawPolyline(points);
}

// A white circle of radius r (device pixels) with a glyph in the square around it.
void glyphHandle(EditorState& st, QPainter& dc, Point at, int r, std::u16string_view glyph) {
  // The save and restore keep the antialiasing, the missing pen and the white brush from reaching
  // later drawing; the glyph is drawn after the restore.
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(Qt::NoPen);
  dc.setBrush(QColor(255, 255, 255));
  dc.drawEllipse(QPoint(at.x, at.y), r, r);
  dc.restore();
  drawUiText(dc, Rect{at.x - r, at.y - r, at.x + r, at.y + r}, glyph, kGlyphInk, st.fontSmall, kCentredLine);
}

// Draws in two passes with different clips: the dotted outlines stay inside the picture, while the
// handles may lie outside it anywhere in the pane. Both clips intersect the one already set, so a
// partial repaint stays partial. Needs rcVideo and previewRect from the current paint.
void paintMaskOverlay(EditorState& st, QPainter& dc, const Clip& clip) {
  const MaskOverlay o = maskOutline(clip, st.rcVideo, st.previewRect);
  if (!o.valid) return;
  dc.save();
  dc.setClipRect(qrect(st.rcVideo), Qt::IntersectClip);
  if (o.line1) dottedPolyline(dc, QPolygon({QPoint(o.line1From.x, o.line1From.y), QPoint(o.line1To.x, o.line1To.y)}), false);
  if (o.line2) dottedPolyline(dc, QPolygon({QPoint(o.line2From.x, o.line2From.y), QPoint(o.line2To.x, o.line2To.y)}), false);
  if (!o.lineShape && o.shape != 2) {
    // The corners are stored top-left, top-right, bottom-left, bottom-right, so the outline visits
    // 0, 1, 3, 2; in stored order its sides would cross.
    const Point* e = o.extent;
    dottedPolyline(dc, QPolygon({QPoint(e[0].x, e[0].y), QPoint(e[1].x, e[1].y), QPoint(e[3].x, e[3].y),
                                 QPoint(e[2].x, e[2].y)}),
                   true);
  }
  dc.restore();
  dc.save();
  dc.setClipRect(qrect(st.previewRect), Qt::IntersectClip);
  if (st.maskDrag != 0) drawVLine(dc, o.centre.x, st.rcVideo.top, st.rcVideo.bottom, kSelectionInk);
  if (o.shape != 5 && o.shape != 6) {
    // A line shape gets one triangle at its centre in place of the pairs at the top and bottom and
    // at the sides.
    if (o.lineShape) {
      drawPlayTriangle(dc, o.centre.x, o.centre.y, false);
    } else {
      if (o.topBottomShown) {
        drawPlayTriangle(dc, o.top.x, o.top.y, false);
        drawPlayTriangle(dc, o.bottom.x, o.bottom.y, false);
      }
      if (o.sidesShown) {
        drawPlayTriangle(dc, o.left.x, o.left.y, true);
        drawPlayTriangle(dc, o.right.x, o.right.y, true);
      }
    }
  }
  if (o.cornersShown)
    for (Point q : {o.topLeft, o.topRight, o.bottomLeft, o.bottomRight}) drawDot(dc, q.x, q.y, 4);
  glyphHandle(st, dc, o.rotation, 9, u"⟳");
  glyphHandle(st, dc, o.feather, 9, u"⌃");
  // The badge with the angle in degrees appears only during the rotation drag; its place follows
  // the mask's centre sideways but stays at the top of the picture.
  if (st.maskDrag == 2) {
    const Rect badge{o.centre.x - s(24), st.rcVideo.top + s(6), o.centre.x + s(24), st.rcVideo.top + s(28)};
    fillRoundRect(dc, badge, s(10), rgb(0xF2, 0xF2, 0xF2));
    drawUiText(dc, badge, formatWide(u"%d°", clip.maskRotation), kGlyphInk, st.fontSmall, kCentredLine);
  }
  dc.restore();
}

void paintSelectionBox(EditorState& st, QPainter& dc) {
  // Cleared before the early returns, so no rectangle of an earlier selection remains when nothing
  // is drawn.
  st.rcSelectionBox = Rect{};
  if (st.objectKind == -1 || st.assetPreview >= 0 || st.eyedropperActive) return;
  const PreviewBox* hit = nullptr;
  // There is no break, so if several boxes match the selected object, the last one is used.
  for (const PreviewBox& box : st.render.previewBoxes)
    if (box.kind == st.objectKind && box.uid == st.objectUid) hit = &box;
  Rect mapped;
  if (hit == nullptr || !videoRectToPreview(st, Rect{hit->left, hit->top, hit->right, hit->bottom}, mapped)) return;
  const Rect box{mapped.left - 4, mapped.top - 4, mapped.right + 4, mapped.bottom + 4};
  // Stored before selectionBoxHandles is called, as that function is given nothing but st.
  st.rcSelectionBox = box;
  dc.save();
  dc.setClipRect(qrect(st.previewRect), Qt::IntersectClip);
  QPen pen(toQColor(kSelectionInk));
  pen.setStyle(Qt::DotLine);
  dc.setPen(pen);
  dc.setBrush(Qt::NoBrush);
  // A one-pixel outline in Qt covers one pixel more than the rectangle's width and height; taking
  // one off keeps it within the box.
  dc.drawRect(QRect(box.left, box.top, box.right - box.left - 1, box.bottom - box.top - 1));
  for (Point q : {Point{box.left, box.top}, Point{box.right, box.top}, Point{box.left, box.bottom},
                  Point{box.right, box.bottom}})
    drawHandleDot(dc, q.x, q.y);
  const SelectionHandles h = selectionBoxHandles(st);
  if (h.valid) {
    if (h.hasEdges)
      for (Point q : {h.top, h.bottom, h.left, h.right}) drawHandleDot(dc, q.x, q.y);
    drawVLine(dc, h.centre.x, box.bottom, h.rotation.y, kSelectionInk);
    glyphHandle(st, dc, h.rotation, 8, u"⟳");
  }
  dc.restore();
}

void paintTransport(EditorState& st, QPainter& dc, const EditorLayout& L, bool opened) {
  const int T = L.timelineTop, c = (L.preview.left + L.preview.right) / 2;
  // Left of the centre, but never past the preview's own left edge in a narrow window.
  const int playLeft = std::max(c - s(96) - s(30), L.preview.left + s(8));
  st.playButtonRect = Rect{playLeft, T - s(34), playLeft + s(30), T - s(8)};
  fillRoundRect(dc, st.playButtonRect, s(6), opened ? colour(kColorControl) : colour(kColorPanel));
  drawUiText(dc, st.playButtonRect, st.playing ? u"❚❚" : u"▶", opened ? colour(kColorAccent) : colour(kColorTextMuted),
             st.fontSmall, kCentredLine);

  std::u16string text;
  double fps = 30;
  // A library item being previewed shows its own time, duration and frame rate. Otherwise the
  // film's are shown, and only then is playheadTimecode updated.
  if (validMedia(st, st.assetPreview)) {
    const MediaRecord& m = st.media[static_cast<size_t>(st.assetPreview)];
    fps = m.probe.fps;
    text = formatTimecodeFrames(st.assetPreviewTime, fps) + u" / " + formatTimecodeFrames(m.probe.duration, fps);
  } else {
    fps = filmFrameRate(st);
    st.playheadTimecode = formatTimecodeFrames(st.playhead, fps);
    text = st.playheadTimecode + u" / " + formatTimecodeFrames(mainTrackDuration(st.clips), fps);
  }
  // Adding 0.5 rounds to the nearest hundredth, so 29.97 gives 2997 even if the product falls just
  // below it.
  st.previewFpsHundredths = static_cast<int32_t>(fps * 100 + 0.5);
  drawUiText(dc, Rect{st.playButtonRect.right + s(10), T - s(34), L.preview.right, T - s(8)}, text,
             colour(kColorTextMuted), st.fontSmall, kLine);
}

}  // namespace

namespace {

void noteDrawnBox(EditorState& st, const Rect& box) {
  const int32_t w = std::max(0, box.right - box.left), h = std::max(0, box.bottom - box.top);
  // Repaints at an unchanged size stop here; otherwise each paint could restart the refinement.
  if (w == st.previewDrawnWidth && h == st.previewDrawnHeight) return;
  st.previewDrawnWidth = w;
  st.previewDrawnHeight = h;
  if (!st.previewFrame.ok) return;
  // For the film, a frame that already has the size to compose needs no new pass. During a library
  // item's preview this comparison is skipped and a changed box always asks for one.
  if (st.assetPreview < 0) {
    const PictureSize size = previewComposeSize(st);
    if (size.width <= 0 || (size.width == st.previewFrame.width && size.height == st.previewFrame.height)) return;
  }
  // Composed for another box: not here in the paint, but by the refinement pass after it.
  st.refinePending = 1;
  st.refinePasses = 0;
  armRefineTimer(st);
}

}  // namespace

void notePreviewDrawnSize(EditorState& st, const Rect& client) {
  // An empty client area is ignored, which keeps the last real size on record.
  if (client.right - client.left <= 0 || client.bottom - client.top <= 0) return;
  // Uses the same box calculation as the paint, so a paint that follows with the same layout finds
  // the size already noted.
  noteDrawnBox(st, previewBox(layoutEditorPage(st, client)));
}

void paintPreviewPane(EditorState& st, QPainter& dc, const EditorLayout& L) {
  st.previewRect = Rect{L.preview.left, L.panelsTop, L.preview.right, L.timelineTop};
  drawFilledRect(dc, st.previewRect, colour(kColorBackground));
  const Rect box = previewBox(L);
  noteDrawnBox(st, box);
  drawFilledRect(dc, box, colour(kColorControl));

  const int32_t media = shownMedia(st);
  const bool opened = media >= 0 && mediaOpened(st, media);
  // Stands in as the picture area until a picture is known, so the overlays have a rectangle even
  // when only text is shown.
  st.rcVideo = box;
  if (opened) {
    const MediaRecord& m = st.media[static_cast<size_t>(media)];
    // The composed frame comes first and the poster is the fallback. With neither, the box stays
    // plain.
    const FrameBuffer* picture = st.previewFrame.ok ? &st.previewFrame : m.poster.ok ? &m.poster : nullptr;
    if (picture != nullptr) {
      blitFrameFitted(dc, box, *picture, !playbackActive);
      st.rcVideo = fitRect(box, picture->width, picture->height);
      countShownPicture(st, dc, box, *picture);
    }
  } else if (media >= 0) {
    // The reason, and the lossless cut as a way out only where it is one: the container opened and
    // only the codec cannot be decoded, not for a file that is missing, damaged or no video at all.
    const MediaProbe& probe = st.media[static_cast<size_t>(media)].probe;
    drawUiText(dc, box, probe.codecUndecodable ? trFormat(u"%ls\n\n(무손실 자르기는 됩니다.)", probe.error.c_str()) : probe.error,
               colour(kColorTextMuted), st.fontSmall, kCentredBlock);
  } else {
    paintHint(st, dc, st.previewRect);
  }

  if (validMedia(st, st.assetPreview)) {
    // The badge is up to 250 design pixels wide and is cut short to keep 10 clear of the right
    // edge in a narrow pane.
    const Rect badge{L.preview.left + s(10), L.panelsTop + s(6), std::min(L.preview.left + s(260), L.preview.right - s(10)),
                     L.panelsTop + s(28)};
    fillRoundRect(dc, badge, s(4), colour(kColorTipBack));
    drawUiText(dc, badge, tr(u"미리 보기 — 동영상(타임라인은 그대로)"), colour(kColorAccentText), st.fontSmall,
               kCentredLine);
  }
  if (const Clip* masked = maskEditClip(st)) paintMaskOverlay(st, dc, *masked);
  paintSelectionBox(st, dc);
  // The pane's background reaches down to the timeline and covers the transport row, so the button
  // and timecode must be painted after it.
  paintTransport(st, dc, L, opened);
}
