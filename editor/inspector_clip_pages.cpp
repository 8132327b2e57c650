// The clip inspector's animation, speed, audio and adjust pages.
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "editor/clip_commands.h"
#include "editor/inspector_pages.h"
#include "i18n/i18n.h"
#include "platform/switches.h"
#include "project/lengths.h"
#include "project/presets.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace inspector {

namespace {

// Draws four separate pages, each starting at y, showing the values of shown and returning the y
// below its last element. Buttons are stored in two ways: with a command number, appended to
// animationCommandRects or clipCommandRects, or in lists where the index alone tells what was hit,
// which are rebuilt at each paint. Extra widths measured from translated labels shift everything
// to their right, drawing and stored rectangles alike. The switch here is read once per run and
// counts only in test mode; it holds the adjust page's label column at its fixed width.
bool oldAdjustLabels() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDADJLAB");
  return on;
}

// A value field of a cycling row: accent while the choice is not the first, else a framed place.
void choiceField(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, bool accent) {
  fillRoundRect(dc, r, s(4), ink(accent ? kColorAccent : kColorPanel));
  if (!accent) drawRoundFrame(dc, r, s(4), ink(kColorLine), 1);
  centredText(dc, st, r, text, ink(accent ? kColorOnAccent : kColorTextMuted));
}

// Buttons of one row from x, each its width apart by 8, stored in order.
void presetButtons(QPainter& dc, const EditorState& st, int x, int y, int height,
                   std::initializer_list<std::pair<std::u16string_view, int>> buttons, double value,
                   std::initializer_list<double> values, std::vector<Rect>& rects) {
  // The values are walked in step with the buttons and without an end check, so there must be at
  // least one value for each button.
  auto v = values.begin();
  rects.clear();
  for (const auto& [label, width] : buttons) {
    // The width is given unscaled and scaled here, while height arrives already scaled.
    const Rect r{x, y, x + s(width), y + height};
    // The tolerance lets a value that is nearly the preset light its button: a speed of 1.005
    // still counts as 1×.
    const bool on = std::fabs(value - *v++) < 0.01;
    fillRoundRect(dc, r, s(5), ink(on ? kColorAccent : kColorControl));
    centredText(dc, st, r, label, ink(on ? kColorOnAccent : kColorText));
    rects.push_back(r);
    x = r.right + s(8);
  }
}

}  // namespace

int paintAnimationPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown) {
  const int left = c.left, top = y;
  const PresetTables& t = presetTables();
  // The code belongs to the previous button, and the next button uses the code plus one: 1 and 2
  // for the way in, 3 and 4 for the way out, 5 and 6 for the combination. The lengths go on with 7
  // to 10 and the reset has 11, so a new row must not reuse these.
  const struct {
    const char16_t* label;
    const char16_t* value;
    bool set;
    int32_t code;
  } rows[] = {{tr(u"들어가기"), presetRow(t.animInLabels, shown.animIn), shown.animIn != 0, 1},
              {tr(u"나가기"), presetRow(t.animOutLabels, shown.animOut), shown.animOut != 0, 3},
              {tr(u"조합"), presetRow(t.comboAnimLabels, shown.animCombo), shown.animCombo != 0, 5}};
  // The choice field grows to the longest translated name, within the column.
  std::vector<std::u16string> names(t.animInLabels.begin(), t.animInLabels.end());
  names.insert(names.end(), t.animOutLabels.begin(), t.animOutLabels.end());
  names.insert(names.end(), t.comboAnimLabels.begin(), t.comboAnimLabels.end());
  // The limit is the room left once the next button, which ends at 226 plus V, stays 16 inside the
  // column. Unscaled, a column 300 wide allows 300 - 16 - 226 = 58 more; a narrower one than 242
  // allows none.
  const int V = drawLabelList(dc, st.fontSmall, names, s(88), std::max(0, c.right - s(16) - (left + s(226))));
  for (const auto& row : rows) {
    leftText(dc, st, Rect{left + s(12), y, left + s(76), y + s(24)}, row.label, ink(kColorTextMuted));
    const Rect previous{left + s(78), y, left + s(102), y + s(24)},
        next{left + s(202) + V, y, left + s(226) + V, y + s(24)};
    labelBox(dc, st, previous, u"◀", false);
    choiceField(dc, st, Rect{left + s(104), y, left + s(200) + V, y + s(24)}, row.value, row.set);
    labelBox(dc, st, next, u"▶", false);
    st.animationCommandRects.push_back(CommandRect{previous, row.code});
    st.animationCommandRects.push_back(CommandRect{next, row.code + 1});
    y += s(34);
  }
  // Positions restart from top instead of following the loop: three rows of 34 end at 102, and the
  // lengths begin at 108, leaving a gap of 6.
  y = top + s(108);
  const struct {
    const char16_t* label;
    int32_t ms, code;
  } lengths[] = {{tr(u"들어가기 길이"), shown.animInMs, 7}, {tr(u"나가기 길이"), shown.animOutMs, 9}};
  // The label column grows for long translations.
  const int X = drawLabelList(dc, st.fontSmall, {lengths[0].label, lengths[1].label}, s(84), s(40));
  for (const auto& row : lengths) {
    leftText(dc, st, Rect{left + s(12), y, left + X + s(96), y + s(24)}, row.label, ink(kColorTextMuted));
    const Rect minus{left + X + s(98), y, left + X + s(122), y + s(24)},
        plus{left + X + s(182), y, left + X + s(206), y + s(24)};
    labelBox(dc, st, minus, u"−", false, true);
    centredText(dc, st, Rect{left + X + s(124), y, left + X + s(180), y + s(24)}, formatTenthsOfSeconds(row.ms),
                ink(kColorAccentText));
    labelBox(dc, st, plus, u"+", false, true);
    st.animationCommandRects.push_back(CommandRect{minus, row.code});
    st.animationCommandRects.push_back(CommandRect{plus, row.code + 1});
    y += s(32);
  }
  // The two length rows take 64 of these 72, which leaves 8 above the reset button.
  y = top + s(108) + s(72);
  const Rect reset{left + s(16), y, left + s(112), y + s(28)};
  fillRoundRect(dc, reset, s(5), ink(kColorControl));
  centredText(dc, st, reset, tr(u"초기화"), ink(kColorText));
  st.animationCommandRects.push_back(CommandRect{reset, 11});
  return pageNote(dc, st, c, y + s(36), 56,
                  tr(u"들어가기·나가기는 클립의 앞/뒤 그 길이 동안만 걸리고, 조합은 클립 내내 돕니다.\n길이가 0 이면 아무 일도 안 합니다."));
}

int paintSpeedPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown) {
  const int left = c.left, right = c.right, top = y;
  leftText(dc, st, Rect{left + s(16), y, right - s(16), y + s(24)}, tr(u"재생 속도"), ink(kColorTextMuted));
  const int row = y + s(28);
  // The number 0 stands for speed in both the slider and its value field, so the two must agree.
  // The audio page uses 1 for volume, 2 for fade in and 3 for fade out.
  drawInspectorSlider(dc, st, 0, left + s(16), row, right - s(90) - (left + s(16)), speedToSlider(shown.speed));
  // Rounding to tenths comes before the split into two digits, so that a carry reaches the whole
  // part: 1.96 becomes 20 and reads 2.0×.
  const int tenths = static_cast<int>(std::floor(shown.speed * 10 + 0.5));
  drawClipParamField(dc, st, 0, right - s(16), row - s(2), formatWide(u"%d.%d×", tenths / 10, tenths % 10));
  // The length the clip takes on the timeline (a still picture's fixed length included).
  const int64_t ms = clipDuration(shown) / 10'000;
  // The duration is cut to tenths, not rounded: 2,990 ms reads 2.9s.
  leftText(dc, st, Rect{left + s(16), row + s(24), right - s(16), row + s(46)},
           trFormat(u"기간  %d.%ds", static_cast<int>(ms / 1000), static_cast<int>(ms % 1000 / 100)),
           ink(kColorTextMuted));
  y = top + s(80);
  presetButtons(dc, st, left + s(16), y, s(30), {{u"0.5×", 60}, {u"1×", 60}, {u"2×", 60}}, shown.speed, {0.5, 1, 2},
                st.speedRects);
  y += s(38);
  const int R = drawLabelList(dc, st.fontSmall, {tr(u"역재생")}, s(60), s(80));
  leftText(dc, st, Rect{left + s(16), y, left + s(76) + R, y + s(26)}, tr(u"역재생"), ink(kColorTextMuted));
  const Rect reverse{left + s(80) + R, y, left + s(176) + R, y + s(26)};
  // The asset number is checked before the media list is read. A clip without a valid asset counts
  // as not still and keeps the reverse button.
  const bool still = shown.asset >= 0 && static_cast<size_t>(shown.asset) < st.media.size() &&
                     st.media[static_cast<size_t>(shown.asset)].isImage;
  // A picture has no playing direction, so its field is only a place holder and no command is
  // stored for it.
  if (still) {
    fillRoundRect(dc, reverse, s(5), ink(kColorPanel));
    drawRoundFrame(dc, reverse, s(5), ink(kColorLine), 1);
    centredText(dc, st, reverse, tr(u"— 사진 —"), ink(kColorTextMuted));
  } else {
    fillRoundRect(dc, reverse, s(5), ink(shown.reverse ? kColorAccent : kColorControl));
    centredText(dc, st, reverse, shown.reverse ? tr(u"↩ 켜짐") : tr(u"↩ 꺼짐"),
                ink(shown.reverse ? kColorOnAccent : kColorText));
    // This shares the list of the basic page's buttons, where 1 and 10 to 18 are in use, so the
    // number has to differ from those.
    st.clipCommandRects.push_back(CommandRect{reverse, 20});
  }
  // The note takes the lines its translation needs.
  return pageNote(dc, st, c, y + s(30), 36, tr(u"거꾸로 재생합니다. 되감으며 풀어야 해서 내보내기가 2배쯤 걸립니다.")) +
         s(4);
}

int paintAudioPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown) {
  const int left = c.left, right = c.right, top = y;
  const int sliderX = left + s(16), sliderWidth = right - s(90) - sliderX;
  leftText(dc, st, Rect{left + s(16), y, right - s(16), y + s(24)}, tr(u"음량"), ink(kColorTextMuted));
  const int row = top + s(26);
  // The slider runs from 0 to 1 and the volume is halved for it, so 100% sits in the middle and
  // the right end means 200%.
  drawInspectorSlider(dc, st, 1, sliderX, row, sliderWidth, shown.volume * 0.5);
  drawClipParamField(dc, st, 1, right - s(16), row - s(2),
                     formatWide(u"%d%%", static_cast<int>(std::lround(shown.volume * 100))));
  presetButtons(dc, st, left + s(16), top + s(52), s(28), {{u"🔇", 44}, {u"50%", 60}, {u"100%", 60}}, shown.volume,
                {0, 0.5, 1}, st.volumeRects);
  drawSecondsRow(dc, st, left, right, sliderX, sliderWidth, 2, top + s(112), tr(u"페이드 인"), shown.fadeIn);
  drawSecondsRow(dc, st, left, right, sliderX, sliderWidth, 3, top + s(152), tr(u"페이드 아웃"), shown.fadeOut);
  leftText(dc, st, Rect{left + s(16), top + s(174), right - s(16), top + s(196)}, tr(u"빠른 설정"),
           ink(kColorTextMuted));
  // These two rectangles are drawn and then stored in the same order, fade in at index 0 and fade
  // out at 1. A button is lit as soon as its fade is at least one time unit long.
  const Rect in{left + s(16), top + s(200), left + s(90), top + s(230)};
  const Rect out{left + s(98), top + s(200), left + s(172), top + s(230)};
  for (const auto& [r, fade, prefix] : {std::tuple{in, shown.fadeIn, u"↗"}, std::tuple{out, shown.fadeOut, u"↘"}}) {
    fillRoundRect(dc, r, s(5), ink(fade >= 1 ? kColorAccent : kColorControl));
    centredText(dc, st, r, formatSecondsLabel(prefix, fade), ink(fade >= 1 ? kColorOnAccent : kColorText));
  }
  st.fadeCycleRects = {in, out};
  return top + s(230);
}

int paintAdjustPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown) {
  const int left = c.left;
  const PresetTables& t = presetTables();
  const int F = drawLabelList(dc, st.fontSmall, {tr(u"필터")}, s(40), s(60));
  leftText(dc, st, Rect{left + s(16), y, left + s(56) + F, y + s(24)}, tr(u"필터"), ink(kColorTextMuted));
  st.filterCycleRect = Rect{left + s(58) + F, y, left + s(194) + F, y + s(24)};
  labelBox(dc, st, st.filterCycleRect, presetRow(t.filterLabels, shown.filter), shown.filter != 0);
  int A = 0;
  // The label column is 44 wide, and A is what the widest label needs beyond that, at most 90.
  // Unscaled, a label of 60 gives 16, and each control of the rows moves right by that much.
  if (!oldAdjustLabels()) {
    for (const AdjustmentSlider& row : t.adjustmentSliders) A = std::max(A, measureUiText(dc, st.fontSmall, row.label).x);
    A = std::clamp(A - s(44), 0, s(90));
  }
  // The three lists have ten entries and the loop writes them by row index, so the slider table
  // may hold ten rows at most. Entries past the table's end keep the default rectangle.
  st.adjustMinusRects.assign(10, Rect{});
  st.adjustPlusRects.assign(10, Rect{});
  st.adjustSliderRects.assign(10, Rect{});
  st.basicAdjustRects.clear();
  y += s(34);
  for (size_t j = 0; j < t.adjustmentSliders.size(); ++j) {
    const AdjustmentSlider& row = t.adjustmentSliders[j];
    // The table row names the clip's field through a member pointer, so label, value and range
    // stay together, and the row's index is also the index of its rectangles.
    const int32_t value = shown.*row.field;
    leftText(dc, st, Rect{left + s(12), y, left + s(56) + A, y + s(24)}, row.label, ink(kColorTextMuted));
    const Rect minus{left + s(58) + A, y, left + s(86) + A, y + s(24)};
    const Rect plus{left + s(138) + A, y, left + s(166) + A, y + s(24)};
    labelBox(dc, st, minus, u"−", false, true);
    centredText(dc, st, Rect{left + s(88) + A, y, left + s(136) + A, y + s(24)}, formatWide(u"%d", value),
                ink(value != 0 ? kColorAccentText : kColorTextMuted));
    labelBox(dc, st, plus, u"+", false, true);
    st.adjustMinusRects[j] = minus;
    st.adjustPlusRects[j] = plus;
    // The first three rows are also kept in a flat list of pairs: row j has its minus at 2j and
    // its plus at 2j + 1.
    if (j < 3) {
      st.basicAdjustRects.push_back(minus);
      st.basicAdjustRects.push_back(plus);
    }
    // The value becomes a fraction of its range: with -100 to 100, a value of 50 gives 150 / 200 =
    // 0.75. A range without width puts the knob at 0 instead of dividing by zero.
    const int span = row.maximum - row.minimum;
    st.adjustSliderRects[j] = drawSlider(dc, left + s(12), y + s(26), s(154) + A,
                                         span > 0 ? static_cast<double>(value - row.minimum) / span : 0, false);
    y += s(58);
  }
  // The two steps come to 2 less, so the reset button starts about 56 below the top of the last
  // row.
  y += s(6) - s(8);
  st.adjustResetRect = Rect{left + s(16), y, left + s(112), y + s(28)};
  fillRoundRect(dc, st.adjustResetRect, s(5), ink(kColorControl));
  centredText(dc, st, st.adjustResetRect, tr(u"초기화"), ink(kColorText));
  return y + s(28);
}

}  // namespace inspector
