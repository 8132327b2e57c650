// The video sub-pages of the clip inspector: the mask (shape, position, rotation, size with its
// aspect lock, feather and corner roundness), the background removal by chroma key, and the
// retouch page that says why face and body retouching is not offered.
#include <QPainter>

#include <algorithm>

#include "editor/clip_commands.h"
#include "editor/inspector_pages.h"
#include "i18n/i18n.h"
#include "project/display_size.h"
#include "project/lengths.h"
#include "project/presets.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace inspector {

namespace {

// The frame size pixel values are given in: the first main clip's picture, when known.
bool frameSize(const EditorState& st, int& W0, int& H0) {
  // Clip 0 sets the size even when the page shows another clip. The outputs are written just
  // before the true return, so on false the caller keeps its own values.
  if (st.clips.empty()) return false;
  const int32_t m = st.clips[0].asset;
  if (m < 0 || static_cast<size_t>(m) >= st.media.size()) return false;
  const PictureSize shown = displayedSize(st.media[static_cast<size_t>(m)].probe);
  if (shown.width <= 0 || shown.height <= 0) return false;
  W0 = shown.width;
  H0 = shown.height;
  return true;
}

// The aspect-lock button: two chain links, crossed out while the lock is off.
void lockButton(QPainter& dc, const Rect& r, bool on) {
  fillRoundRect(dc, r, s(4), ink(on ? kColorAccent : kColorControl));
  const ColorRef line = ink(on ? kColorOnAccent : kColorTextMuted);
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  drawRoundFrame(dc, Rect{cx - s(4), cy - s(8), cx + s(4), cy - s(1)}, s(3), line, std::max(1, s(1)));
  drawRoundFrame(dc, Rect{cx - s(4), cy + s(1), cx + s(4), cy + s(8)}, s(3), line, std::max(1, s(1)));
  // save and restore keep the slash's pen and antialiasing from reaching whatever is painted next.
  if (!on) {
    QPen pen(toQColor(line));
    pen.setWidth(std::max(1, s(1)));
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, true);
    dc.setPen(pen);
    dc.drawLine(cx - s(6), cy + s(6), cx + s(6), cy - s(6));
    dc.restore();
  }
}

// Paints seven cells, four to a row, and appends their rectangles to st.maskShapeRects in shape
// order, so a rectangle's position in the list is the shape number. It does not clear the list;
// leftovers from an earlier paint would shift that match.
void shapeGrid(EditorState& st, QPainter& dc, Column c, int top, int shape) {
  const auto& labels = presetTables().maskShapeLabels;
  // Long translated names spread the four columns over the room the column has.
  const int room = std::max(0, (c.right - c.left - s(32) - 4 * s(50) - 3 * s(7)) / 3);
  const int X = drawLabelList(dc, st.fontSmall, std::vector<std::u16string>(labels.begin(), labels.end()), s(58), room);
  // A name's line stands under its cell, as tall as the interface font's line needs (the Arabic
  // face's lines are much taller than the Latin ones), within the gap to the next row.
  const int nameHeight = std::clamp(measureUiText(dc, st.fontSmall, labels[0]).y * 3 / 4, s(13), s(20));
  for (int i = 0; i < 7; ++i) {
    const int x = c.left + s(16) + (i % 4) * (s(50) + s(7) + X);
    const int y = top + (i / 4) * s(71);
    const Rect cell{x, y, x + s(50), y + s(50)};
    const bool present = i == shape;
    fillRoundRect(dc, cell, s(6), ink(kColorControl));
    if (present) drawRoundFrame(dc, cell, s(6), ink(kColorAccent), std::max(1, s(2)));
    drawVectorIcon(dc, Rect{cell.left + s(10), cell.top + s(10), cell.right - s(10), cell.bottom - s(10)}, i,
                   ink(present ? kColorAccent : kColorText));
    // The name box is 58 units plus X wide, the cell being 50. X - X / 2 on the right gives an odd
    // X back in full: for X = 5, two pixels go left and three right.
    const Rect name{x - s(4) - X / 2, cell.bottom + s(1), x + s(54) + X - X / 2, cell.bottom + s(1) + nameHeight};
    centredText(dc, st, name, labels[static_cast<size_t>(i)], ink(present ? kColorAccentText : kColorTextMuted));
    st.maskShapeRects.push_back(cell);
  }
}

}  // namespace

