#include "editor/timeline_painter.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <numeric>

#include "editor/page_layout.h"
#include "editor/playback.h"
#include "editor/sticker_commands.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "media/filmstrip_worker.h"
#include "media/wave_worker.h"
#include "platform/switches.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/timeline_geometry.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

int32_t wavePaintEligible = 0;
int32_t wavePaintRequests = 0;

namespace {

constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
constexpr std::uint32_t kCentredLine = dt::kSingleLine | dt::kVCenter | dt::kCenter;
constexpr std::uint32_t kMiddleEllipsis = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis;
constexpr ColorRef kSoundItemColour = rgb(0x2F, 0x7D, 0x5A);
constexpr ColorRef kLockedDropColour = rgb(0xD9, 0x3A, 0x3A);
constexpr int64_t kShortTextTicks = 300'000;  // 30 ms: a text without length is drawn this long
// How far beyond the view's edges a bar's edge is drawn at most. Zoomed in on a far time, x runs to
// billions of pixels; an edge brought in to this band still lies off the view on its own side, and
// every width decided on the view (labels, handles, the short-item mark) stays as it was.
constexpr int64_t kOffView = 1 << 14;

int s(int v) { return dpiScale(v); }

ColorRef colour(PaletteSlot slot) { return uiPalette[slot]; }

QRect qrect(const Rect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Developer switches, each read once.
bool switchSet(const char* name) { return std::getenv(name) != nullptr; }
bool oldHeader() {
  static const bool v = switchSet("KD_CUT_OLDHDR");
  return v;
}
bool oldTextHandles() {
  static const bool v = switchSet("KD_CUT_OLDHAND");
  return v;
}
bool oldOverlayHandles() {
  static const bool v = switchSet("KD_CUT_OLDOVHAND");
  return v;
}
bool plainShortItems() {
  static const bool v = isTestMode() && envFlag("KD_CUT_OLDDECOLEN");
  return v;
}
bool oldWaveBand() {
  static const bool v = envFlag("KD_CUT_OLDWAVEBAND");
  return v;
}
bool noWaveInk() {
  static const bool v = envFlag("KD_CUT_NOWAVEINK");
  return v;
}

// Per-paint scratch buffers, reused so that a paint allocates nothing once they have grown.
struct PaintScratch {
  std::vector<uint8_t> thumb;
  std::vector<uint8_t> peaks;
  QVector<QRect> waveColumns;
  std::vector<int32_t> order;
  std::vector<int64_t> laneEnds;
};
PaintScratch& scratch() {
  static PaintScratch s;
  return s;
}

// Everything the row painters share within one paint.
struct TimelineFrame {
  int W = 0;
  int R = 0;       // ruler top
  int B = 0;       // panel bottom
  int left = 0;    // header column width (150 scaled)
  Rect itemsClip;  // {left, R + 24, W, B}
  double p = 0;    // device pixels per second
  int64_t duration = 0;
};

// A 64-bit device x as it is drawn: within kOffView of the view.
int drawnX(const TimelineFrame& f, int64_t x) {
  return static_cast<int>(std::clamp<int64_t>(x, f.left - kOffView, f.W + kOffView));
}

int64_t textEnd(const TextItem& t, int64_t openEnd) { return t.end >= 0x7000000000000000LL ? openEnd : t.end; }

void dottedOutline(QPainter& dc, const Rect& r, ColorRef c) {
  if (r.right - r.left < 1) return;
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, false);
  QPen pen(toQColor(c), 1, Qt::DotLine);
  dc.setPen(pen);
  dc.setBrush(Qt::NoBrush);
  dc.drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  dc.restore();
}

// The body of a text or overlay item from x1 to r, with its real end at xe: an item narrower than
// its 10-pixel minimum shows its real part filled and the rest as a dotted outline.
void paintItemBody(EditorState& st, QPainter& dc, int x1, int xe, int r, int top, int bottom, ColorRef c) {
  if (xe < r && !plainShortItems()) {
    drawFilledRect(dc, Rect{x1, top, std::max(xe, x1 + 1), bottom}, c);
    dottedOutline(dc, Rect{x1, top, r, bottom}, c);
    ++st.shortItemCount;
  } else {
    if (xe < r) ++st.shortItemCount;
    fillRoundRect(dc, Rect{x1, top, r, bottom}, s(3), c);
  }
}

// Marks and hit areas of the trim handles of a selected item from x1 to r: outside the item when it
// is narrower than 24, inside otherwise.
struct TrimHandles {
  Rect startMark, endMark, startArea, endArea;
};
TrimHandles trimHandles(int x1, int r, int top, int bottom) {
  TrimHandles h;
  if (r - x1 < s(24)) {
    h.startMark = Rect{x1 - s(4), top, x1, bottom};
    h.endMark = Rect{r, top, r + s(4), bottom};
    h.startArea = Rect{x1 - s(9), top, x1, bottom};
    h.endArea = Rect{r, top, r + s(9), bottom};
  } else {
    h.startMark = Rect{x1, top, x1 + s(4), bottom};
    h.endMark = Rect{r - s(4), top, r, bottom};
    h.startArea = Rect{x1, top, x1 + s(9), bottom};
    h.endArea = Rect{r - s(9), top, r, bottom};
  }
  return h;
}

Rect keepWidth(Rect r) { return r.right > r.left ? r : Rect{}; }

// A hit area as the paint shows it: cut to the rows' area, below the ruler and above the panel's
// end, so a press on the ruler never reaches a bar scrolled under it; empty where nothing of it is
// shown. Its sides stay the bar's own, as the edge tests measure from them (a press comes only from
// the view, right of the header column).
Rect shownInRows(const TimelineFrame& f, Rect r) {
  r.top = std::max(r.top, f.itemsClip.top);
  r.bottom = std::min(r.bottom, f.itemsClip.bottom);
  return r.bottom > r.top && r.right > r.left ? r : Rect{};
}

// Marks from the last step at or left of the view's left edge to its right edge, in 64 bits: never
// more marks than the view is wide, however far the view lies.
void paintRuler(EditorState& st, QPainter& dc, const TimelineFrame& f) {
  if (f.p <= 0) return;
  const int64_t step = rulerTickStep(f.p, s(70));
  const double firstStep = std::floor(static_cast<double>(f.left - st.timelineX0) / f.p / static_cast<double>(step));
  int64_t n = step * static_cast<int64_t>(std::clamp(firstStep, 0.0, 1e15));
  for (int mark = 0; mark <= f.W - f.left; ++mark, n += step) {
    const int64_t x = st.timelineX0 + static_cast<int64_t>(std::floor(static_cast<double>(n) * f.p));
    if (x >= f.W) break;
    if (x < f.left) continue;
    const int at = static_cast<int>(x);
    drawVLine(dc, at, f.R, f.R + s(8), colour(kColorLine));
    drawUiText(dc, Rect{at + s(3), f.R, at + s(70), f.R + s(18)}, rulerLabel(n), colour(kColorTextMuted),
               st.fontSmall, kLine);
  }
}

// The row headers are drawn without the items' clip, but kept below the ruler when the rows are
// scrolled up; their hit areas are cut the same way.
Rect headerClip(const TimelineFrame& f) { return Rect{0, f.R + s(24), f.left, f.B}; }

void paintTextBarHeader(EditorState& st, QPainter& dc, const TimelineFrame& f, int y0) {
  drawFilledRect(dc, Rect{0, y0, f.left, y0 + s(30)}, colour(kColorControl));
  const bool old = oldHeader();
  // A long translation of the button's label widens the button to the left, over the header's
  // own label (which shrinks first).
  const int X = drawLabelList(dc, st.fontSmall, {tr(u"＋트랙")}, s(34), s(20));
  drawUiText(dc, Rect{s(8), y0, (old ? s(120) : s(100)) - X, y0 + s(30)}, tr(u"🔒 👁 텍스트"), colour(kColorTextMuted),
             st.fontSmall, kLine);
  const bool canAdd = st.tracks.size() < 4;
  const Rect add = old ? Rect{s(74) - X, y0 + s(5), s(114), y0 + s(25)}
                       : Rect{s(104) - X, y0 + s(5), s(144), y0 + s(25)};
  fillRoundRect(dc, add, s(3), canAdd ? colour(kColorControl) : colour(kColorPanel));
  drawUiText(dc, add, tr(u"＋트랙"), canAdd ? colour(kColorAccent) : colour(kColorTextMuted), st.fontSmall,
             kCentredLine);
  st.addTrackRect = intersectRects(add, headerClip(f));
}

void paintTextItems(EditorState& st, QPainter& dc, const TimelineFrame& f, int laneCount) {
  st.textBarRects.clear();
  st.captionStartHandleRect = st.captionEndHandleRect = Rect{};
  st.handleCaption = -1;
  const int64_t mainEnd = mainTrackDuration(st.clips);
  for (size_t i = 0; i < st.texts.size(); ++i) {
    const TextItem& t = st.texts[i];
    const int64_t start = std::max<int64_t>(t.start, 0);
    const int64_t end = textEnd(t, mainEnd);
    const int64_t x1Far = timelineXOf(st, start);
    const int64_t xeFar = end > start ? timelineXOf(st, end) : timelineXOf(st, start + kShortTextTicks);
    const int x1 = drawnX(f, x1Far), xe = drawnX(f, xeFar), r = drawnX(f, std::max(xeFar, x1Far + s(10)));
    const int lane = std::min(i < st.textLanes.size() ? st.textLanes[i] : 0, laneCount - 1);
    const int y = st.textBarTop + s(27) * lane, bottom = y + s(24);
    // One entry per caption, empty for a bar left out of the view.
    const bool inView = r >= f.left && x1 <= f.W;
    st.textBarRects.push_back(inView ? shownInRows(f, Rect{x1, y, r, bottom}) : Rect{});
    if (!inView) continue;
    paintItemBody(st, dc, x1, xe, r, y, bottom, colour(kColorClipItem));
    drawVLine(dc, r - x1 >= 5 ? r - 1 : r, y, bottom, colour(kColorAccentText));
    const bool selected = st.selectedText == static_cast<int32_t>(i);
    if (selected) drawRoundFrame(dc, Rect{x1 + 1, y + 1, r - 1, bottom - 1}, s(3), colour(kColorAccent), 2);
    if (selected && !oldTextHandles()) {
      const TrimHandles h = trimHandles(x1, r, y, bottom);
      drawFilledRect(dc, h.startMark, colour(kColorAccentText));
      drawFilledRect(dc, h.endMark, colour(kColorAccentText));
      st.captionStartHandleRect = shownInRows(f, h.startArea);
      st.captionEndHandleRect = shownInRows(f, h.endArea);
      st.handleCaption = static_cast<int32_t>(i);
    }
    if (r - x1 > s(24))
      drawUiText(dc, Rect{x1 + s(8), y, r - s(8), bottom}, t.text.empty() ? tr(u"(빈 텍스트)") : t.text.c_str(),
                 colour(kColorText), st.fontSmall, kMiddleEllipsis);
  }
}

void paintTrackHeader(EditorState& st, QPainter& dc, const TimelineFrame& f, int k, int y) {
  const OverlayTrack& track = st.tracks[static_cast<size_t>(k)];
  drawFilledRect(dc, Rect{0, y, f.left, y + s(30)}, colour(kColorControl));
  const Rect clip = headerClip(f);
  auto button = [&](int x, const char16_t* glyph, ColorRef c, std::vector<TrackRect>& list) {
    const Rect r{x, y + s(3), x + s(20), y + s(27)};
    drawUiText(dc, r, glyph, c, st.fontSmall, kCentredLine);
    list.push_back(TrackRect{k, intersectRects(r, clip)});
  };
  button(s(6), track.locked ? u"🔒" : u"🔓", track.locked ? colour(kColorAccent) : colour(kColorTextMuted),
         st.trackLockRects);
  button(s(26), track.visible ? u"👁" : u"—", track.visible ? colour(kColorTextMuted) : colour(kColorAccent),
         st.trackVisibleRects);
  button(s(46), track.muted ? u"🔇" : u"🔊", track.muted ? colour(kColorAccent) : colour(kColorTextMuted),
         st.trackMuteRects);
  drawUiText(dc, Rect{s(70), y, s(130), y + s(30)}, track.name.empty() ? tr(u"오버레이") : track.name.c_str(),
             colour(kColorTextMuted), st.fontSmall, kMiddleEllipsis);
  const Rect del{s(130), y + s(3), s(148), y + s(27)};
  drawUiText(dc, del, u"×", colour(kColorTextMuted), st.fontSmall, kCentredLine);
  st.trackDeleteRects.push_back(TrackRect{k, intersectRects(del, clip)});
}

std::u16string overlayItemLabel(const EditorState& st, const OverlayItem& item) {
  if (item.kind == kItemText) return item.text.text.empty() ? tr(u"(빈 텍스트)") : item.text.text;
  // A sticker's clip keeps media index 0 without showing that medium.
  if (item.kind == kItemSticker) return stickerLabel(item.sticker);
  const int32_t media = item.clip.asset;
  if (media >= 0 && static_cast<size_t>(media) < st.media.size()) return st.media[static_cast<size_t>(media)].displayName;
  return tr(u"영상");
}

void paintOverlayItems(EditorState& st, QPainter& dc, const TimelineFrame& f, int k, int y) {
  const OverlayTrack& track = st.tracks[static_cast<size_t>(k)];
  const int top = y + s(3), bottom = y + s(27);
  for (size_t i = 0; i < track.items.size(); ++i) {
    const OverlayItem& item = track.items[i];
    const int64_t x1Far = timelineXOf(st, item.start);
    const int64_t xeFar = timelineXOf(st, overlayItemEnd(item));
    const int64_t rFar = std::max(xeFar, x1Far + s(10));
    if (rFar < f.left || x1Far > f.W) continue;
    const int x1 = drawnX(f, x1Far), xe = drawnX(f, xeFar), r = drawnX(f, rFar);
    const Rect shown = shownInRows(f, Rect{x1, top, r, bottom});
    if (!rectIsEmpty(shown)) st.overlayItemRects.push_back(OverlayItemRect{k, static_cast<int32_t>(i), shown});
    const ColorRef c = item.kind == kItemText    ? colour(kColorClipItem)
                       : item.kind == kItemSound ? kSoundItemColour
                                                 : colour(kColorOverlayItem);
    paintItemBody(st, dc, x1, xe, r, top, bottom, c);
    const bool selected = st.selectedTrack == k && st.selectedItem == static_cast<int32_t>(i);
    if (selected) {
      drawRoundFrame(dc, Rect{x1 + 1, top + 1, r - 1, bottom - 1}, s(3), colour(kColorAccent), 2);
      if (!track.locked && !oldOverlayHandles()) {
        TrimHandles h = trimHandles(x1, r, top, bottom);
        for (Rect* start : {&h.startMark, &h.startArea}) start->left = std::max(start->left, f.left);
        for (Rect* end : {&h.endMark, &h.endArea}) end->right = std::min(end->right, f.W);
        h.startArea.right = std::min(h.startArea.right, h.endArea.left);
        h.startMark.right = std::min(h.startMark.right, h.endMark.left);
        h.startMark = keepWidth(h.startMark);
        h.endMark = keepWidth(h.endMark);
        h.startArea = keepWidth(h.startArea);
        h.endArea = keepWidth(h.endArea);
        drawFilledRect(dc, h.startMark, colour(kColorAccentText));
        drawFilledRect(dc, h.endMark, colour(kColorAccentText));
        st.itemStartHandleRect = shownInRows(f, h.startArea);
        st.itemEndHandleRect = shownInRows(f, h.endArea);
        st.handleTrack = k;
        st.handleItem = static_cast<int32_t>(i);
      }
    }
    if (r - x1 > s(28))
      drawUiText(dc, Rect{x1 + s(6), top, r - s(4), bottom}, overlayItemLabel(st, item), colour(kColorText),
                 st.fontSmall, kMiddleEllipsis);
  }
}

void paintDragGhost(EditorState& st, QPainter& dc, const TimelineFrame& f) {
  if (!st.itemMoving || st.moveTrack < 0 || static_cast<size_t>(st.moveTrack) >= st.tracks.size()) return;
  const OverlayTrack& track = st.tracks[static_cast<size_t>(st.moveTrack)];
  if (st.moveItem < 0 || static_cast<size_t>(st.moveItem) >= track.items.size()) return;
  const int count = static_cast<int>(st.tracks.size());
  const int target =
      (st.moveTargetTrack >= 0 && st.moveTargetTrack < count) ? st.moveTargetTrack : st.moveTrack;
  const int top = st.overlayRowsTop + s(34) * (count - 1 - target);
  const int64_t x1 = timelineXOf(st, st.moveStart);
  const int64_t length = overlayItemDuration(track.items[static_cast<size_t>(st.moveItem)]);
  const int64_t x2 = std::max(x1 + static_cast<int64_t>(std::floor(static_cast<double>(length) / 1e7 * f.p)), x1 + s(10));
  drawRoundFrame(dc, Rect{drawnX(f, x1), top + s(3), drawnX(f, x2), top + s(27)}, s(3),
                 st.moveTargetLocked ? kLockedDropColour : colour(kColorAccent), 2);
}

// x1 and x2 are the clip's exact edges: the tiles keep their places and source times however far
// the clip reaches beyond the view.
void paintThumbnails(EditorState& st, QPainter& dc, const TimelineFrame& f, const Clip& clip, const MediaRecord& m,
                     int64_t x1, int64_t x2, int a, int b) {
  const int tw = std::max(8, s(56));
  const int64_t first = x1 + s(2), last = x2 - s(2);
  const Rect clipRect{drawnX(f, std::max<int64_t>(f.left, first)), a, drawnX(f, std::min<int64_t>(last, f.W)), b};
  if (rectIsEmpty(clipRect)) return;
  dc.save();
  dc.setClipRect(qrect(clipRect), Qt::IntersectClip);
  int64_t tx = first;
  if (clipRect.left > tx) tx += (clipRect.left - tx) / tw * tw;  // tiles left of the view are skipped whole
  const double speed = clip.speed;
  std::vector<uint8_t>& pixels = scratch().thumb;
  for (; tx < clipRect.right; tx += tw) {
    const Rect tile{static_cast<int>(tx), a, static_cast<int>(std::min(last, tx + tw)), b};
    double source = static_cast<double>(clip.srcIn) + (tw / 2.0 + (tx - x1)) / f.p * 1e7 * speed;
    source = std::clamp(source, static_cast<double>(clip.srcIn), static_cast<double>(clip.srcOut));
    const int64_t key = static_cast<int64_t>(source) / kTicksPerSecond * kTicksPerSecond;
    if (m.isImage && m.poster.ok) {
      blitFrameFitted(dc, tile, m.poster, !playbackActive);
    } else if (st.filmstrip && filmstrip::filmstripCacheGet(*st.filmstrip, clip.asset, key, pixels) &&
               pixels.size() >= filmstrip::kThumbBytes) {
      const QImage image(pixels.data(), filmstrip::kThumbWidth, filmstrip::kThumbHeight, filmstrip::kThumbWidth * 4,
                         QImage::Format_RGB32);
      dc.drawImage(qrect(tile), image);
    } else {
      drawFilledRect(dc, tile, colour(kColorControl));
      if (st.filmstrip) filmstrip::enqueueFilmstripRequest(*st.filmstrip, clip.asset, key, m.path);
    }
  }
  dc.restore();
}

void countWaveInk(EditorState& st, QPainter& dc, const Rect& band) {
  const QImage* image = dynamic_cast<const QImage*>(dc.device());
  if (!image) return;
  const QRgb ink = toQColor(colour(kColorWaveInk)).rgb();
  for (int y = std::max(band.top, 0); y < std::min(band.bottom, image->height()); y += 2)
    for (int x = std::max(band.left, 0); x < std::min(band.right, image->width()); x += 2)
      if ((image->pixel(x, y) | 0xFF000000u) == (ink | 0xFF000000u)) ++st.waveInkCount;
}

// x1 and x2 are the clip's exact edges, as for the thumbnails.
void paintWaveform(EditorState& st, QPainter& dc, const TimelineFrame& f, const Clip& clip, const MediaRecord& m,
                   int64_t x1, int64_t x2, int b, int d) {
  ++wavePaintRequests;
  std::vector<uint8_t>& peaks = scratch().peaks;
  if (!st.wave || !wave::getOrQueueWavePeaks(*st.wave, clip.asset, m.path, peaks) || peaks.empty()) return;
  const Rect band{drawnX(f, std::max<int64_t>(f.left, x1 + s(2))), b - d, drawnX(f, std::min<int64_t>(x2 - s(2), f.W)), b};
  if (rectIsEmpty(band)) return;
  drawFilledRect(dc, band, colour(kColorControl));
  if (noWaveInk()) return;
  const int64_t count = static_cast<int64_t>(peaks.size());
  const int64_t from = std::clamp<int64_t>(clip.srcIn / 1'000'000, 0, count - 1);
  const int64_t to = std::clamp<int64_t>(clip.srcOut / 1'000'000, 0, count - 1);
  int reference = 24;
  for (int64_t i = from; i <= to; ++i) reference = std::max<int>(reference, peaks[static_cast<size_t>(i)]);
  QVector<QRect>& columns = scratch().waveColumns;
  columns.clear();
  for (int x = band.left; x < band.right; ++x) {
    const double source = static_cast<double>(clip.srcIn) + static_cast<double>(x - x1) / f.p * 1e7 * clip.speed;
    if (source < static_cast<double>(clip.srcIn) || source > static_cast<double>(clip.srcOut)) continue;
    const int64_t index = static_cast<int64_t>(source) / 1'000'000;
    if (index < 0 || index >= count) continue;
    const int h = std::max(1, peaks[static_cast<size_t>(index)] * d / reference);
    const int height = std::min(d, h);
    columns.push_back(QRect(x, b - height, 1, height));
  }
  dc.save();
  dc.setPen(Qt::NoPen);
  dc.setBrush(toQColor(colour(kColorWaveInk)));
  dc.drawRects(columns);
  dc.restore();
  if (st.dumpMode) countWaveInk(st, dc, band);
}

void paintClipBadges(EditorState& st, QPainter& dc, const Clip& clip, int x1, int x2, int M) {
  const int width = x2 - x1;
  if (clip.speed != 1.0 && width > s(50)) {
    const bool high = st.showWaveforms && width > s(92);
    const Rect badge = high ? Rect{x2 - s(84), M + s(10), x2 - s(46), M + s(25)}
                            : Rect{x2 - s(42), M + s(31), x2 - s(4), M + s(46)};
    fillRoundRect(dc, badge, s(3), colour(kColorAccent));
    drawUiText(dc, badge, speedBadgeText(clip.speed), colour(kColorOnAccent), st.fontSmall, kCentredLine);
  }
  if (clip.volume < 0.99 && width > s(40)) {
    const Rect badge{x2 - s(42), M + s(10), x2 - s(4), M + s(25)};
    fillRoundRect(dc, badge, s(3), colour(kColorBar));
    drawUiText(dc, badge, volumeBadgeText(clip.volume), colour(kColorText), st.fontSmall, kCentredLine);
  }
}

void paintMainClip(EditorState& st, QPainter& dc, const TimelineFrame& f, size_t index, int64_t start, int M) {
  const Clip& clip = st.clips[index];
  const int64_t length = clipDuration(clip);
  const int64_t x1Far = timelineXOf(st, start);
  const int64_t x2Far = std::max(timelineXOf(st, start + length), x1Far + s(8));
  const int x1 = drawnX(f, x1Far), x2 = drawnX(f, x2Far);
  // One entry per clip, empty for a clip left out of the view.
  const bool inView = x2Far >= f.left && x1Far <= f.W;
  st.clipRects.push_back(inView ? shownInRows(f, Rect{x1, M + s(6), x2, M + s(50)}) : Rect{});
  if (!inView) return;
  fillRoundRect(dc, Rect{x1, M + s(6), x2, M + s(50)}, s(4), colour(kColorClipItem));
  const bool inLibrary = clip.asset >= 0 && static_cast<size_t>(clip.asset) < st.media.size();
  if (inLibrary) {
    const MediaRecord& m = st.media[static_cast<size_t>(clip.asset)];
    if (!m.audioOnly && x2 - x1 > s(16)) {
      const int a = M + s(8), b = M + s(48);
      int d = 0;
      if (st.showWaveforms) {
        d = std::max((b - a) / 3, 6);
        if (b - a - 4 < d) d = (b - a) / 2;
      }
      st.filmTop = a;
      st.filmBottom = oldWaveBand() ? b : b - d;
      st.waveBandTop = d >= 1 ? b - d : -1;
      st.waveBandBottom = d >= 1 ? b : -1;
      paintThumbnails(st, dc, f, clip, m, x1Far, x2Far, st.filmTop, st.filmBottom);
      const bool waveable = !m.isImage && !(st.wave && wave::waveCacheHas(*st.wave, clip.asset));
      if (waveable) ++wavePaintEligible;
      if (waveable && st.showWaveforms && d >= 1) paintWaveform(st, dc, f, clip, m, x1Far, x2Far, b, d);
    }
    if (x2 - x1 > s(40)) {
      drawFilledRect(dc, Rect{x1 + s(2), M + s(8), x2 - s(2), M + s(23)}, colour(kColorClipItem));
      drawPathText(dc, Rect{x1 + s(6), M + s(8), x2 - s(6), M + s(23)}, m.displayName, colour(kColorText),
                   st.fontSmall, kMiddleEllipsis);
    }
  }
  paintClipBadges(st, dc, clip, x1, x2, M);
  if (st.selectedClip == static_cast<int32_t>(index))
    drawRoundFrame(dc, Rect{x1 + 1, M + s(7), x2 - 1, M + s(49)}, s(4), colour(kColorAccent), 2);
}

void paintTransitionMarks(EditorState& st, QPainter& dc, const TimelineFrame& f) {
  if (st.clips.size() < 2) return;
  const int y = (st.clipRowBand.top + st.clipRowBand.bottom) / 2;
  int64_t start = 0;
  for (size_t l = 0; l + 1 < st.clips.size(); ++l) {
    const int64_t length = clipDuration(st.clips[l]);
    const int64_t o = transitionOverlap(st.clips, static_cast<int32_t>(l));
    if (o > 0) {
      const int x = drawnX(f, timelineXOf(st, start + length - o + o / 2));
      QPolygon diamond;
      diamond << QPoint(x, y - s(6)) << QPoint(x + s(6), y) << QPoint(x, y + s(6)) << QPoint(x - s(6), y);
      dc.save();
      dc.setRenderHint(QPainter::Antialiasing, true);
      dc.setPen(QPen(toQColor(colour(kColorPanel)), 1));
      dc.setBrush(toQColor(colour(kColorAccent)));
      dc.drawPolygon(diamond);
      dc.restore();
    }
    start += length - o;
  }
}

// The headers of the main track and the sound hint row (drawn under the header clip).
void paintFixedRowHeaders(EditorState& st, QPainter& dc, const TimelineFrame& f, int M) {
  drawFilledRect(dc, Rect{0, M, f.left, M + s(56)}, colour(kColorControl));
  drawUiText(dc, Rect{s(8), M, f.left, M + s(56)}, tr(u"🔒 👁 🔊 영상"), colour(kColorTextMuted), st.fontSmall, kLine);
  const int A = M + s(50) + s(8);
  drawFilledRect(dc, Rect{0, A, f.left, A + s(30)}, colour(kColorControl));
  drawUiText(dc, Rect{s(8), A, f.left, A + s(30)}, tr(u"🔒 👁 오디오"), colour(kColorTextMuted), st.fontSmall, kLine);
}

void paintMainTrack(EditorState& st, QPainter& dc, const TimelineFrame& f, int M) {
  st.clipRowBand = Rect{f.left, M + s(6), f.W, M + s(50)};
  st.clipRects.clear();
  if (st.clips.empty()) {
    drawUiText(dc, Rect{s(166), M, f.W - s(16), M + s(56)}, tr(u"여기로 자료를 끌어다 편집을 시작하세요"),
               colour(kColorTextMuted), st.fontSmall, kLine);
    return;
  }
  int64_t start = 0;
  for (size_t i = 0; i < st.clips.size(); ++i) {
    paintMainClip(st, dc, f, i, start, M);
    start += clipDuration(st.clips[i]) - transitionOverlap(st.clips, static_cast<int32_t>(i));
  }
  paintTransitionMarks(st, dc, f);
}

void paintSoundHintRow(EditorState& st, QPainter& dc, const TimelineFrame& f) {
  const int A = st.clipRowBand.bottom + s(8);
  st.audioRowTop = A + s(3);
  st.audioRowBottom = A + s(27);
  drawUiText(dc, Rect{s(166), A + s(4), f.W - s(16), A + s(26)}, tr(u"배경 음악은 «오디오» 탭에서 ＋ 로 얹습니다"),
             colour(kColorTextMuted), st.fontSmall, kLine);
}

void paintPlayhead(EditorState& st, QPainter& dc, const TimelineFrame& f) {
  const int x = static_cast<int>(std::clamp<int64_t>(timelineXOf(st, st.playhead), f.left, f.W));
  // Playback repaints the timeline area alone, so nothing of the playhead may fall on the header
  // column: at the column's edge its second line and half its head would stay there.
  dc.save();
  dc.setClipRect(QRect(f.left, f.R, f.W - f.left, f.B - f.R), Qt::IntersectClip);
  drawVLine(dc, x, f.R, f.B, colour(kColorAccent));
  drawVLine(dc, x - 1, f.R, f.B, colour(kColorAccent));
  QPolygon head;
  head << QPoint(x - s(5), f.R) << QPoint(x + s(5), f.R) << QPoint(x, f.R + s(7));
  dc.setRenderHint(QPainter::Antialiasing, true);
  dc.setPen(Qt::NoPen);
  dc.setBrush(toQColor(colour(kColorAccent)));
  dc.drawPolygon(head);
  dc.restore();
  coverCheckOff = true;  // the audited area of the page ends with the playhead
}

}  // namespace

