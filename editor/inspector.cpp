/*
 * Paints the inspector panel and records where its controls lie. paintInspector picks one of four
 * modes from the selection, sets up the scrolled view, empties the stored rectangles, lets the
 * mode's painter draw and fill them again, and finally cuts them to the visible panel. Painters
 * receive a top y that already includes the scrolling and return the y where their content ends,
 * which the scrollbar needs. In clip mode the tab row comes first and st.inspectorTab then chooses
 * the page below it. The small helpers in the inspector namespace give boxes, labels and notes a
 * common look.
 */
#include "editor/inspector.h"

#include <QPainter>

#include <algorithm>
#include <numeric>

#include "editor/clip_commands.h"
#include "editor/inspector_pages.h"
#include "editor/object_services.h"
#include "editor/page_layout.h"
#include "editor/text_commands.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "project/display_size.h"
#include "project/keyframes.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace inspector {

namespace {
constexpr std::uint32_t kCentredLine = dt::kSingleLine | dt::kVCenter | dt::kCenter;
constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
}  // namespace

int s(int designLength) { return dpiScale(designLength); }
ColorRef ink(int slot) { return uiPalette[slot]; }

void box(QPainter& dc, const Rect& r) { fillRoundRect(dc, r, s(4), ink(kColorControl)); }

// Fill and text colour switch together, so that the text keeps the colour meant for its
// background.
void labelBox(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, bool accent,
              bool bodyFont) {
  fillRoundRect(dc, r, s(4), ink(accent ? kColorAccent : kColorControl));
  centredText(dc, st, r, text, ink(accent ? kColorOnAccent : kColorText), bodyFont);
}

void leftText(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, ColorRef color,
              bool bodyFont) {
  drawUiText(dc, r, text, color, bodyFont ? st.fontBody : st.fontSmall, kLine);
}

void centredText(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, ColorRef color,
                 bool bodyFont) {
  drawUiText(dc, r, text, color, bodyFont ? st.fontBody : st.fontSmall, kCentredLine);
}

// Returns the y below the note: the block's drawn height, as reported by drawUiTextBlock, is added
// to y so that the caller can go on from there.
int pageNote(QPainter& dc, const EditorState& st, Column c, int y, int minHeight, std::u16string_view text) {
  return y + drawUiTextBlock(dc, c.left + s(16), y, c.right - s(16), s(minHeight), text, ink(kColorTextMuted),
                             st.fontSmall);
}

}  // namespace inspector

using namespace inspector;

