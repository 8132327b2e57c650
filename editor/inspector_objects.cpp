// The inspector's text and sticker modes.
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "editor/inspector.h"
#include "editor/inspector_pages.h"
#include "editor/object_services.h"
#include "editor/sticker_commands.h"
#include "editor/text_commands.h"
#include "i18n/i18n.h"
#include "platform/switches.h"
#include "platform/window_host.h"
#include "project/presets.h"
#include "project/timeline_geometry.h"
#include "state/editor_state.h"
#include "state/render_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace inspector {

namespace {

// Both conditions are read on the first call and kept for the life of the process, so setting the
// variable later changes nothing. Outside test mode the switch stays off.
bool oldStickerName() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDSTKNAME");
  return on;
}

// A button as wide as its text (at least minWidth) with the text centred: the delete buttons.
Rect quietButton(QPainter& dc, const EditorState& st, int x, int y, int minWidth, int height,
                 std::u16string_view text) {
  const int width = std::max(minWidth, measureUiText(dc, st.fontSmall, text).x + s(16));
  const Rect r{x, y, x + width, y + height};
  fillRoundRect(dc, r, s(4), ink(kColorPanel));
  drawRoundFrame(dc, r, s(4), ink(kColorLine), 1);
  centredText(dc, st, r, text, ink(kColorTextMuted));
  return r;
}

// Picks white or near-black text by the fill's brightness. The weights add up to 1000, so luma
// stays within 0 to 255: pure red gives 76 and gets white, pure green gives 149 and gets the dark
// ink.
ColorRef contrastOn(ColorRef fill) {
  const int luma = (colourRed(fill) * 299 + colourGreen(fill) * 587 + colourBlue(fill) * 114) / 1000;
  return luma < 141 ? rgb(255, 255, 255) : rgb(20, 20, 20);
}

// A selection ring one pixel outside a swatch.
void ring(QPainter& dc, const Rect& r) {
  drawRoundFrame(dc, Rect{r.left - s(2), r.top - s(2), r.right + s(2), r.bottom + s(2)}, s(5), ink(kColorAccent),
                 std::max(1, s(2)));
}

// Compares addresses, not contents, so it holds only for a reference into st.texts; a copy of the
// same text would be painted as not being edited.
bool typingInto(const EditorState& st, const TextItem& text) {
  return st.textEditing && st.selectedText >= 0 && static_cast<size_t>(st.selectedText) < st.texts.size() &&
         &st.texts[static_cast<size_t>(st.selectedText)] == &text;
}

// Paints the edit box and its hint and returns the y of the next row. The rectangle kept in
// st.textEditRect is what startTextTyping later measures a click against, so it has to be set on
// both the typing and the idle path.
int textBox(EditorState& st, QPainter& dc, int x, int r, int y0, const TextItem& text) {
  const bool typing = typingInto(st, text);
  st.textEditRect = Rect{x, y0 + s(60), r, y0 + s(96)};
  fillRoundRect(dc, st.textEditRect, s(4), ink(typing ? kColorAccent : kColorControl));
  // startTextTyping insets the box by the same 8 units; if the two differ, a click puts the caret
  // beside the wrong character.
  const Rect inner{x + s(8), y0 + s(60), r - s(8), y0 + s(96)};
  const ColorRef textInk = ink(typing ? kColorOnAccent : kColorText);
  constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis | dt::kNoPrefix;
  if (typing) {
    // The text may have shrunk since the caret was set, for example through an undo while typing.
    // The clamp also keeps a negative value from turning into a huge size_t.
    st.textCaret = std::clamp(st.textCaret, 0, static_cast<int32_t>(text.text.size()));
    const int caretX = drawTypedLine(dc, inner, text.text, static_cast<size_t>(st.textCaret),
                                     window::composingText(st.mainWindow), u"", textInk, st.fontBody, kLine)
                           .left;
    st.typingCaretRect = Rect{caretX, st.textEditRect.top + s(6), caretX + s(2), st.textEditRect.bottom - s(6)};
    drawFilledRect(dc, st.typingCaretRect, textInk);
    st.textCaretX = caretX;
  } else {
    drawUiText(dc, inner, text.text, textInk, st.fontBody, kLine);
  }
  leftText(dc, st, Rect{x, y0 + s(100), r, y0 + s(120)},
           typing ? tr(u"입력 중… Enter 로 끝냄") : tr(u"글상자를 눌러 글자 편집"), ink(kColorTextMuted));
  return y0 + s(130);
}

