/*
 * Translates Korean source texts into the interface language, which is chosen at first use and
 * then kept. A lookup by tr or trContext first tries a cache under a shared lock; on a miss it
 * converts the key to UTF-8, searches the catalogue and stores the UTF-16 result under an
 * exclusive lock. Text without a translation comes back unchanged and raises the miss counter. The
 * UTF-8 lookups go straight to the catalogue and touch neither the caches nor the counter.
 */
#include "i18n/i18n.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct U16Hash {
    std::size_t operator()(const std::u16string& s) const noexcept {
        return std::hash<std::u16string_view>{}(s);
    }
};

// The one translation state of the process. Caches only grow, so a returned pointer stays valid
// until the process ends. It is never destroyed: threads that outlive main (a motion estimate, a
// worker detached after its stop timed out) may still translate while the process exits.
struct Translator {
    int languageIndex = -1;
    // Guards the two caches. The language index needs no lock because it is set once inside
    // call_once, and the miss count is atomic.
    std::shared_mutex lock;
    // Keyed by address, not by content: a buffer reused for other text would get the translation
    // of its first text.
    std::unordered_map<const char16_t*, std::u16string> literalCache;
    std::unordered_map<std::u16string, std::u16string, U16Hash> contextCache;
    std::atomic<std::int32_t> missCount{0};
    std::once_flag chosen;
};

Translator& translator() {
    static Translator& instance = *new Translator;
    // Threads arriving together wait here until the language is known. Nothing that chooseLanguage
    // calls may use tr or another function that needs the translator, since it would re-enter this
    // call_once.
    std::call_once(instance.chosen, [] { instance.languageIndex = chooseLanguage(); });
    return instance;
}

bool isKorean(const Translator& t) { return t.languageIndex == 0; }

// Binary search, so the entries must be sorted by key in strcmp's byte order. With 5 entries it
// first tests index 2; a key sorting later leaves the range 3 to 5 and tests index 4 next.
const CatalogueEntry* searchCatalogue(const UiLanguage& language, const char* key) {
    if (!language.entries || !key) return nullptr;
    std::int32_t low = 0, high = language.entryCount;
    while (low < high) {
        std::int32_t middle = (low + high) / 2;
        int order = std::strcmp(language.entries[middle].key, key);
        if (order == 0) return &language.entries[middle];
        if (order < 0) low = middle + 1;
        else high = middle;
    }
    return nullptr;
}

// Shared by tr and trContext: the cached translation of `lookupKey`, or null after counting a miss.
template <typename Map, typename Key>
const char16_t* cachedLookup(Translator& t, Map& cache, const Key& cacheKey, std::u16string_view lookupKey) {
    {
        // Hits need just the shared lock, so threads can read together. It is released before the
        // conversion and search below.
        std::shared_lock shared(t.lock);
        auto hit = cache.find(cacheKey);
        if (hit != cache.end()) return hit->second.c_str();
    }
    const std::string utf8 = wideToUtf8(lookupKey);
    const char* value = findTranslation(utf8.c_str());
    if (!value) {
        // A miss is not cached, so a repeated call for the same text searches again and counts
        // again.
        t.missCount.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    std::unique_lock exclusive(t.lock);
    // A racing thread's entry wins and is the one everybody gets.
    auto inserted = cache.try_emplace(cacheKey, utf8ToWide(value));
    // The pointer outlives the lock because entries are not erased and unordered_map keeps its
    // elements in place when it rehashes.
    return inserted.first->second.c_str();
}

}  // namespace

int uiLanguageIndex() { return translator().languageIndex; }
const char* uiLanguageCode() { return uiLanguageTable()[uiLanguageIndex()].code; }
const char16_t* uiFontFace() { return uiLanguageTable()[uiLanguageIndex()].fontFace; }
bool uiIsRightToLeft() { return uiLanguageTable()[uiLanguageIndex()].rightToLeft != 0; }
std::int32_t trMissCount() { return translator().missCount.load(); }
void countTranslationMiss() { translator().missCount.fetch_add(1, std::memory_order_relaxed); }

// An index outside the table gives null, as does a language without a catalogue.
const char* findTranslationIn(int languageIndex, const char* utf8Key) {
    if (languageIndex < 0 || languageIndex >= kUiLanguageCount) return nullptr;
    const CatalogueEntry* entry = searchCatalogue(uiLanguageTable()[languageIndex], utf8Key);
    return entry ? entry->value : nullptr;
}

const char* findTranslation(const char* utf8Key) { return findTranslationIn(uiLanguageIndex(), utf8Key); }

// For Korean, or when no translation is found, the caller's own pointer is returned, so the text
// must live as long as the result is used.
const char16_t* tr(const char16_t* text) {
    Translator& t = translator();
    if (!text || isKorean(t)) return text;
    const char16_t* found = cachedLookup(t, t.literalCache, text, std::u16string_view(text));
    return found ? found : text;
}

const char16_t* trContext(const char16_t* context, const char16_t* text) {
    Translator& t = translator();
    if (!text || isKorean(t)) return text;
    std::u16string joined = context ? std::u16string(context) : std::u16string();
    // U+0004 separates context from text in the catalogue key: "menu" and "열기" become "menu",
    // U+0004, "열기". A null context leaves the separator in front. On a miss the plain text is
    // returned, without the context.
    joined += u'\u0004';
    joined += text;
    const char16_t* found = cachedLookup(t, t.contextCache, joined, std::u16string_view(joined));
    return found ? found : text;
}

std::u16string trFormat(const char16_t* format, ...) {
    // The format must be a lasting literal because tr caches by address. A translation must also
    // take the same arguments in the same order as the source, since they are read by position.
    const char16_t* pattern = tr(format);
    if (!pattern) return {};
    va_list args;
    va_start(args, format);
    std::u16string result = formatWideV(pattern, args);
    va_end(args);
    // The design's formatter gives up past 32,767 characters and shows the pattern itself.
    if (result.size() > 32767) return pattern;
    return result;
}

std::vector<std::u16string> allTranslations(const char16_t* text) {
    std::vector<std::u16string> list;
    if (!text) return list;
    list.emplace_back(text);
    const std::string utf8 = wideToUtf8(text);
    // Starts at 1 because row 0 is Korean, whose text is already first in the list.
    for (int row = 1; row < kUiLanguageCount; ++row) {
        const char* value = findTranslationIn(row, utf8.c_str());
        if (!value) continue;
        std::u16string wide = utf8ToWide(value);
        bool known = false;
        // Languages that share a wording add it once, and the first row's place in the order is
        // kept.
        for (const auto& existing : list) known = known || existing == wide;
        if (!known) list.push_back(std::move(wide));
    }
    return list;
}
