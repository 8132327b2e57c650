/*
 * Adds main texts and stickers, then changes them, with the selection as the link between steps: a
 * new text is selected at once, the layer-order step can pick another object, and the sticker
 * steps work on the selected sticker. Property steps write the sticker directly and refresh the
 * picture, while button and picture steps paint, look up a rectangle and click it. The overlay
 * start step is called from the middle of this sequence. Moving main clips comes last, so the clip
 * numbers used before it still mean the old order.
 */
#include "automation/steps_texts.h"

#include <algorithm>
#include <string>

#include "automation/dump_file.h"
#include "automation/script_conventions.h"
#include "automation/steps_overlay.h"
#include "editor/overlay_items.h"
#include "editor/timeline_commands.h"
#include "platform/files.h"
#include "platform/utf.h"
#include "project/lengths.h"
#include "project/sticker_names.h"
#include "render/layer_order.h"
#include "state/editor_state.h"
#include "state/history.h"
#include "state/object_selection.h"
#include "state/selection.h"

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The other text switches are read only from here, so they have no effect unless a text is being
// added.
void addMainText(EditorState& st, const std::u16string& text) {
  TextItem item;
  item.uid = takeTextUid();
  item.text = text;
  // A size outside 12 to 200 is ignored, not clamped: 300 keeps the default size.
  if (const std::u16string v = readSwitch("KD_CUT_TEXTSIZE", 7); !v.empty())
    if (const int64_t size = digitsOf(v); size >= 12 && size <= 200) item.size = static_cast<int32_t>(size);
  if (const std::u16string v = readSwitch("KD_CUT_TEXTCOLOR", 7); !v.empty() && v[0] >= u'0' && v[0] <= u'4')
    item.colour = v[0] - u'0';
  if (const std::u16string v = readSwitch("KD_CUT_TEXTPOS", 23); !v.empty()) {
    const IndexValue g = indexAndValue(v);
    // Positions come in thousandths, so 500 is stored as 0.5.
    item.x = static_cast<double>(g.index) / 1000.0;
    item.y = static_cast<double>(g.value) / 1000.0;
  }
  if (const std::u16string v = readTimeSwitch("KD_CUT_TEXTTIME", 23); !v.empty()) {
    const IndexValue g = indexAndValue(v);
    item.start = switchMsToTicks(g.index);
    // The second number is the end time, not a length, and 0 leaves the end open: 1000 and 0 give
    // a text that starts at 1 s and has no set end.
    item.end = g.value == 0 ? kOpenEnd : switchMsToTicks(g.value);
  }
  if (const std::u16string v = readSwitch("KD_CUT_TEXTFADE", 11); !v.empty())
    item.fadeIn = item.fadeOut = switchMsToTicks(digitsOf(v));
  st.texts.push_back(item);
  selectMainText(st, static_cast<int32_t>(st.texts.size()) - 1);
}

void addStickers(EditorState& st, const std::u16string& value) {
  int64_t n = 0;
  bool inNumber = false;
  // The flag tells a real 0 from no digits at all, so two separators in a row add nothing. "2,5,9"
  // adds stickers 2 and 5 and drops 9.
  auto close = [&] {
    if (inNumber && n >= 0 && n <= 7) addStickerAtPlayhead(st, static_cast<int32_t>(n));
    n = 0;
    inNumber = false;
  };
  for (char16_t c : value) {
    if (isDigit(c)) {
      // The cap prevents overflow and lies far above 7, so an overlong number is dropped and never
      // turned into a valid one.
      n = std::min<int64_t>(n * 10 + (c - u'0'), 1'000'000);
      inNumber = true;
    } else {
      close();
    }
  }
  // Needed for a number that ends the value, as no separator follows to close it.
  close();
}

// A value starting with "s" counts stickers and any other counts texts, from zero in layer order,
// so "s:1" is the second sticker. Main texts and overlay texts share one count.
void selectByLayerOrder(EditorState& st, const std::u16string& value) {
  const size_t colon = value.find(u':');
  const int64_t wanted = colon == std::u16string::npos ? 0 : digitsOf(std::u16string_view(value).substr(colon + 1));
  const bool stickers = !value.empty() && value[0] == u's';
  // Cleared before the search, so a miss leaves nothing selected and later steps do not act on an
  // older choice.
  selectNothing(st);
  std::vector<ZOrderEntry> order;
  buildLayerOrder(st.texts, st.tracks, order);
  int64_t count = 0;
  for (const ZOrderEntry& e : order) {
    bool isSticker = false;
    int64_t uid = 0;
    if (e.kind == 0) {
      if (e.index < 0 || e.index >= static_cast<int32_t>(st.texts.size())) continue;
      uid = st.texts[static_cast<size_t>(e.index)].uid;
    } else {
      if (e.track < 0 || e.track >= static_cast<int32_t>(st.tracks.size())) continue;
      const OverlayTrack& track = st.tracks[static_cast<size_t>(e.track)];
      if (e.index < 0 || e.index >= static_cast<int32_t>(track.items.size())) continue;
      const OverlayItem& item = track.items[static_cast<size_t>(e.index)];
      if (item.kind == kItemText) uid = item.text.uid;
      else if (item.kind == kItemSticker) uid = item.sticker.uid, isSticker = true;
      else continue;
    }
    // The object is selected by its uid, so an entry whose uid is 0 is not counted.
    if (uid == 0 || isSticker != stickers) continue;
    if (count++ == wanted) {
      selectPreviewObject(st, stickers ? kObjectSticker : kObjectText, uid);
      return;
    }
  }
  countMiss(st);
}

