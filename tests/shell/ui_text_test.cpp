#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/process_values.h"
#include "platform/utf.h"
#include "tests/shell/qt_test_app.h"
#include "ui/palette.h"
#include "ui/ui_text.h"

namespace {

class UiTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testApplication();
    currentUiDpi = 96;
    image = QImage(800, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    painter.begin(&image);
    FontSpec spec;
    spec.face = u"Noto Sans";
    spec.pixelHeight = 20;
    base = createFont(spec);
  }
  void TearDown() override {
    painter.end();
    deleteFont(base);
  }
  // One line drawn black on white in the base font.
  QImage renderLine(std::u16string_view text, std::uint32_t flags, LeftToRightRun path = {}) {
    QImage out(400, 40, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.setFont(*fontOf(base));
    p.setPen(Qt::black);
    Rect r{0, 0, 400, 40};
    drawFormattedText(p, r, text, flags, path);
    return out;
  }
  int widthOf(FontHandle font, const std::u16string& text) {
    painter.setFont(*fontOf(font));
    Rect r{0, 0, 10000, 0};
    drawFormattedText(painter, r, text, dt::kCalcRect | dt::kSingleLine);
    return r.right - r.left;
  }

  // How tall the ink is in the first (side -1) or last (+1) 6 inked columns of the box in `image`:
  // the low dots of a "…" stand apart from letters and bars. -1 when less is inked.
  int inkHeightAtEnd(const Rect& box, int side) const {
    std::vector<int> columns;
    for (int x = box.left; x < box.right; ++x)
      for (int y = box.top; y < box.bottom; ++y)
        if (qGray(image.pixel(x, y)) < 160) {
          columns.push_back(x);
          break;
        }
    if (columns.size() < 6) return -1;
    const std::vector<int> end = side < 0 ? std::vector<int>(columns.begin(), columns.begin() + 6)
                                          : std::vector<int>(columns.end() - 6, columns.end());
    int top = box.bottom, bottom = box.top;
    for (const int x : end)
      for (int y = box.top; y < box.bottom; ++y)
        if (qGray(image.pixel(x, y)) < 160) {
          top = std::min(top, y);
          bottom = std::max(bottom, y + 1);
        }
    return bottom - top;
  }

  QImage image;
  QPainter painter;
  FontHandle base = nullptr;
};

TEST(DpiScaling, MulDivRoundsHalfAwayFromZeroAndScalesDesignLengths) {
  EXPECT_EQ(mulDiv(5, 1, 2), 3);
  EXPECT_EQ(mulDiv(-5, 1, 2), -3);
  EXPECT_EQ(mulDiv(7, 3, 0), -1);
  struct Case {
    int dpi, expected;
  } cases[] = {{96, 28}, {120, 35}, {144, 42}, {192, 56}};
  for (const Case& c : cases) {
    currentUiDpi = c.dpi;
    EXPECT_EQ(dpiScale(28), c.expected) << c.dpi;
  }
  currentUiDpi = 96;
}

TEST(ReadingOrder, RightToLeftOnlyForTextWithLettersThatIsNotAPath) {
  struct Case {
    std::u16string text;
    bool rtl;
    bool expectRtl;
    LeftToRightRun path = {};
  } cases[] = {
      {u"12:30 / 45%", true, false},  // digits and symbols keep left-to-right reading
      {u"ملف 12", true, true},
      {u"Export", true, true},         // a Latin word inside an Arabic interface reads in the interface's order
      {u"ملف", false, false},          // a left-to-right interface never mirrors
      // A text that is nothing but a path reads left to right; one with a path inside it does not.
      {u"/home/ملف/a.mp4", true, false, LeftToRightRun{0, 15}},
      {u"ملف: /a/b", true, true, LeftToRightRun{5, 4}},
  };
  for (const Case& c : cases) {
    const bool got = (readingOrderFlags(c.text, dt::kSingleLine, c.rtl, c.path) & dt::kRtlReading) != 0;
    EXPECT_EQ(got, c.expectRtl) << wideToUtf8(c.text);
  }
}

TEST_F(UiTextTest, APathInsideARightToLeftLineKeepsItsSlashesInPlace) {
  auto inkRight = [](const QImage& img) {
    for (int x = img.width() - 1; x >= 0; --x)
      for (int y = 0; y < img.height(); ++y)
        if (qGray(img.pixel(x, y)) < 250) return x + 1;
    return 0;
  };
  const std::u16string path = u"/a/b/c";
  const QImage alone = renderLine(path, dt::kSingleLine);
  const int width = inkRight(alone);
  ASSERT_GT(width, 10);
  // "File: /a/b/c" read right to left: the path stands at the left end, drawn exactly as it is
  // drawn alone; read right to left as a whole its leading slash would move to its other end.
  const std::u16string line = u"ملف: " + path;
  const std::uint32_t rtl = dt::kSingleLine | dt::kLeft | dt::kRtlReading;
  const QImage kept = renderLine(line, rtl, leftToRightRunOf(line, path));
  const QImage moved = renderLine(line, rtl);
  EXPECT_EQ(kept.copy(0, 0, width, 40), alone.copy(0, 0, width, 40));
  EXPECT_NE(moved.copy(0, 0, width, 40), alone.copy(0, 0, width, 40));
  // The isolate is laid out only: measuring the line gives the same width with and without it.
  Rect withRun{0, 0, 400, 0}, plain{0, 0, 400, 0};
  painter.setFont(*fontOf(base));
  drawFormattedText(painter, withRun, line, rtl | dt::kCalcRect, leftToRightRunOf(line, path));
  drawFormattedText(painter, plain, line, rtl | dt::kCalcRect);
  EXPECT_EQ(withRun.right, plain.right);
}

TEST_F(UiTextTest, RightToLeftReadingReordersMixedText) {
  // "file 12 Export": in right-to-left reading the Latin word moves to the left end of the run.
  const std::u16string text = u"ملف 12 Export";
  const QImage ltr = renderLine(text, dt::kSingleLine | dt::kLeft);
  const QImage rtl = renderLine(text, dt::kSingleLine | dt::kLeft | dt::kRtlReading);
  EXPECT_NE(ltr, rtl);
  // Left alignment stays on the left in both readings.
  auto leftmostInk = [](const QImage& img) {
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y)
        if (qGray(img.pixel(x, y)) < 128) return x;
    return -1;
  };
  EXPECT_LT(leftmostInk(ltr), 10);
  EXPECT_LT(leftmostInk(rtl), 10);
}

