// Letter case of UTF-16 units for comparisons without regard to case (the home page's search,
// path identity keys, reserved names, sorting names). Each unit maps to exactly one unit by the
// simple case mappings of Unicode, whatever C locale the process runs in: the C library's
// towlower folds only ASCII when LANG is unset, and folds 'I' to a dotless 'ı' in a Turkish
// locale. Surrogates and units whose mapping lies outside the Basic Multilingual Plane stay as
// they are, so a text keeps its length. Byte strings that are ASCII by nature (extensions, switch
// names) have their own helper in platform/ascii_case.h.
#pragma once

#include <string>
#include <string_view>

char16_t lowerUnit(char16_t unit);
char16_t upperUnit(char16_t unit);
std::u16string lowerUnits(std::u16string_view text);
// A letter of any script (the test a drive letter needs).
bool isLetterUnit(char16_t unit);
// Orders names as a case-insensitive file system lists them: by their upper-cased units, and
// names that differ only in case by their units as they stand. Negative, 0 or positive.
int compareNamesNoCase(std::u16string_view a, std::u16string_view b);