void layerCommands(EditorState& st, const std::u16string& value) {
  for (const std::u16string& command : splitAt(value, u";")) {
    if (command.empty()) continue;
    if (command == u"front") moveLayerZ(st, 0);
    else if (command == u"fwd") moveLayerZ(st, 1);
    else if (command == u"back") moveLayerZ(st, 2);
    else if (command == u"bottom") moveLayerZ(st, 3);
    else if (command == u"undo") undo(st);
    else if (command.size() > 4 && command.rfind(u"lock", 0) == 0) {
      // A lock takes effect at once, so the commands after it in the same value run with that
      // track locked.
      const int64_t track = digitsOf(std::u16string_view(command).substr(4));
      if (track < static_cast<int64_t>(st.tracks.size())) st.tracks[static_cast<size_t>(track)].locked = true;
      else countMiss(st);
    } else {
      countMiss(st);
    }
  }
  refreshAtPlayhead(st);
}

// Reads up to eight values by position, and an empty position leaves its property alone: ",,-45"
// changes only the rotation. Any character but a digit or minus moves on one position, so a space
// after a comma would skip a property.
void stickerProperties(EditorState& st, const std::u16string& value) {
  StickerSpec* sticker = selectedSticker(st);
  if (!sticker) return;
  int64_t slot[8] = {};
  bool has[8] = {}, negative[8] = {};
  size_t k = 0;
  for (char16_t c : value) {
    if (k >= 8) break;
    if (isDigit(c)) {
      has[k] = true;
      // The cap is above every upper limit in the table below, so an overlong number is refused as
      // out of range.
      slot[k] = std::min<int64_t>(slot[k] * 10 + (c - u'0'), 100'000'000);
    } else if (c == u'-') {
      negative[k] = true;
    } else {
      ++k;
    }
  }
  // Rows match the fields array below by position, so the two must be changed together. A value
  // outside its row is ignored and the property keeps its old value.
  static const int64_t kRange[8][2] = {{0, 5},       {16, 4000}, {-180, 180},     {0, 1000},
                                       {-1, 5},      {100, 10000}, {-1, 16777215}, {-2, 16777215}};
  int32_t* fields[8] = {&sticker->colour, &sticker->size,           &sticker->rotation,   &sticker->opacity,
                        &sticker->tint,   &sticker->heightPerMille, &sticker->fillColour, &sticker->lineColour};
  for (size_t i = 0; i < 8; ++i) {
    if (!has[i]) continue;
    const int64_t v = negative[i] ? -slot[i] : slot[i];
    if (v >= kRange[i][0] && v <= kRange[i][1]) *fields[i] = static_cast<int32_t>(v);
  }
  st.dirty = 1;
  refreshAtPlayhead(st);
}

void clickStickerPicture(EditorState& st, const std::u16string& value) {
  const int64_t n = digitsOf(value);
  paintOffscreen(st);
  ListScroll& panel = st.libraryScroll;
  // Whether to scroll is read from the picture's place in the panel's layout: its hit rectangle
  // is cut to the visible part and so is empty for every picture below the fold.
  if (n < static_cast<int64_t>(st.elementRectsUnclipped.size())) {
    const Rect& laid = st.elementRectsUnclipped[static_cast<size_t>(n)];
    const Rect& view = panel.viewRect;
    if (laid.bottom > view.bottom || laid.top < view.top) {
      // Brings the picture's top a third of the way down the view. With a view from 100 to 400 and
      // a top at 700 the scroll grows by 600 - 100 = 500, which puts the top at 200.
      panel.scroll += (laid.top - view.top) - (view.bottom - view.top) / 3;
      if (panel.contentHeight > 0)
        panel.scroll = std::clamp(panel.scroll, 0, std::max(0, panel.contentHeight - panel.viewHeight));
    }
  }
  // Painted again so that the clipped rectangles read next belong to the new scroll offset.
  paintOffscreen(st);
  const Rect r = n < static_cast<int64_t>(st.elementRects.size()) ? st.elementRects[static_cast<size_t>(n)] : Rect{};
  const bool hit = rectUsable(r);
  if (hit) clickAt(st, rectCentre(r), 0);
  const std::u16string dump = readSwitch("KD_CUT_DUMP", 259);
  // The 5 is the length of the ".elem" suffix, which keeps the full name within 259 characters.
  if (!dump.empty() && dump.size() + 5 <= 259) {
    const Rect& v = panel.viewRect;
    DumpText out;
    out.line("elemclick want=%d n=%d rect=%d,%d,%d,%d view=%d,%d,%d,%d scroll=%d contentH=%d viewH=%d hit=%d\n",
             static_cast<int>(std::min<int64_t>(n, INT32_MAX)), static_cast<int>(st.elementRects.size()), r.left, r.top,
             r.right, r.bottom, v.left, v.top, v.right, v.bottom, panel.scroll, panel.contentHeight, panel.viewHeight,
             hit ? 1 : 0);
    platform::writeFreshFile(scriptPath(dump + u".elem"), out.bytes);
  }
  if (!hit) countMiss(st);
}

