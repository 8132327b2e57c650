// Cue merging and wrapping: cleaning, the join tests (sentence end, gap, span, separator, length,
// lines, width), the two wrapping modes and the script detection, as tables of small cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "captions/caption_merge.h"
#include "platform/utf.h"

namespace {

// The options the auto-caption command uses for Korean and for Chinese or Japanese.
CaptionMergeOptions korean() { return CaptionMergeOptions{700, 6000, 32, 16, 2, false, false, 24}; }
CaptionMergeOptions cjk() { return CaptionMergeOptions{700, 6000, 64, 32, 2, true, true, 24}; }

std::string show(const std::u16string& text) { return wideToUtf8(text); }

TEST(CaptionClean, DropsUnusableCuesAndSortsStably) {
  const std::vector<SrtCue> cues = {
      {3000, 4000, u" \t third \r\n"}, {1000, 1000, u"same start and end"}, {2000, 2500, u" \n\t "},
      {-1, -1, u"no times"},           {-1, 900, u"no start"},              {1000, 1500, u"first"},
      {1000, 1200, u"second"},
  };
  int32_t dropped = 0;
  const std::vector<SrtCue> kept = cleanCaptionCues(cues, &dropped);
  EXPECT_EQ(dropped, 3);
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[0].text, u"no start");
  EXPECT_EQ(kept[1].text, u"first");  // equal starts keep their file order
  EXPECT_EQ(kept[2].text, u"second");
  EXPECT_EQ(kept[3].text, u"third");

  int32_t used = 0;
  dropped = 0;
  mergeCaptionCues(cues, korean(), &dropped, &used);
  EXPECT_EQ(dropped, 3);
  EXPECT_EQ(used, 4);
  EXPECT_TRUE(mergeCaptionCues({}, korean(), nullptr, nullptr).empty());
}

// Two cues, the second tested against the first: joined or not.
TEST(CaptionMerge, JoinTests) {
  const struct {
    const char* name;
    SrtCue first, next;
    CaptionMergeOptions options;
    std::u16string joined;  // empty: not joined
  } cases[] = {
      {"gap 700", {0, 1000, u"hello"}, {1700, 2000, u"world"}, korean(), u"hello world"},
      {"gap 701", {0, 1000, u"hello"}, {1701, 2000, u"world"}, korean(), u""},
      {"starts inside", {0, 1000, u"hello"}, {999, 2000, u"world"}, korean(), u""},
      {"span 6000", {0, 5000, u"hello"}, {5000, 6000, u"world"}, korean(), u"hello world"},
      {"span 6001", {0, 5000, u"hello"}, {5000, 6001, u"world"}, korean(), u""},
      {"full stop", {0, 1000, u"Hello."}, {1000, 2000, u"world"}, korean(), u""},
      {"ending and spaces", {0, 1000, u"감사합니다  "}, {1000, 2000, u"다음"}, korean(), u""},
      {"ending", {0, 1000, u"좋네요"}, {1000, 2000, u"다음"}, korean(), u""},
      {"no ending", {0, 1000, u"그래서 우리는"}, {1000, 2000, u"갔다"}, korean(), u"그래서 우리는 갔다"},
      {"kana", {0, 1000, u"きょうは"}, {1000, 2000, u"いい天気"}, cjk(), u"きょうはいい天気"},
      {"comma", {0, 1000, u"今日は、"}, {1000, 2000, u"晴れ"}, cjk(), u"今日は、晴れ"},
      {"ideographic stop", {0, 1000, u"今日は晴れ。"}, {1000, 2000, u"明日"}, cjk(), u""},
      {"latin", {0, 1000, u"the quick"}, {1000, 2000, u"brown fox"}, cjk(), u"the quick brown fox"},
      // 16 + 1 + 16 characters are over 32.
      {"length", {0, 1000, u"aaaa bbbb cccc d"}, {1000, 2000, u"eeee ffff gggg h"}, korean(), u""},
      // Fits 32 characters but wraps into three lines of 16.
      {"lines", {0, 1000, u"aaaaaaaaa bbbbbbbbb"}, {1000, 2000, u"ccccccccc"}, korean(), u""},
  };
  for (const auto& c : cases) {
    const std::vector<SrtCue> merged = mergeCaptionCues({c.first, c.next}, c.options, nullptr, nullptr);
    if (c.joined.empty()) {
      EXPECT_EQ(merged.size(), 2u) << c.name;
    } else {
      ASSERT_EQ(merged.size(), 1u) << c.name;
      EXPECT_EQ(merged[0].text, wrapCaptionText(c.joined, c.options)) << c.name;
      EXPECT_EQ(merged[0].startMs, c.first.startMs) << c.name;
      EXPECT_EQ(merged[0].endMs, c.next.endMs) << c.name;
    }
  }
}

