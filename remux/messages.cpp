/*
 * Looks up a key's text in the interface language and fills printf-style arguments into it,
 * doubling the buffer until the result fits.
 */
#include "remux/messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "i18n/i18n.h"

const char* translate(const char* key) {
    if (key == nullptr) return key;
    if (std::strcmp(uiLanguageCode(), "ko") == 0) return key;
    const char* found = findTranslation(key);
    if (found != nullptr) return found;
    countTranslationMiss();
    return key;
}

std::string translateFormat(const char* key, ...) {
    const char* format = translate(key);
    if (format == nullptr) return std::string();
    std::size_t capacity = 256;
    std::vector<char> buffer;
    for (int attempt = 0; attempt < 8; ++attempt, capacity *= 2) {
        buffer.assign(capacity, '\0');
        va_list args;
        // vsnprintf uses up the argument list, so each attempt has to start it afresh.
        va_start(args, key);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
        int written = std::vsnprintf(buffer.data(), capacity, format, args);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
        va_end(args);
        if (written < 0) break;
        // The length leaves out the terminating zero, so one equal to the capacity means a cut
        // text: 256 bytes need the 512-byte attempt.
        if (static_cast<std::size_t>(written) < capacity) return std::string(buffer.data(), written);
    }
    return std::string(format);
}