TEST_F(UiTextTest, OneLineLabelsShrinkInStepsOutsideKorean) {
  const std::u16string text = u"Export settings and quality";
  FontHandle f90 = shrunkFont(base, 90), f82 = shrunkFont(base, 82), f75 = shrunkFont(base, 75);
  const int w100 = widthOf(base, text), w90 = widthOf(f90, text), w82 = widthOf(f82, text), w75 = widthOf(f75, text);
  ASSERT_GT(w100, w90);
  ASSERT_GT(w90, w82);
  ASSERT_GT(w82, w75);
  struct Case {
    int width;
    FontHandle expected;
  } cases[] = {{w100, base}, {w90, f90}, {w82, f82}, {w75, f75}, {w75 - 1, f75} /* too wide even at 75 %: 75 % */};
  for (const Case& c : cases) {
    const Rect rect{10, 10, 10 + c.width, 40};
    EXPECT_EQ(fontForFit(painter, rect, text, base, dt::kSingleLine | dt::kVCenter, "en"), c.expected) << c.width;
  }
  // Korean keeps its size, and so do word-wrapped, ellipsis and measuring draws.
  const Rect narrow{0, 0, w75 - 1, 30};
  EXPECT_EQ(fontForFit(painter, narrow, text, base, dt::kSingleLine, "ko"), base);
  for (std::uint32_t flags : {dt::kWordBreak, dt::kEndEllipsis, dt::kPathEllipsis, dt::kWordEllipsis, dt::kNoClip, dt::kCalcRect})
    EXPECT_EQ(fontForFit(painter, narrow, text, base, flags, "en"), base) << flags;
}

TEST_F(UiTextTest, ShrunkFontsAreCachedByWhatTheFontIs) {
  EXPECT_EQ(shrunkFont(base, 90), shrunkFont(base, 90));
  // A base font made anew (as after a DPI change) with another size must not reuse the old entry.
  FontSpec spec = fontSpecOf(base);
  spec.pixelHeight = 40;
  FontHandle bigger = createFont(spec);
  EXPECT_NE(shrunkFont(bigger, 90), shrunkFont(base, 90));
  EXPECT_EQ(fontSpecOf(shrunkFont(bigger, 90)).pixelHeight, 36);
  deleteFont(bigger);
}

