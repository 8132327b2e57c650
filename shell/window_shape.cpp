/*
 * Paints the page shown in the main window and gives the window the size that page needs.
 * paintMainWindow picks the painter by state.page: 0 is the consent page, 1 home, 2 the editor.
 * The consent painter measures its text and leaves the wanted content size in the state;
 * applyWindowPlacement reads it, so it can shape the consent window only after a paint. Two marks
 * steer it: consentShape says that the window has the small shape now, consentShapeApplied that
 * the shaping for this page is done.
 */
#include "shell/window_shape.h"

#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "i18n/i18n.h"
#include "platform/process_values.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "state/page_seams.h"
#include "ui/draw_primitives.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

// A work area of 1920 x 1080 at the origin gives 1651 x 972 (1651.2 cut down), placed at left 134
// and top 54.
Rect mainWindowRectIn(const Rect& workArea) {
  const int W = workArea.right - workArea.left, H = workArea.bottom - workArea.top;
  if (W <= 0 || H <= 0) return Rect{workArea.left, workArea.top, workArea.left + 1360, workArea.top + 820};
  // The work area is applied last and so beats the minimum: for a width of 1280 the share is 1100,
  // the minimum raises it to 1360, and the result is cut back to 1280.
  const int width = std::min(W, std::max(1360, static_cast<int>(W * 0.86)));
  const int height = std::min(H, std::max(820, static_cast<int>(H * 0.9)));
  const int left = workArea.left + (W - width) / 2, top = workArea.top + (H - height) / 2;
  return Rect{left, top, left + width, top + height};
}

// Both numbers are read with one shared position, so the second search goes on where the first
// number ended. A minus sign is just a separator: "-300x400" gives 300 and 400. The outputs may be
// written even when the result is false, so callers should use them only on true.
bool parseTwoNumbers(std::string_view text, int* first, int* second) {
  std::size_t i = 0;
  auto number = [&](int* out) {
    long long v = 0;
    bool any = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Capping after each digit keeps the product in range however long the text is, and the
      // result fits an int: "99999999999" gives 1000000000.
      v = std::min<long long>(v * 10 + (text[i] - '0'), 1000000000LL);
      any = true;
      ++i;
    }
    *out = static_cast<int>(v);
    return any;
  };
  while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
  if (!number(first)) return false;
  while (i < text.size() && !(text[i] >= '0' && text[i] <= '9')) ++i;
  return number(second);
}

// Parses into locals, so the caller's width and height change only on success.
bool windowSizeSwitch(int* width, int* height) {
  const std::u16string value = envString("KD_CUT_WINSIZE");
  if (value.size() >= 64) return false;
  int w = 0, h = 0;
  // The limit itself is refused: "200x800" fails, "201x800" passes.
  if (value.empty() || !parseTwoNumbers(wideToUtf8(value), &w, &h) || w <= 200 || h <= 200) return false;
  *width = w;
  *height = h;
  return true;
}

// Only the presence of the variables counts, not their values. applyWindowPlacement then sizes the
// window without moving it.
bool offscreenMode() {
  return std::getenv("KD_CUT_OFFSCREEN") && (std::getenv("KD_CUT_SELFTEST") || std::getenv("KD_CUT_DUMP"));
}

// Times the whole page with a clock that cannot jump and adds the result to the total, maximum and
// count in the state. The text audit starts before the first drawing call, so it covers the whole
// paint. An unknown page draws nothing but is still counted.
void paintMainWindow(EditorState& state, QPainter& dc, const Rect& client) {
  const auto start = std::chrono::steady_clock::now();
  beginTextAudit();
  switch (state.page) {
    case 0: paintEula(state, dc, client); break;
    case 1: paintHomeFrame(state, dc, client); break;
    case 2: paintEditorFrame(state, dc, client); break;
    default: break;
  }
  const std::int64_t micros =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
  state.paintMicrosTotal += micros;
  state.paintMicrosMax = std::max(state.paintMicrosMax, micros);
  ++state.paintCount;
}

void paintHomeFrame(EditorState& state, QPainter& dc, const Rect& client) {
  drawFilledRect(dc, client, uiPalette[0]);
  // Without a filled entry the page stays plain background. The note and the overlay come later
  // and so lie on top of the page.
  if (const auto& paint = shellSeams().paintHome) paint(state, dc, client);
  if (state.projectOpening) paintBusyNote(state, dc, client, tr(u"프로젝트를 여는 중입니다…"));
  paintProgressOverlay(&state, dc, client);
}

void paintEditorFrame(EditorState& state, QPainter& dc, const Rect& client) {
  drawFilledRect(dc, client, uiPalette[0]);
  if (const auto& paint = shellSeams().paintEditor) paint(state, dc, client);
  paintProgressOverlay(&state, dc, client);
}

