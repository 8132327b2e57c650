#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstring>
#include <string>

namespace {

TEST(WideFormat, HasWindowsWideMeaning) {
    EXPECT_EQ(formatWide(u"%s|%ls|%hs", u"가", u"나", "다"), u"가|나|다");
    EXPECT_EQ(formatWide(u"%d %u %x %X %02d %5.1f", -7, 7u, 255u, 255u, 3, 2.25), u"-7 7 ff FF 03   2.2");
    EXPECT_EQ(formatWide(u"%lu %lld %I64d", 4000000000ul, LLONG_MIN, 12345678901234ll),
              u"4000000000 -9223372036854775808 12345678901234");
    EXPECT_EQ(formatWide(u"%-4s|%4s|%.2s", u"ab", u"ab", u"abcd"), u"ab  |  ab|ab");
    EXPECT_EQ(formatWide(u"100%% %c", u'한'), u"100% 한");
    EXPECT_EQ(formatWide(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)");
    EXPECT_EQ(formatWide(u"tail %"), u"tail %");
    // A surrogate pair passes through %s untouched.
    EXPECT_EQ(formatWide(u"<%s>", u"😀"), u"<😀>");
}

// The toolkit sets LC_NUMERIC from the environment; a comma locale must not turn "2.5 MB" into
// "2,5 MB" (German and Turkish write decimals with a comma).
TEST(WideFormat, NumbersAreWrittenAlikeInEveryLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    for (const char* locale : {"C", "de_DE.UTF-8", "tr_TR.UTF-8"}) {
        // scripts/install-deps.sh generates the locales; without them this test proves nothing.
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << "the " << locale << " locale is missing";
        EXPECT_EQ(formatWide(u"%.1f / %.1f MB", 2.5, 1234.56), u"2.5 / 1234.6 MB") << locale;
        EXPECT_EQ(formatWide(u"%+08.3f|%g|%e|%Lf", -1.25, 0.5, 2.5, 1.5L), u"-001.250|0.5|2.500000e+00|1.500000")
            << locale;
        EXPECT_EQ(formatWide(u"%d %lld", 1234567, 1234567890123ll), u"1234567 1234567890123") << locale;
    }
    std::setlocale(LC_ALL, before.c_str());
}

// Every format key of every language takes a UTF-16 argument through its %s conversions whole.
TEST(WideFormat, EveryLanguageTakesUtf16ThroughPercentS) {
    const std::u16string argument = u"가😀é";
    int checked = 0;
    for (int row = 1; row < kUiLanguageCount; ++row) {
        const UiLanguage& language = uiLanguageTable()[row];
        for (std::int32_t i = 0; i < language.entryCount; ++i) {
            const std::string key = language.entries[i].key;
            if (key.find('%') == std::string::npos) continue;
            // Only patterns whose conversions are all %s can be fed one argument kind.
            bool onlyStrings = true;
            int strings = 0;
            for (std::size_t p = key.find('%'); p != std::string::npos; p = key.find('%', p + 2)) {
                if (p + 1 < key.size() && key[p + 1] == '%') continue;
                if (p + 1 < key.size() && key[p + 1] == 's') ++strings;
                else onlyStrings = false;
            }
            if (!onlyStrings || strings == 0 || strings > 4) continue;
            const std::u16string pattern = utf8ToWide(language.entries[i].value);
            const char16_t* a = argument.c_str();
            const std::u16string out = formatWide(pattern.c_str(), a, a, a, a);
            std::size_t found = 0;
            for (std::size_t p = out.find(argument); p != std::u16string::npos; p = out.find(argument, p + 1)) ++found;
            EXPECT_EQ(found, static_cast<std::size_t>(strings)) << language.code << ": " << key;
            ++checked;
        }
    }
    RecordProperty("patterns_checked", checked);
}

}  // namespace
