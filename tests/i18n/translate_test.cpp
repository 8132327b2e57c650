// Runs once per interface language (CTest sets KD_LANG): the process's language is chosen once,
// so every language needs its own process.
#include "i18n/i18n.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

const UiLanguage& english() { return uiLanguageTable()[languageIndexOf("en")]; }

TEST(Translate, ChoosesTheLanguageFromTheEnvironment) {
    const char* wanted = std::getenv("KD_LANG");
    ASSERT_NE(wanted, nullptr);
    EXPECT_STREQ(uiLanguageCode(), wanted);
}

TEST(Translate, MissingKeyGivesKoreanAndCountsOneMiss) {
    static const char16_t kUnknown[] = u"카탈로그에 없는 시험 문장";
    const std::int32_t before = trMissCount();
    EXPECT_EQ(tr(kUnknown), kUnknown);
    if (std::strcmp(uiLanguageCode(), "ko") == 0) {
        EXPECT_EQ(trMissCount(), before);  // Korean never searches
    } else {
        EXPECT_EQ(trMissCount(), before + 1);
        tr(kUnknown);
        EXPECT_EQ(trMissCount(), before + 2);  // misses are not cached
    }
    EXPECT_EQ(tr(nullptr), nullptr);
    EXPECT_EQ(trContext(u"맥락", nullptr), nullptr);
}

TEST(Translate, KnownKeyIsTranslatedAndCachedByAddress) {
    ASSERT_GT(english().entryCount, 0) << "the built-in English catalogue is empty";
    const CatalogueEntry& entry = english().entries[0];
    // Two separate buffers with the same text stand for two literals of equal text.
    static std::u16string first = utf8ToWide(entry.key);
    static std::u16string second = utf8ToWide(entry.key);
    const char16_t* a = tr(first.c_str());
    const char16_t* b = tr(second.c_str());
    if (std::strcmp(uiLanguageCode(), "ko") == 0) {
        EXPECT_EQ(a, first.c_str());
        return;
    }
    const char* expected = findTranslation(entry.key);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(wideToUtf8(a), expected);
    EXPECT_EQ(tr(first.c_str()), a) << "same literal, same pointer";
    EXPECT_NE(a, b) << "separate literals are cached separately";
    EXPECT_EQ(std::u16string(a), std::u16string(b));
}

TEST(Translate, ContextKeysUseTheirOwnCache) {
    const UiLanguage& en = english();
    const CatalogueEntry* contextEntry = nullptr;
    for (std::int32_t i = 0; i < en.entryCount && !contextEntry; ++i) {
        if (std::strchr(en.entries[i].key, '\x04')) contextEntry = &en.entries[i];
    }
    ASSERT_NE(contextEntry, nullptr) << "the built-in English catalogue has no context key";
    std::string_view key = contextEntry->key;
    static std::u16string context = utf8ToWide(key.substr(0, key.find('\x04')));
    static std::u16string text = utf8ToWide(key.substr(key.find('\x04') + 1));
    const char16_t* translated = trContext(context.c_str(), text.c_str());
    if (std::strcmp(uiLanguageCode(), "ko") == 0) {
        EXPECT_EQ(translated, text.c_str());
        return;
    }
    EXPECT_EQ(wideToUtf8(translated), findTranslation(contextEntry->key));
    const std::int32_t before = trMissCount();
    EXPECT_EQ(trContext(u"다른 맥락", text.c_str()), text.c_str());
    EXPECT_EQ(trMissCount(), before + 1);
}

TEST(Translate, ConcurrentLookupsAgree) {
    ASSERT_GT(english().entryCount, 0) << "the built-in English catalogue is empty";
    static std::u16string key = utf8ToWide(english().entries[english().entryCount - 1].key);
    const char16_t* results[8] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([i, &results] { results[i] = tr(key.c_str()); });
    for (auto& t : threads) t.join();
    for (const char16_t* r : results) EXPECT_EQ(r, results[0]);
}

// A thread that outlives main (a motion estimate, a worker detached after its stop timed out) may
// still translate while the process runs its exit handlers. The exit handler below is registered
// before the first translation, so it runs after everything the translator set up was torn down,
// and it waits while the thread keeps translating. A torn-down translator shows as a use after
// free (the test build runs with the address sanitizer) and ends the process abnormally.
TEST(Translate, ThreadsStillTranslateWhileTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing translated before
    EXPECT_EXIT(
        {
            static std::atomic<int> lookups{0};
            std::atexit([] {
                const int before = lookups.load();
                for (int i = 0; i < 200 && lookups.load() < before + 1000; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            });
            // Never destroyed, like the translator itself should be.
            static const std::u16string* key =
                new std::u16string(utf8ToWide(english().entryCount > 0 ? english().entries[0].key : "x"));
            tr(key->c_str());
            std::thread([] {
                for (;;) {
                    tr(key->c_str());
                    tr(u"카탈로그에 없는 시험 문장");
                    lookups.fetch_add(1);
                }
            }).detach();
            while (lookups.load() < 10) std::this_thread::yield();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Translate, FormatTranslatesThenFormats) {
    // A key that cannot exist keeps its Korean pattern and is still formatted.
    EXPECT_EQ(trFormat(u"%s 파일 (%d)", u"가나.mp4", 3), u"가나.mp4 파일 (3)");
    // Longer than the first buffer of 256 characters: complete.
    std::u16string longArg(1000, u'가');
    EXPECT_EQ(trFormat(u"[%s]", longArg.c_str()).size(), 1002u);
    // Past 32,767 characters the pattern comes back unformatted.
    std::u16string huge(40000, u'x');
    EXPECT_EQ(trFormat(u"<%s>", huge.c_str()), u"<%s>");
}

TEST(Translate, AllTranslationsListsEachDistinctTextOnce) {
    EXPECT_TRUE(allTranslations(nullptr).empty());
    ASSERT_GT(english().entryCount, 0) << "the built-in English catalogue is empty";
    static std::u16string key = utf8ToWide(english().entries[0].key);
    auto list = allTranslations(key.c_str());
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], key);
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size(); ++j) EXPECT_NE(list[i], list[j]);
    EXPECT_EQ(list[1], utf8ToWide(english().entries[0].value)) << "English is the first row with a catalogue";
}

// One form per catalogue text, so a count reads right for one and for many: in the languages whose
// nouns change with the number, the number follows its label ("Clips: 1", never "1 clips"); and a
// count has its own words in every language, not English's.
TEST(Translate, CountTextsReadAlikeForOneAndMany) {
    const char* counts[] = {"클립 %d개", "키 %d개"};
    for (const char* key : counts) {
        SCOPED_TRACE(key);
        const char* english = findTranslationIn(languageIndexOf("en"), key);
        ASSERT_NE(english, nullptr);
        for (int i = 0; i < kUiLanguageCount; ++i) {
            const std::string code = uiLanguageTable()[i].code;
            const char* value = findTranslationIn(i, key);
            if (code == "ko") continue;
            ASSERT_NE(value, nullptr) << code;
            const std::string text = value;
            if (code == "en" || code == "de" || code == "es" || code == "fr" || code == "nl" || code == "pt" ||
                code == "ar") {
                EXPECT_TRUE(text.ends_with(": %d")) << code << ": " << text;
            }
            if (code != "en" && std::string(key) == "키 %d개") {
                EXPECT_NE(text, english) << code;
            }
        }
    }
}

}  // namespace