namespace {

// The pages that share the first tab. While one of them is open that tab is shown as active, and
// the segmented row under it tells them apart.
constexpr int32_t kVideoGroupPages[] = {kPageBasic, kPageBackground, kPageMask, kPageRetouch};

bool inVideoGroup(int32_t page) {
  return std::find(std::begin(kVideoGroupPages), std::end(kVideoGroupPages), page) != std::end(kVideoGroupPages);
}

// Every table of stored rectangles the inspector fills.
struct InspectorRects {
  // Pointers into EditorState, grouped by how they are emptied and cut: plain lists, lists whose
  // entries carry a command, and single rectangles. They hold only as long as the state they were
  // taken from.
  std::vector<std::vector<Rect>*> lists;
  std::vector<std::vector<CommandRect>*> commands;
  std::vector<Rect*> singles;
};
// Clearing and clipping both walk this one table. A stored rectangle left out of it would keep its
// place from an earlier paint and would not be cut to the panel, so a new control's rectangles
// have to be entered here.
InspectorRects inspectorRects(EditorState& st) {
  return {{&st.speedRects, &st.volumeRects, &st.fadeCycleRects, &st.basicAdjustRects, &st.paramSliderRects,
           &st.paramStepUpRects, &st.paramStepDownRects, &st.paramFieldRects, &st.scaleStepRects, &st.scaleYStepRects,
           &st.panXStepRects, &st.panYStepRects, &st.rotationStepRects, &st.opacityStepRects, &st.alignRects,
           &st.maskShapeRects, &st.maskSliderRects, &st.adjustMinusRects, &st.adjustPlusRects, &st.adjustSliderRects,
           &st.inspectorTabRects, &st.textMoveRects, &st.textSizeRects, &st.textOutlineRects, &st.textTimingRects},
          {&st.maskCommandRects, &st.chromaCommandRects, &st.animationCommandRects, &st.stickerCommandRects,
           &st.clipCommandRects},
          {&st.transformResetRect, &st.zoomSliderRect, &st.uniformScaleRect, &st.fillFrameRect, &st.rotationFlipRect,
           &st.blendCycleRect, &st.filterCycleRect, &st.transitionRect, &st.adjustResetRect, &st.textEditRect,
           &st.textColorButtonRect, &st.textDeleteRect, &st.textFadeRect, &st.pickSwatchRect}};
}

void clearInspectorRects(EditorState& st) {
  const InspectorRects all = inspectorRects(st);
  for (std::vector<Rect>* list : all.lists) list->clear();
  for (std::vector<CommandRect>* list : all.commands) list->clear();
  // A single rectangle has no list to empty, so it is reset to an empty one; a control that the
  // current page does not draw then keeps no area.
  for (Rect* r : all.singles) *r = Rect{};
  // The page ids run parallel to inspectorTabRects and are not part of the table, so they are
  // emptied separately to keep both in step.
  st.inspectorTabIds.clear();
}

// Every stored rectangle of the inspector is cut to the panel's view.
void clipInspectorRects(EditorState& st, const Rect& view) {
  const InspectorRects all = inspectorRects(st);
  for (std::vector<Rect>* list : all.lists) clipRectsTo(view, *list);
  for (std::vector<CommandRect>* list : all.commands)
    for (CommandRect& c : *list) c.rect = intersectRects(c.rect, view);
  clipRectPtrsTo(view, all.singles);
}

// Sizes below 1 count as 1, so the result is at least 1 and can be divided by.
int32_t greatestCommonDivisor(int32_t a, int32_t b) { return std::gcd(std::max(a, 1), std::max(b, 1)); }

// The medium's length as h:mm:ss.cc.
void drawLengthRow(QPainter& dc, EditorState& st, Column c, int& y, int labelExtra, const MediaProbe& p) {
  // One hundredth of a second is 100,000 ticks. A duration of 754,300,000 gives 7543 hundredths,
  // shown as 0:01:15.43; a negative duration is shown as zero.
  const int64_t cs = std::max<int64_t>(0, p.duration) / 100'000;
  drawInspectorSection(dc, st, c.left, c.right, y, labelExtra, tr(u"길이"),
                       formatWide(u"%d:%02d:%02d.%02d", static_cast<int>(cs / 360000), static_cast<int>(cs / 6000 % 60),
                                  static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100)));
}

