/*
 * Finds controls and texts that collide by comparing the rectangles that painting left behind.
 * Control rectangles stay in EditorState until clearOverlapCandidates empties them, so that call
 * has to come before the paint to be checked. Text boxes come from textAudit.drawnTextRects, which
 * two checks share: checkFillOverText removes a covered text from it, and checkDrawnTextOverlap
 * then compares only the texts that are left. The pair checks report to the capture list, the fill
 * check to the record behind layoutRecord().
 */
#include "automation/layout_checks.h"

#include <algorithm>

#include "automation/text_capture.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "state/editor_state.h"
#include "ui/ui_text.h"

namespace {

// For rectangles that lie apart the result is inverted, not zero: spans 0 to 10 and 20 to 30 give
// left 20 and right 10. Callers must pass it through area or rectIsEmpty before they use its
// sides.
Rect intersection(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

// A list the paint has not filled that far gives an empty rectangle, which overlapCandidates
// drops.
Rect at(const std::vector<Rect>& list, std::size_t i) { return i < list.size() ? list[i] : Rect{}; }

// Both sides must be positive, because two negative sides of an inverted rectangle would multiply
// to a positive area. The width is widened before the multiplication to avoid overflow.
long long area(const Rect& r) {
  return r.right > r.left && r.bottom > r.top ? static_cast<long long>(r.right - r.left) * (r.bottom - r.top) : 0;
}

// How much of `box` (in whole per cent, rounded down) the other rectangle covers; 0 for an empty box.
long long coveredShare(const Rect& box, const Rect& other) {
  // Example: a box of 100 by 20 has 2000 units; a common part of 30 by 8 has 240, which gives 12.
  const long long whole = area(box);
  return whole > 0 ? area(intersection(box, other)) * 100 / whole : 0;
}

// The first n units of a text, its line feeds as blanks.
std::u16string firstChars(std::u16string_view text, std::size_t n) {
  // The length counts UTF-16 units. Line feeds become blanks so that a quoted text stays on one
  // line of the log.
  std::u16string s(text.substr(0, std::min(n, text.size())));
  std::replace(s.begin(), s.end(), u'\n', u' ');
  return s;
}

// The named inspector controls, each with the rectangle the painter stored for it.
template <typename State, typename Visit>
void visitNamedControls(State& s, Visit&& visit) {
  // Each row sets either single or list, and index matters only with list. Every list field named
  // here must have the type of scaleStepRects.
  struct Row {
    const char16_t* name;
    Rect* single;
    decltype(&s.scaleStepRects) list;
    std::size_t index;
  };
  // The row order sets the order of the candidates and so which colliding pair is reported first.
  // A control added here must also be emptied in clearOverlapCandidates, or its old rectangle
  // survives into the next check.
  const Row rows[] = {
      {u"xfScaleM", nullptr, &s.scaleStepRects, 0},     {u"xfScaleP", nullptr, &s.scaleStepRects, 1},
      {u"xfXM", nullptr, &s.panXStepRects, 0},          {u"xfXP", nullptr, &s.panXStepRects, 1},
      {u"xfYM", nullptr, &s.panYStepRects, 0},          {u"xfYP", nullptr, &s.panYStepRects, 1},
      {u"xfRotM", nullptr, &s.rotationStepRects, 0},    {u"xfRotP", nullptr, &s.rotationStepRects, 1},
      {u"xfOpM", nullptr, &s.opacityStepRects, 0},      {u"xfOpP", nullptr, &s.opacityStepRects, 1},
      {u"xfReset", &s.transformResetRect, nullptr, 0},  {u"xfSlider", &s.zoomSliderRect, nullptr, 0},
      {u"xfUni", &s.uniformScaleRect, nullptr, 0},      {u"xfSyM", nullptr, &s.scaleYStepRects, 0},
      {u"xfSyP", nullptr, &s.scaleYStepRects, 1},       {u"xfFit", &s.fillFrameRect, nullptr, 0},
      {u"xfRotFlip", &s.rotationFlipRect, nullptr, 0},  {u"blend", &s.blendCycleRect, nullptr, 0},
      {u"trans", &s.transitionRect, nullptr, 0},        {u"txtUp", nullptr, &s.textMoveRects, 0},
      {u"txtDn", nullptr, &s.textMoveRects, 1},         {u"txtLf", nullptr, &s.textMoveRects, 2},
      {u"txtRt", nullptr, &s.textMoveRects, 3},         {u"txtSizeM", nullptr, &s.textSizeRects, 0},
      {u"txtSizeP", nullptr, &s.textSizeRects, 1},      {u"txtColor", &s.textColorButtonRect, nullptr, 0},
      {u"txtOutM", nullptr, &s.textOutlineRects, 0},    {u"txtOutP", nullptr, &s.textOutlineRects, 1},
      {u"txtTStart", nullptr, &s.textTimingRects, 0},   {u"txtTEnd", nullptr, &s.textTimingRects, 1},
      {u"txtTFull", nullptr, &s.textTimingRects, 2},    {u"txtFade", &s.textFadeRect, nullptr, 0},
      {u"autoCap", &s.autoCaptionRect, nullptr, 0},     {u"acLang", &s.captionLangRect, nullptr, 0},
      {u"tabLink", &s.tabLinkRect, nullptr, 0},
  };
  for (const Row& row : rows) {
    if (row.single) visit(row.name, *row.single);
    else visit(row.name, at(*row.list, row.index));
  }
}

}  // namespace

std::vector<OverlapCandidate> overlapCandidates(const EditorState& state) {
  std::vector<OverlapCandidate> out;
  auto take = [&out](const char16_t* name, const Rect& r) {
    if (r.left < r.right && r.top < r.bottom) out.push_back({r, name});
  };
  for (const Rect& r : state.toolRowRects) take(u"cutbtn", r);
  for (const Rect& r : state.stickerShapeRects) take(u"stkbtn", r);
  for (const Rect& r : state.inspectorTabRects) take(u"insptab", r);
  // The rows hold pointers to non-const rectangles, which is why the const is cast away; take only
  // reads them, so the state stays unchanged.
  visitNamedControls(const_cast<EditorState&>(state), take);
  for (std::size_t i = 0; i < 8; ++i) take(u"xfAlign", at(state.alignRects, i));
  return out;
}

void clearOverlapCandidates(EditorState& state) {
  // These three lists are emptied outright, while the ones below keep their length and have their
  // rectangles zeroed, because they are read by fixed index.
  state.toolRowRects.clear();
  state.stickerShapeRects.clear();
  state.inspectorTabRects.clear();
  for (auto* list : {&state.scaleStepRects, &state.panXStepRects, &state.panYStepRects, &state.rotationStepRects,
                     &state.opacityStepRects, &state.scaleYStepRects, &state.textMoveRects, &state.textSizeRects,
                     &state.textOutlineRects, &state.textTimingRects, &state.alignRects})
    std::fill(list->begin(), list->end(), Rect{});
  for (Rect* r : {&state.transformResetRect, &state.zoomSliderRect, &state.uniformScaleRect, &state.fillFrameRect,
                  &state.rotationFlipRect, &state.blendCycleRect, &state.transitionRect, &state.textColorButtonRect,
                  &state.textFadeRect, &state.autoCaptionRect, &state.captionLangRect, &state.tabLinkRect})
    *r = Rect{};
}

int countOverlaps(const std::vector<OverlapCandidate>& candidates, std::u16string* firstPair) {
  int count = 0;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    for (std::size_t j = i + 1; j < candidates.size(); ++j) {
      // The inner loop starts behind i, so each pair is tested once and no control against itself.
      if (rectIsEmpty(intersection(candidates[i].rect, candidates[j].rect))) continue;
      // The count is raised after the comparison, so only the first hit writes the pair; a null
      // firstPair just skips the names.
      if (count++ == 0 && firstPair) *firstPair = std::u16string(candidates[i].name) + u"/" + candidates[j].name;
    }
  return count;
}

void checkEditorControlOverlap(const EditorState& state) {
  std::u16string first;
  const int count = countOverlaps(overlapCandidates(state), &first);
  recordShownText(u"hitoverlap", utf8ToWide(std::to_string(count)), 0, first);
}

int countTextOverlaps(const std::vector<DrawnTextRect>& texts, std::u16string* firstPair) {
  int count = 0;
  for (std::size_t i = 0; i < texts.size(); ++i)
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      const Rect& a = texts[i].visible;
      const Rect& b = texts[j].visible;
      // The share is taken of the smaller box, so a short label lying wholly on a long one counts
      // as 100 per cent. Equal areas take the first as the smaller.
      const bool aSmaller = area(a) <= area(b);
      const Rect& smaller = aSmaller ? a : b;
      // A line's box holds its font's leading above and below the letters (a quarter of it in the
      // tall Thai and Arabic faces, as the text audit allows a single line to spill): neighbouring
      // rows whose boxes share no more than that do not overlap.
      const Rect common = intersection(a, b);
      // Example with two boxes of 100 by 20: a common strip 5 high covers 25 per cent, but 5 * 4 =
      // 20 is not above 20, so the pair is skipped. At 6 high, 24 is above 20 and it counts.
      if (coveredShare(smaller, aSmaller ? b : a) <= 11 || (common.bottom - common.top) * 4 <= smaller.bottom - smaller.top)
        continue;
      if (count++ == 0 && firstPair) *firstPair = firstChars(texts[i].text, 30) + u" / " + firstChars(texts[j].text, 30);
    }
  return count;
}

