/*
 * Paints one tab of the left column and, in the same pass, stores the rectangles that clicks are
 * tested against, so drawing and hit areas cannot drift apart. paintLibraryPanel clips the
 * painter, takes the scrolled top y0, empties the shared rectangle lists and hands over to the
 * painter of the current tab. That painter appends its buttons in preset order, so a button's
 * position in its list is its preset number, and returns the bottom of its content. The bottom
 * feeds the scrollbar, and the stored rectangles are then cut to the panel. addElementSticker
 * stands apart: it adds an ordinary sticker and turns it into a decoration picture.
 */
#include "editor/library_panel.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "editor/clip_commands.h"
#include "editor/object_services.h"
#include "editor/page_layout.h"
#include "editor/page_services.h"
#include "editor/playback.h"
#include "editor/view_state.h"
#include "i18n/i18n.h"
#include "media/filmstrip_worker.h"
#include "media/picture_files.h"
#include "platform/fnv.h"
#include "project/lengths.h"
#include "project/presets.h"
#include "project/timeline_geometry.h"
#include "render/effect_kernels.h"
#include "render/frame_fit.h"
#include "render/preview_composer.h"
#include "state/editor_state.h"
#include "state/render_state.h"
#include "ui/draw_primitives.h"
#include "ui/draw_widgets.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter;
constexpr std::uint32_t kCentredLine = kLine | dt::kCenter;
constexpr std::uint32_t kEllipsisLine = kLine | dt::kEndEllipsis;
// The colour of each text style preset (the rows of the text presets).
constexpr int32_t kPresetColours[6] = {0, 0, 3, 0, 1, 4};

// Layout numbers below are design units passed through here; y0, right and stored rectangles are
// already in device pixels and must not be scaled again.
int s(int v) { return dpiScale(v); }
ColorRef colour(PaletteSlot slot) { return uiPalette[slot]; }

// The environment is read once, at the first call, and the answer kept for the run; any value
// switches it on, since only presence is tested. The next two switches work the same way.
bool oldStickerTop() {
  static const bool on = std::getenv("KD_CUT_OLDSTICK") != nullptr;
  return on;
}
bool oldCaptionBox() {
  static const bool on = std::getenv("KD_CUT_OLDCAPBOX") != nullptr;
  return on;
}
bool oldFilterSource() {
  static const bool on = std::getenv("KD_CUT_OLDFILT") != nullptr;
  return on;
}

// Returns the rectangle it was given so that a caller can draw a button and store its hit area in
// one expression. The corner is in design units and scaled here, unlike r.
Rect button(QPainter& dc, const EditorState& st, const Rect& r, std::u16string_view text, PaletteSlot fill,
            PaletteSlot ink, int corner = 6) {
  fillRoundRect(dc, r, s(corner), colour(fill));
  drawUiText(dc, r, text, colour(ink), st.fontBody, kCentredLine);
  return r;
}