int paintDetails(EditorState& st, QPainter& dc, Column c, int y0) {
  // Reset first, so that the details are valid only when the picture branch below fills them; a
  // sound file, an unreadable file or no medium leaves them at their defaults.
  st.assetDetails = AssetDetails{};
  const int32_t media = st.currentMedia;
  if (media < 0 || static_cast<size_t>(media) >= st.media.size()) {
    drawUiText(dc, Rect{c.left + s(16), y0 + s(64), c.right - s(16), y0 + s(140)}, tr(u"클립이나 자산을 고르세요."),
               ink(kColorTextMuted), st.fontSmall, dt::kWordBreak);
    return y0 + s(140);
  }
  const MediaRecord& m = st.media[static_cast<size_t>(media)];
  int y = y0 + s(56);
  // The label column grows to the widest translated label, up to half the column; the values
  // wrap in what is left.
  const int X = drawLabelList(dc, st.fontSmall,
                              {tr(u"이름"), tr(u"경로"), tr(u"해상도"), tr(u"가로 세로 비율"), tr(u"프레임 속도"), tr(u"길이"),
                               tr(u"영상 비트율"), tr(u"소리"), tr(u"읽기"), tr(u"컬러 공간")},
                              s(88), std::max(0, (c.right - c.left) / 2 - s(104)));
  const std::u16string path = utf8ToWide(m.path.native());
  drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"이름"), m.displayName, true);
  drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"경로"), path, true);
  const MediaProbe& p = m.probe;
  // The size as displayed, not the probe's raw fields, feeds the resolution, the aspect ratio and
  // the stored details, so the three agree.
  const PictureSize shown = displayedSize(p);
  if (p.ok && shown.width > 0 && shown.height > 0) {
    // For 1920 × 1080 the divisor is 120, which gives 16:9.
    const int32_t g = greatestCommonDivisor(shown.width, shown.height);
    // Kept as whole hundredths, rounded to the nearest: 23.976 becomes 2398 and is printed as
    // 23.98fps.
    const int32_t fps = static_cast<int32_t>(p.fps * 100 + 0.5);
    drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"해상도"), formatWide(u"%d × %d", shown.width, shown.height));
    drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"가로 세로 비율"),
                         formatWide(u"%d:%d", shown.width / g, shown.height / g));
    drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"프레임 속도"), formatWide(u"%d.%02dfps", fps / 100, fps % 100));
    drawLengthRow(dc, st, c, y, X, p);
    // A bit rate below 1 counts as not known; others are cut to whole kilobits, so 999 shows as 0
    // kbps.
    drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"영상 비트율"),
                         p.videoBitRate >= 1 ? formatWide(u"%d kbps", p.videoBitRate / 1000) : tr(u"모름"));
    drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"소리"), p.hasAudio ? tr(u"있음") : tr(u"없음"));
    AssetDetails& d = st.assetDetails;
    d.valid = 1;
    d.aspectNumerator = shown.width / g;
    d.aspectDenominator = shown.height / g;
    d.fpsHundredths = fps;
    d.width = shown.width;
    d.height = shown.height;
  } else if (m.audioOnly && p.hasAudio) {
    // A sound file has no picture: what it has is its length and its sound.
    drawLengthRow(dc, st, c, y, X, p);
    drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"소리"), tr(u"있음"));
  } else {
    // The probe's own error text is preferred; the general message stands in only when there is
    // none.
    drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"읽기"), p.error.empty() ? tr(u"열 수 없습니다") : p.error);
  }
  drawInspectorSection(dc, st, c.left, c.right, y, X, tr(u"컬러 공간"), tr(u"모름(파일이 안 알려 줍니다)"));
  drawUiText(dc, Rect{c.left + s(16), y + s(6), c.right - s(12), y + s(60)},
             tr(u"클립을 고르면 속도·소리·색 조정이 여기 나옵니다."), ink(kColorTextMuted), st.fontSmall, dt::kWordBreak);
  return y + s(60);
}

struct ClipTab {
  const char16_t* label;
  int32_t page;
  int baseWidth;
};