TEST_F(UiTextTest, WrapKeepsTheBlankAtTheLineEndAndNeverSplitsPairsOrMarks) {
  painter.setFont(*fontOf(base));
  const int firstWithBlank = textExtent(painter, u"Hello ").x;
  EXPECT_EQ(wrapToWidth(painter, u"Hello world", firstWithBlank + 1), u"Hello \nworld");
  // The blank itself overflows: it still stays at the end of the first line, the break after it,
  // and a text ending in such a blank gets no empty last line.
  const int firstWord = textExtent(painter, u"Hello").x;
  ASSERT_LT(firstWord, firstWithBlank);
  EXPECT_EQ(wrapToWidth(painter, u"Hello Hello", firstWord), u"Hello \nHello");
  EXPECT_EQ(wrapToWidth(painter, u"Hi Hello Hello", firstWord), u"Hi \nHello \nHello");
  EXPECT_EQ(wrapToWidth(painter, u"Hello ", firstWord), u"Hello ");

  // No break between the halves of a surrogate pair or before a combining mark.
  const std::u16string pairs = u"ab\U0001F600\U0001F600\U0001F600cd";
  const std::u16string marks = u"abe\u0301e\u0301e\u0301e\u0301";
  for (const std::u16string& text : {pairs, marks}) {
    for (int width = 4; width < 120; width += 3) {
      const std::u16string wrapped = wrapToWidth(painter, text, width);
      for (std::size_t i = 1; i + 1 < wrapped.size(); ++i) {
        if (wrapped[i] != u'\n') continue;
        EXPECT_FALSE(wrapped[i - 1] >= 0xD800 && wrapped[i - 1] <= 0xDBFF) << width;
        EXPECT_FALSE(wrapped[i + 1] == 0x0301) << width;
      }
    }
  }
}

TEST(RunAfterWrap, FollowsTheLineFeedsTheWrappingPutIn) {
  // "Name: clip one.mp4" with the name at 6..18; the run keeps covering the name wherever the
  // wrapping broke the text.
  const std::u16string text = u"Name: clip one.mp4\nSize: 1";
  const LeftToRightRun name = leftToRightRunOf(text, u"clip one.mp4");
  ASSERT_EQ(name.start, 6u);
  struct Case {
    std::u16string wrapped;
    std::size_t start, length;
  } cases[] = {
      {text, 6, 12},                                  // not wrapped
      {u"Name: \nclip one.mp4\nSize: 1", 6, 13},      // a break just before the name
      {u"Name: clip \none.mp4\nSize: 1", 6, 13},      // a break inside the name
      {u"Na\nme: clip one.mp4\nSize: 1", 7, 12},      // a break before it
  };
  for (const Case& c : cases) {
    const LeftToRightRun run = runAfterWrap(text, c.wrapped, name);
    EXPECT_EQ(run.start, c.start) << wideToUtf8(c.wrapped);
    EXPECT_EQ(run.length, c.length) << wideToUtf8(c.wrapped);
  }
  EXPECT_EQ(runAfterWrap(text, text, LeftToRightRun{}).length, 0u);
}

TEST_F(UiTextTest, WrapTextToFitFitsTheWidth) {
  const std::u16string text = u"The quick brown fox jumps over the lazy dog again and again";
  const std::u16string wrapped = wrapTextToFit(painter, base, text, 150);
  painter.setFont(*fontOf(base));
  Rect r{0, 0, 150, 0};
  drawFormattedText(painter, r, wrapped, dt::kCalcRect | dt::kWordBreak | dt::kNoPrefix);
  EXPECT_LE(r.right - r.left, 150);
  EXPECT_EQ(wrapTextToFit(painter, base, u"", 100), u"");
  EXPECT_EQ(wrapTextToFit(painter, base, text, 0), text);
}