// "−", the value and "+" of a row at c; the two boxes are returned.
void plusMinus(QPainter& dc, const EditorState& st, int c, int y, std::u16string_view value, std::vector<Rect>& rects) {
  // The old contents of rects are replaced: entry 0 is minus and entry 1 plus. These buttons have
  // no command number, so their order in the list is what tells them apart.
  const Rect minus{c, y, c + s(28), y + s(24)}, plus{c + s(72), y, c + s(100), y + s(24)};
  labelBox(dc, st, minus, u"−", false, true);
  centredText(dc, st, Rect{c + s(30), y, c + s(70), y + s(24)}, value, ink(kColorText));
  labelBox(dc, st, plus, u"+", false, true);
  rects = {minus, plus};
}

// Paints the entrance and exit rows. A row owns three numbers from row.code on, for the type
// button, minus and plus, so 32 to 34 and 35 to 37. L is the extra width of the label column and
// shifts the controls to the right of it.
int animationRows(EditorState& st, QPainter& dc, int left, int L, int c, int y, const TextItem& t) {
  const auto& labels = presetTables().textAnimLabels;
  const struct {
    const char16_t* label;
    int32_t type, ms, code;
  } rows[] = {{tr(u"등장"), t.animIn, t.animInMs, 32}, {tr(u"퇴장"), t.animOut, t.animOutMs, 35}};
  const int first = y;
  for (const auto& row : rows) {
    leftText(dc, st, Rect{left + s(16), y, left + s(56) + L, y + s(24)}, row.label, ink(kColorTextMuted));
    const Rect type{c, y, c + s(76), y + s(24)};
    // C++ gives a remainder the sign of the dividend; adding 8 and reducing again brings -1 to 7,
    // so a negative type still indexes the table.
    labelBox(dc, st, type, labels[static_cast<size_t>(((row.type % 8) + 8) % 8)], row.type != 0);
    st.clipCommandRects.push_back(CommandRect{type, row.code});
    const Rect minus{left + s(140) + L, y, left + s(162) + L, y + s(24)};
    const Rect plus{left + s(214) + L, y, left + s(236) + L, y + s(24)};
    const Rect value{left + s(164) + L, y, left + s(212) + L, y + s(24)};
    const bool active = row.type != 0;
    const ColorRef glyph = ink(active ? kColorText : kColorLine);
    for (const Rect& r : {minus, plus}) fillRoundRect(dc, r, s(4), ink(active ? kColorControl : kColorPanel));
    centredText(dc, st, minus, u"−", glyph);
    centredText(dc, st, plus, u"+", glyph);
    centredText(dc, st, value, formatTenthsOfSeconds(row.ms), glyph);
    // With no animation chosen, the duration buttons are painted grey and left unregistered, so
    // they take no click.
    if (active) {
      st.clipCommandRects.push_back(CommandRect{minus, row.code + 1});
      st.clipCommandRects.push_back(CommandRect{plus, row.code + 2});
    }
    y += s(30);
  }
  // Two rows of 30 units plus 4 of gap. The height does not follow the table, so another row needs
  // a change here.
  return first + s(64);
}

}  // namespace