// Lists the sound-only media, one row each with its own plus button. audioItemRects and
// audioItemMedia grow together: entry n of the second is the index in st.media that button n
// stands for. That index differs from the row number as soon as a medium with a picture is
// skipped.
int paintAudioTab(EditorState& st, QPainter& dc, int y0, int right) {
  st.importAudioRect = button(dc, st, Rect{s(16), y0 + s(56), right - s(16), y0 + s(96)}, tr(u"➕  소리 가져오기"),
                              kColorControl, kColorText);
  st.audioItemRects.clear();
  st.audioItemMedia.clear();
  int y = y0 + s(108);
  for (size_t i = 0; i < st.media.size(); ++i) {
    const MediaRecord& m = st.media[i];
    if (!m.audioOnly) continue;
    fillRoundRect(dc, Rect{s(16), y, right - s(16), y + s(34)}, s(4), colour(kColorControl));
    // Only this square is stored as the hit area, not the whole row. It is 28 units wide and inset
    // 5 units from the row's top and bottom.
    const Rect plus{right - s(16) - s(34), y + s(5), right - s(16) - s(6), y + s(34) - s(5)};
    fillRoundRect(dc, plus, s(4), colour(kColorAccent));
    drawUiText(dc, plus, u"＋", colour(kColorAccentText), st.fontSmall, kCentredLine);
    st.audioItemRects.push_back(plus);
    st.audioItemMedia.push_back(static_cast<int32_t>(i));
    // The length field is wider than a bare design of 48 so that hundredths fit at every density.
    const std::u16string line = u"♪  " + m.displayName;
    // The name stops 114 units before the right margin and the length starts at 110, which leaves
    // a gap of 4; a longer name ends in an ellipsis instead of running into the length.
    drawUiText(dc, Rect{s(16) + s(10), y, right - s(16) - s(114), y + s(34)}, line, colour(kColorText), st.fontSmall,
               kEllipsisLine | dt::kNoPrefix, leftToRightRunOf(line, m.displayName));
    drawUiText(dc, Rect{right - s(16) - s(110), y, right - s(16) - s(40), y + s(34)},
               m.probe.duration > 0 ? formatTimecodeCs(m.probe.duration) : std::u16string(u"—"),
               colour(kColorTextMuted), st.fontSmall, kLine | dt::kRight);
    y += s(34) + s(6);
  }
  // Nothing was listed, whether there are no media at all or none that are sound only.
  if (st.audioItemRects.empty()) {
    const std::u16string note = tr(
        u"배경 음악·효과음 파일(mp3·wav·m4a…)을 가져오면 여기 목록에 담깁니다.\n\n담긴 뒤 ＋ 를 누르면 재생헤드 자리에 소리 트랙으로 얹힙니다.");
    // The note is measured at the width it is drawn in, so a longer translation gets a taller box;
    // 80 units is the least height. The same h goes into the returned bottom, which keeps the
    // scroll range in step.
    const int h = std::max(s(80), measureUiText(dc, st.fontSmall, note, right - s(32)).y + s(4));
    drawUiText(dc, Rect{s(16), y0 + s(112), right - s(16), y0 + s(112) + h}, note, colour(kColorTextMuted),
               st.fontSmall, dt::kWordBreak);
    return y0 + s(112) + h;
  }
  // The block's returned height is added to its top to give the bottom of the content.
  return y + s(6) + drawUiTextBlock(dc, s(16), y + s(6), right - s(16), s(40),
                                    tr(u"＋ 를 누르면 재생헤드 자리에 얹힙니다. 소리가 겹치면 트랙이 저절로 나뉩니다."),
                                    colour(kColorTextMuted), st.fontSmall);
}

// The plain text button goes into presetRects and the six styles into textPresetRects, so a
// style's number starts at 0 in its own list.
int paintTextTab(EditorState& st, QPainter& dc, int y0, int right) {
  st.presetRects.push_back(
      button(dc, st, Rect{s(16), y0 + s(56), right - s(16), y0 + s(96)}, tr(u"＋  기본 텍스트"), kColorControl, kColorText));
  drawUiText(dc, Rect{s(16), y0 + s(104), right - s(16), y0 + s(126)}, tr(u"스타일 프리셋"), colour(kColorTextMuted),
             st.fontSmall, kLine);
  // Two equal columns share what remains after both margins and a gap of 10: at scale 1 with right
  // = 300 this is (300 - 32 - 10) / 2 = 129.
  const int bw = (right - 2 * s(16) - s(10)) / 2;
  const int y1 = y0 + s(130);
  const auto& labels = presetTables().textStyleLabels;
  for (int k = 0; k < 6; ++k) {
    // The remainder picks the column and the quotient the row: k = 3 lands in the second column of
    // the second row, 54 units below y1 at scale 1.
    const int x = s(16) + (k % 2) * (bw + s(10)), y = y1 + (k / 2) * (s(46) + s(8));
    const Rect r{x, y, x + bw, y + s(46)};
    fillRoundRect(dc, r, s(6), colour(kColorControl));
    const int cy = (r.top + r.bottom) / 2;
    const Rect swatch{x + s(10), cy - s(7), x + s(10) + s(14), cy + s(7)};
    fillRoundRect(dc, swatch, s(3), TextColours[kPresetColours[k] % 10]);
    drawRoundFrame(dc, swatch, s(3), colour(kColorLine), 1);
    drawUiText(dc, Rect{swatch.right + s(8), y, x + bw - s(6), y + s(46)}, labels[static_cast<size_t>(k)],
               colour(kColorText), st.fontBody, kEllipsisLine);
    st.textPresetRects.push_back(r);
  }
  // Three rows with their gaps, plus 4 more units; this must follow the row count and row height
  // used in the loop.
  const int y2 = y1 + 3 * (s(46) + s(8)) + s(4);
  drawUiText(dc, Rect{s(16), y2, right - s(16), y2 + s(64)},
             tr(u"프리셋을 누르면 자막이 추가됩니다. 글자·크기·색·위치·구간은 오른쪽에서 다듬습니다."),
             colour(kColorTextMuted), st.fontSmall, dt::kWordBreak);
  return y2 + s(64);
}