// Paints from the top down and returns the y where the content ends. The buttons drawn here with
// labelBox or lockButton have their rectangles put in st.maskCommandRects with a number; the
// steppers pass theirs, 1 to 4 and 7 to 12, to drawLabeledRow2. A new control needs a number of
// its own.
int paintMaskPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown) {
  const int shape = shown.maskShape;
  leftText(dc, st, Rect{c.left + s(16), y, c.right - s(16), y + s(22)}, tr(u"모양"), ink(kColorTextMuted));
  // Shape 0 means no mask: reset and invert are neither painted nor registered, so their place
  // takes no click.
  if (shape != 0) {
    const int X = drawLabelList(dc, st.fontSmall, {tr(u"초기화")}, s(44), s(60));
    // Extra label width X moves the left edge out while the right edge stays at the margin; invert
    // is then measured from reset.left, so a wide translation pushes it along instead of
    // overlapping.
    const Rect reset{c.right - s(16) - s(52) - X, y, c.right - s(16), y + s(22)};
    labelBox(dc, st, reset, tr(u"초기화"), false);
    st.maskCommandRects.push_back(CommandRect{reset, 16});
    const int I = drawLabelList(dc, st.fontSmall, {tr(u"역방향")}, s(44), s(60));
    const Rect invert{reset.left - s(6) - s(52) - I, y, reset.left - s(6), y + s(22)};
    labelBox(dc, st, invert, tr(u"역방향"), shown.maskInvert != 0);
    st.maskCommandRects.push_back(CommandRect{invert, 15});
  }
  const int gridTop = y + s(22) + s(4);
  shapeGrid(st, dc, c, gridTop, shape);
  // Two rows of 71 units plus a gap of 4; the height is fixed, so a third row of shapes needs a
  // larger step here.
  y = gridTop + s(146);
  if (shape == 0)
    return pageNote(dc, st, c, y, 56,
                    tr(u"모양을 고르면 크기·회전·부드럽게·위치를 여기서 고칩니다.\n마스크 밖은 «주 트랙»에선 검정, 오버레이에선 투명이 됩니다."));

  int W0 = 0, H0 = 0;
  std::u16string width, height, centreX, centreY;
  if (frameSize(st, W0, H0)) {
    // Width and height are both taken against the shorter frame side, so equal values give equal
    // pixel counts on a wide frame too.
    width = formatWide(u"%d", permilleOf(std::min(W0, H0), shown.maskWidth));
    height = formatWide(u"%d", permilleOf(std::min(W0, H0), shown.maskHeight));
    // The centre is a fraction of its own axis, and 0.5 is added because the cast truncates: 0.25
    // of 1920 gives 480.5 and prints 480.
    centreX = formatWide(u"%d", static_cast<int>(W0 * shown.maskCenterX + 0.5));
    centreY = formatWide(u"%d", static_cast<int>(H0 * shown.maskCenterY + 0.5));
  } else {
    // With no frame size the per-mille values are printed as percent, 500 as 50%; the integer
    // division drops the tenths, so 505 prints 50% as well.
    width = formatWide(u"%d%%", shown.maskWidth / 10);
    height = formatWide(u"%d%%", shown.maskHeight / 10);
    centreX = formatWide(u"%d", static_cast<int>(roundPerMille(shown.maskCenterX)));
    centreY = formatWide(u"%d", static_cast<int>(roundPerMille(shown.maskCenterY)));
  }
  // The label column holds the widest of the row labels. The rows of steppers have a fixed width
  // after it; the slider rows give their labels more room from their sliders.
  const int labelWidth = std::clamp(
      std::max({measureUiText(dc, st.fontSmall, tr(u"위치")).x, measureUiText(dc, st.fontSmall, tr(u"회전")).x,
                measureUiText(dc, st.fontSmall, tr(u"크기")).x, measureUiText(dc, st.fontSmall, tr(u"깃털")).x,
                shape == 4 ? measureUiText(dc, st.fontSmall, tr(u"둥근 모서리")).x : 0}),
      s(44), s(90));
  const int sliderLabelWidth = std::clamp(
      std::max(measureUiText(dc, st.fontSmall, tr(u"깃털")).x,
               shape == 4 ? measureUiText(dc, st.fontSmall, tr(u"둥근 모서리")).x : 0),
      labelWidth, s(140));
  const int x0 = c.left + s(12);
  int x = drawValueBox(dc, st, x0, labelWidth, y, tr(u"위치"));
  x = drawLabeledRow2(dc, st, x, y, u"X", centreX, 7, 8) + s(6);
  drawLabeledRow2(dc, st, x, y, u"Y", centreY, 9, 10);
  y += s(26);
  x = drawValueBox(dc, st, x0, labelWidth, y, tr(u"회전"));
  x = drawLabeledRow2(dc, st, x, y, u"", formatWide(u"%d°", shown.maskRotation), 3, 4) + s(6);
  const Rect negate{x, y, x + s(26), y + s(24)};
  labelBox(dc, st, negate, u"⇄", false);
  st.maskCommandRects.push_back(CommandRect{negate, 17});
  y += s(26);
  // Shape 1 has no size row, and y stays put so the feather row moves up into the gap. Shape 2 has
  // height alone, without width or lock.
  if (shape != 1) {
    x = drawValueBox(dc, st, x0, labelWidth, y, tr(u"크기"));
    if (shape == 2) {
      drawLabeledRow2(dc, st, x, y, u"↕", height, 11, 12);
    } else {
      x = drawLabeledRow2(dc, st, x, y, u"↔", width, 1, 2) + s(2);
      const Rect lock{x, y, x + s(22), y + s(24)};
      lockButton(dc, lock, shown.maskUniform != 0);
      st.maskCommandRects.push_back(CommandRect{lock, 18});
      drawLabeledRow2(dc, st, x + s(26), y, u"↕", height, 11, 12);
    }
    y += s(26);
  }
  drawOptionRow(dc, st, x0, sliderLabelWidth, c.right - s(12), y, tr(u"깃털"), shown.maskFeather, 0,
                formatWide(u"%d", shown.maskFeather));
  y += s(26);
  if (shape == 4) {
    drawOptionRow(dc, st, x0, sliderLabelWidth, c.right - s(12), y, tr(u"둥근 모서리"), shown.maskRound, 1,
                  formatWide(u"%d", shown.maskRound));
    y += s(26);
  } else if (st.maskSliderRects.size() > 1) {
    // Roundness belongs to shape 4. For other shapes its entry is emptied, or the rectangle from
    // an earlier paint would still stand where no slider is drawn; the size check covers a list
    // that has not grown that far.
    st.maskSliderRects[1] = Rect{};
  }
  return y + s(6);
}