TEST_F(UiTextTest, DumpRunsNoteTextsCutAtTheClipBoxOnce) {
  dumpMode = true;
  textAudit = TextAudit{};
  painter.setFont(*fontOf(base));
  const std::u16string text = u"Clipped label";
  const int w = widthOf(base, text);
  // The clip box ends 3 DIP (at 96 DPI: 3 pixels) before the text does.
  painter.setClipRect(QRect(0, 0, 20 + w - 3, 200));
  const Rect rect{20, 20, 20 + w + 10, 60};
  drawUiText(painter, rect, text, rgb(0, 0, 0), base, dt::kSingleLine | dt::kNoClip);
  drawUiText(painter, rect, text, rgb(0, 0, 0), base, dt::kSingleLine | dt::kNoClip);
  painter.setClipping(false);
  dumpMode = false;
  ASSERT_EQ(textAudit.clipNotes.size(), 1u);
  EXPECT_EQ(textAudit.clipNotes[0].rfind(u"dw", 0), 0u);
  EXPECT_EQ(textAudit.clippedWideTexts, 2);
  EXPECT_EQ(textAudit.clippedTexts, 2);
  EXPECT_EQ(textAudit.textsAudited, 2);
  // The cover check sees only the shown part: a fill beyond the clip box's edge covers nothing.
  ASSERT_EQ(textAudit.drawnTextRects.size(), 2u);
  EXPECT_EQ(textAudit.drawnTextRects[0].visible.right, 20 + w - 3);
}

// A typed line and a click into it cost the same for a text of any length: only the part of the
// line the box can show is shaped (counted in units handed to the font system).
TEST_F(UiTextTest, ATypedLineAndAClickIntoItCostTheSameForAnyLength) {
  constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis | dt::kNoPrefix;
  const Rect box{10, 10, 310, 46};
  constexpr std::size_t kShownAtMost = 2 * 2048;  // the start and the end of a long line
  for (const std::size_t length : {std::size_t{10'000}, std::size_t{1'000'000}}) {
    SCOPED_TRACE(length);
    std::u16string text;
    while (text.size() < length) text += u"자막 Caption ";
    text.resize(length);
    for (const std::size_t caret : {std::size_t{0}, length / 2, length}) {
      const std::uint64_t before = textUnitsShaped();
      const Rect drawn = drawTypedLine(painter, box, text, caret, u"", u"", rgb(0, 0, 0), base, kLine);
      EXPECT_LE(textUnitsShaped() - before, 4 * kShownAtMost) << caret;
      EXPECT_EQ(drawn.left == box.left, caret == 0) << caret;
      EXPECT_LE(drawn.left, box.right) << caret;
    }
    for (const std::size_t typing : {kNotTyping, length / 2}) {
      const std::uint64_t before = textUnitsShaped();
      const std::size_t at = caretIndexAt(painter, base, box, text, box.left + 30, typing);
      EXPECT_LE(textUnitsShaped() - before, kShownAtMost);
      if (typing == kNotTyping) {
        EXPECT_GT(at, 0u);
        EXPECT_LT(at, 10u);
      } else {
        // Near the line's middle, just after the "…" that stands for its start.
        EXPECT_GT(at, length / 2 - 60);
        EXPECT_LT(at, length / 2);
      }
    }
  }
}

// A line being typed that is wider than its box shows the caret and the text around it: its start
// while the caret is there, else its end or the part around the caret, shortened with "…" on the
// far sides, the caret mark and what is being composed never cut off. A click lands where it is
// drawn.
TEST_F(UiTextTest, ATypedLineTooWideForItsBoxShowsTheCaretAndTheTextAroundIt) {
  constexpr std::uint32_t kEllipsisLine = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis;
  constexpr std::uint32_t kCentred = dt::kSingleLine | dt::kVCenter | dt::kCenter;
  const std::u16string name = u"Untitled project 2026-10-05 14:32";
  const std::u16string sentence = u"The quick brown fox jumps over the lazy dog and runs far away";
  const std::u16string emoji = u"abcdefgh\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600";
  struct Case {
    const char* what;
    std::u16string text;
    std::size_t caret;
    std::u16string composing, mark;
    std::uint32_t flags;
    int width;
    std::u16string shownStart, shownEnd;  // what the drawn line begins and ends with
  } cases[] = {
      {"typing at the end of a name", name + u" trip", name.size() + 5, u"", u"｜", kEllipsisLine, 150, u"…", u"trip｜"},
      {"composing at the end", name, name.size(), u"한글", u"｜", kEllipsisLine, 150, u"…", u"한글｜"},
      {"caret at the start", sentence, 0, u"", u"", kEllipsisLine, 150, u"The", u"…"},
      {"caret in the middle", sentence, sentence.find(u"lazy"), u"", u"", kEllipsisLine, 150, u"…", u"…"},
      {"caret near the end", sentence, sentence.size() - 3, u"", u"", kEllipsisLine, 150, u"…", u"away"},
      {"a number field, centred", u"123456789012345678901234567890", 30, u"", u"|", kCentred, 60, u"…", u"0|"},
      {"pairs", emoji, emoji.size(), u"", u"｜", kEllipsisLine, 100, u"…", u"\U0001F600｜"},
  };
  dumpMode = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    textAudit = TextAudit{};
    const Rect box{10, 10, 10 + c.width, 46};
    const Rect caret = drawTypedLine(painter, box, c.text, c.caret, c.composing, c.mark, rgb(0, 0, 0), base, c.flags);
    ASSERT_EQ(textAudit.drawnTextRects.size(), 1u);
    const std::u16string shown = textAudit.drawnTextRects[0].text;
    EXPECT_TRUE(shown.starts_with(c.shownStart) && shown.ends_with(c.shownEnd)) << wideToUtf8(shown);
    // Drawn as it is: nothing more is cut off at the end.
    EXPECT_LE(widthOf(base, shown), c.width) << wideToUtf8(shown);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      EXPECT_FALSE(QChar::isHighSurrogate(shown[i]) && (i + 1 == shown.size() || !QChar::isLowSurrogate(shown[i + 1])));
      EXPECT_FALSE(QChar::isLowSurrogate(shown[i]) && (i == 0 || !QChar::isHighSurrogate(shown[i - 1])));
    }
    EXPECT_GE(caret.left, box.left);
    EXPECT_LE(caret.left, box.right);
    // The caret stands where its characters are drawn: a click there puts it back in place.
    if (c.composing.empty() && c.mark.empty()) {
      EXPECT_NEAR(static_cast<double>(caretIndexAt(painter, base, box, c.text, caret.left, c.caret)),
                  static_cast<double>(c.caret), 1.0);
    }
  }
  dumpMode = false;
}