// A decoration picture scaled into its cell by nearest neighbour and blended onto the cell colour;
// false when it cannot be shown (no picture) and, through `empty`, when its size truncates to 0.
bool drawElementPicture(QPainter& dc, const Rect& cell, int32_t index, bool visible, bool& missing) {
  const StickerPicture* picture = loadStickerImage(index);
  // Tested before the scaling below, which divides by both the width and the height.
  missing = picture == nullptr || picture->width <= 0 || picture->height <= 0;
  if (missing) return false;
  const int cw = cell.right - cell.left, ch = cell.bottom - cell.top;
  const int aw = cw - 2 * s(4), ah = ch - 2 * s(4);
  // Fits to the width first and falls back to the height when that comes out too tall. With 122 by
  // 40 available, a 200 by 100 picture would be 61 high, so it becomes 80 by 40.
  int w = aw, h = static_cast<int>(static_cast<double>(aw) * picture->height / picture->width);
  if (h >= ah) {
    h = ah;
    w = static_cast<int>(static_cast<double>(ah) * picture->width / picture->height);
  }
  // A very flat or narrow picture can truncate to nothing: 1000 by 4 in a width of 122 gives
  // height 0. As `missing` stays false, the cell is left without the "no picture" text.
  if (w <= 0 || h <= 0) return false;
  // An undrawn cell still counts as showable, so the caller's choice of the closing note, and with
  // it the content height, does not change with scrolling.
  if (!visible) return true;
  const ColorRef back = colour(kColorControl);
  const double bb = colourBlue(back), bg = colourGreen(back), br = colourRed(back);
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* out = reinterpret_cast<uint8_t*>(image.scanLine(y));
    // Integer division picks the source row: for 100 rows shown in 40, row 39 reads source row 97.
    // Since y is below h, the result stays below the picture's height.
    const uint8_t* row = picture->pixels.data() + static_cast<size_t>(y * picture->height / h) * picture->width * 4;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x * picture->width / w) * 4;
      // Straight alpha over the cell colour, so the source colours must not be premultiplied. With
      // alpha 128, a value of 200 over 40 gives about 120.3, stored as 120; the added 0.5 rounds
      // to nearest.
      const double a = p[3] / 255.0;
      out[4 * x + 0] = static_cast<uint8_t>(p[0] * a + bb * (1 - a) + 0.5);
      out[4 * x + 1] = static_cast<uint8_t>(p[1] * a + bg * (1 - a) + 0.5);
      out[4 * x + 2] = static_cast<uint8_t>(p[2] * a + br * (1 - a) + 0.5);
      // Format_RGB32 expects its unused fourth byte to be 255.
      out[4 * x + 3] = 255;
    }
  }
  dc.drawImage(cell.left + (cw - w) / 2, cell.top + (ch - h) / 2, image);
  return true;
}

