#include "home/home_painter.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <ctime>
#include <string>

#include "home/home_lists.h"
#include "home/home_state.h"
#include "home/trash.h"
#include "i18n/i18n.h"
#include "platform/switches.h"
#include "platform/window_host.h"
#include "state/editor_state.h"
#include "ui/draw_primitives.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

// Palette slots the page uses.
constexpr int kPanel = 1, kControl = 2, kLine = 4, kText = 5, kMuted = 6, kAccent = 7,
              kAccentText = 8, kOnAccent = 9;

ColorRef colour(int slot) { return uiPalette[slot]; }

int S(int designLength) { return dpiScale(designLength); }

constexpr std::uint32_t kOneLine = dt::kSingleLine | dt::kVCenter;
constexpr std::uint32_t kOneLineEllipsis = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis;
constexpr std::uint32_t kNotice = dt::kCenter | dt::kVCenter | dt::kWordBreak;

bool oldNavigation() {
  static const bool on = isTestMode() && envFlag("KD_CUT_OLDNAV");
  return on;
}

// Clips to a rectangle inside whatever clip the painter already has, until destroyed.
struct ClipTo {
  QPainter& dc;
  ClipTo(QPainter& painter, const Rect& r) : dc(painter) {
    dc.save();
    dc.setClipRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::IntersectClip);
  }
  ~ClipTo() { dc.restore(); }
  ClipTo(const ClipTo&) = delete;
  ClipTo& operator=(const ClipTo&) = delete;
};

// The grid of cards shared by the projects and trash views.
struct CardGrid {
  int left = 0, right = 0, top = 0, bottom = 0;  // the area the cards are clipped to
  int columns = 1;
  int width = 0, height = 0, gap = 0;

  CardGrid(int L, int R, int H) : left(L), right(R), top(S(96)), bottom(H - S(16)) {
    width = S(220);
    height = S(96);
    gap = S(14);
    columns = std::max(1, (R - L + gap) / (width + gap));
  }
  // Clamps the state's scroll to what `count` cards need.
  void fitScroll(EditorState& s, int count) const {
    const int rows = (count + columns - 1) / columns;
    const int content = rows > 0 ? rows * height + (rows - 1) * gap : 0;
    s.homeScrollMax = std::max(0, content - std::max(0, bottom - top));
    s.homeScroll = std::clamp(s.homeScroll, 0, s.homeScrollMax);
  }
  Rect card(int n, int scroll) const {
    const int x = left + (n % columns) * (width + gap);
    const int y = top + (n / columns) * (height + gap) - scroll;
    return Rect{x, y, x + width, y + height};
  }
  bool visible(const Rect& c) const { return c.bottom > top && c.top < bottom; }
  Rect visiblePart(const Rect& c) const {
    return Rect{c.left, std::max(c.top, top), c.right, std::min(c.bottom, bottom)};
  }
};

void drawNotice(EditorState& s, QPainter& dc, int L, int R, int H, const char16_t* text) {
  drawUiText(dc, Rect{L, S(96), R, H - S(40)}, text, colour(kMuted), s.fontBody, kNotice);
}