// Works down the column with y, painting a row and recording its click areas in st. t has to be
// the stored element of st.texts, since textBox recognises the edited text by address. Buttons
// either go to st.clipCommandRects with a number or into a list or rectangle of their own.
int paintTextMode(EditorState& st, QPainter& dc, Column col, int y0, TextItem& t) {
  const int left = col.left, x = left + s(16), r = col.right - s(16);
  const int L = drawLabelList(dc, st.fontSmall,
                              {tr(u"위치"), tr(u"크기"), tr(u"색"), tr(u"외곽선"), tr(u"말풍선"), tr(u"등장"), tr(u"퇴장"),
                               tr(u"구간"), tr(u"페이드")},
                              s(40), s(40));
  const int c = left + s(60) + L;
  auto label = [&](int y, const char16_t* text) {
    leftText(dc, st, Rect{left + s(16), y, left + s(56) + L, y + s(24)}, text, ink(kColorTextMuted));
  };
  int y = textBox(st, dc, x, r, y0, t);

  label(y, tr(u"위치"));
  // The list is sized first because the buttons fill it out of order: they are drawn left, up,
  // down, right but stored as left, right, up, down.
  st.textMoveRects.assign(4, Rect{});
  const struct {
    const char16_t* glyph;
    size_t slot;
  } moves[] = {{u"◀", 0}, {u"▲", 2}, {u"▼", 3}, {u"▶", 1}};
  for (int i = 0; i < 4; ++i) {
    const Rect b{c + i * s(32), y, c + i * s(32) + s(28), y + s(24)};
    labelBox(dc, st, b, moves[i].glyph, false);
    st.textMoveRects[moves[i].slot] = b;
  }
  y += s(34);

  label(y, tr(u"크기"));
  plusMinus(dc, st, c, y, formatWide(u"%d", t.size), st.textSizeRects);
  y += s(34);

  label(y, tr(u"색"));
  // A negative colour shows as entry 0 and a large one wraps, 23 to 3, which keeps both tables in
  // range.
  const int colour = t.colour < 0 ? 0 : t.colour % 10;
  st.textColorButtonRect = Rect{c, y, c + s(96), y + s(24)};
  fillRoundRect(dc, st.textColorButtonRect, s(4), TextColours[colour]);
  drawRoundFrame(dc, st.textColorButtonRect, s(4), ink(kColorLine), 1);
  centredText(dc, st, st.textColorButtonRect, presetTables().textColourLabels[static_cast<size_t>(colour)],
              contrastOn(TextColours[colour]));
  y += s(30);
  if (st.textColorPaletteOpen) {
    for (int k = 0; k < 10; ++k) {
      const int sx = c + (k % 5) * s(30), sy = y + (k / 5) * s(30);
      const Rect swatch{sx, sy, sx + s(26), sy + s(26)};
      fillRoundRect(dc, swatch, s(4), TextColours[k]);
      drawRoundFrame(dc, swatch, s(4), ink(kColorLine), 1);
      if (k == colour) ring(dc, swatch);
      st.clipCommandRects.push_back(CommandRect{swatch, 100 + k});
    }
    y += s(6) + 2 * s(30);
  }
  y += s(4);

  label(y, tr(u"외곽선"));
  const int outline = shownOutlineWidth(t);
  plusMinus(dc, st, c, y, outline > 0 ? formatWide(u"%d", outline) : std::u16string(tr(u"없음")), st.textOutlineRects);
  y += s(34);

  label(y, tr(u"말풍선"));
  const Rect bubble{c, y, c + s(76), y + s(24)};
  labelBox(dc, st, bubble, presetTables().textBubbleShapeLabels[static_cast<size_t>(((t.bubbleShape % 4) + 4) % 4)],
           t.bubbleShape != 0);
  st.clipCommandRects.push_back(CommandRect{bubble, 30});
  const Rect tail{left + s(140) + L, y, left + s(224) + L, y + s(24)};
  if (t.bubbleShape == 0) {
    fillRoundRect(dc, tail, s(4), ink(kColorPanel));
    centredText(dc, st, tail, tr(u"꼬리 —"), ink(kColorLine));
  } else {
    labelBox(dc, st, tail, presetTables().textTailLabels[static_cast<size_t>(((t.bubbleTail % 4) + 4) % 4)], false);
    st.clipCommandRects.push_back(CommandRect{tail, 31});
  }
  y += s(34);
  y = animationRows(st, dc, left, L, c, y, t);

  label(y, tr(u"구간"));
  const Rect range{c, y, r, y + s(24)};
  // The word for the whole length is shown only when the text starts at 0 and its end is open; a
  // set start with an open end prints the word for the end after the tilde.
  if (t.start > 0 || !textEndIsOpen(t.end)) {
    const std::u16string end = textEndIsOpen(t.end) ? std::u16string(tr(u"끝")) : formatTimecodeCs(t.end);
    leftText(dc, st, range, formatTimecodeCs(t.start) + u"~" + end, ink(kColorAccentText));
  } else {
    leftText(dc, st, range, tr(u"전체"), ink(kColorTextMuted));
  }
  y += s(28);
  // The three buttons carry no numbers: start, end and whole are told apart by their place in the
  // list, so it is emptied at each paint.
  st.textTimingRects.clear();
  int bx = x;
  for (const char16_t* text : {tr(u"◧ 시작"), tr(u"끝 ◨"), tr(u"전체")}) {
    const int width = std::max(s(58), measureUiText(dc, st.fontSmall, text).x + s(12));
    const Rect b{bx, y, bx + width, y + s(24)};
    labelBox(dc, st, b, text, false);
    st.textTimingRects.push_back(b);
    bx = b.right + s(4);
  }
  y += s(34);

  label(y, tr(u"페이드"));
  st.textFadeRect = Rect{c, y, c + s(96), y + s(24)};
  if (t.fadeIn > 0 || t.fadeOut > 0) {
    // 10,000 time units make a millisecond. 12,500,000 becomes 1250 ms and prints 1.2s, since the
    // integer divisions cut rather than round.
    const int64_t ms = t.fadeIn / 10'000;
    labelBox(dc, st, st.textFadeRect, formatWide(u"%d.%ds", static_cast<int>(ms / 1000), static_cast<int>(ms % 1000 / 100)),
             true);
  } else {
    labelBox(dc, st, st.textFadeRect, tr(u"없음"), false);
  }
  y += s(38);
  st.textDeleteRect = quietButton(dc, st, x, y, s(96), s(26), tr(u"🗑 텍스트 삭제"));
  return y + s(26);
}