// Lays out eight shape buttons and then the decoration pictures, both in two columns. The panel is
// passed in so that cells scrolled out of view can skip their drawing.
int paintIconsTab(EditorState& st, QPainter& dc, int y0, int right, const Rect& panel) {
  // The switch moves the heading and the shape grid up together by 44 units; everything below
  // follows from y.
  const bool old = oldStickerTop();
  drawUiText(dc, Rect{s(16), y0 + s(old ? 8 : 52), right - s(16), y0 + s(old ? 8 : 52) + s(22)}, tr(u"도형 아이콘"),
             colour(kColorTextMuted), st.fontSmall, kLine);
  const int bw = (right - 2 * s(16) - s(8)) / 2;
  int y = y0 + s(old ? 34 : 78);
  const auto& shapes = presetTables().stickerShapes;
  for (int j = 0; j < 8; ++j) {
    // The row advances before its first cell, not after its last, so y is still the top of the
    // last row when the loop ends and one cell height must be added. The picture grid below does
    // the same.
    if (j > 0 && j % 2 == 0) y += s(56) + s(8);
    const int x = s(16) + (j % 2) * (bw + s(8));
    st.stickerShapeRects.push_back(button(dc, st, Rect{x, y, x + bw, y + s(56)}, shapes[static_cast<size_t>(j)].label,
                                          kColorControl, kColorText));
  }
  const int t = y + s(56) + s(12);
  const int y3 = t + drawUiTextBlock(dc, s(16), t, right - s(16), s(56),
                                     tr(u"누르면 재생헤드 자리에 얹힙니다(최소 3초 · 타임라인 막대 길이만큼). 크기·색·회전·투명도는 오른쪽 패널에서 고칩니다."),
                                     colour(kColorTextMuted), st.fontSmall);
  drawUiText(dc, Rect{s(16), y3 + s(8), right - s(16), y3 + s(30)}, tr(u"꾸미기 그림"), colour(kColorTextMuted),
             st.fontSmall, kLine);
  const int cw = (right - 2 * s(16) - s(8)) / 2;
  y = y3 + s(36);
  st.elementRectsUnclipped.clear();
  bool anyDrawn = false;
  for (int g = 0; g < kStickerPictureCount; ++g) {
    if (g > 0 && g % 2 == 0) y += s(48) + s(8);
    const int x = s(16) + (g % 2) * (cw + s(8));
    const Rect cell{x, y, x + cw, y + s(48)};
    st.elementRects.push_back(cell);
    // A second copy keeps the full cell, because elementRects is cut to the panel at the end of
    // the paint.
    st.elementRectsUnclipped.push_back(cell);
    // Cells wholly outside the panel are laid out but not drawn.
    const bool visible = cell.bottom > panel.top && cell.top < panel.bottom;
    if (visible) fillRoundRect(dc, cell, s(6), colour(kColorControl));
    bool missing = false;
    // Three outcomes: shown, missing (with a text when in view), or too thin to show, which leaves
    // the bare cell.
    if (drawElementPicture(dc, cell, g, visible, missing)) anyDrawn = true;
    else if (missing && visible)
      drawUiText(dc, cell, tr(u"그림 없음"), colour(kColorTextMuted), st.fontSmall, kCentredLine);
  }
  const int y4 = y + s(48) + s(12);
  // One showable picture is enough to leave out the note about the missing folder.
  if (anyDrawn) return y4;
  drawUiText(dc, Rect{s(16), y4, right - s(16), y4 + s(40)}, tr(u"꾸미기 그림을 찾지 못했습니다(설치 폴더의 assets\\elements)."),
             colour(kColorTextMuted), st.fontSmall, dt::kWordBreak);
  return y4 + s(40);
}

// Stacks a note and three buttons, each placed from the bottom of the one before, so a longer
// translation of the note pushes them all down.
int paintCaptionsTab(EditorState& st, QPainter& dc, int y0, int right) {
  const EditorPageServices& services = editorPageServices();
  const std::u16string note = tr(u"편집 효과.\n\n온라인 효과라 없습니다. 대신 「필터」 탭의 프리셋을 쓰세요.");
  const int need = measureUiText(dc, st.fontBody, note, right - s(32)).y;
  // The switch gives the note a fixed box 76 units high; otherwise the box is as high as the
  // measured text.
  const int b = oldCaptionBox() ? y0 + s(140) : y0 + s(64) + need;
  drawUiText(dc, Rect{s(16), y0 + s(64), right - s(16), b}, note, colour(kColorTextMuted), st.fontBody, dt::kWordBreak);
  st.captionNoteTop = y0 + s(64);
  st.captionNoteBottom = b;
  st.captionNoteNeed = need;
  int y = b + s(20);
  st.autoCaptionRect =
      button(dc, st, Rect{s(16), y, right - s(16), y + s(40)}, tr(u"자동 자막 만들기"), kColorAccent, kColorOnAccent);
  y += s(40) + s(10);
  // Both services are optional: without the first the code is empty, and without the second the
  // button shows the code itself in place of a name.
  const std::u16string code = services.captionLanguage ? services.captionLanguage(st) : std::u16string();
  const std::u16string name = services.captionLanguageName ? services.captionLanguageName(code) : code;
  st.captionLangRect = button(dc, st, Rect{s(16), y, right - s(16), y + s(34)},
                              trFormat(u"받아쓸 말: %ls ▾", name.c_str()), kColorControl, kColorText);
  y += s(34) + s(10);
  st.tabLinkRect =
      button(dc, st, Rect{s(16), y, right - s(16), y + s(40)}, tr(u"필터 탭으로 가기"), kColorControl, kColorText);
  // 5 is the Filters tab in the switch of paintLibraryPanel; the two must change together.
  st.tabLinkTarget = 5;
  return y + s(40);
}

