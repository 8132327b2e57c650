// Interface language and translation, shared by the editor and kordane-remux.
// Standard library only: the console program links this and nothing of Qt or FFmpeg.
//
// Every user-visible text is written in the code as a Korean literal and passed through tr,
// trContext or trFormat (UTF-16, editor) or findTranslation (UTF-8, console program). The
// catalogue keys are exactly those literals; tools/i18n extracts them from the sources.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf.h"  // wideToUtf8, utf8ToWide

// Marks a Korean literal as a catalogue key where the code stores it for a later tr call
// (tables of labels, for example). Expands to the literal itself.
#define KD_I18N_KEY(literal) literal

struct CatalogueEntry {
    const char* key;    // Korean UTF-8 source text
    const char* value;  // its UTF-8 translation
};

struct UiLanguage {
    const char* code;              // lower-case language code, e.g. "zh-tw"
    std::int32_t primaryLangId;    // Windows primary language identifier (low 10 bits of a LANGID)
    std::int32_t exactLangIds[4];  // full LANGIDs, ended by the first 0
    const char16_t* fontFace;      // interface font face named by the design (mapped to an installed face by the shell)
    std::uint8_t rightToLeft;
    const CatalogueEntry* entries; // null for Korean
    std::int32_t entryCount;
    // POSIX locale column: "ll" language names that pick this row when the row has no exact
    // locales, and exact "ll_CC" locales; both lists are space-separated.
    const char* posixLanguages;
    const char* posixExact;
};

inline constexpr int kUiLanguageCount = 26;
const UiLanguage* uiLanguageTable();  // kUiLanguageCount rows in their fixed order

// Where the language choice looks, in order. chooseLanguage() fills this from the real process.
struct LanguageSources {
    std::vector<std::string> arguments;  // command-line words after the program name
    std::string kdLangEnv;               // KD_LANG, empty when unset
    bool kdLangSet = false;
    std::u16string storedLang;           // "Lang" of HKCU\Software\Kordane, empty when absent
    std::vector<std::string> posixLocales;  // LANGUAGE entries, LC_ALL, LC_MESSAGES, LANG, in that order
};

int languageIndexOf(std::string_view code);          // -1 when unknown; ASCII case ignored
int chooseLanguageFrom(const LanguageSources& sources);
LanguageSources currentLanguageSources();            // reads /proc/self/cmdline, the environment and settings
int chooseLanguage();                                 // chooseLanguageFrom(currentLanguageSources())

// The process's interface language, chosen once at the first call of any function below.
int uiLanguageIndex();
const char* uiLanguageCode();
const char16_t* uiFontFace();
bool uiIsRightToLeft();
std::int32_t trMissCount();
void countTranslationMiss();

// UTF-8 lookup in the current language's catalogue: the value, or null when absent or Korean.
const char* findTranslation(const char* utf8Key);
const char* findTranslationIn(int languageIndex, const char* utf8Key);

// UTF-16 translation. The result lives for the whole process; tr caches by the literal's address.
const char16_t* tr(const char16_t* text);
const char16_t* trContext(const char16_t* context, const char16_t* text);
// Translates the format with tr, then formats it with Windows wide-printf meaning:
// %s and %ls take a const char16_t*, %hs a UTF-8 const char*, %d %u %lu %lld %I64d %x %02d %.1f as usual.
std::u16string trFormat(const char16_t* format, ...);
std::vector<std::u16string> allTranslations(const char16_t* text);

// The wide formatter behind trFormat, for callers that format an already translated pattern.
// Integer lengths follow this platform's C types: %ld/%lu take a long, %lld/%I64d a long long.
std::u16string formatWide(const char16_t* format, ...);
std::u16string formatWideV(const char16_t* format, va_list args);
