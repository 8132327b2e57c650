/*
 * Draws the strip of command buttons at the top of the timeline panel and the bar along the bottom
 * of the window, reading EditorState on each paint. The strip's paint also records where its
 * buttons landed: toolRowRects, the undo and redo rectangles and the list of commands that found
 * no room. The bottom bar's paint places the tooltip from those rectangles, so it has to run after
 * the strip's paint to see current positions. Whether a button is enabled is asked of the object
 * services, so no command rule lives here.
 */
#include "editor/tool_row.h"

#include <QPainter>

#include <algorithm>
#include <array>

#include "editor/object_services.h"
#include "editor/page_layout.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "platform/ticks.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/toolbar_icons.h"
#include "ui/ui_text.h"

namespace {

// Flags shared by the row's texts: one line, centred vertically; callers add alignment or an
// ellipsis.
constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
constexpr uint32_t kTooltipDelayMs = 300;

int s(int v) { return dpiScale(v); }
ColorRef colour(PaletteSlot slot) { return uiPalette[slot]; }

// The array index is the command id, so the table, the tooltip texts and the ids used below must
// keep the same order.
struct ToolCommand {
  int icon;
  const char16_t* glyph;
};
// Icons and fallback glyphs of commands 0..12.
constexpr ToolCommand kCommands[13] = {
    {kIconCut, u"▐▐"},      {kIconTrimStart, u"→|"}, {kIconTrimEnd, u"|←"}, {kIconDel, u"🗑"},
    {kIconFreeze, u"❄"},    {kIconMirror, u"◁▷"},    {kIconRot, u"↻"},      {kIconSnap, u"⧉"},
    {kIconFit, u"⤡"},       {kIconZoomOut, u"−"},    {kIconZoomIn, u"+"},   {kIconUndo, u"↶"},
    {kIconRedo, u"↷"}};

// False while no callback is installed, so painting works without the service and shows the
// commands as not runnable.
bool canRun(EditorState& st, int id) {
  const auto& can = objectServices().canRunTimelineCommand;
  return can && can(st, id);
}

// Two commands have an "on" look: 7 follows the snapping switch, and 5 follows the flip of the
// selected clip. The index is checked first because selectedClip may be negative or past the end
// of the list.
void drawCommandButton(EditorState& st, QPainter& dc, int id, const Rect& r) {
  bool active = false;
  if (id == 7) active = st.snapEnabled != 0;
  if (id == 5 && st.selectedClip >= 0 && static_cast<size_t>(st.selectedClip) < st.clips.size())
    active = st.clips[static_cast<size_t>(st.selectedClip)].flip != 0;
  drawIconButton(dc, st, r, canRun(st, id), active, kCommands[id].icon, kCommands[id].glyph);
}

// Grows the list before indexing, so writing to a slot cannot run past the end. The reference
// points into the vector and lasts only until the list is next resized or reassigned.
Rect& slot(EditorState& st, int i) {
  if (st.toolRowRects.size() < static_cast<size_t>(kToolRowSlots)) st.toolRowRects.resize(kToolRowSlots);
  return st.toolRowRects[static_cast<size_t>(i)];
}

// Shows the tooltip of the hovered slot, on the first paint that comes at least 300 ms after the
// hover began. Nothing here asks for that paint.
void paintToolTooltip(EditorState& st, QPainter& dc, const EditorLayout& L) {
  const int i = st.hoverToolButton;
  if (i < 0 || i >= kToolRowSlots || static_cast<size_t>(i) >= st.toolRowRects.size()) return;
  if (tickCount() - st.hoverToolSince < kTooltipDelayMs) return;
  const Rect& button = st.toolRowRects[static_cast<size_t>(i)];
  const std::u16string& text = toolRowTooltip(i);
  // A command moved to the overflow menu has an empty rectangle and the overflow button has no
  // text; neither gets a tooltip.
  if (rectIsEmpty(button) || text.empty()) return;
  const Point size = measureUiText(dc, st.fontSmall, text);
  const int w = size.x + s(16), h = size.y + s(10);
  int x = button.left, y = button.top - h - s(4);
  // Pushed left to stay 6 pixels inside the right edge. The left margin is applied afterwards, so
  // a text wider than the window starts at the margin and runs out on the right.
  if (x + w > L.W - s(6)) x = L.W - s(6) - w;
  x = std::max(x, s(6));
  // Without room above the button the box flips to below it.
  if (y < s(6)) y = button.bottom + s(4);
  const Rect box{x, y, x + w, y + h};
  fillRoundRect(dc, box, s(4), colour(kColorTipBack));
  drawRoundFrame(dc, box, s(4), colour(kColorLine), 1);
  drawUiText(dc, Rect{x + s(8), y + s(5), x + w - s(8), y + h - s(5)}, text, colour(kColorTipText), st.fontSmall, kLine);
  ++st.commandTipShownCount;
  st.commandTipRect = box;
}

}  // namespace