// The clip's frame nearest the playhead, decoded for the tiles by the thumbnail worker off this
// thread; null while it is being made (it is asked for here). `keep` holds the picture.
const FrameBuffer* clipStillNearPlayhead(const EditorState& st, int32_t clip, std::shared_ptr<const FrameBuffer>& keep) {
  // Both indexes are used unchecked here; filterSource has tested them before calling.
  const Clip& c = st.clips[static_cast<size_t>(clip)];
  const MediaRecord& m = st.media[static_cast<size_t>(c.asset)];
  if (!st.filmstrip || !m.probe.ok) return nullptr;
  const int64_t length = clipDuration(c);
  // Pulls the playhead into the clip: for a clip at 1000 with length 500, a playhead at 1700 gives
  // offset 499 and one at 700 gives 0. The inner max keeps the upper bound from falling below 0
  // for an empty clip, which std::clamp does not allow.
  const int64_t offset = std::clamp<int64_t>(st.playhead - clipTimelineStart(st.clips, clip), 0,
                                             std::max<int64_t>(0, length - 1));
  const int64_t at = clipSourceTime(c, offset);
  // The returned pointer may point into this shared picture, so the caller must hold `keep` for as
  // long as it uses the result.
  keep = filmstrip::filmstripStillGet(*st.filmstrip, c.asset, at);
  if (!keep) filmstrip::requestFilmstripStill(*st.filmstrip, c.asset, at, m.path);
  if (keep && keep->ok) return keep.get();
  // A frame that could not be decoded: the medium's poster, when it has one.
  return keep && m.poster.ok ? &m.poster : nullptr;
}

// The picture the Filters tiles show: the current clip's picture at the playhead as the preview
// last decoded it (a still picture's own picture); else, as when the playhead lies outside the
// clip and the preview shows another, the clip's frame nearest the playhead, decoded for the tiles.
// Null while that frame is being made.
const FrameBuffer* filterSource(const EditorState& st, int32_t clip, std::shared_ptr<const FrameBuffer>& keep) {
  // A medium's poster, or null when the index is out of range or the poster is not ok.
  auto validPoster = [&](int32_t media) -> const FrameBuffer* {
    if (media < 0 || static_cast<size_t>(media) >= st.media.size()) return nullptr;
    const FrameBuffer& poster = st.media[static_cast<size_t>(media)].poster;
    return poster.ok ? &poster : nullptr;
  };
  // The older choice: the clip's poster, else the first usable poster of any medium, so a picture
  // can appear even with no clip selected.
  if (oldFilterSource()) {
    if (clip >= 0)
      if (const FrameBuffer* poster = validPoster(st.clips[static_cast<size_t>(clip)].asset)) return poster;
    for (size_t m = 0; m < st.media.size(); ++m)
      if (const FrameBuffer* poster = validPoster(static_cast<int32_t>(m))) return poster;
    return nullptr;
  }
  if (clip < 0) return nullptr;
  const Clip& c = st.clips[static_cast<size_t>(clip)];
  if (c.asset < 0 || static_cast<size_t>(c.asset) >= st.media.size()) return nullptr;
  if (st.media[static_cast<size_t>(c.asset)].isImage) return validPoster(c.asset);
  const FreezeSlot* slot = st.freezeSlots.empty() ? nullptr : st.freezeSlots[0].get();
  const int64_t offset = st.playhead - clipTimelineStart(st.clips, clip);
  const int64_t at = clipSourceTime(c, offset);
  // The preview's frame is reused only if it is exactly the wanted one: playhead inside the clip,
  // same medium, same source time and current generation. Without these tests the tiles could show
  // a frame from another clip or moment.
  if (slot && offset >= 0 && offset < clipDuration(c) && slot->frame.ok && slot->mediaIndex == c.asset &&
      slot->sourceTime == at && slot->generation == st.freezeGeneration)
    return &slot->frame;
  return clipStillNearPlayhead(st, clip, keep);
}