std::u16string dateLine(const HomeProjectEntry& p) {
  const std::time_t seconds = static_cast<std::time_t>(p.lastWrite / 1'000'000'000);
  std::tm tm{};
  ::localtime_r(&seconds, &tm);
  if (p.size > 1023)
    return formatWide(u"%04d-%02d-%02d %02d:%02d  ·  %d KB", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                      tm.tm_min, static_cast<int>(std::min<uint64_t>(p.size / 1024, INT32_MAX)));
  return trFormat(u"%04d-%02d-%02d %02d:%02d  ·  %d 바이트", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                  tm.tm_min, static_cast<int>(p.size));
}

void paintSidebar(EditorState& s, QPainter& dc, int H) {
  const int side = S(248);
  drawFilledRect(dc, Rect{0, 0, side, H}, colour(kPanel));  // seen by the probe under its fill label
  dc.fillRect(QRect(side, 0, 1, H), toQColor(colour(kLine)));
  drawUiText(dc, lineRectFor(dc, s.fontTitle, u"Kordane Cut", Rect{S(20), S(18), side - S(16), S(46)}), u"Kordane Cut",
             colour(kText), s.fontTitle, dt::kSingleLine | dt::kVCenter);

  s.newProjectRect = Rect{S(16), S(62), side - S(16), S(62) + S(46)};
  fillRoundRect(dc, s.newProjectRect, S(8), colour(kAccent));
  drawUiText(dc, s.newProjectRect, tr(u"＋  새 프로젝트"), colour(kOnAccent), s.fontBody,
             dt::kCenter | dt::kVCenter | dt::kSingleLine);

  const Rect zone{S(16), S(118), side - S(16), S(118) + S(64)};
  s.homeOptimizeRect = zone;
  fillRoundRect(dc, zone, S(8), colour(kControl));
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing, true);
  const int pen = std::max(1, S(2));
  dc.setPen(QPen(toQColor(colour(kAccent)), pen));
  dc.setBrush(Qt::NoBrush);
  const double inset = 1 + pen / 2.0 - 0.5;
  dc.drawRoundedRect(QRectF(zone.left + inset, zone.top + inset, zone.right - zone.left - 2 * inset,
                            zone.bottom - zone.top - 2 * inset),
                     S(8) / 2.0, S(8) / 2.0);
  dc.restore();
  drawUiText(dc, Rect{zone.left + S(8), zone.top + S(8), zone.right - S(8), zone.top + S(34)},
             tr(u"⚡ 동영상 용량 최적화"), colour(kAccentText), s.fontBody, dt::kCenter | dt::kVCenter | dt::kSingleLine);
  drawUiText(dc, Rect{zone.left + S(8), zone.top + S(34), zone.right - S(8), zone.bottom - S(6)},
             tr(u"영상을 여기에 끌어 놓거나 누르세요"), colour(kMuted), s.fontSmall,
             dt::kCenter | dt::kVCenter | dt::kSingleLine);

  const char16_t* const labels[3] = {tr(u"내 프로젝트"), tr(u"가져온 미디어"), tr(u"🗑  휴지통")};
  s.viewTabRects.assign(3, Rect{});
  // Entries as tall as the tallest label's line, 8 apart.
  int rowHeight = S(30);
  for (const char16_t* label : labels) rowHeight = std::max(rowHeight, measureUiText(dc, s.fontBody, label).y);
  for (int i = 0; i < 3; ++i) {
    const int top = S(196) + i * (rowHeight + S(8)), bottom = top + rowHeight;
    const Rect entry{S(16), top, side - S(12), bottom};
    const bool current = s.homeView == i;
    if (current) fillRoundRect(dc, Rect{S(8), top, side - S(12), bottom}, S(6), colour(kControl));
    if (!(oldNavigation() && i < 2)) s.viewTabRects[static_cast<std::size_t>(i)] = entry;
    drawUiText(dc, entry, labels[i], colour(current ? kText : kMuted), s.fontBody, kOneLine);
  }

  s.homeNoteRect = Rect{S(16), H - S(40), side - S(12), H - S(14)};
  const char16_t* note = s.projectListTooMany ? tr(u"⚠ 너무 많아 일부만 보입니다") : tr(u"내 PC 전용 · 무설치 · 계정 없음");
  // A note too long for one line, even shrunk, wraps and grows upwards from the footer.
  const FontHandle noteFont = fontForFit(dc, s.homeNoteRect, note, s.fontSmall, kOneLine, uiLanguageCode());
  if (measureUiText(dc, noteFont, note).x > s.homeNoteRect.right - s.homeNoteRect.left) {
    const int h = measureUiText(dc, s.fontSmall, note, s.homeNoteRect.right - s.homeNoteRect.left).y;
    s.homeNoteRect.top = std::min(s.homeNoteRect.top, s.homeNoteRect.bottom - h);
    drawUiText(dc, s.homeNoteRect, note, colour(kMuted), s.fontSmall, dt::kWordBreak);
  } else {
    drawUiText(dc, s.homeNoteRect, note, colour(kMuted), s.fontSmall, kOneLine);
  }
}

