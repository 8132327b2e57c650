// The overlap check of the editor's hit rectangles and the cover check of fills over texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/layout_checks.h"
#include "automation/text_capture.h"
#include "state/editor_state.h"
#include "ui/ui_text.h"
#include "tests/support/own_process.h"

namespace {

TEST(OverlapCheck, CountsPairsInCandidateOrderAndIgnoresTouchingEdges) {
  struct Case {
    const char* what;
    std::vector<OverlapCandidate> rects;
    int count;
    // The names of the first overlapping pair joined by a slash, or empty when there is none. In
    // "one overlap" the first and third rectangles share the square from 5 to 10, while the second
    // starts at x 20, beyond both.
    const char16_t* first;
  } cases[] = {
      {"none", {}, 0, u""},
      {"edges touch", {{{0, 0, 10, 10}, u"insptab"}, {{10, 0, 20, 10}, u"insptab"}}, 0, u""},
      {"one overlap",
       {{{0, 0, 10, 10}, u"insptab"}, {{20, 0, 30, 10}, u"xfXM"}, {{5, 5, 15, 15}, u"txtColor"}},
       1,
       u"insptab/txtColor"},
      {"three", {{{0, 0, 10, 10}, u"a"}, {{1, 1, 9, 9}, u"b"}, {{2, 2, 8, 8}, u"c"}}, 3, u"a/b"},
  };
  for (const Case& c : cases) {
    std::u16string first;
    EXPECT_EQ(countOverlaps(c.rects, &first), c.count) << c.what;
    EXPECT_EQ(first, c.first) << c.what;
  }
}

TEST(OverlapCheck, ReadsThePaintedControlsAndEmptiesThemForTheNextPaint) {
  EditorState state;
  state.inspectorTabRects = {{0, 0, 50, 20}, {50, 0, 100, 20}};
  state.textColorButtonRect = {40, 10, 60, 30};  // over both tabs
  // The two steps share x 205 to 210 and so make a pair of their own, apart from the tabs.
  state.scaleStepRects = {{200, 0, 210, 10}, {205, 0, 215, 10}};
  state.alignRects = std::vector<Rect>(8, Rect{300, 0, 301, 1});
  const std::vector<OverlapCandidate> candidates = overlapCandidates(state);
  ASSERT_EQ(candidates.size(), 2u + 2u + 1u + 8u);
  EXPECT_EQ(std::u16string(candidates[2].name), u"xfScaleM");
  EXPECT_EQ(std::u16string(candidates.back().name), u"xfAlign");
  std::u16string first;
  // The 3 are the colour button with each of the two tabs, plus the two scale steps; the tabs
  // themselves only touch at x 50. Eight equal rectangles give 8 * 7 / 2 = 28 pairs.
  EXPECT_EQ(countOverlaps(candidates, &first), 3 + 28);  // the eight equal alignment buttons overlap pairwise
  // The pair is chosen by its earlier member: the first tab comes before the scale steps in the
  // list, although the colour button comes after them.
  EXPECT_EQ(first, u"insptab/txtColor");

  // The capture is shared by the whole process, so new entries are counted from this mark.
  const std::size_t mark = probeCaptureSnapshot().size();
  clearOverlapCandidates(state);
  EXPECT_TRUE(overlapCandidates(state).empty());
  // A check that finds nothing still records an entry, with the count 0 and the step label alone.
  checkEditorControlOverlap(state);
  const std::vector<ProbeEntry> all = probeCaptureSnapshot();
  ASSERT_EQ(all.size(), mark + 1);
  EXPECT_EQ(all.back().surface, u"hitoverlap");
  EXPECT_EQ(all.back().text, u"0");
  EXPECT_EQ(all.back().detail, automationStepLabel());  // no pair
}

TEST(TextOverlapCheck, TextsSharingMoreThanElevenPercentAndAQuarterOfTheHeightOfTheSmallerOneOverlap) {
  struct Case {
    const char* what;
    std::vector<DrawnTextRect> texts;
    // Both limits must be exceeded. Two shared pixels of a 20 pixel row are 10 percent of its
    // area, too little; five are 25 percent of the area but exactly a quarter of the height, so
    // still no overlap; ten count.
    int count;
    // Line breaks in the texts come out as spaces, so the pair stays on one line.
    const char16_t* first;
  } cases[] = {
      {"side by side", {{{0, 0, 60, 20}, u"Transform"}, {{60, 0, 100, 20}, u"1 keys"}}, 0, u""},
      {"rows sharing two pixels of leading", {{{0, 0, 100, 20}, u"Zoom"}, {{0, 18, 100, 38}, u"Height"}}, 0, u""},
      {"tall rows sharing a quarter of their height", {{{0, 0, 100, 24}, u"Title"}, {{0, 19, 100, 39}, u"name"}}, 0, u""},
      {"and more than that", {{{0, 0, 100, 24}, u"Title"}, {{0, 14, 100, 34}, u"name"}}, 1, u"Title / name"},
      {"a count drawn over its heading",
       {{{0, 0, 60, 20}, u"Transform"}, {{40, 0, 80, 20}, u"1 keys"}, {{0, 30, 50, 50}, u"Zoom"}},
       1,
       u"Transform / 1 keys"},
      {"a short text inside a long one", {{{0, 0, 300, 20}, u"a long\nsentence"}, {{100, 0, 110, 20}, u"x"}}, 1,
       u"a long sentence / x"},
      {"an empty box", {{{0, 0, 100, 20}, u"Zoom"}, {{10, 5, 10, 15}, u"y"}}, 0, u""},
  };
  for (const Case& c : cases) {
    std::u16string first;
    EXPECT_EQ(countTextOverlaps(c.texts, &first), c.count) << c.what;
    EXPECT_EQ(first, c.first) << c.what;
  }

  // The check records one entry for the texts of the latest paint.
  textAudit.drawnTextRects = cases[4].texts;
  const std::size_t mark = probeCaptureSnapshot().size();
  checkDrawnTextOverlap();
  const std::vector<ProbeEntry> all = probeCaptureSnapshot();
  ASSERT_EQ(all.size(), mark + 1);
  EXPECT_EQ(all.back().surface, u"textoverlap");
  EXPECT_EQ(all.back().text, u"1");
  EXPECT_EQ(all.back().detail, automationStepLabel() + u"|Transform / 1 keys");
  // The list is global, so texts left in it would be seen by later checks in this process.
  textAudit.drawnTextRects.clear();
}

// The cover log keeps its first 20 lines for the whole process, so a second run in the same process
// (--gtest_repeat) would find it full: the test runs in a process of its own.
TEST(CoverCheck, AFillCoveringMoreThanElevenPercentOfATextCountsOncePerPaint) {
  if (!inAProcessOfItsOwn()) return;
  LayoutRecord& record = layoutRecord();
  // A reference to the list the check itself reads, so each assignment below stands for a fresh
  // paint.
  auto& texts = textAudit.drawnTextRects;
  struct Case {
    const char* what;
    Rect box;
    Rect fill;
    // The share is cut to whole percent before it is compared: 1190 of 10000 is 11.9, becomes 11
    // and is not more than 11.
    bool covered;
  } cases[] = {
      {"11 %", {0, 0, 100, 10}, {0, 0, 11, 10}, false},
      {"12 %", {0, 0, 100, 10}, {0, 0, 12, 10}, true},
      {"11.9 % rounds down", {0, 0, 1000, 10}, {0, 0, 119, 10}, false},
      {"zero area", {5, 5, 5, 15}, {0, 0, 100, 100}, false},
      {"apart", {0, 0, 10, 10}, {20, 20, 30, 30}, false},
  };
  for (const Case& c : cases) {
    texts = {{c.box, u"Text\nline"}};
    // The count keeps adding up over the cases, so each one is judged by its difference.
    const std::int64_t before = record.coverCount;
    currentDrawTag = u"fill";
    checkFillOverText(c.fill);
    currentDrawTag = u"?";
    EXPECT_EQ(record.coverCount - before, c.covered ? 1 : 0) << c.what;
    // A covered text leaves the list, which keeps a second fill in the same paint from counting it
    // again; a text not covered stays.
    EXPECT_EQ(texts.empty(), c.covered) << c.what;
  }
  // Only the 12 % case was covered, so its line is the last: 120 of 1000 square pixels. The log
  // turns the line break into a space, while lastCoveredText below keeps it.
  EXPECT_EQ(record.coverLog.back(), u"12%|Text line|[0,0,100,10]<-|fill|[0,0,12,10]");
  EXPECT_EQ(record.lastCoveredText, u"Text\nline");

  // Past 20 lines the log stays as it is while the count goes on.
  for (int i = 0; i < 30; ++i) {
    // The text has to be put back in every round because the check removes it once covered.
    texts = {{{0, 0, 10, 10}, u"t"}};
    checkFillOverText({0, 0, 10, 10});
  }
  EXPECT_EQ(record.coverLog.size(), 20u);
  // One from the cases above and 30 from the loop. This relies on the count starting at zero in
  // this process.
  EXPECT_EQ(record.coverCount, 31);
  texts.clear();
}

}  // namespace
