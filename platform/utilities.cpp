/*
 * Stateless helpers for paths, numbers and hashing. The path functions convert to UTF-8 for the
 * file system and back to UTF-16, and answer a failure with an empty string. The number functions
 * guard the ends of the 64-bit range themselves.
 */
#include "platform/utilities.h"

#include "platform/utf.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {
// Paths longer than this are refused by the path helpers, as the kernel would refuse them.
constexpr std::size_t kPathLimit = PATH_MAX;
}  // namespace

std::u16string fileNamePart(std::u16string_view path) {
    std::size_t slash = path.rfind(u'/');
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string fileFilterString(std::initializer_list<const char16_t*> texts) {
    std::u16string out;
    for (const char16_t* text : texts) {
        // A null text still gets its NUL, so the descriptions and patterns after it keep their
        // places.
        if (text) out += text;
        out.push_back(u'\0');
    }
    out.push_back(u'\0');
    if (texts.size() == 0) out.resize(1);
    return out;
}

std::u16string finalPathName(std::u16string_view path) {
    const std::string narrow = wideToUtf8(path);
    if (narrow.empty()) return {};
    // Given no buffer, realpath allocates the result, which must be released with free once it is
    // copied.
    char* resolved = ::realpath(narrow.c_str(), nullptr);
    if (!resolved) return {};
    std::string result(resolved);
    std::free(resolved);
    if (result.size() >= kPathLimit) return {};
    return utf8ToWide(result);
}

std::u16string fullPathName(std::u16string_view path) {
    if (path.empty()) return {};
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(wideToUtf8(path)), ec);
    if (ec) return {};
    // Works on the spelling alone: "a/../b" becomes "b" even where a is a link, so the result can
    // differ from finalPathName's.
    std::string result = absolute.lexically_normal().string();
    if (result.size() >= kPathLimit) return {};
    return utf8ToWide(result);
}

bool nameImportable(std::string_view bytes) {
  return isValidUtf8(bytes) &&
         std::none_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::int64_t fileSizeOf(const std::filesystem::path& path) {
    struct stat st {};
    // stat follows links, so a link gives the size of its target.
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::u16string formatDecimal(std::int64_t value) {
    // Work on the magnitude as unsigned so the smallest value needs no special case.
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    char16_t buffer[24];
    int pos = 24;
    // The digits are filled in from the end, and the body runs once even for 0, which gives "0".
    do {
        buffer[--pos] = static_cast<char16_t>(u'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) buffer[--pos] = u'-';
    return std::u16string(buffer + pos, buffer + 24);
}

std::int64_t parseMilliseconds(std::u16string_view text) {
    // The largest count of milliseconds that still fits after the multiplication by 10000.
    constexpr std::int64_t kLimit = INT64_MAX / 10000;
    std::int64_t ms = 0;
    for (char16_t c : text) {
        // Other characters are skipped without ending the number: "1:02" reads as 102.
        if (c < u'0' || c > u'9') continue;
        // Tested before the multiplication, so ms never passes kLimit.
        if (ms > (kLimit - (c - u'0')) / 10) return kLimit * 10000;
        ms = ms * 10 + (c - u'0');
    }
    return ms * 10000;
}

std::uint32_t fnvSampled(const std::uint8_t* data, std::size_t length, std::uint32_t hash) {
    if (!data || length == 0) return hash;
    // The division rounds down: 200,000 bytes give a step of 3 and 66,667 samples. A change in a
    // skipped byte leaves the hash as it was.
    const std::size_t step = length <= 65536 ? 1 : length / 65536;
    for (std::size_t i = 0; i < length; i += step) {
        hash ^= data[i];
        hash *= kFnvPrime;
    }
    return hash;
}
