// Small string, path, file and arithmetic helpers shared by several subsystems.
#pragma once

#include "platform/fnv.h"
#include "platform/geometry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The part after the last '/', the whole path when it has none; empty for a path ending in '/'.
std::u16string fileNamePart(std::u16string_view path);

// Every text followed by a NUL, then one more NUL (description and pattern alternate), the form
// the file-dialog service takes its filters in. An empty list gives a single NUL.
std::u16string fileFilterString(std::initializer_list<const char16_t*> texts);

// The path with every link resolved (realpath); empty when it does not exist or is too long.
std::u16string finalPathName(std::u16string_view path);
// The absolute, lexically normalised path (no file system access); empty when too long.
std::u16string fullPathName(std::u16string_view path);

// Whether a file name can be imported: well-formed UTF-8 without control characters. The project
// file writes paths as they are, so any other name would break its records.
bool nameImportable(std::string_view bytes);

// Size in bytes, -1 when the file cannot be examined.
std::int64_t fileSizeOf(const std::filesystem::path& path);

// Decimal digits with a leading '-' for negative values; the smallest value is written correctly.
std::u16string formatDecimal(std::int64_t value);

// Every decimal digit of the text read as one number of milliseconds, returned in 100-ns units;
// 0 without digits. Saturates instead of overflowing on absurd input.
std::int64_t parseMilliseconds(std::u16string_view text);

inline int clampInt(int value, int low, int high) {
    return value < low ? low : (value > high ? high : value);
}

// 32-bit FNV-1a over a buffer, sampled: every byte up to 65,536 bytes, else every (L / 65,536)-th
// byte, continuing from `hash`. Used to tell whether cached pictures changed.
std::uint32_t fnvSampled(const std::uint8_t* data, std::size_t length, std::uint32_t hash);

// The centre of entry `index` of a list whose entries start with a Rect (or are Rects): false,
// and the point untouched, for an index outside the list or an empty rectangle.
template <typename List, typename RectOf>
bool rectCenterOf(const List& list, int index, Point& out, RectOf rectOf) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) return false;
    const Rect& r = rectOf(list[static_cast<std::size_t>(index)]);
    if (rectIsEmpty(r)) return false;
    out = Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    return true;
}

// Closes a line of wrapped text: a non-empty text is appended with the current flag and emptied.
template <typename Entry>
void pushNonEmptyEntry(std::u16string& text, std::vector<Entry>& list, bool flag) {
    if (text.empty()) return;
    list.push_back(Entry{text, flag});
    text.clear();
}
