/*
 * Folds and compares text one UTF-16 unit at a time, ASCII by plain arithmetic and the rest
 * through QChar's tables, with lowerUnits and compareNamesNoCase built on the single-unit
 * functions.
 */
#include "platform/text_case.h"

#include <QChar>

#include <algorithm>

namespace {

char16_t sameLength(char32_t mapped, char16_t unit) {
  return mapped <= 0xFFFF ? static_cast<char16_t>(mapped) : unit;
}

}  // namespace

char16_t lowerUnit(char16_t unit) {
  // ASCII letters differ by 0x20 between the cases: 'A' is 0x41 and 'a' is 0x61.
  if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
  if (QChar::isSurrogate(unit)) return unit;
  return sameLength(QChar::toLower(static_cast<char32_t>(unit)), unit);
}

char16_t upperUnit(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
  if (QChar::isSurrogate(unit)) return unit;
  return sameLength(QChar::toUpper(static_cast<char32_t>(unit)), unit);
}

std::u16string lowerUnits(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = lowerUnit(c);
  return out;
}

bool isLetterUnit(char16_t unit) { return !QChar::isSurrogate(unit) && QChar::isLetter(static_cast<char32_t>(unit)); }

int compareNamesNoCase(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t ua = upperUnit(a[i]), ub = upperUnit(b[i]);
    if (ua != ub) return ua < ub ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Reached only when the names are equal apart from case. "a" against "A" gives 1, as 0x61 is
  // above 0x41, so 0 means identical names.
  const int exact = a.compare(b);
  return exact < 0 ? -1 : exact > 0 ? 1 : 0;
}
