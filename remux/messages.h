// Every message of kordane-remux is a Korean catalogue key written at its call and translated here
// into the interface language as UTF-8.
#pragma once

#include <string>

// The translation of `key`, or the key itself for Korean or a key without an entry (counted as a
// miss). The text stays valid for the life of the process.
const char* translate(const char* key);

// Translates the format like translate, then fills in its "%s" conversions (UTF-8 strings).
// A text that does not fit in 32,768 bytes comes back as the translated format itself.
std::string translateFormat(const char* key, ...);