TEST(CaptionMerge, TheFailingCueStartsTheNextCaption) {
  const std::vector<SrtCue> merged =
      mergeCaptionCues({{0, 3000, u"one"}, {500, 1000, u"two"}, {1000, 1500, u"three."}, {1600, 1700, u"four"}},
                       korean(), nullptr, nullptr);
  // "two" starts 2500 ms before the caption's end: not joined; "three." joins "two" and ends it.
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].text, u"one");
  EXPECT_EQ(merged[1].text, u"two three.");
  EXPECT_EQ(merged[2].text, u"four");
}

TEST(CaptionWrap, ByCharacters) {
  const CaptionMergeOptions o = korean();
  const std::u16string word20(20, u'x'), word30(30, u'y');
  EXPECT_EQ(wrapCaptionByChars(u"ab " + word20, o), u"ab\n" + word20);
  EXPECT_EQ(wrapCaptionByChars(u"ab " + word30, o), u"ab\n" + word30.substr(0, 16) + u"\n" + word30.substr(16));
  EXPECT_EQ(wrapCaptionByChars(u"one\ttwo\r\nthree   four", o), u"one two three\nfour");
  EXPECT_EQ(wrapCaptionByChars(u"", o), u"");
  // A piece never ends between the two halves of a supplementary character.
  std::u16string emoji = std::u16string(15, u'z') + u"\U0001F600" + std::u16string(10, u'z');
  EXPECT_EQ(wrapCaptionByChars(emoji, o), emoji.substr(0, 15) + u"\n" + emoji.substr(15));
  // A caption whose single cue needs three lines goes out whole.
  const std::vector<SrtCue> long1 =
      mergeCaptionCues({{0, 1000, u"aaaa bbbb cccc dddd eeee ffff gggg hhhh"}}, o, nullptr, nullptr);
  ASSERT_EQ(long1.size(), 1u);
  EXPECT_EQ(long1[0].text, u"aaaa bbbb cccc\ndddd eeee ffff\ngggg hhhh");
}

TEST(CaptionWrap, ByWidth) {
  const CaptionMergeOptions o = cjk();
  const std::u16string kanji20 = u"一二三四五六七八九十一二三四五六七八九十";
  EXPECT_EQ(wrapCaptionByWords(kanji20, o), kanji20.substr(0, 16) + u"\n" + kanji20.substr(16));
  // The closing full stop stays with the kanji before it.
  const std::u16string withStop = kanji20.substr(0, 16) + u"。" + kanji20.substr(16, 2);
  EXPECT_EQ(wrapCaptionByWords(withStop, o), kanji20.substr(0, 15) + u"\n" + kanji20.substr(15, 1) + u"。" +
                                                 kanji20.substr(16, 2));
  EXPECT_EQ(wrapCaptionByWords(u"the quick brown fox jumps over the lazy dog", o),
            u"the quick brown fox jumps over\nthe lazy dog");
  // A word wider than the line breaks into clusters, its combining marks kept with their letter.
  CaptionMergeOptions narrow = o;
  narrow.lineWidth = 4;
  EXPECT_EQ(wrapCaptionByWords(u"abcde\u0301fg", narrow), u"abcd\ne\u0301fg");
  narrow.breakLongWords = false;
  EXPECT_EQ(wrapCaptionByWords(u"ab abcdefg", narrow), u"ab\nabcdefg");

  const std::vector<CaptionWord> tokens = tokenizeCaptionWords(u"日本 go。x");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].text, u"日");
  EXPECT_FALSE(tokens[0].spaceBefore);
  EXPECT_EQ(tokens[1].text, u"本");
  EXPECT_EQ(tokens[2].text, u"go。x");
  EXPECT_TRUE(tokens[2].spaceBefore);
}

TEST(CaptionWidth, CharacterClasses) {
  const CaptionMergeOptions wide = cjk(), plain = korean();
  const struct {
    char16_t c;
    int32_t wide, plain;
  } cases[] = {{u'a', 1, 1}, {u'\n', 0, 0}, {u'\r', 0, 0}, {u'한', 2, 1}, {u'漢', 2, 1}, {u'、', 2, 1},
               {0xFF01, 2, 1}, {0xFFE0, 2, 1}, {0x0301, 0, 1}, {0xD83D, 1, 1}, {0xDE00, 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(captionCharClass(c.c, wide), c.wide) << int(c.c);
    EXPECT_EQ(captionCharClass(c.c, plain), c.plain) << int(c.c);
  }
}

TEST(CaptionScript, Detection) {
  const struct {
    const char16_t* text;
    int script;
  } cases[] = {{u"", 0},          {u"...!!", 0},   {u"한abcd", 0},   {u"한abcde", 2},
               {u"かなab", 1},    {u"漢字abc", 2}, {u"안녕 世界", 0}, {u"Привет", 2},
               {u"“한”", 0}};
  for (const auto& c : cases) EXPECT_EQ(scriptOfTexts({SrtCue{0, 1, c.text}}), c.script) << show(c.text);
}

}  // namespace