int paintBackgroundPage(EditorState& st, QPainter& dc, Column c, int y, const Clip& shown) {
  const int left = c.left;
  leftText(dc, st, Rect{left + s(16), y, c.right - s(16), y + s(22)}, tr(u"크로마 키"), ink(kColorTextMuted));
  y += s(26);
  const Rect toggle{left + s(16), y, left + s(92), y + s(28)};
  fillRoundRect(dc, toggle, s(5), ink(shown.chromaKey ? kColorAccent : kColorControl));
  centredText(dc, st, toggle, shown.chromaKey ? tr(u"켬") : tr(u"끔"), ink(shown.chromaKey ? kColorOnAccent : kColorText));
  st.chromaCommandRects.push_back(CommandRect{toggle, 1});
  // The chip shows the current key colour and registers no rectangle; the preset button beside it
  // is what takes the click.
  const Rect chip{left + s(100), y, left + s(128), y + s(28)};
  fillRoundRect(dc, chip, s(4), rgb(shown.keyRed, shown.keyGreen, shown.keyBlue));
  drawRoundFrame(dc, chip, s(4), ink(kColorLine), 1);
  const Rect preset{left + s(134), y, left + s(238), y + s(28)};
  fillRoundRect(dc, preset, s(5), ink(kColorControl));
  // The index goes straight into the label table, so chromaPresetIndex has to return a valid entry
  // for any key colour the clip can hold.
  centredText(dc, st, preset, presetTables().chromaPresetLabels[static_cast<size_t>(chromaPresetIndex(shown))],
              ink(kColorText));
  st.chromaCommandRects.push_back(CommandRect{preset, 2});
  y += s(36);
  // The plus button takes the number after minus, so the rows own 3 and 4, then 5 and 6; a further
  // row must start at 7 or higher.
  const struct {
    const char16_t* label;
    int32_t value, minus;
  } rows[] = {{tr(u"강도"), shown.keySimilarity, 3}, {tr(u"그림자"), shown.keyShadow, 5}};
  for (const auto& row : rows) {
    leftText(dc, st, Rect{left + s(12), y, left + s(70), y + s(24)}, row.label, ink(kColorTextMuted));
    const Rect minus{left + s(72), y, left + s(98), y + s(24)}, plus{left + s(150), y, left + s(176), y + s(24)};
    labelBox(dc, st, minus, u"−", false, true);
    centredText(dc, st, Rect{left + s(100), y, left + s(148), y + s(24)}, formatWide(u"%d", row.value),
                ink(kColorAccentText));
    labelBox(dc, st, plus, u"+", false, true);
    st.chromaCommandRects.push_back(CommandRect{minus, row.minus});
    st.chromaCommandRects.push_back(CommandRect{plus, row.minus + 1});
    y += s(32);
  }
  // The loop leaves y 32 units below the last row's top. Taking that back and adding the row's 24
  // and a gap of 6 starts the note 30 units below that top.
  return pageNote(dc, st, c, y - s(32) + s(24) + s(6), 72,
                  tr(u"고른 색과 가까운 화소를 지웁니다. 강도를 올리면 더 많이, 그림자를 올리면 경계가 부드러워집니다.\n\n※ 사람·사물을 알아서 오려 내는 «자동 삭제»는 클라우드 AI 라 이 프로그램에는 없습니다."));
}