// The texts are translated once, on the first call, and kept, so the returned reference stays
// valid for the rest of the run.
const std::u16string& toolRowTooltip(int i) {
  static const std::array<std::u16string, 13> texts = {
      tr(u"분할 (Ctrl+B)"), tr(u"시작 자르기"), tr(u"끝 자르기"), tr(u"삭제 (Del)"),
      tr(u"프리즈 — 재생헤드의 한 장을 3초 정지 화면으로"), tr(u"미러링 (좌우 반전)"), tr(u"회전 90°"),
      tr(u"자동 스냅 (N)"), tr(u"타임라인에 맞게 크기조정 (Shift+Z)"), tr(u"축소 (Ctrl+−)"), tr(u"확대 (Ctrl++)"),
      tr(u"되돌리기 (Ctrl+Z)"), tr(u"다시하기 (Ctrl+Y)")};
  static const std::u16string none;
  return i >= 0 && i < 13 ? texts[static_cast<size_t>(i)] : none;
}

void paintClipToolRow(EditorState& st, QPainter& dc, const EditorLayout& L) {
  const int T = L.timelineTop, W = L.W;
  drawFilledRect(dc, Rect{0, T, W, T + s(34)}, colour(kColorBar));
  // Emptied on each paint, so a command without a button this time does not keep its old
  // rectangle.
  st.toolRowRects.assign(kToolRowSlots, Rect{});
  const int top = T + s(5), height = s(24);

  // The right group, from the right edge leftwards: redo, undo, a gap, then zoom in, zoom out, fit
  // and snapping.
  int x = W - s(12);
  // The pair with id -1 is the gap, not a button. Its check must come before the id is used to
  // index kCommands.
  for (const auto& [id, width] : {std::pair{12, 30}, std::pair{11, 30}, std::pair{-1, 0}, std::pair{10, 28},
                                  std::pair{9, 28}, std::pair{8, 28}, std::pair{7, 28}}) {
    if (id < 0) {
      x -= s(8);
      continue;
    }
    drawCommandButton(st, dc, id, layoutToolButton(x, top, height, st, id, s(width)));
  }
  // The left end of the right group; the left group and the clip count have to stay 10 pixels
  // clear of it.
  const int G = x;
  st.undoButtonRect = slot(st, 11);
  st.redoButtonRect = slot(st, 12);

  // The left group: as many 38-wide buttons as fit, the rest in the overflow menu.
  const int limit = G - s(10);
  // Button n spans 12 + 42n to 50 + 42n at 96 DPI. With a limit of 200 the buttons 0 to 3 fit (the
  // last ends at 176) and the next would end at 218, so n becomes 4.
  int n = 0;
  while (n < 7 && s(12) + n * (s(38) + s(4)) + s(38) <= limit) ++n;
  // When some buttons are left over, the 30-wide overflow button needs room too. In the same
  // example it would end at 12 + 168 + 30 = 210, past 200, so n drops to 3 and it ends at 168.
  // With all seven placed there is no overflow button and nothing to make room for.
  if (n >= 1 && n <= 6)
    while (n > 0 && s(12) + n * (s(38) + s(4)) + s(30) > limit) --n;
  st.overflowCommands.clear();
  int lx = s(12), lastRight = s(12);
  for (int id = 0; id < 7; ++id) {
    // The commands from n on go to the menu in id order; their slots stay empty.
    if (id >= n) {
      st.overflowCommands.push_back(id);
      continue;
    }
    const Rect r{lx, top, lx + s(38), top + height};
    slot(st, id) = r;
    drawCommandButton(st, dc, id, r);
    lastRight = r.right;
    lx = r.right + s(4);
  }
  st.overflowCount = static_cast<int32_t>(st.overflowCommands.size());
  if (st.overflowCount > 0) {
    const Rect more{lx, top, lx + s(30), top + height};
    fillRoundRect(dc, more, s(5), colour(kColorControl));
    drawUiText(dc, more, u"»", colour(kColorText), st.fontSmall, kLine | dt::kCenter);
    slot(st, kOverflowSlot) = more;
    lastRight = more.right;
  }
  // The clip count takes what is left between the two groups and is shortened with an ellipsis
  // when that is narrow.
  drawUiText(dc, Rect{lastRight + s(10), T, G - s(10), T + s(34)},
             trFormat(u"클립 %d개", static_cast<int>(st.clips.size())), colour(kColorTextMuted), st.fontSmall,
             kLine | dt::kEndEllipsis);
  drawHLine(dc, 0, W, T + s(34), colour(kColorLine));
}