void checkDrawnTextOverlap() {
  std::u16string first;
  const int count = countTextOverlaps(textAudit.drawnTextRects, &first);
  recordShownText(u"textoverlap", utf8ToWide(std::to_string(count)), 0, first);
}

// One record for the whole process, created on first use; its count and log grow from paint to
// paint.
LayoutRecord& layoutRecord() {
  static LayoutRecord record;
  return record;
}

void checkFillOverText(const Rect& fill) {
  auto& texts = textAudit.drawnTextRects;
  for (auto it = texts.begin(); it != texts.end(); ++it) {
    const Rect& box = it->visible;
    const long long share = coveredShare(box, fill);
    // The share is rounded down, so 11.9 per cent still passes as 11 and reporting starts at a
    // full 12.
    if (share <= 11) continue;
    LayoutRecord& record = layoutRecord();
    ++record.coverCount;
    // Only the log is capped; coverCount goes on counting after 20 lines.
    if (record.coverLog.size() < 20) {
      const std::u16string tag = currentDrawTag ? std::u16string(currentDrawTag) : std::u16string(u"?");
      record.coverLog.push_back(formatWide(u"%d%%|", static_cast<int>(share)) + firstChars(it->text, 30) +
                                formatWide(u"|[%d,%d,%d,%d]<-|", box.left, box.top, box.right, box.bottom) +
                                firstChars(tag, 30) +
                                formatWide(u"|[%d,%d,%d,%d]", fill.left, fill.top, fill.right, fill.bottom));
    }
    record.lastCoveredText = it->text.substr(0, std::min<std::size_t>(90, it->text.size()));
    // The erase must come last: box refers into the erased element, and the iterator is invalid
    // afterwards. The return ends the search, so one fill reports at most one text.
    texts.erase(it);
    return;
  }
}