// Chips and swatches placed left to right from `start`; one that would pass `right` opens a new
// line 32 DIP lower (a line's first one stays, whatever its width).
struct ChipFlow {
  int start, right, y, x;
  ChipFlow(int from, int limit, int top) : start(from), right(limit), y(top), x(from) {}
  // place chooses where the next chip starts but does not step past it; x has to be moved on
  // afterwards. With start 100 and right 200, a chip 30 wide at x 180 would end at 210 and wraps
  // to 100; at 170 it ends at exactly 200 and stays.
  void place(int width) {
    if (x > start && x + width > right) {
      x = start;
      y += s(32);
    }
  }
};

// "Eyedropper" (code `firstCode`, ringed while it picks for `target`) and "other colour" (the next code).
void pickerChips(EditorState& st, QPainter& dc, ChipFlow& flow, int32_t firstCode, int32_t target) {
  const std::u16string eyedropper = tr(u"💧 스포이드"), chooser = tr(u"＋ 다른 색");
  flow.place(textRowWidth(dc, st, eyedropper));
  measureTextRow(dc, st, flow.x, flow.y, eyedropper, firstCode, st.eyedropperActive && st.pickTarget == target);
  flow.place(textRowWidth(dc, st, chooser));
  // The chooser's number is firstCode + 2, not + 1, because the two calls start at 80 and 81: the
  // fill colour uses 80 and 82, the outline 81 and 83.
  measureTextRow(dc, st, flow.x, flow.y, chooser, firstCode + 2, false);
}

