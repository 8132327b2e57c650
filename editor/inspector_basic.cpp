// The clip inspector's basic page: transform (zoom, uniform zoom, vertical zoom, position, rotation,
// flip, alignment, the keyframe at the playhead), crop, blend mode and opacity, the video features
// that are not offered, filling the frame, the clip's facts and range, and the transition.
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "editor/clip_commands.h"
#include "editor/inspector_pages.h"
#include "i18n/i18n.h"
#include "project/display_size.h"
#include "project/keyframes.h"
#include "project/lengths.h"
#include "project/presets.h"
#include "project/timeline_geometry.h"
#include "state/clip_params.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace inspector {

namespace {

// Draws the basic page as a stack of row functions: paintBasicPage measures the label columns
// once, then hands y from one row function to the next, each drawing at y and returning where the
// next begins. Values come from shown, while the keyframes are read from the stored item that
// target names. A target of -2 means the overlay item at selectedTrack and selectedItem; from 0 up
// it is an index into st.clips. Controls leave their rectangles in their own fields of st or, with
// a command number, in clipCommandRects. That list is only appended to here, so it must be empty
// when a paint begins.
bool nearOne(double v) { return v >= 0.999 && v <= 1.001; }

void separator(QPainter& dc, int b, int e, int y) { drawHLine(dc, b, e, y, ink(kColorLine)); }

// A rounded place holder in the panel colour with a muted text, where a control is not offered.
void placeholder(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text) {
  fillRoundRect(dc, r, s(4), ink(kColorPanel));
  drawRoundFrame(dc, r, s(4), ink(kColorLine), 1);
  centredText(dc, st, r, text, ink(kColorTextMuted));
}

void stepper(QPainter& dc, EditorState& st, int y, int x, int w, std::u16string_view caption,
             std::u16string_view value, bool highlighted, std::vector<Rect>& rects) {
  // The order is fixed: index 0 holds minus and index 1 plus, for each value that uses this
  // helper. Assigning the list rather than appending keeps it at two entries however often the
  // page is painted.
  Rect minus, plus;
  drawLabeledRow3(dc, st, y, x, w, caption, value, highlighted, minus, plus);
  rects = {minus, plus};
}

int transformRows(EditorState& st, QPainter& dc, int b, int e, int E1, int y, const Clip& shown, int32_t target) {
  // Heading with the reset and keyframe buttons.
  const char16_t* heading = tr(u"변형");
  leftText(dc, st, Rect{b, y, b + s(80), y + s(20)}, heading, ink(kColorText));
  st.transformResetRect = Rect{e - s(26), y, e, y + s(20)};
  labelBox(dc, st, st.transformResetRect, u"↺", false);
  // The pointer is used without a test, so target has to name an existing item before this page is
  // painted.
  const Clip* stored = selectedTimelineItem(st, target);
  // The diamond is lit when a keyframe lies within kKeyframeTolerance of the playhead, measured
  // from the item's start; a negative index means there is none that near.
  const bool onKey = keyframeIndexNear(*stored, playheadOffsetInItem(st, target), kKeyframeTolerance) >= 0;
  const Rect key{e - s(56), y, e - s(30), y + s(20)};
  labelBox(dc, st, key, u"◇", onKey);
  st.clipCommandRects.push_back(CommandRect{key, 1});
  if (!stored->keyframes.empty()) {
    // After the heading as long as its translation is, up to the keyframe button.
    const int x = b + std::max(s(40), std::min(s(80), measureUiText(dc, st.fontSmall, heading).x) + s(8));
    leftText(dc, st, Rect{x, y, std::min(x + s(100), key.left - s(4)), y + s(20)},
             trFormat(u"키 %d개", static_cast<int>(stored->keyframes.size())), ink(kColorAccentText));
  }
  y += s(26);

  // Zoom slider, value and steps.
  leftText(dc, st, Rect{b, y, b + E1 + s(38), y + s(22)}, tr(u"확대"), ink(kColorTextMuted));
  const int x1 = b + E1 + s(40), x2 = e - s(74);
  drawHLine(dc, x1, x2, y + s(11), ink(kColorLine));
  // The track covers zoom 0.1 to 4.0, a span of 3.9, so 100% sits at 0.9 / 3.9, about 0.23 of the
  // way. The clamp keeps the knob on the track for a zoom outside that range. Turning a position
  // back into a zoom needs the same two numbers.
  const double t = std::clamp((shown.scale - 0.1) / 3.9, 0.0, 1.0);
  const int knob = x1 + static_cast<int>(std::lround(t * (x2 - x1)));
  if (knob > x1) drawFilledRect(dc, Rect{x1, y + s(10), knob, y + s(12)}, ink(kColorAccent));
  fillRoundRect(dc, Rect{knob - s(5), y + s(6), knob + s(5), y + s(16)}, s(5), ink(kColorAccent));
  // The stored area is as tall as the row, not the thin line, so it is easy to hit. It spans
  // exactly x1 to x2, so a position inside it maps straight to the fraction used for the knob.
  st.zoomSliderRect = Rect{x1, y, x2, y + s(22)};
  const Rect value{e - s(70), y, e - s(18), y + s(22)};
  box(dc, value);
  centredText(dc, st, value, formatWide(u"%d%%", static_cast<int>(std::lround(shown.scale * 100))),
              ink(nearOne(shown.scale) ? kColorText : kColorAccent));
  const Rect up{e - s(16), y, e, y + s(11)}, down{e - s(16), y + s(11), e, y + s(22)};
  drawStepArrow(dc, up, true, ink(kColorTextMuted));
  drawStepArrow(dc, down, false, ink(kColorTextMuted));
  // Down comes first although it is drawn below, which matches the minus, plus order of the
  // stepper lists.
  st.scaleStepRects = {down, up};
  y += s(28);

  // Uniform zoom switch.
  leftText(dc, st, Rect{b, y, b + s(150), y + s(22)}, tr(u"균일한 크기 조정"), ink(kColorTextMuted));
  st.uniformScaleRect = Rect{e - s(40), y + s(2), e, y + s(20)};
  fillRoundRect(dc, st.uniformScaleRect, s(9), ink(shown.uniformScale ? kColorAccent : kColorControl));
  const int knobX = shown.uniformScale ? st.uniformScaleRect.right - s(9) : st.uniformScaleRect.left + s(9);
  fillRoundRect(dc, Rect{knobX - s(7), y + s(11) - s(7), knobX + s(7), y + s(11) + s(7)}, s(7),
                ink(shown.uniformScale ? kColorPanel : kColorText));
  y += s(28);

  // With uniform zoom on, this row takes no height and scaleYStepRects is not written, so that
  // list has to be emptied before the page is painted for the buttons to be gone.
  if (!shown.uniformScale) {
    leftText(dc, st, Rect{b, y, b + E1 + s(38), y + s(22)}, tr(u"세로"), ink(kColorTextMuted));
    stepper(dc, st, y, b + E1 + s(40), s(120), u"",
            formatWide(u"%d%%", static_cast<int>(std::lround(shown.scaleY * 100))), !nearOne(shown.scaleY),
            st.scaleYStepRects);
    y += s(28);
  }

  leftText(dc, st, Rect{b, y, b + E1 + s(38), y + s(22)}, tr(u"위치"), ink(kColorTextMuted));
  // Two equal fields with a gap of 8 fill what the label column leaves. Unscaled, with b = 16, e =
  // 316 and E1 = 0, w is (300 - 48) / 2 = 126: X covers 56 to 182 and Y covers 190 to 316, ending
  // exactly at e.
  const int w = (e - E1 - b - s(48)) / 2;
  // Position is shown in hundredths, so 0.25 reads 25. The highlight limit is finer than the
  // rounding: 0.002 reads 0 but is still highlighted, which tells the user that the clip is
  // slightly off centre.
  stepper(dc, st, y, b + E1 + s(40), w, u"X", formatWide(u"%d", roundToInt(shown.panX * 100)),
          std::fabs(shown.panX) > 0.0005, st.panXStepRects);
  stepper(dc, st, y, b + E1 + s(48) + w, w, u"Y", formatWide(u"%d", roundToInt(shown.panY * 100)),
          std::fabs(shown.panY) > 0.0005, st.panYStepRects);
  y += s(28);

  leftText(dc, st, Rect{b, y, b + E1 + s(38), y + s(22)}, tr(u"회전"), ink(kColorTextMuted));
  stepper(dc, st, y, b + E1 + s(40), s(120), u"", formatWide(u"%d°", shown.rotation), shown.rotation != 0,
          st.rotationStepRects);
  st.rotationFlipRect = Rect{b + E1 + s(164), y, b + E1 + s(190), y + s(24)};
  labelBox(dc, st, st.rotationFlipRect, u"⇄", false);
  y += s(32);

  // Alignment: six working buttons and two that are only shown.
  const int bw = (e - s(14) - b) / 8;
  // The list has eight entries so that an index equals the icon's number. The last two keep the
  // default rectangle, because their buttons have no action.
  st.alignRects.assign(8, Rect{});
  for (int i = 0; i < 8; ++i) {
    const int x = b + i * (bw + s(2));
    const Rect r{x, y, x + bw, y + s(24)};
    box(dc, r);
    drawIconGlyph(dc, Rect{r.left + s(4), r.top + s(4), r.right - s(4), r.bottom - s(4)}, i,
                  ink(i < 6 ? kColorText : kColorLine));
    if (i < 6) st.alignRects[static_cast<size_t>(i)] = r;
  }
  separator(dc, b, e, y + s(32));
  return y + s(42);
}

int cropRows(EditorState& st, QPainter& dc, int b, int e, int y, const Clip& shown) {
  leftText(dc, st, Rect{b, y, b + s(80), y + s(20)}, tr(u"자르기"), ink(kColorText));
  const int X = drawLabelList(dc, st.fontSmall, {tr(u"초기화")}, s(44), s(60));
  const Rect reset{e - s(52) - X, y, e, y + s(20)};
  box(dc, reset);
  centredText(dc, st, reset, tr(u"초기화"), ink(kColorTextMuted));
  st.clipCommandRects.push_back(CommandRect{reset, 18});
  y += s(24);
  // One flag colours all four numbers, so cropping a single side puts the whole group in the
  // accent colour.
  const bool whole = isClipCropIdentity(shown);
  // The order of these rows decides the command numbers below: left uses 10 and 11, top 12 and 13,
  // right 14 and 15, bottom 16 and 17, with minus on the even number. Moving a row would make its
  // buttons change another side.
  const struct {
    const char16_t* label;
    int32_t value;
  } rows[] = {{tr(u"좌"), shown.cropLeft}, {tr(u"위"), shown.cropTop}, {tr(u"우"), shown.cropRight},
              {tr(u"아래"), shown.cropBottom}};
  // The label column grows for long translations (the small font, as the labels are drawn).
  const int L = drawLabelList(dc, st.fontSmall, {rows[0].label, rows[1].label, rows[2].label, rows[3].label}, s(34),
                              s(40));
  for (int i = 0; i < 4; ++i) {
    const int ry = y + i * s(26);
    leftText(dc, st, Rect{b, ry, b + L + s(34), ry + s(22)}, rows[i].label, ink(kColorTextMuted));
    const Rect minus{b + L + s(36), ry, b + L + s(58), ry + s(22)};
    const Rect plus{b + L + s(110), ry, b + L + s(132), ry + s(22)};
    labelBox(dc, st, minus, u"−", false);
    // Crop values are stored in thousandths, and the integer division drops the last digit: 125 is
    // shown as 12%.
    centredText(dc, st, Rect{b + L + s(60), ry, b + L + s(108), ry + s(22)}, formatWide(u"%d%%", rows[i].value / 10),
                ink(whole ? kColorText : kColorAccent));
    labelBox(dc, st, plus, u"+", false);
    st.clipCommandRects.push_back(CommandRect{minus, 10 + 2 * i});
    st.clipCommandRects.push_back(CommandRect{plus, 11 + 2 * i});
  }
  y += 4 * s(26) + s(4);
  const std::u16string note = tr(u"«좌·위»는 자를 시작, «우·아래»는 끝입니다. 남은 자리가 화면을 채웁니다.");
  // The height is measured at the same width the note is drawn with, so a longer translation
  // pushes the separator and all later rows down instead of running into them. The width is kept
  // at 1 or more for a very narrow panel.
  const int h = measureUiText(dc, st.fontSmall, note, std::max(1, e - b)).y;
  drawUiText(dc, Rect{b, y, e, y + h}, note, ink(kColorTextMuted), st.fontSmall, dt::kWordBreak);
  separator(dc, b, e, y + h + s(4));
  return y + h + s(14);
}

int compositingRows(EditorState& st, QPainter& dc, int b, int e, int E2, int y, const Clip& shown, int32_t target) {
  leftText(dc, st, Rect{b, y, b + E2 + s(60), y + s(22)}, tr(u"혼합"), ink(kColorText));
  const Rect blend{b + E2 + s(62), y, e, y + s(22)};
  // Only overlay items get a working blend field. For a main track clip blendCycleRect is not set
  // here, and the place holder stands in its position so that the row keeps its height.
  if (target == -2) {
    st.blendCycleRect = blend;
    // The field is highlighted for modes 1 to 10; 0 and numbers from 11 up stay plain.
    labelBox(dc, st, blend, presetRow(presetTables().blendModeLabels, shown.blendMode), shown.blendMode != 0 &&
                                                                                            shown.blendMode < 11);
  } else {
    placeholder(dc, st, blend, tr(u"— 주 트랙 —"));
  }
  y += s(28);
  leftText(dc, st, Rect{b, y, b + E2 + s(58), y + s(22)}, tr(u"불투명도"), ink(kColorText));
  // Highlighting starts below 0.999, before the rounded number changes: 0.996 still reads 100% but
  // is highlighted.
  stepper(dc, st, y, b + E2 + s(60), s(120), u"",
          formatWide(u"%d%%", static_cast<int>(std::lround(shown.opacity * 100))), shown.opacity < 0.999,
          st.opacityStepRects);
  separator(dc, b, e, y + s(30));
  return y + s(40);
}

// These rows store no rectangles, so nothing in them reacts to a click.
int notOfferedRows(EditorState& st, QPainter& dc, int b, int e, int y) {
  for (const char16_t* label : {tr(u"손떨림 보정"), tr(u"이미지 노이즈 감소"), tr(u"광학 흐름"), tr(u"AI 확대")}) {
    leftText(dc, st, Rect{b, y, b + s(150), y + s(20)}, label, ink(kColorTextMuted));
    drawUiText(dc, Rect{b + s(150), y, e, y + s(20)}, tr(u"없음"), ink(kColorLine), st.fontSmall,
               dt::kSingleLine | dt::kVCenter | dt::kRight);
    y += s(20);
  }
  const std::u16string note = tr(u"위 넷은 학습 모델·클라우드가 있어야 하는 기능이라\n이 프로그램(오프라인)에서는 하지 않습니다.");
  const int h = measureUiText(dc, st.fontSmall, note, std::max(1, e - b)).y;
  drawUiText(dc, Rect{b, y, e, y + h}, note, ink(kColorTextMuted), st.fontSmall, dt::kWordBreak);
  return y + h + s(4);
}

int aspectRow(EditorState& st, QPainter& dc, int b, int e, int E3, int y, const Clip& shown) {
  leftText(dc, st, Rect{b, y, b + E3 + s(68), y + s(22)}, tr(u"가로 세로"), ink(kColorText));
  const double factor = fillFrameFactor(st, shown);
  const Rect place{b + E3 + s(70), y, e, y + s(22)};
  // The margin of 0.001 keeps a rounding difference from offering a button that would change
  // nothing visible. A factor of 1.78 is offered as 178%; at 1.001 or less fillFrameRect is not
  // set.
  if (factor > 1.001) {
    st.fillFrameRect = place;
    labelBox(dc, st, place, trFormat(u"채우기  (%d%%)", static_cast<int>(std::lround(factor * 100))), false);
  } else {
    placeholder(dc, st, place, tr(u"이미 꼭 맞습니다"));
  }
  separator(dc, b, e, y + s(30));
  return y + s(40);
}

int factRows(EditorState& st, QPainter& dc, int b, int e, int y, const Clip& shown, int32_t target) {
  leftText(dc, st, Rect{b, y, b + s(80), y + s(20)}, tr(u"클립"), ink(kColorText));
  y += s(24);
  // A negative or too large asset number skips the media facts, and so does a failed probe or an
  // empty size further down. In these cases y does not move, and the range below closes the gap.
  if (shown.asset >= 0 && static_cast<size_t>(shown.asset) < st.media.size()) {
    const MediaRecord& m = st.media[static_cast<size_t>(shown.asset)];
    const PictureSize size = displayedSize(m.probe);
    if (m.probe.ok && size.width > 0 && size.height > 0) {
      const std::u16string facts =
          m.isImage ? trFormat(u"이름:  %s\n종류:  사진\n크기:  %d × %d", m.displayName.c_str(), size.width,
                               size.height)
                    : trFormat(u"이름:  %s\n크기:  %d × %d\n프레임:  %d fps\n소리:  %s", m.displayName.c_str(),
                               size.width, size.height, static_cast<int>(std::lround(m.probe.fps)),
                               m.probe.hasAudio ? tr(u"있음") : tr(u"없음"));
      // The wrap is done first because it can move characters: the name's run is found in the
      // unwrapped facts and then carried over to the wrapped text that is drawn.
      const std::u16string wrapped = wrapTextToFit(dc, st.fontSmall, facts, e - b);
      const int h = std::max(s(72), measureUiText(dc, st.fontSmall, wrapped, std::max(1, e - b)).y);
      // The file's name reads left to right inside the facts.
      drawUiText(dc, Rect{b, y, e, y + h}, wrapped, ink(kColorTextMuted), st.fontSmall, dt::kWordBreak | dt::kNoPrefix,
                 runAfterWrap(facts, wrapped, leftToRightRunOf(facts, m.displayName)));
      y += h + s(4);
    }
  }
  // An overlay item carries its own start, while a main track clip's start is worked out from the
  // clip list. With target -2, selectedTrack and selectedItem must both be valid, as they are used
  // directly as indexes.
  const int64_t start = target == -2
                            ? st.tracks[static_cast<size_t>(st.selectedTrack)].items[static_cast<size_t>(st.selectedItem)].start
                            : clipTimelineStart(st.clips, target);
  const std::u16string range =
      trFormat(u"구간:  %s ~ %s\n위치:  %s%s", formatTimecodeCs(shown.srcIn).c_str(), formatTimecodeCs(shown.srcOut).c_str(),
               formatTimecodeCs(start).c_str(), target == -2 ? tr(u"  (오버레이)") : u"");
  // Two lines; some faces (Arabic) draw them taller than the design's 40 pixels.
  const int h = std::max(s(40), measureUiText(dc, st.fontSmall, range, std::max(1, e - b)).y);
  drawUiText(dc, Rect{b, y, e, y + h}, range, ink(kColorTextMuted), st.fontSmall, dt::kWordBreak);
  return y + h + s(4);
}

int transitionRow(EditorState& st, QPainter& dc, int b, int e, int E1, int y, const Clip& shown, int32_t target) {
  leftText(dc, st, Rect{b, y, b + E1 + s(38), y + s(24)}, tr(u"전환"), ink(kColorText));
  // The rectangle is stored in each case, also under the place holder, so a hit on it does not
  // prove that a next clip exists.
  st.transitionRect = Rect{b + E1 + s(40), y, e, y + s(24)};
  // Overlay items fail the first test and are treated like the last clip. The sign is tested
  // before the cast because -1 would wrap round to 0 after the addition and pass as a valid index.
  const bool hasNext = target >= 0 && static_cast<size_t>(target) + 1 < st.clips.size();
  if (shown.transitionLength >= 1) {
    // Lengths are in units of 100 ns, so 10,000 make a millisecond. The tenths are cut, not
    // rounded: 7,500,000 gives 750 ms and reads 0.7s.
    const int64_t ms = shown.transitionLength / 10'000;
    labelBox(dc, st, st.transitionRect,
             hasNext ? formatWide(u"%s %d.%ds", presetRow(presetTables().transitionLabels, shown.transitionType),
                                  static_cast<int>(ms / 1000), static_cast<int>(ms % 1000 / 100))
                     : std::u16string(tr(u"— 마지막 —")),
             true);
  } else if (hasNext) {
    labelBox(dc, st, st.transitionRect, tr(u"없음"), false);
  } else {
    placeholder(dc, st, st.transitionRect, tr(u"— 마지막 —"));
  }
  return y + s(24);
}

}  // namespace

int paintBasicPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown, int32_t target) {
  const int b = c.left + s(16), e = c.right - s(16);
  // Each result is the extra width a label column needs for its translations. E1 covers the
  // transition label too, so that the last row lines up with the transform rows at the top.
  const int E1 = drawLabelList(dc, st.fontSmall, {tr(u"확대"), tr(u"세로"), tr(u"위치"), tr(u"회전"), tr(u"전환")}, s(38), s(40));
  const int E2 = drawLabelList(dc, st.fontSmall, {tr(u"혼합"), tr(u"불투명도")}, s(58), s(40));
  const int E3 = drawLabelList(dc, st.fontSmall, {tr(u"가로 세로")}, s(68), s(40));
  y = transformRows(st, dc, b, e, E1, y, shown, target);
  y = cropRows(st, dc, b, e, y, shown);
  y = compositingRows(st, dc, b, e, E2, y, shown, target);
  y = notOfferedRows(st, dc, b, e, y);
  y = aspectRow(st, dc, b, e, E3, y, shown);
  y = factRows(st, dc, b, e, y, shown, target);
  return transitionRow(st, dc, b, e, E1, y, shown, target);
}

}  // namespace inspector
