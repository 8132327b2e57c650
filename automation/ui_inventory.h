// The UI inventory of a translation self-test run: the capture list written as JSON lines for the
// outside checker that compares it with the translation catalogue. Line 1 is
// {"k":"meta","lang":…,"hooks":…,"miss":…,"guard":…}; every further line one capture entry
// {"k":surface,"t":text,"x":detail,"c":value}; UTF-8, one line feed after each line, no spaces.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// UTF-8 of the text (ill-formed UTF-16 becomes U+FFFD) escaped for a JSON string: bytes below
// 0x20 as \u00XX, the double quote and the backslash behind a backslash, everything else as is.
std::string jsonEscapeWide(std::u16string_view text);

// The whole inventory as it is written.
std::string uiInventoryText(const std::string& languageCode, std::int32_t hookCount, std::int32_t missCount,
                            std::int32_t guardBits);
// Replaces the file with the inventory; on any failed write nothing of it is left behind (the old
// file, if any, stays). False then.
bool writeUiInventory(const std::filesystem::path& path, const std::string& languageCode, std::int32_t hookCount,
                      std::int32_t missCount, std::int32_t guardBits);