int paintRetouchPage(EditorState& st, QPainter& dc, Column c, int y) {
  leftText(dc, st, Rect{c.left + s(16), y, c.right - s(16), y + s(22)}, tr(u"얼굴·신체 보정"), ink(kColorTextMuted));
  y += s(28);
  // These rows register no rectangles, so they are text and take no click.
  for (const char16_t* label : {tr(u"매끄럽게"), tr(u"화이트닝"), tr(u"얼굴 축소"), tr(u"눈 크게"), tr(u"신체 보정")}) {
    leftText(dc, st, Rect{c.left + s(16), y, c.left + s(152), y + s(22)}, label, ink(kColorTextMuted));
    drawUiText(dc, Rect{c.right - s(76), y, c.right - s(16), y + s(22)}, tr(u"없음"), ink(kColorTextMuted),
               st.fontSmall, dt::kSingleLine | dt::kVCenter | dt::kRight);
    y += s(24);
  }
  return pageNote(dc, st, c, y - s(24) + s(22) + s(6), 72,
                  tr(u"얼굴·신체 보정은 얼굴을 찾아내는 학습 모델이 있어야 합니다.\nKordane Cut 은 인터넷과 외부 자료 없이 도는 프로그램이라 이 기능은 넣지 않았습니다.\n색·밝기 손질은 위쪽 «조정» 칸에서 하실 수 있습니다."));
}

}  // namespace inspector
