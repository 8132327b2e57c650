// UTF-8 <-> UTF-16 conversions used everywhere text crosses between the interface (UTF-16) and
// files, console output and libraries (UTF-8). Invalid input never fails: a broken sequence or a
// lone surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

std::string wideToUtf8(std::u16string_view text);
std::u16string utf8ToWide(std::string_view text);

// Appends the UTF-8 form of one code point (U+FFFD for surrogates and values past U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);
// True when the text is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view text);
// Like utf8ToWide, but each byte of a broken sequence becomes the lone surrogate U+DC00 + byte, so
// a name that is not UTF-8 can still be told apart from a valid one after the conversion.
std::u16string utf8ToWideMarkingInvalid(std::string_view text);
// The longest prefix of UTF-8 text that is at most `maxBytes` long and ends on a character
// boundary: a cut never leaves half of a character behind.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);
// True when the text holds no lone surrogate.
bool isValidUtf16(std::u16string_view text);
// True for a unit that typed text may take: U+0020 and above, except DEL and the C1 controls
// (U+007F-U+009F), which show as nothing and would hide in names and project files.
constexpr bool isPrintableUnit(char16_t unit) { return unit >= 0x20 && (unit < 0x7F || unit > 0x9F); }

// Typing into a text field, where a character past U+FFFF (an emoji) is a surrogate pair whose two
// units the window layer hands on one at a time. Units of the character before / after `caret`:
// 2 across a pair, so a caret never stops inside one and no edit leaves half of one behind.
std::size_t unitsBefore(std::u16string_view text, std::size_t caret);
std::size_t unitsAfter(std::u16string_view text, std::size_t caret);
// Whether the typed unit may go in at `caret` of a field that holds at most `limit` units: a
// printable unit while there is room, a pair's first half only while its second half fits too,
// and a second half only right after its first.
bool typedUnitFits(std::u16string_view text, std::size_t caret, char16_t unit, std::size_t limit);
