// Letter case of byte strings that are ASCII by their nature (file extensions, switch names,
// hexadecimal digits, application ids): only A-Z and a-z change, whatever C locale the process
// runs in. The C library's tolower follows LC_CTYPE, and in a Turkish locale it leaves 'I' as it
// is (its lower case there, a dotless i, is no single byte), so "GIF" would lower to "gIf".
// Standard library only, so the console programs can use it too.
#pragma once

#include <string>
#include <string_view>

constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

std::string asciiLowered(std::string_view text);
bool equalsAsciiNoCase(std::string_view a, std::string_view b);
bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix);
