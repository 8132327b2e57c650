/*
 * Paints the whole editor page in a single paintEditor call and, while painting, records the
 * rectangles that the mouse handlers test afterwards. layoutEditorPage first divides the client
 * area without drawing anything, and the region painters then share that EditorLayout. The left
 * column shows either the import bin drawn here or a panel obtained through editorPageServices,
 * which also supplies the preview, inspector, clip tool row and status bar. Tooltips are painted
 * last so they lie over the other regions, and they depend on tip rectangles that the tab strip
 * and the bin stored earlier in the same pass.
 */
#include "editor/page_frame.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <array>
#include <chrono>

#include "editor/page_layout.h"
#include "editor/page_services.h"
#include "editor/playback.h"
#include "editor/timeline_painter.h"
#include "i18n/i18n.h"
#include "platform/process_values.h"
#include "platform/switches.h"
#include "platform/ticks.h"
#include "platform/utf.h"
#include "platform/utilities.h"
#include "project/timeline_geometry.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/toolbar_icons.h"
#include "ui/ui_text.h"

namespace {

constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
constexpr std::uint32_t kCentredLine = dt::kSingleLine | dt::kVCenter | dt::kCenter;
constexpr int kHomeIcon = 4;  // KDICON_HOME
// Has to agree with the constant of the same name in the input code, which uses it to judge
// whether a tooltip is on the screen and needs erasing.
constexpr uint32_t kTooltipDelayMs = 300;

int s(int v) { return dpiScale(v); }

ColorRef colour(PaletteSlot slot) { return uiPalette[slot]; }

// Read once and kept for the life of the process, so changing the variable after the first tab
// strip paint has no effect. Outside test mode the answer is false whatever the variable says.
bool tabTipsShifted() {
  static const bool shifted = isTestMode() && envFlag("KD_CUT_OLDTABTIPS");
  return shifted;
}

// Places the left group from the left edge and the export and help buttons from W, then gives the
// title pill what remains between them. Only the left group and the pill's left limit carry
// `shift`; the right group stays where it is.
void paintTopBar(EditorState& st, QPainter& dc, const EditorLayout& L) {
  const int W = L.W;
  drawFilledRect(dc, L.topBar, colour(kColorBar));
  // The program's name is never cut: where the interface face draws it wider than its box even
  // after shrinking (Korean never shrinks), the box grows and the buttons after it move along.
  Rect name{s(16), 0, s(140), s(44)};
  // Measuring with the fitted font instead of st.fontTitle makes the shift cover just the excess
  // left after shrinking. At 100 % scale the box is 124 wide: a name measuring 150 gives a shift
  // of 26, so the menu button starts at 174 instead of 148, while a name that fits gives 0.
  const FontHandle nameFont = fontForFit(dc, name, kProductName, st.fontTitle, kLine, uiLanguageCode());
  const int shift = std::max(0, measureUiText(dc, nameFont, kProductName).x - (name.right - name.left));
  name.right += shift;
  drawUiText(dc, name, kProductName, colour(kColorText), st.fontTitle, kLine);

  st.menuButtonRect = Rect{s(148) + shift, s(9), s(182) + shift, s(35)};
  fillRoundRect(dc, st.menuButtonRect, s(6), colour(kColorControl));
  drawUiText(dc, st.menuButtonRect, u"≡", colour(kColorText), st.fontTitle, kCentredLine);

  st.homeButtonRect = Rect{s(188) + shift, s(9), s(222) + shift, s(35)};
  fillRoundRect(dc, st.homeButtonRect, s(6), colour(kColorControl));
  const int cx = (st.homeButtonRect.left + st.homeButtonRect.right) / 2;
  const int cy = (st.homeButtonRect.top + st.homeButtonRect.bottom) / 2;
  // The far edges come from s(16), not from a second s(8), so the icon keeps its size when
  // rounding makes s(16) differ from twice s(8).
  const Rect icon{cx - s(8), cy - s(8), cx - s(8) + s(16), cy - s(8) + s(16)};
  // The character is drawn when icons are disabled or drawBitmapIcon reports failure, so the
  // button carries a mark either way.
  if (iconsDisabled() || !drawBitmapIcon(dc, icon, kHomeIcon, colour(kColorText)))
    drawUiText(dc, st.homeButtonRect, u"⌂", colour(kColorText), st.fontTitle, kCentredLine);

  st.exportButtonRect = Rect{W - s(112), s(8), W - s(16), s(36)};
  fillRoundRect(dc, st.exportButtonRect, s(6), colour(kColorAccent));
  drawUiText(dc, st.exportButtonRect, tr(u"내보내기"), colour(kColorOnAccent), st.fontBody, kCentredLine);

  st.helpButtonRect = Rect{W - s(158), s(8), W - s(120), s(36)};
  fillRoundRect(dc, st.helpButtonRect, s(6), colour(kColorControl));
  drawUiText(dc, st.helpButtonRect, u"⌨", colour(kColorText), st.fontBody, kCentredLine);

  const int R = std::min(W - s(230), st.helpButtonRect.left - s(8));
  // Emptied first because the pill is left out when no more than 60 remains for it; otherwise the
  // rectangle of an earlier, wider paint would still take clicks.
  st.rcTitle = Rect{};
  const int titleLeft = s(190) + shift;
  if (R > titleLeft + s(60)) {
    const std::u16string title = projectTitleText(st);
    const int textWidth = measureUiText(dc, st.fontBody, title).x;
    // The pill is centred in the free span, not in the window. With W 1280, no shift and 100 %
    // scale the span is 190 to 1050 and its centre 620, so a title 100 wide gets a pill from 558
    // to 682. A longer title stops at the span's ends and is cut with an ellipsis.
    const int c = (titleLeft + R) / 2;
    const int h = std::min(textWidth + s(24), R - titleLeft) / 2;
    st.rcTitle = Rect{c - h, s(8), c + h, s(36)};
    fillRoundRect(dc, st.rcTitle, s(6), colour(kColorControl));
    drawUiText(dc, st.rcTitle, title, colour(kColorText), st.fontBody, kCentredLine | dt::kEndEllipsis);
  }
  drawHLine(dc, 0, W, s(44), colour(kColorLine));
}

// Each tab's place depends on the widths of those before it. libraryTabRects gets one entry per
// label, so a hit index there is the tab number. tipRects and tipTexts are filled in pairs and
// skip tabs without a tip, so st.hoverTip counts tips and must not be used as a tab number.
void paintTabStrip(EditorState& st, QPainter& dc, const EditorLayout& L) {
  drawFilledRect(dc, L.tabStrip, colour(kColorPanel));
  st.libraryTabRects.clear();
  st.tipRects.clear();
  st.tipTexts.clear();
  st.tabTipsWithLabel = 0;
  const int top = L.tabStrip.top, bottom = L.tabStrip.bottom;
  int left = s(12);
  for (size_t i = 0; i < st.libraryTabLabels.size(); ++i) {
    const int index = static_cast<int>(i);
    const std::u16string& title = st.libraryTabLabels[i];
    // A title longer than the usual tab widens its own tab rather than shrinking its letters.
    const int width = std::max(s(58), measureUiText(dc, st.fontMedium, title).x + s(14));
    const Rect r{left, top, left + width, bottom};
    left += width;
    st.libraryTabRects.push_back(r);
    drawUiText(dc, r, title, index == st.libraryTab ? colour(kColorAccent) : colour(kColorText), st.fontMedium,
               kCentredLine);
    // With the shift on, tabs from index 4 read the next row: tab 4 takes row 5, and a tab 6 would
    // ask for row 7, get the empty text and so have no tip.
    const int tipRow = (tabTipsShifted() && index > 3) ? index + 1 : index;
    const std::u16string& tip = tabTooltipText(tipRow);
    if (!tip.empty()) {
      st.tipRects.push_back(r);
      st.tipTexts.push_back(tip);
      if (tip.starts_with(title)) ++st.tabTipsWithLabel;
    }
    if (index == st.libraryTab)
      drawFilledRect(dc, Rect{(r.left + r.right) / 2 - s(19), s(93), (r.left + r.right) / 2 + s(19), s(95)},
                     colour(kColorAccent));
  }
  drawHLine(dc, 0, L.W, s(96), colour(kColorLine));
}

// Every rectangle a left-panel tab stores is emptied before the panel is drawn, so the rectangles
// of a tab that is not shown can never be hit.
void resetLibraryPanelRects(EditorState& st) {
  st.importButtonRect = st.importAudioRect = st.tabLinkRect = st.autoCaptionRect = st.captionLangRect = Rect{};
  st.presetRects.clear();
  st.textPresetRects.clear();
  st.stickerShapeRects.clear();
  st.elementRects.clear();
  st.tabLinkTarget = -1;
  st.binItemRects.clear();
  st.binAddRects.clear();
  st.binTipRects.clear();
  // While tab 1 is shown its two lists are left for that tab's own painter; on the other tabs they
  // are emptied like the rest.
  if (st.libraryTab != 1) {
    st.audioItemRects.clear();
    st.audioItemMedia.clear();
  }
}

// A selected main clip wins over the bin's own choice, so the bin frames the file that clip was
// made from. An index outside the clip list counts as no selection, and then the item last clicked
// in the bin is framed.
int highlightedMedia(const EditorState& st) {
  if (st.selectedClip >= 0 && static_cast<size_t>(st.selectedClip) < st.clips.size())
    return st.clips[static_cast<size_t>(st.selectedClip)].asset;
  return st.currentMedia;
}

// The four rectangles of one import-bin item: the picture, and below it a strip `strip` tall with
// the name and the add button. The name keeps clear of the frame a selected item gets.
struct BinItemGeometry {
  Rect cell, picture, name, add;
};

// The name and the add button hang from the picture's lower edge. A taller strip therefore
// lengthens the cell and the name box but leaves the button at 22 by 22, and the name ends 2 short
// of it.
BinItemGeometry binItemGeometry(int x, int y, int cw, int ph, int strip) {
  BinItemGeometry g;
  g.cell = Rect{x, y, x + cw, y + s(4) + ph + strip};
  g.picture = Rect{x + s(4), y + s(4), x + cw - s(4), y + s(4) + ph};
  g.name = Rect{x + s(6), g.picture.bottom + s(2), x + cw - s(28), g.cell.bottom - s(3)};
  g.add = Rect{x + cw - s(26), g.picture.bottom + s(1), x + cw - s(4), g.picture.bottom + s(23)};
  return g;
}

// The name strip's height: 22, or more where a name's line is taller (a name in Arabic letters
// drawn in a face with tall ascents and descents), the same for every item so the rows line up.
int binNameStrip(EditorState& st, QPainter& dc) {
  int line = 0;
  for (const MediaRecord& m : st.media) line = std::max(line, measureUiText(dc, st.fontSmall, m.displayName).y);
  return std::max(s(22), line + s(5));
}

// `index` must be valid in st.media. A record without a poster gets a text instead, which tells a
// file that opened from one that could not be opened; the length badge and the bright add button
// are reserved for files that opened.
void paintBinItem(EditorState& st, QPainter& dc, int index, const BinItemGeometry& g, bool highlighted) {
  const MediaRecord& m = st.media[static_cast<size_t>(index)];
  const bool opened = mediaOpened(st, index);
  const Rect& P = g.picture;
  fillRoundRect(dc, g.cell, s(6), colour(kColorControl));
  drawFilledRect(dc, P, colour(kColorBackground));
  if (m.poster.ok) {
    blitFrameFitted(dc, P, m.poster, !playbackActive);
  } else {
    drawShortenedLabel(dc, P, opened ? tr(u"(첫 프레임)") : tr(u"열 수 없음"), colour(kColorTextMuted), st.fontSmall,
                       kCentredLine);
  }
  if (opened) {
    std::u16string length = formatTimecodeCs(m.probe.duration);
    const int cw = g.cell.right - g.cell.left;
    // A card too narrow for the whole time code (a narrow window; Korean is never drawn smaller)
    // leaves out the hours when there are none.
    const int widest = std::max(s(50), cw - s(16));
    const Rect room{0, 0, widest, s(16)};
    if (length.starts_with(u"00:") &&
        measureUiText(dc, fontForFit(dc, room, length, st.fontSmall, kCentredLine, uiLanguageCode()), length).x > widest)
      length.erase(0, 3);
    // The badge is the text plus 10, at most the card less 16, but never under 50 even on a very
    // narrow card. On a card 149 wide, a time measuring 60 gets a badge of 70.
    const int bw = std::max(s(50), std::min(cw - s(16), measureUiText(dc, st.fontSmall, length).x + s(10)));
    const Rect badge{P.right - s(4) - bw, P.bottom - s(20), P.right - s(4), P.bottom - s(4)};
    fillRoundRect(dc, badge, s(3), colour(kColorBar));
    drawShortenedLabel(dc, lineRectFor(dc, st.fontSmall, length, badge), length, colour(kColorText), st.fontSmall,
                       kCentredLine);
  }
  drawPathText(dc, g.name, m.displayName, colour(kColorText), st.fontSmall, kLine | dt::kEndEllipsis);
  fillRoundRect(dc, g.add, s(4), opened ? colour(kColorAccent) : colour(kColorPanel));
  drawUiText(dc, g.add, u"＋", opened ? colour(kColorBackground) : colour(kColorTextMuted), st.fontBody,
             kCentredLine);
  if (highlighted)
    drawRoundFrame(dc, Rect{g.cell.left + s(1), g.cell.top + s(1), g.cell.right - s(1), g.cell.bottom - s(1)}, s(6),
                   colour(kColorAccent), 2);
}

void paintImportBin(EditorState& st, QPainter& dc, const EditorLayout& L) {
  const Rect view = L.library;
  const int right = view.right - s(16);
  // Everything in the column is placed from y0, which carries the scroll position, so a scroll
  // moves the drawing and the stored rectangles together.
  const int y0 = clipPainterToRect(st.libraryScroll, dc, view, view, 0);
  // The two sub-tab labels keep the design's places in a column as narrow as the window makes it.
  drawShortenedLabel(dc, Rect{s(16), y0 + s(10), s(76), y0 + s(34)}, tr(u"장치"), colour(kColorText), st.fontSmall,
                     kLine);
  drawShortenedLabel(dc, Rect{s(88), y0 + s(10), right, y0 + s(34)}, tr(u"사전 설정"), colour(kColorTextMuted),
                     st.fontSmall, kLine);
  drawHLine(dc, s(16), right, y0 + s(36), colour(kColorLine));

  st.importButtonRect = Rect{s(16), y0 + s(44), right, y0 + s(76)};
  fillRoundRect(dc, st.importButtonRect, s(6), colour(kColorControl));
  drawUiText(dc, st.importButtonRect, tr(u"➕  가져오기"), colour(kColorText), st.fontBody, kCentredLine);

  int contentBottom = 0;
  if (st.media.empty()) {
    // The hint's box is as tall as its lines wrap to (a translation, a narrow column or a taller
    // script takes more than the three lines of the design's box); the column scrolls to its end.
    const char16_t* hint = tr(u"동영상·사진·소리 파일을\n여기로 끌어다 놓으세요\n(«가져오기»를 눌러도 됩니다)");
    const int height = std::max(s(72), measureUiText(dc, st.fontBody, hint, right - s(16)).y);
    drawUiText(dc, Rect{s(16), y0 + s(90), right, y0 + s(90) + height}, hint, colour(kColorTextMuted), st.fontBody,
               dt::kCenter | dt::kWordBreak);
    contentBottom = y0 + s(90) + height;
  } else {
    const int gap = s(10);
    // At the default column width of 340 and 100 % scale a card is (340 - 32 - 10) / 2 = 149 wide
    // and its picture 149 * 9 / 16 = 83 tall. With a strip of 22 the card is 109 tall and rows
    // repeat every 119.
    const int cw = (view.right - view.left - 2 * s(16) - gap) / 2;
    const int ph = cw * 9 / 16;
    const int strip = binNameStrip(st, dc);
    const int chh = s(4) + ph + strip;
    const int highlighted = highlightedMedia(st);
    int rowTop = y0 + s(86);
    contentBottom = rowTop;
    const int count = static_cast<int>(st.media.size());
    for (int i = 0; i < count; ++i) {
      const BinItemGeometry g = binItemGeometry(s(16) + (i % 2) * (cw + gap), rowTop, cw, ph, strip);
      // Items wholly outside the view are laid out but not drawn.
      if (g.cell.bottom >= view.top && g.cell.top < view.bottom) paintBinItem(st, dc, i, g, i == highlighted);
      // All three lists get an entry for every item, drawn or not, so a hit index is directly the
      // index in st.media. Skipping hidden items here would make clicks act on the wrong file
      // after scrolling.
      st.binItemRects.push_back(g.cell);
      st.binTipRects.push_back(g.name);
      st.binAddRects.push_back(g.add);
      contentBottom = std::max(contentBottom, g.cell.bottom + s(10));
      // The row advances after the right-hand card only. contentBottom follows the cells and not
      // rowTop, so a lone card in the last row still counts towards the scroll length.
      if (i % 2 == 1) rowTop += chh + s(10);
    }
  }
  drawScrollbar(st.libraryScroll, dc, contentBottom);
  // The painter's clip hides pixels but does not change stored rectangles. Without these cuts a
  // card scrolled under the tab strip or the timeline would still take the clicks made there.
  st.importButtonRect = intersectRects(st.importButtonRect, view);
  clipRectsTo(view, st.binItemRects);
  clipRectsTo(view, st.binAddRects);
  clipRectsTo(view, st.binTipRects);
}

// Places a tooltip box of w x h below `anchor` (or above it when it would leave the window), at
// least 6 inside the client area.
Rect tooltipBox(const EditorLayout& L, const Rect& anchor, int w, int h) {
  // The right limit is applied before the left one, so a box wider than the window keeps its
  // beginning visible at 6 and runs out on the right. In a window 800 wide, a box of 150 anchored
  // at 700 moves to 644. Vertically the same order keeps the top visible.
  int x = anchor.left, y = anchor.bottom + s(4);
  if (x + w > L.W - s(6)) x = L.W - s(6) - w;
  x = std::max(x, s(6));
  if (y + h > L.H - s(6)) y = anchor.top - h - s(4);
  y = std::max(y, s(6));
  return Rect{x, y, x + w, y + h};
}

void paintTooltipBox(QPainter& dc, const Rect& box) {
  fillRoundRect(dc, box, s(4), colour(kColorTipBack));
  drawRoundFrame(dc, box, s(4), colour(kColorLine), 1);
}

// The unsigned subtraction stays right when the tick counter wraps: a hover begun at 0xFFFFFF00
// and tested at 0x00000050 is 336 ms old and counts as lasting.
bool hoverLasted(uint32_t since, uint32_t now) { return now - since >= kTooltipDelayMs; }

// The hovered index dates from an earlier mouse move, so it is checked against both lists. On tabs
// other than the import bin binTipRects is empty, which suppresses this tooltip without a separate
// test.
void paintNameTooltip(EditorState& st, QPainter& dc, const EditorLayout& L, uint32_t now) {
  const int i = st.hoverMediaItem;
  if (i < 0 || static_cast<size_t>(i) >= st.media.size() || static_cast<size_t>(i) >= st.binTipRects.size()) return;
  if (!hoverLasted(st.hoverMediaSince, now)) return;
  const Rect& strip = st.binTipRects[static_cast<size_t>(i)];
  // A name strip scrolled out of the column was clipped to nothing, so the box would have no
  // visible anchor.
  if (rectIsEmpty(strip)) return;
  const std::u16string& name = st.media[static_cast<size_t>(i)].displayName;
  // The box is at most 346 wide and 8 is taken off each side for the text. That leaves the 330
  // used for measuring, so lines break where they were measured to break.
  const Point size = measureUiText(dc, st.fontSmall, name, s(330));
  const Rect box = tooltipBox(L, strip, std::min(size.x + s(16), s(330) + s(16)), size.y + s(12));
  paintTooltipBox(dc, box);
  drawPathText(dc, Rect{box.left + s(8), box.top + s(6), box.right - s(8), box.bottom - s(6)}, name,
               colour(kColorTipText), st.fontSmall, dt::kWordBreak | dt::kNoPrefix);
  // Counts paints that drew the tooltip, not hovers; one long hover can add several.
  ++st.nameTipShownCount;
  st.nameTipRect = box;
}

// Brightness range of the tooltip box read back from the page (state dumps only).
void auditTooltipLuma(EditorState& st, QPainter& dc, const Rect& box) {
  // Minimum and maximum start at the wrong ends so the first sample sets both. When the painter's
  // device is not a QImage, or no sample falls inside the image, 255 and 0 remain, and a minimum
  // above the maximum means nothing was read.
  st.tabTipLumaMin = 255;
  st.tabTipLumaMax = 0;
  st.tabTipLumaSpread = 0;
  const QImage* image = dynamic_cast<const QImage*>(dc.device());
  if (!image) return;
  bool any = false;
  for (int y = box.top + 3; y < box.bottom - 3; y += 2)
    for (int x = box.left + 3; x < box.right - 3; x += 2) {
      if (x < 0 || y < 0 || x >= image->width() || y >= image->height()) continue;
      const QRgb c = image->pixel(x, y);
      // The weights add up to 1000, so the result stays within 0 to 255; pure red gives 299 * 255
      // / 1000 = 76.
      const int luma = (299 * qRed(c) + 587 * qGreen(c) + 114 * qBlue(c)) / 1000;
      st.tabTipLumaMin = std::min(st.tabTipLumaMin, luma);
      st.tabTipLumaMax = std::max(st.tabTipLumaMax, luma);
      any = true;
    }
  if (!any) {
    st.tabTipLumaMin = 255;
    st.tabTipLumaMax = 0;
    return;
  }
  st.tabTipLumaSpread = st.tabTipLumaMax - st.tabTipLumaMin;
}

// Relies on paintTabStrip having rebuilt both tip lists in this pass. The text is measured and
// drawn as one line, unlike file names, which wrap.
void paintTabTooltip(EditorState& st, QPainter& dc, const EditorLayout& L, uint32_t now) {
  const int i = st.hoverTip;
  if (i < 0 || static_cast<size_t>(i) >= st.tipRects.size() || static_cast<size_t>(i) >= st.tipTexts.size()) return;
  if (!hoverLasted(st.hoverTipSince, now)) return;
  const Rect& tab = st.tipRects[static_cast<size_t>(i)];
  const std::u16string& text = st.tipTexts[static_cast<size_t>(i)];
  if (rectIsEmpty(tab) || text.empty()) return;
  const Point size = measureUiText(dc, st.fontSmall, text);
  const Rect box = tooltipBox(L, tab, size.x + s(16), size.y + s(10));
  paintTooltipBox(dc, box);
  drawUiText(dc, Rect{box.left + s(8), box.top + s(5), box.right - s(8), box.bottom - s(5)}, text,
             colour(kColorTipText), st.fontSmall, kLine);
  ++st.tabTipShownCount;
  st.tabTipRect = box;
  if (st.dumpMode) auditTooltipLuma(st, dc, box);
}

// Saving and restoring around the call keeps a clip, pen or transform set by one region's painter
// from leaking into the next. A region whose painter is not set is skipped.
void paintRegion(const EditorPageServices::RegionPainter& painter, EditorState& st, QPainter& dc,
                 const EditorLayout& L) {
  if (!painter) return;
  dc.save();
  painter(st, dc, L);
  dc.restore();
}

}  // namespace

