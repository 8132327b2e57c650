/*
 * Compares and lowers strings byte by byte, so multi-byte characters match only when their bytes
 * are equal.
 */
#include "platform/ascii_case.h"

#include <algorithm>

std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  // Sizes come first: std::equal reads b as far as a reaches.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool startsWithAsciiNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsAsciiNoCase(text.substr(0, prefix.size()), prefix);
}