std::u16string missingMediaNote(int32_t count) {
  return trFormat(u"⚠ 파일 %d개를 찾지 못했습니다 — «파일 없음»으로 두었고 나머지는 그대로 편집하실 수 있습니다.", count);
}

// One message at a time: the missing-file warning wins over a toast, and a toast over the standing
// hint. While media files are missing, toasts are therefore not seen here.
void paintStatusBar(EditorState& st, QPainter& dc, const EditorLayout& L) {
  const int B = L.timelineBottom, W = L.W, H = L.H;
  drawFilledRect(dc, Rect{0, B, W, H}, colour(kColorBar));
  drawHLine(dc, 0, W, B, colour(kColorLine));
  // Ends 180 pixels before the right edge, just short of the badge, which starts at 174.
  const Rect text{s(12), B, W - s(180), H};
  if (st.missingMediaCount >= 1) {
    drawUiText(dc, text, missingMediaNote(st.missingMediaCount), colour(kColorAccentText), st.fontSmall,
               kLine | dt::kEndEllipsis);
  } else if (toastShowing(st, tickCount())) {
    drawUiText(dc, text, st.toastText, colour(kColorAccentText), st.fontSmall, kLine | dt::kEndEllipsis);
  } else {
    st.toastText.clear();
    drawUiText(dc, text,
               st.showWaveforms
                   ? tr(u"▶/Space 재생 · 스크럽 · ▎▎분할 · 🗑삭제(Del) · 클립 끝 끌어 길이 · 속도 · 음량/음소거 · 내보내기(소리 포함).")
                   : tr(u"▶/Space 재생 · ▎▎분할 · 🗑삭제(Del) · 클립 끝 끌어 길이 · 소리 파형은 ≡ 메뉴에서 켭니다."),
               colour(kColorTextMuted), st.fontSmall, kLine | dt::kEndEllipsis);
  }
  const Rect badge{W - s(174), B, W - s(12), H};
  // Unsaved edits take precedence over the time of the last autosave; with neither, the corner
  // stays blank.
  if (st.dirty) {
    drawUiText(dc, badge, tr(u"● 편집됨…"), colour(kColorTextMuted), st.fontSmall, kLine | dt::kRight);
  } else if (st.autosaveCount > 0) {
    drawUiText(dc, badge, trFormat(u"✓ 자동 저장됨 %ls", st.lastAutosaveTime.c_str()), colour(kColorAccentText),
               st.fontSmall, kLine | dt::kRight);
  }
  // Drawn last, so the bar cannot cover the tooltip.
  paintToolTooltip(st, dc, L);
}