// The tab row and, on a video page, the segmented sub-tabs; returns the y below them. Both end
// clear of the column's scrollbar.
int paintClipTabs(EditorState& st, QPainter& dc, Column c, int y0) {
  const ClipTab tabs[] = {{tr(u"동영상"), kPageBasic, 42},   {tr(u"오디오"), kPageAudio, 42}, {tr(u"속도"), kPageSpeed, 42},
                          {tr(u"애니메이션"), kPageAnimation, 60}, {tr(u"조정"), kPageAdjust, 42}};
  int widths[5];
  int baseSum = 0, wishSum = 0;
  int wishes[5] = {};
  for (int i = 0; i < 5; ++i) {
    widths[i] = s(tabs[i].baseWidth);
    baseSum += widths[i];
    // The base widths are used as they are for Korean. In other languages a tab asks for what its
    // measured label plus s(8) needs beyond its base width, and for nothing when it already fits.
    if (std::string_view(uiLanguageCode()) != "ko")
      wishes[i] = std::max(0, s(8) + measureUiText(dc, st.fontSmall, tabs[i].label).x - widths[i]);
    wishSum += wishes[i];
  }
  // What the row has left after the left margin, the scrollbar's reach and the base widths. It can
  // be negative in a narrow panel; the tabs then stay at their base widths.
  const int room = c.right - (c.left + s(10)) - scrollbarReach() - baseSum;
  for (int i = 0; i < 5; ++i) {
    // With wishes of 20, 0, 10, 30 and 0 and a room of 30, each tab gets half its wish: 10, 0, 5,
    // 15 and 0. The division is reached only when wishSum is larger than a room of at least 1, so
    // it never divides by zero.
    if (room >= wishSum) widths[i] += wishes[i];
    else if (room >= 1) widths[i] += static_cast<int>(static_cast<long long>(wishes[i]) * room / wishSum);  // never past the room
  }
  const int top = y0 + s(52);
  int x = c.left + s(10);
  for (int i = 0; i < 5; ++i) {
    const Rect r{x, top, x + widths[i], top + s(26)};
    const bool active = tabs[i].page == kPageBasic ? inVideoGroup(st.inspectorTab) : tabs[i].page == st.inspectorTab;
    // Rectangle and page id are added together, here and for the segments below, so that the same
    // index names both.
    st.inspectorTabRects.push_back(r);
    st.inspectorTabIds.push_back(tabs[i].page);
    drawShortenedLabel(dc, r, tabs[i].label, ink(active ? kColorText : kColorTextMuted), st.fontSmall, kCentredLine);
    if (active) drawFilledRect(dc, Rect{r.left + s(4), r.bottom - s(2), r.right - s(4), r.bottom}, ink(kColorAccent));
    x = r.right;
  }
  drawHLine(dc, c.left, c.right, top + s(28), ink(kColorLine));
  int y = top + s(38);
  // Pages outside the video group have no segments, so their content starts right under the tab
  // row.
  if (!inVideoGroup(st.inspectorTab)) return y;

  const ClipTab segments[] = {{tr(u"기본"), kPageBasic, 0}, {tr(u"배경 제거"), kPageBackground, 0},
                              {tr(u"마스크"), kPageMask, 0}, {tr(u"보정"), kPageRetouch, 0}};
  const Rect control{c.left + s(12), y, c.right - s(12), y + s(26)};
  fillRoundRect(dc, control, s(5), ink(kColorPanel));
  drawRoundFrame(dc, control, s(5), ink(kColorLine), 1);
  const int width = control.right - control.left;
  for (int n = 0; n < 4; ++n) {
    // Both edges are computed from the whole width, so rounding leaves no gap and the last segment
    // ends at the control's edge: a width of 270 is divided at 67, 135 and 202.
    const Rect r{control.left + n * width / 4, y, control.left + (n + 1) * width / 4, y + s(26)};
    const bool active = segments[n].page == st.inspectorTab;
    st.inspectorTabRects.push_back(r);
    st.inspectorTabIds.push_back(segments[n].page);
    if (active) box(dc, Rect{r.left + s(2), r.top + s(2), r.right - s(2), r.bottom - s(2)});
    drawShortenedLabel(dc, r, segments[n].label, ink(active ? kColorText : kColorTextMuted), st.fontSmall, kCentredLine);
  }
  return y + s(36);
}

int paintClipMode(EditorState& st, QPainter& dc, Column c, int y0, int32_t target) {
  // Changed before the tabs are drawn, so that the highlighted tab and the page chosen below
  // follow the same number.
  if (st.inspectorTab == 1) st.inspectorTab = kPageBasic;
  // Used without a null check: paintInspector comes here only when inspectedClipTarget gave
  // something other than -1, and the target has to name an existing clip.
  const Clip* stored = selectedTimelineItem(st, target);
  // The pages show a copy. With keyframes it holds the values at the playhead, so the numbers
  // follow the playhead while the stored clip keeps its own.
  Clip shown = stored->keyframes.empty() ? *stored : evaluateKeyframes(*stored, playheadOffsetInItem(st, target));
  const int y = paintClipTabs(st, dc, c, y0);
  switch (st.inspectorTab) {
    case kPageBasic: return paintBasicPage(st, dc, c, y, shown, target);
    case kPageMask: return paintMaskPage(st, dc, c, y, shown);
    case kPageBackground: return paintBackgroundPage(st, dc, c, y, shown);
    case kPageRetouch: return paintRetouchPage(st, dc, c, y);
    case kPageAnimation: return paintAnimationPage(st, dc, c, y, shown);
    case kPageSpeed: return paintSpeedPage(st, dc, c, y, shown);
    case kPageAudio: return paintAudioPage(st, dc, c, y, shown);
    default: return paintAdjustPage(st, dc, c, y, shown);
  }
}

