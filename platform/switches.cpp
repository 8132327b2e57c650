/*
 * Answers questions about test mode and developer switches from the environment. Test mode and the
 * two old-mode switches are worked out on first use and kept in atomics, so later changes to those
 * variables go unnoticed; the other functions read the environment on each call. The translation
 * flag is tested ahead of the cache and takes effect whenever it is set.
 */
#include "platform/switches.h"

#include "platform/utf.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

std::atomic<bool> translationRun{false};
std::atomic<std::int32_t> suppressedBoxCount{0};

namespace {

// Reads a variable the way the design's fixed buffers did: the value when it fits `capacity`
// characters including the terminator, else nothing.
bool readBounded(const char* name, std::size_t capacity, std::string& value) {
    const char* raw = std::getenv(name);
    if (!raw) return false;
    // Length is counted in UTF-16 units, not UTF-8 bytes, so a capacity of 8 admits at most 7
    // units.
    std::u16string wide = utf8ToWide(raw);
    if (wide.size() + 1 > capacity) return false;
    value = raw;
    return true;
}

bool flagRule(const char* name, std::size_t capacity) {
    std::string value;
    return readBounded(name, capacity, value) && !value.empty() && value[0] != '0';
}

// -1 means not yet computed. Two threads may both compute at first, which is harmless while the
// rule gives both the same result.
int cachedFlag(std::atomic<int>& cache, bool (*compute)()) {
    int v = cache.load(std::memory_order_acquire);
    if (v < 0) {
        v = compute() ? 1 : 0;
        cache.store(v, std::memory_order_release);
    }
    return v;
}

std::atomic<int> testModeCache{-1};
std::atomic<int> oldEulaCache{-1};
std::atomic<int> oldPaintCache{-1};

}  // namespace

bool environmentHasTestSwitch(char** environment) {
    if (!environment) return false;
    static const char prefix[] = "KD_CUT_";
    for (char** entry = environment; *entry; ++entry) {
        const char* text = *entry;
        if (text[0] == '=') continue;
        bool match = true;
        for (int i = 0; i < 7 && match; ++i) {
            char c = text[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            // A mismatch ends the loop, the terminating zero included, so a short entry is never
            // read past its end.
            match = c == prefix[i];
        }
        if (match) return true;
    }
    return false;
}

bool isTestMode() {
    if (translationRun.load()) return true;
    return cachedFlag(testModeCache, [] { return environmentHasTestSwitch(environ); }) == 1;
}

std::u16string envString(const char* name) {
    const char* raw = std::getenv(name);
    if (!raw || !*raw) return {};
    std::u16string wide = utf8ToWide(raw);
    if (wide.size() > 259) return {};
    return wide;
}

bool envFlag(const char* name) { return flagRule(name, 16); }

bool isOldEulaMode() {
    return cachedFlag(oldEulaCache, [] { return flagRule("KD_CUT_OLDEULA", 8); }) == 1;
}

bool isOldPaintMode() {
    return cachedFlag(oldPaintCache, [] {
        std::string value;
        return readBounded("KD_CUT_OLDPAINT", 8, value) && !value.empty() && value[0] == '1';
    }) == 1;
}

bool autoAnswerNo() { return isTestMode() && std::getenv("KD_CUT_AUTONO") != nullptr; }
bool autoAnswerYes() { return isTestMode() && std::getenv("KD_CUT_AUTOYES") != nullptr; }

int uiDpiOverride() {
    std::string value;
    // A value of 16 or more units also falls through to the second name, but one without digits
    // doesn't: it yields 0.
    if (!readBounded("KD_CUT_DPI", 16, value) || value.empty()) {
        if (!readBounded("KD_I18N_DPI", 16, value) || value.empty()) return 0;
    }
    unsigned number = 0;
    for (char c : value) {
        // Other characters are skipped: "144dpi" gives 144, and "1.5" gives 15, which is below the
        // range and returns 0.
        if (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<unsigned>(c - '0');
            if (number > 100000) number = 100000;  // far past the range; stop growing
        }
    }
    return (number >= 48 && number <= 480) ? static_cast<int>(number) : 0;
}