// Runs in two halves: colour chips laid out by ChipFlow, whose last line decides the next y, then
// stepper rows. Pictures and other stickers share the page but differ in their colour numbers and
// in the outline part, which pictures do not have.
int paintStickerMode(EditorState& st, QPainter& dc, Column col, int y0, const StickerSpec& k, int64_t itemLength) {
  const int left = col.left, x = left + s(16), r = col.right - s(16);
  const int E = drawLabelList(dc, st.fontSmall,
                              {tr(u"길이"), tr(u"앞뒤"), tr(u"크기"), tr(u"투명도"), tr(u"회전"), tr(u"가로"), tr(u"세로")},
                              s(68), s(40));
  const bool picture = isPictureSticker(k);
  int y = y0 + s(60);
  if (!oldStickerName()) y += s(28);
  leftText(dc, st, Rect{x, y - s(28), r, y - s(4)}, stickerKindName(k), ink(kColorText), true);
  if (picture && !k.elementId.empty()) {
    drawUiText(dc, Rect{x, y - s(8), r, y + s(12)}, k.elementId, ink(kColorTextMuted), st.fontSmall,
               dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis);
    y += s(18);
  }

  // Colour: the untinted swatch of a picture, then the six sticker colours; where a long label
  // column leaves too little room, the rest go on the next line.
  leftText(dc, st, Rect{x, y, left + s(84) + E, y + s(26)}, tr(u"색"), ink(kColorTextMuted));
  ChipFlow swatches{left + s(88) + E, r, y};
  if (picture) {
    swatches.place(s(26));
    const Rect own{swatches.x, swatches.y, swatches.x + s(26), swatches.y + s(26)};
    if (k.tint == -1) ring(dc, own);
    box(dc, own);
    frameRect(dc, own, ink(kColorLine));
    centredText(dc, st, own, trContext(u"원래 색", u"원"), ink(kColorText));
    st.stickerCommandRects.push_back(CommandRect{own, 60});
    swatches.x += s(30);
  }
  const int32_t present = picture ? k.tint : k.colour;
  for (int i = 0; i < 6; ++i) {
    swatches.place(s(26));
    const Rect swatch{swatches.x, swatches.y, swatches.x + s(26), swatches.y + s(26)};
    // A custom fill overrides the six presets, so no preset is ringed while fillColour is anything
    // but -1.
    if (k.fillColour == -1 && present == i) ring(dc, swatch);
    drawFilledRect(dc, swatch, StickerColours[i]);
    frameRect(dc, swatch, ink(kColorLine));
    // Pictures use 61 to 66, following the 60 of the untinted swatch; other stickers use 40 to 45.
    st.stickerCommandRects.push_back(CommandRect{swatch, (picture ? 61 : 40) + i});
    swatches.x += s(30);
  }
  y = swatches.y + s(32);

  // Own fill colour, the eyedropper and the colour chooser: as many as fit on a line, the rest below.
  ChipFlow fill{left + s(88) + E, r, y};
  if (k.fillColour >= 0) {
    fill.place(s(26));
    drawFramedBox(dc, fill.x, fill.y, static_cast<ColorRef>(k.fillColour), false);
  }
  pickerChips(st, dc, fill, 80, 0);
  y = fill.y + s(32);

  if (!picture) {
    const int F = drawLabelList(dc, st.fontSmall, {tr(u"외곽선")}, s(68), s(40));
    leftText(dc, st, Rect{x, y, left + s(84) + F, y + s(26)}, tr(u"외곽선"), ink(kColorTextMuted));
    ChipFlow outline{left + s(88) + F, r, y};
    outline.place(textRowWidth(dc, st, tr(u"없음")));
    // lineColour holds -2 for no outline, -1 for black, and an RGB value from 0 up. A stored
    // 0xFFFFFF counts as the white chip; any other RGB value, even 0, gets a box of its own below.
    measureTextRow(dc, st, outline.x, outline.y, tr(u"없음"), 84, k.lineColour == -2);
    for (const auto& [colour, code, selected] :
         {std::tuple{rgb(0, 0, 0), 85, k.lineColour == -1}, std::tuple{rgb(255, 255, 255), 86, k.lineColour == 0xFFFFFF}}) {
      outline.place(s(26));
      st.stickerCommandRects.push_back(CommandRect{Rect{outline.x, outline.y, outline.x + s(26), outline.y + s(26)}, code});
      drawFramedBox(dc, outline.x, outline.y, colour, selected);
    }
    if (k.lineColour >= 0 && k.lineColour != 0xFFFFFF) {
      outline.place(s(26));
      drawFramedBox(dc, outline.x, outline.y, static_cast<ColorRef>(k.lineColour), true);
    }
    ChipFlow pickers{outline.start, r, outline.y + s(32)};
    pickerChips(st, dc, pickers, 81, 1);
    y = pickers.y + s(32);
  }

  if (st.eyedropperActive) {
    st.pickSwatchRect = Rect{x, y, x + s(26), y + s(26)};
    drawFilledRect(dc, st.pickSwatchRect, st.pickColor >= 0 ? static_cast<ColorRef>(st.pickColor) : ink(kColorControl));
    frameRect(dc, st.pickSwatchRect, ink(kColorLine));
    // The hint keeps its 34-DIP box unless a language needs more lines; the rows below then move down.
    const std::u16string hint = tr(u"화면에서 색을 누르세요 · 창 밖은 눌러서 끌고 가 떼기 · Esc 취소");
    const int hintHeight = std::max(s(34), measureUiText(dc, st.fontSmall, hint, r - x - s(34)).y + s(2));
    drawUiText(dc, Rect{x + s(34), y - s(4), r, y - s(4) + hintHeight}, hint, ink(kColorTextMuted), st.fontSmall,
               dt::kWordBreak | dt::kVCenter);
    y += hintHeight + s(2);
  }

  const int64_t lengthMs = itemLength / 10'000;
  // These rows have no step of y between them; drawLabeledRow moves it on, so the calls stand in
  // top-to-bottom order. The two numbers at the end are for the minus and plus buttons.
  drawLabeledRow(dc, st, left, y, E, tr(u"길이"),
                 formatTenthsOfSeconds(lengthMs), u"−",
                 u"＋", 70, 71);
  drawLabeledRow(dc, st, left, y, E, tr(u"크기"), formatWide(u"%d", k.size), u"−", u"＋", 3, 4);
  drawLabeledRow(dc, st, left, y, E, tr(u"가로"), formatWide(u"%d", k.size), u"−", u"＋", 90, 91);
  // Height is derived from the width in size, the picture's aspect and a separate height factor,
  // where 1000 is neutral: 200 * 0.5 * 1500 / 1000 = 150. Rounding instead of truncating keeps a
  // result like 149.9999 from printing as 149.
  const int drawnHeight = static_cast<int>(std::lround(k.size * stickerPictureAspect(k) * k.heightPerMille / 1000.0));
  drawLabeledRow(dc, st, left, y, E, tr(u"세로"), formatWide(u"%d", drawnHeight), u"−", u"＋", 92, 93);
  if (k.heightPerMille != 1000) {
    const std::u16string text = tr(u"비율 되돌리기");
    const Rect back{left + s(88) + E, y - s(4), left + s(104) + E + measureUiText(dc, st.fontSmall, text).x, y + s(22)};
    labelBox(dc, st, back, text, false);
    st.stickerCommandRects.push_back(CommandRect{back, 94});
    y += s(30);
  }
  drawLabeledRow(dc, st, left, y, E, tr(u"회전"), formatWide(u"%d°", k.rotation), u"−", u"＋", 5, 6);
  drawLabeledRow(dc, st, left, y, E, tr(u"투명도"), formatWide(u"%d%%", k.opacity / 10), u"−", u"＋", 7, 8);
  drawLabeledRow(dc, st, left, y, E, tr(u"앞뒤"), formatWide(u"%d", k.stackOrder), u"↓", u"↑", 9, 10);

  leftText(dc, st, Rect{x, y, left + s(84) + E, y + s(26)}, tr(u"자리"), ink(kColorTextMuted));
  const struct {
    const char16_t* glyph;
    int32_t code;
  } moves[] = {{u"◀", 11}, {u"▲", 12}, {u"▼", 13}, {u"▶", 14}};
  for (int i = 0; i < 4; ++i) {
    const int bx = left + s(88) + E + i * s(34);
    const Rect b{bx, y, bx + s(30), y + s(26)};
    labelBox(dc, st, b, moves[i].glyph, false);
    st.stickerCommandRects.push_back(CommandRect{b, moves[i].code});
  }
  y += s(38);
  st.stickerCommandRects.push_back(CommandRect{quietButton(dc, st, x, y, s(110), s(26), tr(u"🗑 아이콘 삭제")), 15});
  return y + s(26);
}

}  // namespace inspector

void startTextTyping(EditorState& st, int32_t clickX) {
  TextItem* text = currentText(st);
  const int32_t index = mainTextIndexOf(st, text);
  if (index < 0) return;
  // The caret goes to the character boundary nearest the click, in the line as the box draws it:
  // from its start, or around the caret while the text is being typed.
  const bool typing = st.textEditing && st.selectedText == index;
  // typing and this caret must be read before the assignments below, which would make the test
  // true for a text that was idle a moment ago.
  const std::size_t shownCaret =
      typing ? static_cast<std::size_t>(std::clamp<int32_t>(st.textCaret, 0, static_cast<int32_t>(text->text.size())))
             : kNotTyping;
  st.selectedText = index;
  st.textEditing = 1;
  // There is no painter at hand here, so a one-pixel image supplies the one that text measuring
  // needs.
  QImage scratch(1, 1, QImage::Format_RGB32);
  QPainter dc(&scratch);
  const Rect line{st.textEditRect.left + inspector::s(8), st.textEditRect.top, st.textEditRect.right - inspector::s(8),
                  st.textEditRect.bottom};
  st.textCaret = static_cast<int32_t>(caretIndexAt(dc, st.fontBody, line, text->text, clickX, shownCaret));
}