// FNV-1a over a sample of the bytes. Up to 4096 bytes all are read; beyond that the step is n /
// 4096, so 1,000,000 bytes are read at every 244th. A change between the sampled bytes goes
// unnoticed.
uint32_t sampledHash(const std::vector<uint8_t>& bytes) {
  const size_t n = bytes.size();
  const size_t step = n <= 4096 ? 1 : n >> 12;
  uint32_t hash = kFnvOffsetBasis;
  for (size_t i = 0; i < n; i += step) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

// Draws six tiles, each the same source frame put through a different look. presetRects gets a
// tile even while no picture is available, so the looks can be hit before the frame arrives.
int paintFiltersTab(EditorState& st, QPainter& dc, int y0, int right) {
  const int32_t clip = currentClipIndex(st);
  // -1 matches no tile, so nothing is highlighted without a clip.
  const int32_t look = clip >= 0 ? st.clips[static_cast<size_t>(clip)].filter : -1;
  std::shared_ptr<const FrameBuffer> keep;
  const FrameBuffer* source = filterSource(st, clip, keep);
  // Three margins of 12 (left, middle, right) and a 16:9 picture: with right = 300 at scale 1, 132
  // by 74.
  const int tw = (right - 3 * s(12)) / 2, th = tw * 9 / 16;
  const auto& labels = presetTables().filterLabels;
  FrameBuffer tile;
  for (int v = 0; v < 6; ++v) {
    const int x = s(12) + (v % 2) * (s(12) + tw), y = y0 + s(52) + (v / 2) * (s(30) + th);
    const Rect picture{x, y, x + tw, y + th};
    // The hit area reaches 22 units below the picture to take in the label.
    st.presetRects.push_back(Rect{x, y, x + tw, y + th + s(22)});
    if (source != nullptr && tw > 0 && th > 0) {
      tile.width = tw;
      tile.height = th;
      // Refilled from the source for each tile, because the filter and the adjustments then change
      // the pixels in place. The clip's own adjustments come after the look, so a tile reflects
      // them too.
      fitFrameToBox(*source, tw, th, tile.pixels);
      applyColorFilter(tile.pixels.data(), tw, th, v);
      if (clip >= 0) applyColorAdjustments(tile.pixels.data(), tw, th, st.clips[static_cast<size_t>(clip)]);
      tile.ok = true;
      blitFrameFitted(dc, picture, tile, !playbackActive);
    } else {
      drawFilledRect(dc, picture, colour(kColorControl));
    }
    drawUiText(dc, Rect{x, y + th, x + tw, y + th + s(20)}, labels[static_cast<size_t>(v)],
               colour(v == look ? kColorAccentText : kColorTextMuted), st.fontSmall, kCentredLine);
    if (v == look) drawRoundFrame(dc, picture, s(4), colour(kColorAccent), 2);
  }
  if (st.dumpMode) {
    st.filterCardShown = source != nullptr ? 1 : 0;
    st.filterCardHash = source != nullptr && !source->pixels.empty() ? sampledHash(source->pixels) : 0;
  }
  // The bottom of the third row: two full row steps, one more picture and its label strip.
  const int y5 = y0 + s(52) + s(22) + 2 * (s(30) + th) + th;
  if (source != nullptr && clip >= 0) return y5;
  drawUiText(dc, Rect{s(16), y5 + s(6), right - s(16), y5 + s(28)},
             clip < 0 ? tr(u"클립을 먼저 고르세요") : tr(u"미리보기를 준비하는 중입니다"), colour(kColorTextMuted),
             st.fontSmall, kLine);
  return y5 + s(28);
}

// One button per label in the table, so the number of rows follows the table.
int paintAdjustTab(EditorState& st, QPainter& dc, int y0, int right) {
  int y = y0 + s(56);
  const auto& labels = presetTables().quickLookLabels;
  for (size_t k = 0; k < labels.size(); ++k) {
    st.presetRects.push_back(
        button(dc, st, Rect{s(16), y, right - s(16), y + s(38)}, labels[k], kColorControl, kColorText));
    y += s(38) + s(8);
  }
  drawUiText(dc, Rect{s(16), y + s(6), right - s(16), y + s(48)}, tr(u"세밀한 밝기·대비·채도는 오른쪽 패널에서 조절하세요."),
             colour(kColorTextMuted), st.fontSmall, dt::kWordBreak);
  return y + s(48);
}

}  // namespace