void pressStickerButtons(EditorState& st, const std::u16string& value) {
  if (!st.mainWindow) return;
  repaintNow(st);
  std::vector<int64_t> codes;
  int64_t n = 0;
  bool inNumber = false;
  for (char16_t c : value + u",") {
    if (isDigit(c)) {
      n = std::min<int64_t>(n * 10 + (c - u'0'), 1'000'000);
      inNumber = true;
    } else if (inNumber) {
      // Numbers after the fourth are dropped.
      if (codes.size() < 4) codes.push_back(n);
      n = 0;
      inNumber = false;
    }
  }
  if (codes.empty()) countMiss(st);
  for (int64_t code : codes) {
    // Each click may change which buttons are shown, so the rectangles are renewed before the next
    // lookup. A button that is not there ends the sequence, as the later codes may depend on it.
    repaintNow(st);
    const CommandRect* button = commandRectOf(st.stickerCommandRects, code);
    if (!button || !rectUsable(button->rect)) {
      countMiss(st);
      break;
    }
    clickAt(st, rectCentre(button->rect), kMkLButton);
    pumpMessages(500);
  }
  repaintNow(st);
}

void setStickerPicture(EditorState& st, const std::u16string& name) {
  StickerSpec* sticker = selectedSticker(st);
  if (!sticker) return;
  // The name and the index describe the same picture and have to be set together.
  sticker->elementId = name;
  sticker->elementIndex = stickerPictureIndex(name);
  st.dirty = 1;
  refreshAtPlayhead(st);
}

// Groups run in order and each index counts the order left by the group before: in "0:R,0:R" the
// second group moves the clip that the first one brought to the front. The first L or R after the
// colon decides the direction.
void moveClips(EditorState& st, const std::u16string& value) {
  for (const std::u16string& group : splitAt(value, u",")) {
    const size_t colon = group.find(u':');
    if (colon == std::u16string::npos) continue;
    int direction = 0;
    for (char16_t c : std::u16string_view(group).substr(colon + 1)) {
      if (c == u'L' || c == u'l') direction = -1;
      else if (c == u'R' || c == u'r') direction = 1;
      if (direction) break;
    }
    const std::u16string_view index = std::u16string_view(group).substr(0, colon);
    // Without the digit test a group with no number could be taken for clip 0.
    if (!direction || std::none_of(index.begin(), index.end(), isDigit)) continue;
    const int64_t i = digitsOf(index);
    // Tested before the cast, so a large number cannot be cut down to another clip's index.
    if (i <= INT32_MAX) moveClipBy(st, static_cast<int32_t>(i), direction);
  }
}

}  // namespace

void runTextAndStickerSteps(EditorState& st) {
  if (const std::u16string v = readSwitch("KD_CUT_TEXT", 255); !v.empty()) addMainText(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_TEXTPRESET", 7); !v.empty() && v[0] >= u'0' && v[0] <= u'5')
    applyTextPreset(st, v[0] - u'0');
  if (const std::u16string v = readSwitch("KD_CUT_STICKER", 63); !v.empty()) addStickers(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_ZSEL", 31); !v.empty()) selectByLayerOrder(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_ZOP", 127); !v.empty()) layerCommands(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_STKSET", 127); !v.empty()) stickerProperties(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_ELEMCLICK", 15); !v.empty()) clickStickerPicture(st, v);
  // Runs after the layer and sticker property steps but before the sticker button steps, which
  // therefore see the moved item.
  runOverlayStartStep(st);
  if (const std::u16string v = readSwitch("KD_CUT_STKBTN", 7); !v.empty()) pressStickerButtons(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_STKELEM", 63); !v.empty()) setStickerPicture(st, v);
  if (const std::u16string v = readSwitch("KD_CUT_STKCLICK", 15); !v.empty()) {
    paintOffscreen(st);
    // This switch counts from 0 and is shifted to the button codes, so 3 looks for code 43,
    // whereas the button step above takes the codes themselves.
    const CommandRect* button = commandRectOf(st.stickerCommandRects, digitsOf(v) + 40);
    if (button && rectUsable(button->rect)) clickAt(st, rectCentre(button->rect), 0);
    else countMiss(st);
  }
  if (const std::u16string v = readSwitch("KD_CUT_MOVE", 63); !v.empty()) moveClips(st, v);
}