// A height set with the splitter replaces the automatic 250 plus 34 per overlay track. The cap
// leaves 160 for the panels above, and the floor of 150 is applied last, so it wins in a low
// window. At 100 % scale a client 800 tall with three tracks gives 352, under the cap of 518; a
// client 400 tall has a cap of 118 and gives 150.
int timelinePanelHeightFor(const EditorState& st, int clientHeight) {
  int height = st.timelinePanelHeight > 0 ? st.timelinePanelHeight
                                          : s(250) + s(34) * static_cast<int>(st.tracks.size());
  height = std::min(height, (clientHeight - s(26)) - s(96) - s(160));
  return std::max(height, s(150));
}

ColumnWidths columnWidthsFor(int width) {
  ColumnWidths c{s(340), s(320)};
  const int previewMin = s(260), libraryMin = s(220);
  // At 100 % scale a width of 800 is 120 short; the library gives all of it, falls to 220, and the
  // preview keeps 260.
  int missing = previewMin - (width - c.library - c.inspector);
  if (missing <= 0) return c;
  // A narrow window takes the room from the import bin first (its cards narrow and it scrolls),
  // then from all three columns alike, so the preview's controls never reach into a side column.
  const int fromLibrary = std::min(missing, c.library - libraryMin);
  c.library -= fromLibrary;
  missing -= fromLibrary;
  if (missing > 0) {
    // Now every column is scaled by room / total. At a width of 600 the library is already down to
    // 220 and the total is 800, so the library becomes 165, the inspector 240 and the preview gets
    // the remaining 195.
    const int total = c.library + c.inspector + previewMin;
    const int room = std::max(0, width);
    c.library = static_cast<int>(static_cast<long long>(c.library) * room / total);
    c.inspector = static_cast<int>(static_cast<long long>(c.inspector) * room / total);
  }
  return c;
}