int rulerTickStep(double pxPerSec, int minSpacing) {
  constexpr int kSteps[] = {1,    2,    5,     10,    15,    30,    60,    120,    300,    600,   900,
                            1800, 3600, 7200,  10800, 21600, 43200, 86400, 172800, 604800};
  for (int step : kSteps)
    if (step * pxPerSec >= minSpacing) return step;
  return kSteps[std::size(kSteps) - 1];
}

std::u16string rulerLabel(int64_t seconds) {
  const int minutes = static_cast<int>(seconds / 60 % 60), rest = static_cast<int>(seconds % 60);
  if (seconds < 3600) return formatWide(u"%d:%02d", minutes, rest);
  return formatWide(u"%lld:%02d:%02d", static_cast<long long>(seconds / 3600), minutes, rest);
}

int assignTextLanes(const std::vector<TextItem>& texts, int64_t timelineEnd, std::vector<int32_t>& lanes) {
  lanes.assign(texts.size(), 0);
  std::vector<int32_t>& order = scratch().order;
  std::vector<int64_t>& laneEnds = scratch().laneEnds;
  order.resize(texts.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
    return texts[static_cast<size_t>(a)].start < texts[static_cast<size_t>(b)].start;
  });
  laneEnds.clear();
  for (int32_t i : order) {
    const TextItem& t = texts[static_cast<size_t>(i)];
    const int64_t end = textEnd(t, timelineEnd > 0 ? timelineEnd : t.start + 3 * kTicksPerSecond);
    size_t lane = 0;
    while (lane < laneEnds.size() && laneEnds[lane] > t.start) ++lane;
    if (lane == laneEnds.size()) laneEnds.push_back(end);
    else laneEnds[lane] = end;
    lanes[static_cast<size_t>(i)] = static_cast<int32_t>(lane);
  }
  return static_cast<int>(laneEnds.size());
}