// A typed line reads in its own direction, here under a left-to-right interface: a right-to-left
// name too wide for its box shows its caret mark at the left, where the next letter appears, and the
// "…" for its left-out start at the right; a left-to-right one the other way round. The "…" side
// holds only the low dots, the mark's side the tall bar. A click lands where the caret is drawn.
TEST_F(UiTextTest, ATypedLineReadsInItsOwnDirection) {
  ASSERT_FALSE(uiIsRightToLeft());
  constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis | dt::kNoPrefix;
  const std::u16string arabic = u"رحلة الصيف إلى البحر مع العائلة والأصدقاء";
  const std::u16string latin = u"Summer trip to the sea with the family";
  struct Case {
    const char* what;
    std::u16string text;
    std::size_t caret;
    std::u16string mark;
    // -1: at the left (the caret in the box's left quarter, the mark or the dots at the left end of
    // the ink), +1: at the right, 0: not checked.
    int caretSide, markSide, dotsSide;
  } cases[] = {
      {"right to left, typing at its end", arabic, arabic.size(), u"｜", -1, -1, +1},
      {"left to right, typing at its end", latin, latin.size(), u"｜", +1, +1, -1},
      {"right to left, caret at its start", arabic, 0, u"", +1, 0, -1},
      {"right to left, caret inside", arabic, arabic.find(u"البحر"), u"", 0, 0, 0},
  };
  const Rect box{10, 10, 190, 46};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    image.fill(Qt::white);
    const Rect caret = drawTypedLine(painter, box, c.text, c.caret, u"", c.mark, rgb(0, 0, 0), base, kLine);
    const int width = box.right - box.left;
    if (c.caretSide < 0) {
      EXPECT_LT(caret.left, box.left + width / 4);
    } else if (c.caretSide > 0) {
      EXPECT_GT(caret.left, box.right - width / 4);
    }
    if (c.markSide != 0) {
      EXPECT_GE(inkHeightAtEnd(box, c.markSide), 14) << "the caret mark";
    }
    if (c.dotsSide != 0) {
      EXPECT_LE(inkHeightAtEnd(box, c.dotsSide), 4) << "the \"…\"";
    }
    if (c.mark.empty()) {
      EXPECT_NEAR(static_cast<double>(caretIndexAt(painter, base, box, c.text, caret.left, c.caret)),
                  static_cast<double>(c.caret), 1.0);
    }
  }
}