// Heights are settled from the bottom up: the tip bar, the timeline panel above it, then the three
// columns between the tab strip and the timeline. Neighbouring regions share their edge values, so
// they meet without gaps. Only the size of `client` is used; coordinates start at 0, 0.
EditorLayout layoutEditorPage(const EditorState& st, const Rect& client) {
  EditorLayout L;
  L.W = client.right - client.left;
  L.H = client.bottom - client.top;
  L.panelsTop = s(96);
  L.timelineBottom = L.H - s(26);
  L.timelineTop = L.timelineBottom - timelinePanelHeightFor(st, L.H);
  L.topBar = Rect{0, 0, L.W, s(44)};
  L.tabStrip = Rect{0, s(44), L.W, s(96)};
  const ColumnWidths columns = columnWidthsFor(L.W);
  L.library = Rect{0, L.panelsTop, columns.library, L.timelineTop};
  L.inspector = Rect{L.W - columns.inspector, L.panelsTop, L.W, L.timelineTop};
  L.preview = Rect{columns.library, L.panelsTop, L.W - columns.inspector, L.timelineTop};
  L.timelinePanel = Rect{0, L.timelineTop, L.W, L.timelineBottom};
  L.tipBar = Rect{0, L.timelineBottom, L.W, L.H};
  return L;
}