void paintLibraryPanel(EditorState& st, QPainter& dc, const EditorLayout& L) {
  const Rect panel = L.library;
  const int right = panel.right;
  // y0 is the top of the content after scrolling, so it can lie above the panel; the tab painters
  // place everything relative to it.
  const int y0 = clipPainterToRect(st.libraryScroll, dc, panel, panel, st.libraryTab);
  // The tab painters only append to these lists, and presetRects serves Text, Filters and Adjust
  // alike; without clearing, buttons of an earlier paint would stay active. The audio lists are
  // cleared by their own painter.
  for (std::vector<Rect>* list : {&st.presetRects, &st.textPresetRects, &st.stickerShapeRects, &st.elementRects})
    list->clear();
  if (st.libraryTab >= 0 && static_cast<size_t>(st.libraryTab) < st.libraryTabLabels.size())
    drawUiText(dc, Rect{s(16), y0 + s(12), right - s(16), y0 + s(38)},
               st.libraryTabLabels[static_cast<size_t>(st.libraryTab)], colour(kColorText), st.fontBody, kLine);
  drawHLine(dc, s(12), right - s(12), y0 + s(44), colour(kColorLine));
  st.elementRectsUnclipped.clear();
  if (st.dumpMode) {  // the Filters tab records its sample picture when this paint shows it
    st.filterCardShown = 0;
    st.filterCardHash = 0;
  }
  // A tab number without a painter ends at the heading's line.
  int end = y0 + s(44);
  switch (st.libraryTab) {
    case 1: end = paintAudioTab(st, dc, y0, right); break;
    case 2: end = paintTextTab(st, dc, y0, right); break;
    case 3: end = paintIconsTab(st, dc, y0, right, panel); break;
    case 4: end = paintCaptionsTab(st, dc, y0, right); break;
    case 5: end = paintFiltersTab(st, dc, y0, right); break;
    case 6: end = paintAdjustTab(st, dc, y0, right); break;
    default: break;
  }
  drawScrollbar(st.libraryScroll, dc, end);
  // Done after painting, since the painters store cells at their full scrolled position, even
  // outside the panel. elementRectsUnclipped is left out on purpose of its full cells.
  for (std::vector<Rect>* list : {&st.presetRects, &st.textPresetRects, &st.stickerShapeRects, &st.elementRects,
                                  &st.audioItemRects})
    clipRectsTo(panel, *list);
  clipRectPtrsTo(panel, {&st.importAudioRect, &st.tabLinkRect, &st.autoCaptionRect, &st.captionLangRect});
}

void addElementSticker(EditorState& st, int32_t picture) {
  const ObjectServices& services = objectServices();
  if (!services.addStickerAtPlayhead) return;
  // The new sticker is recognised by its uid: it takes the counter's value from before the call,
  // and an unchanged counter means none was added.
  const int64_t before = nextStickerUid;
  services.addStickerAtPlayhead(st, 0);
  if (nextStickerUid == before || picture < 0 || picture >= kStickerPictureCount || !services.selectedSticker) return;
  StickerSpec* sticker = services.selectedSticker(st);
  // Makes sure the selected sticker is the one just added, so that an existing sticker is not
  // overwritten.
  if (sticker == nullptr || sticker->uid != before) return;
  const char* name = kStickerPictureNames[picture];
  sticker->elementId.assign(name, name + std::char_traits<char>::length(name));
  sticker->elementIndex = picture;
  // Only raises the size: 200 becomes 360, while 500 stays.
  sticker->size = std::max(sticker->size, 360);
  st.dirty = 1;
  refreshPreview(st, st.playhead);
}