namespace {

// With kCalcRect the call only works out the rectangle: the width is given, the text wraps inside
// it, and the bottom edge returns the height. The painter's font is put back, so measuring leaves
// no trace; without a font handle the painter's current font is used.
int measuredHeight(QPainter& dc, FontHandle font, std::u16string_view text, int width) {
  const QFont saved = dc.font();
  if (font) dc.setFont(*fontOf(font));
  Rect m{0, 0, width, 0};
  drawFormattedText(dc, m, text, dt::kCalcRect | dt::kWordBreak);
  dc.setFont(saved);
  return m.bottom - m.top;
}

}  // namespace

void paintEula(EditorState& state, QPainter& dc, const Rect& client) {
  // These texts are looked up at the first paint and kept, so a later change of language does not
  // reach them.
  static const char16_t* const title = tr(u"서비스 약관 및 개인정보 처리방침");
  static const char16_t* const body = tr(
      u"Kordane Cut 은 내 컴퓨터에서만 도는 동영상 편집기입니다. 로그인·계정·클라우드 업로드가 없고, "
      u"여러분의 영상·사진·소리는 이 PC 를 떠나지 않습니다.\n\n«동의 및 계속»을 누르면 이용 약관에 동의하고 계속합니다.");
  static const char16_t* const agree = tr(u"동의 및 계속");
  static const char16_t* const decline = tr(u"동의하지 않고 닫기");
  const bool oldMode = isOldEulaMode();

  recordFillOverText(client);
  dc.fillRect(QRect(client.left, client.top, client.right - client.left, client.bottom - client.top), toQColor(uiPalette[0]));
  const int clientW = client.right - client.left, clientH = client.bottom - client.top;
  // At a scale of 1 a client width of 1000 gives 520 and one of 400 gives 392. The lower bound
  // wins in a very narrow window, which is why the width is cut to the client once more below.
  int w = std::max(dpiScale(200), std::min(dpiScale(520), clientW - 8));
  const int margin = dpiScale(28);
  const int tw = w - 2 * margin;
  int bh = measuredHeight(dc, state.fontBody, body, tw);
  if (bh <= 0) bh = dpiScale(120);
  int th = measuredHeight(dc, state.fontTitle, title, tw);
  if (th < 1) th = dpiScale(34);
  th = std::max(th, dpiScale(34));
  // Two buttons and the gap of 12 share the text width. At a scale of 1 and a card of 520 the text
  // has 464, so each could take 226 and is held at 150.
  const int bw = std::max(dpiScale(96), std::min((tw - dpiScale(12)) / 2, dpiScale(150)));
  // The sum must match the rectangles laid out below. At a scale of 1 it is 120 plus both text
  // heights; the body ends at 38 plus them and the buttons start at 60 plus them, which leaves a
  // gap of 22.
  int h = dpiScale(22) + dpiScale(20) + dpiScale(10) + th + bh + dpiScale(40) + margin;
  if (oldMode) {
    w = dpiScale(560);
    h = dpiScale(360);
  }
  w = std::min(w, clientW - 8);
  // Only the drawn card is cut to the client. The size stored in the state keeps the full h, so
  // the window can grow until the whole text fits.
  const int hp = std::min(h, clientH - 8);
  const Rect card{(clientW - w) / 2, (clientH - hp) / 2, (clientW + w) / 2, (clientH + hp) / 2};
  state.consentCardRect = card;
  // The 40 is a border of 20 on either side of the card. Zero in the old mode means that no size
  // is wanted, and applyWindowPlacement then leaves the window alone.
  state.consentContentWidth = oldMode ? 0 : w + dpiScale(40);
  state.consentContentHeight = oldMode ? 0 : h + dpiScale(40);
  fillRoundRect(dc, card, dpiScale(10), uiPalette[1]);

  Rect titleRect, bodyRect;
  int buttonsTop;
  if (oldMode) {
    titleRect = Rect{card.left + margin, card.top + dpiScale(24), card.right - margin, card.top + dpiScale(24) + dpiScale(36)};
    bodyRect = Rect{card.left + margin, card.top + dpiScale(72), card.right - margin, card.bottom - dpiScale(74)};
    buttonsTop = card.bottom - dpiScale(58);
  } else {
    titleRect = Rect{card.left + margin, card.top + margin, card.right - margin, card.top + margin + th};
    bodyRect = Rect{card.left + margin, titleRect.bottom + dpiScale(10), card.right - margin, titleRect.bottom + dpiScale(10) + bh};
    buttonsTop = card.bottom - dpiScale(40) - dpiScale(20);
  }
  drawUiText(dc, titleRect, title, uiPalette[5], state.fontTitle, oldMode ? dt::kSingleLine | dt::kVCenter : dt::kWordBreak);
  drawUiText(dc, bodyRect, body, uiPalette[6], state.fontBody, dt::kWordBreak);
  state.consentBodyBottom = bodyRect.bottom;
  state.consentButtonsTop = buttonsTop;
  const int agreeWidth = oldMode ? dpiScale(150) : bw;
  const Rect agreeRect{card.right - margin - agreeWidth, buttonsTop, card.right - margin, buttonsTop + dpiScale(40)};
  const Rect declineRect{agreeRect.left - dpiScale(12) - bw, buttonsTop, agreeRect.left - dpiScale(12), buttonsTop + dpiScale(40)};
  state.consentAgreeRect = agreeRect;
  state.consentDeclineRect = declineRect;
  fillRoundRect(dc, agreeRect, dpiScale(6), uiPalette[7]);
  drawUiText(dc, agreeRect, agree, uiPalette[9], state.fontBody, dt::kCenter | dt::kVCenter | dt::kSingleLine);
  fillRoundRect(dc, declineRect, dpiScale(6), uiPalette[2]);
  drawUiText(dc, declineRect, decline, uiPalette[6], state.fontBody, dt::kCenter | dt::kVCenter | dt::kSingleLine);
}

