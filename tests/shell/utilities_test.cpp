/*
 * Checks helpers for paths, file sizes, number text, rectangle centres and sampled hashing, mostly
 * at their edges: empty, missing, overflowing or out-of-range input. The file test creates its
 * files under its own TempHome. In SmallClosures the order matters, since later checks read what
 * earlier calls left in p and text.
 */
#include "platform/utilities.h"

#include "platform/utf.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

namespace {

TEST(Utilities, PathParts) {
    EXPECT_EQ(fileNamePart(u"/videos/여행.mp4"), u"여행.mp4");
    EXPECT_EQ(fileNamePart(u"/videos/"), u"");
    EXPECT_EQ(fileNamePart(u"clip.mp4"), u"clip.mp4");
    EXPECT_EQ(fileNamePart(u"a\\b.mp4"), u"a\\b.mp4") << "a backslash is part of a Linux name";
    EXPECT_EQ(fileFilterString({}), std::u16string(1, u'\0'));
    // The length is explicit because a bare literal would end at its first null: 2 + 1 + 5 + 2 =
    // 10 units.
    EXPECT_EQ(fileFilterString({u"영상", u"*.mp4"}), std::u16string(u"영상\0*.mp4\0\0", 10));
    EXPECT_EQ(fullPathName(u"/a/b/../c/./d"), u"/a/c/d");
    EXPECT_EQ(fullPathName(u""), u"");
}

TEST(Utilities, FileSizesAndFinalNames) {
    TempHome t;
    EXPECT_EQ(fileSizeOf(t.root / "missing"), -1);
    { std::ofstream(t.root / "empty"); }
    EXPECT_EQ(fileSizeOf(t.root / "empty"), 0);
    { std::ofstream(t.root / "five") << "12345"; }
    EXPECT_EQ(fileSizeOf(t.root / "five"), 5);
    std::filesystem::create_symlink(t.root / "five", t.root / "link");
    // canonical() also resolves links in the temporary root's own path, so both sides compare
    // fully resolved.
    EXPECT_EQ(finalPathName(utf8ToWide((t.root / "link").string())),
              utf8ToWide(std::filesystem::canonical(t.root / "five").string()));
    EXPECT_EQ(finalPathName(u"/no/such/file"), u"");
}

TEST(Utilities, NumbersInAndOut) {
    const std::pair<std::int64_t, const char16_t*> decimals[] = {
        {0, u"0"}, {7, u"7"}, {-42, u"-42"}, {INT64_MAX, u"9223372036854775807"},
        {INT64_MIN, u"-9223372036854775808"}};
    for (const auto& [value, text] : decimals) EXPECT_EQ(formatDecimal(value), text);

    // Digits are joined across other characters, then multiplied by 10000: 12a3 reads as 123 and
    // gives 1230000. Too many digits give the largest multiple of 10000 that fits.
    const std::pair<const char16_t*, std::int64_t> millis[] = {
        {u"", 0}, {u"ms", 0}, {u"12a3", 1230000}, {u"1,500 ms", 15000000},
        {u"99999999999999999999999", (INT64_MAX / 10000) * 10000}};
    for (const auto& [text, value] : millis) EXPECT_EQ(parseMilliseconds(text), value);

    EXPECT_EQ(clampInt(-5, 0, 10), 0);
    EXPECT_EQ(clampInt(15, 0, 10), 10);
    EXPECT_EQ(clampInt(5, 0, 10), 5);
}

TEST(Utilities, SmallClosures) {
    std::vector<Rect> rects = {{0, 0, 10, 20}, {5, 5, 5, 9}};
    Point p{-1, -1};
    auto self = [](const Rect& r) -> const Rect& { return r; };
    EXPECT_TRUE(rectCenterOf(rects, 0, p, self));
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 10);
    EXPECT_FALSE(rectCenterOf(rects, 1, p, self)) << "empty rectangle";
    // GCC 12 at -O3 follows this index past the size check it cannot fold and reports the read
    // that the check prevents (a false -Warray-bounds); the call stays, to test that check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
    EXPECT_FALSE(rectCenterOf(rects, 2, p, self));
#pragma GCC diagnostic pop
    // Neither failed call may overwrite p.x.
    EXPECT_EQ(p.x, 5);

    struct Line {
        std::u16string text;
        bool flag;
    };
    std::vector<Line> lines;
    std::u16string text = u"한 줄";
    pushNonEmptyEntry(text, lines, true);
    // The first call emptied text, so this one adds nothing and the single line keeps its true
    // flag.
    pushNonEmptyEntry(text, lines, false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].flag);
    EXPECT_TRUE(text.empty());

    // Sampled FNV-1a: every byte of a small buffer, every (L / 65536)-th byte of a large one.
    std::vector<std::uint8_t> small = {'a'};
    EXPECT_EQ(fnvSampled(small.data(), 1, kFnvOffsetBasis), 0xe40c292cu);
    // The step is 196608 / 65536 = 3, so bytes 0, 3, 6 and so on are read: 65536 zeros, as in the
    // smaller buffer at step 1.
    std::vector<std::uint8_t> large(65536 * 3, 0);
    std::vector<std::uint8_t> sampled(65536, 0);
    large[4] = 9;  // not a sampled byte: no effect
    EXPECT_EQ(fnvSampled(large.data(), large.size(), kFnvOffsetBasis),
              fnvSampled(sampled.data(), sampled.size(), kFnvOffsetBasis));
}

}  // namespace