std::u16string projectTitleText(const EditorState& st) {
  if (st.projectPath.empty()) return tr(u"제목 없는 프로젝트");
  std::u16string name = fileNamePart(utf8ToWide(st.projectPath.native()));
  // Only the last extension is removed: a file named a.b.c is shown as a.b.
  const size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot != 0) name.resize(dot);
  return name;
}

const std::u16string& tabTooltipText(int tab) {
  // The texts take the language in force at the first call and do not follow a later change. The
  // references handed out, the one to the empty text included, stay valid for the rest of the run.
  static const std::array<std::u16string, 7> texts = {
      tr(u"가져오기 — 영상·사진·소리 파일을 불러옵니다"),
      tr(u"오디오 — 배경 음악·효과음을 가져와 ＋ 로 소리 트랙에 얹습니다"),
      tr(u"텍스트 — 자막·제목을 올립니다 (자막 파일 .srt 도 가져옵니다)"),
      tr(u"아이콘 — 별·하트·화살표 같은 도형과 꾸미기 그림을 올립니다"),
      tr(u"캡션 — 말소리를 듣고 자막을 자동으로 만듭니다 (인터넷 없이 이 PC 에서 합니다)"),
      tr(u"필터 — 영상의 색감을 통째로 바꿉니다"),
      tr(u"조정 — 밝기·대비·채도를 손으로 맞춥니다"),
  };
  static const std::u16string none;
  return tab >= 0 && tab < 7 ? texts[static_cast<size_t>(tab)] : none;
}