// A name shortened with "…" reads in its own direction, whatever the interface's: a right-to-left
// name begins at the box's right and is cut at its left, where its "…" stands; a left-to-right one
// the other way round. One that mixes both is cut inside its second run, and the "…" joins that run
// where it is cut, at neither end of the line. A click on a shortened line lands in the word under
// it. Runs under a left-to-right and a right-to-left interface.
TEST_F(UiTextTest, AShortenedLineReadsInItsOwnDirection) {
  constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis | dt::kNoPrefix;
  const std::u16string arabic = u"رحلة الصيف إلى البحر مع العائلة والأصدقاء";
  const std::u16string latin = u"A very long Latin project name for the summer";
  const std::u16string mixed = u"رحلة Summer trip to the sea with the family";
  struct Case {
    const char* what;
    std::u16string text;
    int dotsSide;       // where the "…" stands: -1 left, +1 right, 0 at neither end
    int firstWordSide;  // where the line begins
  } cases[] = {
      {"right to left", arabic, -1, +1},
      {"left to right", latin, +1, -1},
      {"right to left with a left-to-right run", mixed, 0, +1},
  };
  const Rect box{10, 10, 190, 46};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    image.fill(Qt::white);
    drawUiText(painter, box, c.text, rgb(0, 0, 0), base, kLine);
    if (c.dotsSide != 0) {
      EXPECT_LE(inkHeightAtEnd(box, c.dotsSide), 4) << "the \"…\" at the cut";
      EXPECT_GT(inkHeightAtEnd(box, -c.dotsSide), 4) << "the first word";
    } else {
      EXPECT_GT(inkHeightAtEnd(box, -1), 4);
      EXPECT_GT(inkHeightAtEnd(box, +1), 4);
    }
    // A click near the end where the line begins puts the caret near its start.
    const int x = c.firstWordSide > 0 ? box.right - 3 : box.left + 3;
    EXPECT_LE(caretIndexAt(painter, base, box, c.text, x), 2u);
  }
}

// In a typed line that mixes scripts, the caret mark and the "…" stand beside the run they belong
// to: Latin typed at the end of an Arabic line shows the mark right after it, between the Latin and
// the Arabic, not at the line's far left; a line cut inside its Latin run shows the "…" at that cut.
TEST_F(UiTextTest, ATypedLineMarksWhereTheNextLetterGoesAndWhereItIsCut) {
  ASSERT_FALSE(uiIsRightToLeft());
  constexpr std::uint32_t kLine = dt::kSingleLine | dt::kVCenter | dt::kEndEllipsis | dt::kNoPrefix;
  // The columns of a solid mark: 5 or more side by side, each dark over 8 rows or more.
  auto markColumns = [&](const Rect& box) {
    std::vector<int> solid;
    for (int x = box.left; x < box.right; ++x) {
      int run = 0, longest = 0;
      for (int y = box.top; y < box.bottom; ++y) {
        run = qGray(image.pixel(x, y)) < 128 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      if (longest >= 8) solid.push_back(x);
    }
    for (std::size_t i = 0; i + 4 < solid.size(); ++i)
      if (solid[i + 4] == solid[i] + 4) return std::pair<int, int>{solid[i], solid[i] + 4};
    return std::pair<int, int>{-1, -1};
  };
  auto inkSpan = [&](const Rect& box) {
    int left = box.right, right = box.left;
    for (int x = box.left; x < box.right; ++x)
      for (int y = box.top; y < box.bottom; ++y)
        if (qGray(image.pixel(x, y)) < 160) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
        }
    return std::pair<int, int>{left, right};
  };
  const Rect wide{10, 10, 390, 46};
  image.fill(Qt::white);
  const std::u16string typed = u"رحلة الصيف hi";
  drawTypedLine(painter, wide, typed, typed.size(), u"", u"■", rgb(0, 0, 0), base, kLine);
  const auto mark = markColumns(wide);
  const auto ink = inkSpan(wide);
  ASSERT_GE(mark.first, 0) << "the mark is drawn";
  EXPECT_GT(mark.first, ink.first + 8) << "\"hi\" lies left of the mark";
  EXPECT_LT(mark.second, ink.second - 20) << "the Arabic lies right of it";

  const Rect narrow{10, 10, 190, 46};
  image.fill(Qt::white);
  const std::u16string cut = u"رحلة Summer trip to the sea with the family";
  drawTypedLine(painter, narrow, cut, 0, u"", u"", rgb(0, 0, 0), base, kLine);
  EXPECT_GT(inkHeightAtEnd(narrow, -1), 4) << "the Latin run's start, not the \"…\"";
  EXPECT_GT(inkHeightAtEnd(narrow, +1), 4) << "the Arabic word";
}