void paintProjectsView(EditorState& s, QPainter& dc, int L, int R, int H) {
  drawUiText(dc, lineRectFor(dc, s.fontTitle, tr(u"내 프로젝트"), Rect{L, S(22), L + S(200), S(52)}), tr(u"내 프로젝트"), colour(kText),
             s.fontTitle, kOneLine);
  const int w = std::min((R - L) / 2, S(260));
  s.searchBoxRect = Rect{R - w, S(22), R, S(22) + S(30)};
  fillRoundRect(dc, s.searchBoxRect, S(6), colour(kControl));
  const Rect searchText{s.searchBoxRect.left + S(10), s.searchBoxRect.top, s.searchBoxRect.right - S(8),
                        s.searchBoxRect.bottom};
  // While the box has the keyboard it shows what is typed with its caret mark, as the rename box
  // does (an empty box too: its hint comes back when the keyboard leaves it).
  const bool searching = s.homeSearchFocused && s.renameTargetPath.empty();
  if (searching || !s.homeSearchText.empty()) {
    const std::u16string composing = searching ? window::composingText(s.mainWindow) : std::u16string();
    const std::u16string line = u"🔍  " + s.homeSearchText;
    const Rect caret = drawTypedLine(dc, searchText, line, line.size(), composing, searching ? u"｜" : u"",
                                     colour(kText), s.fontSmall, kOneLineEllipsis);
    if (searching) s.typingCaretRect = caret;
  } else {
    drawUiText(dc, searchText, tr(u"🔍  이름으로 찾기"), colour(kMuted), s.fontSmall, kOneLineEllipsis);
  }

  if (!s.homeProjectsValid) buildHomeProjectList(&s);
  std::vector<HomeHit>& hits = s.homeLists.homeHits;
  hits.clear();
  const std::vector<HomeProjectEntry>& projects = s.homeLists.homeProjects;
  const int matches = static_cast<int>(
      std::count_if(projects.begin(), projects.end(), [&](const HomeProjectEntry& p) { return matchesSearch(s, p); }));
  if (matches == 0) {
    drawNotice(s, dc, L, R, H,
               projects.empty() ? tr(u"아직 프로젝트가 없습니다.\n왼쪽 «＋ 새 프로젝트»를 눌러 시작하세요.\n편집한 것은 자동으로 저장됩니다.")
                                : tr(u"찾는 이름의 프로젝트가 없습니다.\n검색 글자를 지우면 전부 보입니다."));
    return;
  }
  const CardGrid grid(L, R, H);
  grid.fitScroll(s, matches);
  const int menuHeight = S(22);
  int n = 0;
  for (const HomeProjectEntry& p : projects) {
    if (!matchesSearch(s, p)) continue;
    const Rect c = grid.card(n++, s.homeScroll);
    if (!grid.visible(c)) continue;
    const ClipTo clip(dc, Rect{L, grid.top, R, grid.bottom});
    fillRoundRect(dc, c, S(8), colour(kControl));

    int u = std::max(c.top + S(10), grid.top);
    if (u + menuHeight > grid.bottom) u = grid.bottom - menuHeight;
    if (u < c.top + S(4)) u = c.top + S(4);
    if (u + menuHeight > c.bottom - S(4)) u = c.bottom - S(4) - menuHeight;
    const bool menuShown = u >= grid.top && u + menuHeight <= grid.bottom;
    const Rect menu{c.right - S(32), u, c.right - S(8), u + menuHeight};
    if (menuShown) {
      fillRoundRect(dc, menu, S(4), colour(kPanel));
      drawUiText(dc, menu, u"⋯", colour(kText), s.fontBody, dt::kCenter | dt::kVCenter | dt::kSingleLine);
    }

    const Rect name{c.left + S(14), c.top + S(14), c.right - S(32) - S(6), c.top + S(42)};
    if (s.renameTargetPath == p.path) {
      fillRoundRect(dc, Rect{name.left - S(4), name.top, name.right + S(4), name.bottom}, S(4), colour(kPanel));
      s.typingCaretRect = drawTypedLine(dc, name, s.renameText, s.renameText.size(), window::composingText(s.mainWindow),
                                        u"｜", colour(kText), s.fontBody, kOneLineEllipsis);
    } else {
      drawUiText(dc, name, p.name, colour(kText), s.fontBody, kOneLineEllipsis);
    }
    const int dateRight = (menuShown && c.top + S(46) < menu.bottom) ? menu.left - S(6) : c.right - S(14);
    drawUiText(dc, Rect{c.left + S(14), c.top + S(46), dateRight, c.bottom - S(12)}, dateLine(p), colour(kMuted),
               s.fontSmall, kOneLineEllipsis);

    const Rect hit = grid.visiblePart(c);
    if (!rectIsEmpty(hit)) hits.push_back(HomeHit{hit, menuShown ? menu : Rect{}, p.path});
  }
}