// The service is a callable that may not be set; that counts as no sticker, and the mode choice
// goes on to the clip.
StickerSpec* shownSticker(EditorState& st) {
  const auto& sticker = objectServices().selectedSticker;
  return sticker ? sticker(st) : nullptr;
}

}  // namespace

// The order decides when several things could be shown: a text comes before a sticker, a sticker
// before a clip, and the medium's details remain when none of them is there.
InspectorMode inspectorMode(EditorState& st) {
  if (currentText(st) != nullptr) return InspectorMode::Text;
  if (shownSticker(st) != nullptr) return InspectorMode::Sticker;
  if (inspectedClipTarget(st) != -1) return InspectorMode::Clip;
  return InspectorMode::Details;
}

void paintInspector(EditorState& st, QPainter& dc, const EditorLayout& L) {
  const Rect panel{L.inspector.left, L.panelsTop, L.W, L.timelineTop};
  drawFilledRect(dc, panel, ink(kColorPanel));
  drawVLine(dc, panel.left, panel.top, panel.bottom, ink(kColorLine));
  const InspectorMode mode = inspectorMode(st);
  // Indexed by the mode's enum value, as the headings below are, so both tables must keep the
  // enum's order. The bases lie 8 apart, so mode and tab together give distinct keys as long as
  // the tab number stays within 0 to 7; tab 3 in clip mode gives 19.
  static constexpr int32_t kContentKey[] = {8, 24, 16, 0};
  const int32_t key = kContentKey[static_cast<int>(mode)] + st.inspectorTab;
  const Column c{panel.left, panel.right};
  // Starts one pixel further right than the panel, which keeps scrolled content off the dividing
  // line at its left edge.
  const Rect view{panel.left + 1, panel.top, panel.right, panel.bottom};
  const int y0 = clipPainterToRect(st.inspectorScroll, dc, view, view, key);
  static const char16_t* const kHeadings[] = {tr(u"텍스트"), tr(u"아이콘"), tr(u"클립"), tr(u"세부 정보")};
  drawUiText(dc, Rect{c.left + s(16), y0 + s(12), c.right - s(16), y0 + s(40)}, kHeadings[static_cast<int>(mode)],
             ink(kColorText), st.fontBody, dt::kSingleLine | dt::kVCenter);
  drawHLine(dc, c.left, c.right, y0 + s(48), ink(kColorLine));
  // Must come before the mode's painter, which appends to these lists; without it each repaint
  // would add the same controls again.
  clearInspectorRects(st);
  st.textCaretX = 0;

  int bottom = y0;
  switch (mode) {
    case InspectorMode::Text: bottom = paintTextMode(st, dc, c, y0, *currentText(st)); break;
    case InspectorMode::Sticker: {
      const auto& item = objectServices().selectedOverlayObject;
      // Without a holding item the sticker page is given a length of 0.
      const OverlayItem* holder = item ? item(st) : nullptr;
      bottom = paintStickerMode(st, dc, c, y0, *shownSticker(st), holder ? holder->length : 0);
      break;
    }
    case InspectorMode::Clip: bottom = paintClipMode(st, dc, c, y0, inspectedClipTarget(st)); break;
    case InspectorMode::Details: bottom = paintDetails(st, dc, c, y0); break;
  }
  // Only now is the content's end known, so the scrollbar is drawn after the page.
  drawScrollbar(st.inspectorScroll, dc, bottom);
  // Comes last, when the rectangles are all stored, so that a control scrolled partly out of view
  // keeps only its visible part.
  clipInspectorRects(st, view);
}