// Tests the same marks as the early returns of applyWindowPlacement; a change to one has to be
// made in the other.
bool placementPending(const EditorState& state) {
  if (isOldEulaMode()) return false;
  if (state.page != 0) return state.consentShape != 0;
  return !state.consentShapeApplied && state.consentContentWidth > 0 && state.consentContentHeight > 0;
}

void applyWindowPlacement(WindowHandle window, EditorState* state) {
  if (!window || !state || isOldEulaMode()) return;
  int forcedW = 0, forcedH = 0;
  const std::u16string sizeValue = envString("KD_CUT_WINSIZE");
  const bool sizeSet = !sizeValue.empty();
  if (sizeSet) {
    if (!windowSizeSwitch(&forcedW, &forcedH)) return;  // a number of 200 or less: never reshape
    if (state->page != 0 && state->consentShape == 0) return;
  }
  const bool offscreen = offscreenMode();
  int x = 0, y = 0, width = 0, height = 0;
  bool keepPosition = false;
  if (state->page != 0) {
    if (state->consentShape == 0) return;
    // Clearing both marks makes a repeated call return early and lets the consent page be shaped
    // again if it comes back.
    state->consentShape = 0;
    state->consentShapeApplied = 0;
    window::setFrameStyle(window, window::FrameStyle::Overlapped);
    const Rect work = window::workAreaOf(window);
    if (work.right > work.left && work.bottom > work.top) {
      const Rect r = mainWindowRectIn(work);
      x = r.left;
      y = r.top;
      width = r.right - r.left;
      height = r.bottom - r.top;
    } else {
      // Without a usable work area there is nothing to centre in, so the window takes the default
      // size where it stands.
      width = 1360;
      height = 820;
      keepPosition = true;
    }
    if (sizeSet) {
      width = forcedW;
      height = forcedH;
    }
    keepPosition = keepPosition || offscreen;
  } else {
    if (state->consentShapeApplied || state->consentContentWidth <= 0 || state->consentContentHeight <= 0) return;
    state->consentShapeApplied = 1;
    // The style is set before the measuring below, because the frame's thickness depends on it.
    window::setFrameStyle(window, window::FrameStyle::FixedDialog);
    const Rect outer = window::windowRect(window), inner = window::clientRect(window);
    // The consent size is that of the client area while placeWindow gets the outer size, so the
    // frame is added: outer 816 and inner 800 add 16.
    const int fx = std::max(0, (outer.right - outer.left) - (inner.right - inner.left));
    const int fy = std::max(0, (outer.bottom - outer.top) - (inner.bottom - inner.top));
    width = state->consentContentWidth + fx;
    height = state->consentContentHeight + fy;
    // A forced size is an outer size and replaces the frame sum too; on this page it is still cut
    // to the work area.
    if (sizeSet) {
      width = forcedW;
      height = forcedH;
    }
    const Rect work = window::workAreaOf(window);
    const int WA = work.right - work.left, HA = work.bottom - work.top;
    if (WA > 0) width = std::min(width, WA);
    if (HA > 0) height = std::min(height, HA);
    if (!offscreen && WA > 0 && HA > 0) {
      x = work.left + (WA - width) / 2;
      y = work.top + (HA - height) / 2;
    } else {
      keepPosition = true;
    }
    // This mark is what later tells the call on another page to restore the large shape.
    state->consentShape = 1;
  }
  window::placeWindow(window, x, y, width, height, keepPosition, false);
  window::invalidate(window);
}
