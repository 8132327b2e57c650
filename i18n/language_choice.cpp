#include "i18n/i18n.h"

#include "platform/files.h"
#include "platform/settings_store.h"

#include <cstdlib>

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return true;
}

// True when the space-separated list holds the word.
bool listHolds(std::string_view list, std::string_view word) {
    while (!list.empty()) {
        std::size_t space = list.find(' ');
        std::string_view item = list.substr(0, space);
        if (!item.empty() && equalsIgnoringAsciiCase(item, word)) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

// "ll_CC.charset@modifier" -> language "ll" and exact "ll_CC" (empty when no territory).
// The C and POSIX locales name no language.
int rowForPosixLocale(std::string_view locale) {
    std::size_t cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    if (locale.empty() || locale == "C" || locale == "POSIX") return -1;
    std::string_view language = locale.substr(0, locale.find_first_of("_-"));
    const UiLanguage* table = uiLanguageTable();
    // An exact territory listed by a row wins over a row chosen by language alone.
    if (language.size() < locale.size()) {
        std::string exact(language);
        exact += '_';
        exact += locale.substr(language.size() + 1);
        for (int row = 0; row < kUiLanguageCount; ++row) {
            if (listHolds(table[row].posixExact, exact)) return row;
        }
    }
    for (int row = 0; row < kUiLanguageCount; ++row) {
        if (table[row].posixExact[0] == '\0' && listHolds(table[row].posixLanguages, language)) return row;
    }
    return -1;
}

int rowForCode(std::string_view code) { return code.empty() ? -1 : languageIndexOf(code); }

}  // namespace

int languageIndexOf(std::string_view code) {
    const UiLanguage* table = uiLanguageTable();
    for (int row = 0; row < kUiLanguageCount; ++row) {
        if (equalsIgnoringAsciiCase(table[row].code, code)) return row;
    }
    return -1;
}

int chooseLanguageFrom(const LanguageSources& sources) {
    // 1. "--lang X" or "--lang=X" anywhere on the command line; an unknown code is skipped and the
    //    scan goes on (the word after "--lang" is itself examined as the next argument).
    const auto& args = sources.arguments;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view value;
        if (arg == "--lang") {
            if (i + 1 < args.size()) value = args[i + 1];
        } else if (arg.size() > 6 && arg.substr(0, 7) == "--lang=") {
            value = arg.substr(7);
        }
        if (int row = rowForCode(value); row >= 0) return row;
    }
    // 2. KD_LANG, at most 31 characters.
    if (sources.kdLangSet && !sources.kdLangEnv.empty() && sources.kdLangEnv.size() <= 31) {
        if (int row = rowForCode(sources.kdLangEnv); row >= 0) return row;
    }
    // 3. The stored "Lang" value (a short string; a longer one never fitted the reader's buffer).
    if (!sources.storedLang.empty() && sources.storedLang.size() <= 31) {
        if (int row = rowForCode(wideToUtf8(sources.storedLang)); row >= 0) return row;
    }
    // 4. The user's locale.
    for (const auto& locale : sources.posixLocales) {
        if (int row = rowForPosixLocale(locale); row >= 0) return row;
    }
    // 5. English.
    int english = languageIndexOf("en");
    return english >= 0 ? english : 0;
}

LanguageSources currentLanguageSources() {
    LanguageSources sources;
    // The choice can happen during static initialisation, before main has argv, so the command
    // line comes from the kernel's copy of it.
    std::string cmdline;
    if (platform::readWholeFile("/proc/self/cmdline", cmdline)) {
        std::size_t start = 0;
        bool first = true;
        while (start < cmdline.size()) {
            std::size_t end = cmdline.find('\0', start);
            if (end == std::string::npos) end = cmdline.size();
            if (!first) sources.arguments.emplace_back(cmdline.substr(start, end - start));
            first = false;
            start = end + 1;
        }
    }
    if (const char* kd = std::getenv("KD_LANG")) {
        sources.kdLangSet = true;
        sources.kdLangEnv = kd;
    }
    if (auto stored = settings::readString("HKCU\\Software\\Kordane", "Lang")) sources.storedLang = *stored;
    // LANGUAGE is a priority list; after it, the locale in force for messages.
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list = language;
        while (!list.empty()) {
            std::size_t colon = list.find(':');
            if (colon != 0) sources.posixLocales.emplace_back(list.substr(0, colon));
            if (colon == std::string_view::npos) break;
            list.remove_prefix(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value && *value) {
            sources.posixLocales.emplace_back(value);
            break;
        }
    }
    return sources;
}

int chooseLanguage() { return chooseLanguageFrom(currentLanguageSources()); }