bool mediaOpened(const EditorState& st, int32_t media) {
  if (media < 0 || static_cast<size_t>(media) >= st.media.size()) return false;
  const MediaRecord& m = st.media[static_cast<size_t>(media)];
  return m.probe.ok || (m.audioOnly && m.probe.hasAudio);
}

// Stored rectangles are emptied before the tab's painter runs, because that painter fills in its
// own again. The background and the edge line reach down to timelineBottom, beyond the column's
// end; paintEditor draws the timeline panel after this call.
void paintLibraryColumn(EditorState& st, QPainter& dc, const EditorLayout& L) {
  drawFilledRect(dc, Rect{0, L.panelsTop, L.library.right, L.timelineBottom}, colour(kColorPanel));
  resetLibraryPanelRects(st);
  dc.save();
  // Intersecting narrows a clip the painter already carries instead of replacing it.
  dc.setClipRect(QRect(L.library.left, L.library.top, L.library.right - L.library.left,
                       L.library.bottom - L.library.top),
                 Qt::IntersectClip);
  if (st.libraryTab == 0) paintImportBin(st, dc, L);
  else if (const auto& paint = editorPageServices().paintLibraryPanel) paint(st, dc, L);
  dc.restore();
  drawVLine(dc, L.library.right, L.panelsTop, L.timelineBottom, colour(kColorLine));
}