void paintMediaView(EditorState& s, QPainter& dc, int L, int R, int H) {
  s.searchBoxRect = Rect{};
  std::vector<HomeHit>& hits = s.homeLists.homeHits;
  hits.clear();
  if (!s.homeMediaValid) buildHomeMediaList(&s);
  drawUiText(dc, lineRectFor(dc, s.fontTitle, tr(u"가져온 미디어"), Rect{L, S(22), L + S(320), S(52)}), tr(u"가져온 미디어"), colour(kText),
             s.fontTitle, kOneLine);
  const std::vector<HomeMediaEntry>& media = s.homeLists.homeMedia;
  const int top = S(70), bottom = H - S(24);
  if (media.empty()) {
    drawUiText(dc, Rect{L, top, R, top + S(80)},
               tr(u"아직 가져온 미디어가 없습니다.\n프로젝트에서 «＋ 가져오기»로 영상·사진·소리를 불러오면 여기 모입니다."),
               colour(kMuted), s.fontBody, dt::kWordBreak);
    return;
  }
  const int pitch = S(56);
  {
    const ClipTo clip(dc, Rect{L, top, R, bottom});
    // Rows above the list area are skipped without being laid out.
    const int first = std::max(0, (s.homeScroll - S(8)) / pitch - 1);
    for (std::size_t k = static_cast<std::size_t>(first); k < media.size(); ++k) {
      const int t = top - s.homeScroll + static_cast<int>(k) * pitch;
      const int b = t + pitch - S(8);
      if (t > bottom) break;
      if (b < top) continue;
      const Rect row{L, t, R, b};
      const Rect hit{L, std::max(t, top), R, std::min(b, bottom)};
      if (rectIsEmpty(hit)) continue;
      const HomeMediaEntry& m = media[k];
      fillRoundRect(dc, row, S(6), colour(kControl));
      drawPathText(dc, Rect{L + S(14), t + S(6), R - S(14), t + S(28)}, m.fileName, colour(m.exists ? kText : kMuted),
                   s.fontBody, kOneLineEllipsis);
      const std::u16string second = m.exists ? trFormat(u"쓰는 프로젝트: %ls", m.projectNames.c_str())
                                             : trFormat(u"⚠ 파일이 그 자리에 없습니다 — %ls", m.assetPath.c_str());
      drawUiText(dc, Rect{L + S(14), t + S(28), R - S(14), b - S(4)}, second, colour(kMuted), s.fontSmall,
                 kOneLineEllipsis, m.exists ? LeftToRightRun{} : leftToRightRunOf(second, m.assetPath));
      if (m.exists) hits.push_back(HomeHit{hit, Rect{}, m.assetPath});
    }
  }
  s.homeScrollMax = std::max(0, static_cast<int>(media.size()) * pitch - (bottom - top));
  s.homeScroll = std::clamp(s.homeScroll, 0, s.homeScrollMax);
}

void rebuildTrashCards(EditorState& s) {
  s.trashReadOk = listTrash(&s.homeLists.trashEntries) ? 1 : 0;
  std::vector<TrashCard>& cards = s.homeLists.trashCards;
  cards.clear();
  for (const TrashEntry& e : s.homeLists.trashEntries)
    cards.push_back(TrashCard{e.id, e.origName.empty() ? trFormat(u"이름을 모르는 프로젝트 %ls", e.id.c_str()) : e.origName,
                              e.when});
  s.trashValid = 1;
}

