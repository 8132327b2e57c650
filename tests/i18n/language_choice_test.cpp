/*
 * Checks how the interface language is picked from the command line, KD_LANG, the stored setting
 * and the POSIX locales, and then the fixed rows of the table that the pick points into. Small
 * builders fill a LanguageSources by hand, so a case describes its sources without changing the
 * process's environment. chooseLanguageFrom answers with a row number, which the test turns into a
 * language code through uiLanguageTable before comparing.
 */
#include "i18n/i18n.h"

#include <gtest/gtest.h>

namespace {

struct ChoiceCase {
    const char* name;
    LanguageSources sources;
    const char* expected;
};

LanguageSources args(std::vector<std::string> a) {
    LanguageSources s;
    s.arguments = std::move(a);
    return s;
}

LanguageSources locale(std::vector<std::string> l) {
    LanguageSources s;
    s.posixLocales = std::move(l);
    return s;
}

LanguageSources all(std::vector<std::string> a, const char* kdLang, std::u16string stored, std::vector<std::string> l) {
    LanguageSources s;
    s.arguments = std::move(a);
    // A null kdLang means the variable is unset, while "" means set but empty. The flag keeps the
    // two apart, and the null test below is needed because a std::string must not be built from a
    // null pointer.
    s.kdLangSet = kdLang != nullptr;
    s.kdLangEnv = kdLang ? kdLang : "";
    s.storedLang = std::move(stored);
    s.posixLocales = std::move(l);
    return s;
}

TEST(LanguageChoice, FollowsTheOrderOfSources) {
    // In the case "--lang", "--lang=de", the second argument is first tried as the value of the
    // first and is no known code; it is then read as an option of its own and gives "de".
    const ChoiceCase cases[] = {
        {"command line beats KD_LANG", all({"--lang=ja"}, "de", u"es", {"fr_FR.UTF-8"}), "ja"},
        {"KD_LANG beats stored Lang", all({}, "de", u"es", {"fr_FR.UTF-8"}), "de"},
        {"stored Lang beats locale", all({}, nullptr, u"es", {"fr_FR.UTF-8"}), "es"},
        {"locale last", all({}, nullptr, u"", {"fr_FR.UTF-8"}), "fr"},
        {"nothing gives English", all({}, nullptr, u"", {}), "en"},
        {"separate value", args({"clip.mp4", "--lang", "ja"}), "ja"},
        {"capital code", args({"--lang", "JA"}), "ja"},
        {"capital joined code", args({"--lang=Zh-TW"}), "zh-tw"},
        {"option name is case-sensitive", args({"--LANG", "ja"}), "en"},
        {"unknown code skipped, scan goes on", args({"--lang", "xx", "--lang", "de"}), "de"},
        {"value after --lang is examined again", args({"--lang", "--lang=de"}), "de"},
        {"bare --lang= is empty", args({"--lang="}), "en"},
        {"unknown command-line code falls to KD_LANG", all({"--lang=qq"}, "de", u"", {}), "de"},
        {"unknown KD_LANG falls to stored", all({}, "klingon", u"ja", {}), "ja"},
        {"KD_LANG over 31 characters ignored", all({}, "deeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee", u"", {}), "en"},
        {"empty KD_LANG ignored", all({}, "", u"", {"ja_JP"}), "ja"},
        {"upper-case KD_LANG", all({}, "DE", u"", {}), "de"},
        {"Taiwan", locale({"zh_TW.UTF-8"}), "zh-tw"},
        {"Hong Kong", locale({"zh_HK"}), "zh-tw"},
        {"Singapore", locale({"zh_SG.UTF-8"}), "zh-cn"},
        {"mainland", locale({"zh_CN.GB18030"}), "zh-cn"},
        {"Nynorsk reads Bokmal", locale({"nn_NO.UTF-8"}), "nb"},
        {"Bokmal", locale({"nb_NO"}), "nb"},
        {"Finnish has no row", locale({"fi_FI.UTF-8"}), "en"},
        {"C locale names no language", locale({"C.UTF-8"}), "en"},
        {"first listed locale with a row wins", locale({"fi", "de_DE"}), "de"},
        {"modifier ignored", locale({"sr_RS@latin", "uk_UA@euro"}), "uk"},
        {"Korean", locale({"ko_KR.UTF-8"}), "ko"},
    };
    for (const auto& c : cases) {
        const int row = chooseLanguageFrom(c.sources);
        // Stops the test before a negative row could index in front of the table.
        ASSERT_GE(row, 0) << c.name;
        EXPECT_STREQ(uiLanguageTable()[row].code, c.expected) << c.name;
    }
}

// Rows are checked by position, so inserting or reordering languages shifts what these lines look
// at.
TEST(LanguageTable, HasTheFixedRowsAndCatalogues) {
    const UiLanguage* table = uiLanguageTable();
    EXPECT_STREQ(table[0].code, "ko");
    EXPECT_EQ(table[0].entries, nullptr);
    EXPECT_STREQ(table[4].code, "zh-tw");
    EXPECT_EQ(table[4].exactLangIds[0], 0x0404);
    EXPECT_STREQ(table[25].code, "hi");
    EXPECT_EQ(table[15].rightToLeft, 1);
    EXPECT_EQ(table[22].rightToLeft, 1);
    // Starts at 1 because row 0, Korean, has no catalogue. The other rows must have as many
    // entries as row 1, so a text added to just one language fails here.
    for (int row = 1; row < kUiLanguageCount; ++row) {
        EXPECT_EQ(table[row].entryCount, table[1].entryCount) << table[row].code;
    }
    EXPECT_EQ(languageIndexOf("ZH-cn"), 3);
    EXPECT_EQ(languageIndexOf("zz"), -1);
}

}  // namespace