void paintEditor(EditorState& st, QPainter& dc, const Rect& client) {
  const EditorPageServices& services = editorPageServices();
  const EditorLayout L = layoutEditorPage(st, client);
  // Taken once, so both tooltips are judged against the same moment.
  const uint32_t now = tickCount();
  const auto paintStart = std::chrono::steady_clock::now();

  drawFilledRect(dc, client, colour(kColorBackground));
  paintTopBar(st, dc, L);
  paintTabStrip(st, dc, L);

  // The band straddles the timeline's top edge by 4 on each side, so it overlaps the columns and
  // the timeline; the press handler tests it before either.
  st.splitterRect = Rect{0, L.timelineTop - s(4), L.W, L.timelineTop + s(4)};
  st.libraryWidth = L.library.right - L.library.left;
  st.inspectorWidth = L.inspector.right - L.inspector.left;
  st.timelineHeight = L.timelineBottom - L.timelineTop;
  paintLibraryColumn(st, dc, L);

  paintRegion(services.paintPreviewPane, st, dc, L);
  paintRegion(services.paintInspector, st, dc, L);

  const auto timelineStart = std::chrono::steady_clock::now();
  paintTimelinePanelBase(st, dc, L);
  paintRegion(services.paintClipToolRow, st, dc, L);
  paintTimeline(st, dc, L);

  paintRegion(services.paintStatusBar, st, dc, L);
  paintNameTooltip(st, dc, L, now);
  paintTabTooltip(st, dc, L, now);

  // Paint statistics: the upper panels, and the timeline panel with everything after it (the
  // window counts the paints).
  using std::chrono::microseconds;
  const auto paintEnd = std::chrono::steady_clock::now();
  st.paintUpperMicros += std::chrono::duration_cast<microseconds>(timelineStart - paintStart).count();
  st.paintTimelineMicros += std::chrono::duration_cast<microseconds>(paintEnd - timelineStart).count();
  ++st.editorPaintCount;
}