void paintTrashView(EditorState& s, QPainter& dc, int L, int R, int H) {
  s.searchBoxRect = Rect{};
  std::vector<HomeHit>& hits = s.homeLists.homeHits;
  hits.clear();
  if (!s.trashValid) rebuildTrashCards(s);
  drawUiText(dc, lineRectFor(dc, s.fontTitle, tr(u"🗑  휴지통"), Rect{L, S(22), L + S(240), S(52)}), tr(u"🗑  휴지통"), colour(kText),
             s.fontTitle, kOneLine);
  s.emptyTrashRect = Rect{R - S(120), S(22), R, S(22) + S(30)};
  fillRoundRect(dc, s.emptyTrashRect, S(6), colour(kControl));
  drawUiText(dc, s.emptyTrashRect, tr(u"휴지통 비우기"), colour(kText), s.fontSmall,
             dt::kCenter | dt::kVCenter | dt::kSingleLine);
  const std::vector<TrashCard>& cards = s.homeLists.trashCards;
  if (!s.trashReadOk) {
    drawNotice(s, dc, L, R, H, tr(u"휴지통을 다 읽지 못했습니다.\n«비었다»는 뜻이 아닙니다 — 다시 열어 보세요."));
    return;
  }
  if (cards.empty()) {
    drawNotice(s, dc, L, R, H, tr(u"휴지통이 비어 있습니다.\n지운 프로젝트가 여기에 담기고, 여기서 되살릴 수 있습니다."));
    return;
  }
  const CardGrid grid(L, R, H);
  grid.fitScroll(s, static_cast<int>(cards.size()));
  for (std::size_t n = 0; n < cards.size(); ++n) {
    const Rect c = grid.card(static_cast<int>(n), s.homeScroll);
    const Rect menu{c.right - S(28), c.top + S(8), c.right - S(4), c.top + S(30)};
    if (!grid.visible(c)) continue;
    const TrashCard& card = cards[n];
    {
      const ClipTo clip(dc, Rect{L, grid.top, R, grid.bottom});
      fillRoundRect(dc, c, S(8), colour(kControl));
      drawUiText(dc, Rect{c.left + S(12), c.top + S(12), c.right - S(34), c.top + S(40)}, card.title, colour(kText),
                 s.fontBody, kOneLineEllipsis);
      const std::u16string when = card.when.empty() ? std::u16string(tr(u"지운 때를 모릅니다"))
                                                    : trFormat(u"지운 때 %ls", card.when.c_str());
      drawUiText(dc, Rect{c.left + S(12), c.top + S(44), c.right - S(12), c.top + S(66)}, when, colour(kMuted),
                 s.fontSmall, kOneLineEllipsis);
      drawUiText(dc, Rect{c.left + S(12), c.bottom - S(26), c.right - S(12), c.bottom - S(6)},
                 tr(u"«…» 에서 되살리기"), colour(kMuted), s.fontSmall, kOneLineEllipsis);
      drawUiText(dc, menu, u"⋯", colour(kText), s.fontBody, dt::kCenter | dt::kVCenter | dt::kSingleLine);
    }
    const Rect hit = grid.visiblePart(c);
    if (!rectIsEmpty(hit)) hits.push_back(HomeHit{hit, menu, card.id});
  }
}

void paintSelection(EditorState& s, QPainter& dc) {
  if (!isSelectionValid(s)) return;
  for (const HomeHit& h : s.homeLists.homeHits) {
    if (rectIsEmpty(h.cardRect) || !isInHomeSelection(s, h.path)) continue;
    frameRect(dc, h.cardRect, colour(kAccent));
    frameRect(dc, Rect{h.cardRect.left + 1, h.cardRect.top + 1, h.cardRect.right - 1, h.cardRect.bottom - 1},
              colour(kAccent));
  }
}

void paintBand(const EditorState& s, QPainter& dc) {
  if (!s.homeBandActive) return;
  frameRect(dc, normalisedBand(s.homeBandStart, s.homeBandEnd), colour(kAccent));
}

}  // namespace

void paintHomeContent(EditorState& s, QPainter& dc, const Rect& client) {
  const int W = client.right, H = client.bottom;
  // The page background is the window's own first fill (the probe sees it there).
  paintSidebar(s, dc, H);
  const int L = S(248) + S(28), R = W - S(28);
  if (s.homeView != 2) s.emptyTrashRect = Rect{};
  if (L + S(80) >= R) {
    s.searchBoxRect = Rect{};
    s.emptyTrashRect = Rect{};
    s.homeLists.homeHits.clear();
    return;
  }
  switch (s.homeView) {
    case 1: paintMediaView(s, dc, L, R, H); break;
    case 2: paintTrashView(s, dc, L, R, H); break;
    default: paintProjectsView(s, dc, L, R, H); break;
  }
}

void paintHome(EditorState& s, QPainter& dc, const Rect& client) {
  paintHomeContent(s, dc, client);
  paintSelection(s, dc);
  paintBand(s, dc);
}