// The caret follows the characters it stands between in either reading order: at the end of a
// right-to-left word it stands at the word's left, and a click there finds the end again.
TEST_F(UiTextTest, CaretOffsetsFollowTheReadingOrder) {
  painter.setFont(*fontOf(base));
  const std::u16string word = u"مرحبا بكم";
  const int width = textExtent(painter, word).x;
  ASSERT_GT(width, 20);
  EXPECT_NEAR(caretOffsetInLine(painter, word, 0, true), width, 2);
  EXPECT_NEAR(caretOffsetInLine(painter, word, word.size(), true), 0, 2);
  EXPECT_EQ(caretIndexNearest(painter, word, 0, true), word.size());
  const std::u16string latin = u"Hello";
  EXPECT_EQ(caretOffsetInLine(painter, latin, 0, false), 0);
  EXPECT_NEAR(caretOffsetInLine(painter, latin, latin.size(), false), textExtent(painter, latin).x, 1);
  EXPECT_EQ(caretIndexNearest(painter, latin, textExtent(painter, latin).x, false), latin.size());
}

// A name shortened with "…" ends inside its box in every script: cut inside an Arabic word, the
// letter before the "…" keeps its joined form and the line was laid out wider than the shortening
// measured it, the "…" cut by the box's edge.
TEST_F(UiTextTest, AShortenedNameEndsInsideItsBoxInEveryScript) {
  const std::u16string names[] = {u"مقطع فيديو طويل جدا من الرحلة.mp4", u"ویدیوی بسیار طولانی از سفر.mp4",
                                  u"วิดีโอการเดินทางยาวมาก.mp4", u"यात्रा का बहुत लंबा वीडियो.mp4",
                                  u"A long trip video.mp4"};
  for (const char16_t* face : {u"Noto Sans", u"Noto Sans Arabic"}) {
    FontSpec spec = fontSpecOf(base);
    spec.face = face;
    spec.pixelHeight = 12;
    FontHandle small = createFont(spec);
    for (const std::u16string& name : names) {
      SCOPED_TRACE(wideToUtf8(face) + ": " + wideToUtf8(name));
      int overflowing = 0;
      for (int width = 30; width < 200; ++width) {
        QImage out(400, 30, QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter p(&out);
        p.setFont(*fontOf(small));
        p.setPen(Qt::black);
        Rect box{0, 0, width, 30};
        Rect measured = box;
        drawFormattedText(p, measured, name, dt::kSingleLine | dt::kEndEllipsis | dt::kCalcRect);
        drawFormattedText(p, box, name, dt::kSingleLine | dt::kEndEllipsis | dt::kNoClip);
        int ink = 0;
        for (int x = 0; x < out.width(); ++x)
          for (int y = 0; y < out.height(); ++y)
            if (qGray(out.pixel(x, y)) < 200) ink = x + 1;
        if (measured.right > width || ink > width + 1) ++overflowing;
      }
      EXPECT_EQ(overflowing, 0);
    }
    deleteFont(small);
  }
}

TEST_F(UiTextTest, DrawUiTextDrawsInTheColourAndLeavesTheFont) {
  const QFont before = painter.font();
  drawUiText(painter, Rect{10, 10, 300, 60}, u"가나다 ABC", rgb(255, 0, 0), base, dt::kSingleLine | dt::kVCenter);
  EXPECT_EQ(painter.font(), before);
  bool red = false;
  for (int y = 10; y < 60 && !red; ++y)
    for (int x = 10; x < 300 && !red; ++x) {
      const QRgb c = image.pixel(x, y);
      red = qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
    }
  EXPECT_TRUE(red);
}

}  // namespace