std::u16string speedBadgeText(double speed) {
  const int64_t tenths = static_cast<int64_t>(std::floor(speed * 10.0 + 0.5));
  const int whole = static_cast<int>(tenths / 10), tenth = static_cast<int>(tenths % 10);
  return tenth == 0 ? formatWide(u"%d×", whole) : formatWide(u"%d.%d×", whole, tenth);
}

std::u16string volumeBadgeText(double volume) {
  if (volume < 0.01) return u"🔇";
  return formatWide(u"%d%%", static_cast<int>(std::lround(volume * 100.0)));
}

void paintTimelinePanelBase(EditorState& st, QPainter& dc, const EditorLayout& L) {
  (void)st;
  drawHLine(dc, 0, L.W, L.timelineTop, colour(kColorLine));
  drawFilledRect(dc, Rect{0, L.timelineTop + 1, L.W, L.timelineBottom}, colour(kColorPanel));
}

void paintTimeline(EditorState& st, QPainter& dc, const EditorLayout& L) {
  wavePaintEligible = 0;
  wavePaintRequests = 0;
  st.shortItemCount = 0;
  st.waveInkCount = 0;
  st.waveBandTop = st.waveBandBottom = -1;

  TimelineFrame f;
  f.W = L.W;
  f.B = L.timelineBottom;
  f.R = L.timelineTop + s(34);
  f.left = s(kTimelineHeaderWidth);
  f.itemsClip = Rect{f.left, f.R + s(24), f.W, f.B};

  // Scale and horizontal scroll: the end of the timeline can be scrolled to the middle of the view.
  st.timelinePxPerSec = dpiScale(1000) * st.timelineZoom / 1000.0;
  f.p = st.timelinePxPerSec;
  const double p = f.p > 0 ? f.p : 1.0;
  f.duration = timelineDuration(st.clips, st.tracks);
  const double maxScroll = std::max(0.0, static_cast<double>(f.duration) / 1e7 - (f.W - f.left) / p * 0.5);
  st.timelineScroll = std::max(0.0, std::min(st.timelineScroll, maxScroll));
  st.timelineX0 = f.left - static_cast<int64_t>(std::clamp(std::floor(f.p * st.timelineScroll + 0.5), 0.0, 1e17));
  st.timelineRect = Rect{f.left, f.R, f.W, f.B};
  st.timelineRowsRect = f.itemsClip;
  st.timelineVisibleWidth = f.W - f.left;

  paintRuler(st, dc, f);

  // The stack's height does not depend on the scroll, so the scroll is clamped before drawing.
  const int laneCount =
      std::clamp(assignTextLanes(st.texts, f.duration, st.textLanes), 1, 6);
  const int trackCount = static_cast<int>(st.tracks.size());
  const int lanesHeight = laneCount * s(24) + (laneCount - 1) * s(3);
  const int stackHeight = s(3) + lanesHeight + s(11) + trackCount * s(34) + s(50) + s(8) + s(30);
  st.overlayScrollMax = std::max(0, f.R + s(24) + stackHeight - f.B);
  st.overlayScroll = std::clamp(st.overlayScroll, 0, st.overlayScrollMax);

  const int y0 = f.R + s(24) - st.overlayScroll;
  st.textBarTop = y0 + s(3);
  st.textBarBottom = st.textBarTop + lanesHeight;
  st.textRowBand = Rect{f.left, st.textBarTop, f.W, st.textBarBottom};

  dc.save();
  dc.setClipRect(qrect(headerClip(f)), Qt::IntersectClip);
  paintTextBarHeader(st, dc, f, y0);
  dc.restore();

  dc.save();
  dc.setClipRect(qrect(f.itemsClip), Qt::IntersectClip);
  paintTextItems(st, dc, f, laneCount);
  dc.restore();

  st.overlayItemRects.clear();
  st.trackLockRects.clear();
  st.trackVisibleRects.clear();
  st.trackMuteRects.clear();
  st.trackDeleteRects.clear();
  st.itemStartHandleRect = st.itemEndHandleRect = Rect{};
  st.handleTrack = st.handleItem = -1;
  st.overlayRowsTop = st.textBarBottom + s(11);
  st.overlayRowHeight = s(34);
  for (int k = trackCount - 1; k >= 0; --k) {
    const int y = st.overlayRowsTop + s(34) * (trackCount - 1 - k);
    dc.save();
    dc.setClipRect(qrect(headerClip(f)), Qt::IntersectClip);
    paintTrackHeader(st, dc, f, k, y);
    dc.restore();
    dc.save();
    dc.setClipRect(qrect(f.itemsClip), Qt::IntersectClip);
    paintOverlayItems(st, dc, f, k, y);
    dc.restore();
  }
  dc.save();
  dc.setClipRect(qrect(f.itemsClip), Qt::IntersectClip);
  paintDragGhost(st, dc, f);
  dc.restore();

  const int M = st.overlayRowsTop + s(34) * trackCount;
  dc.save();
  dc.setClipRect(qrect(headerClip(f)), Qt::IntersectClip);
  paintFixedRowHeaders(st, dc, f, M);
  dc.restore();
  dc.save();
  dc.setClipRect(qrect(f.itemsClip), Qt::IntersectClip);
  paintMainTrack(st, dc, f, M);
  paintSoundHintRow(st, dc, f);
  dc.restore();

  drawVLine(dc, f.left, f.R, f.B, colour(kColorLine));
  paintPlayhead(st, dc, f);
  // The row bands, which the rows above were laid out by, are hit areas from here on.
  st.textRowBand = shownInRows(f, st.textRowBand);
  st.clipRowBand = shownInRows(f, st.clipRowBand);
}
