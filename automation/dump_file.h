// The automation result files: text lines built in memory (one record a line, ended by a single
// line feed, at most 1023 characters), text fields in UTF-8 with carriage returns and line feeds
// turned into blanks so that a record never spans two lines, and the dump replaced as a whole
// through a ".tmp" file. Side files are made anew or appended to with platform/files.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/geometry.h"

struct DumpText {
  std::string bytes;
  // Appends one printf-formatted line; the format carries its own line feed.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void rect(const char* name, const Rect& r);  // "rect NAME=l,t,r,b"
};

// A text field: UTF-8, CR and LF as blanks, cut to at most maxBytes without splitting a character.
std::string dumpField(std::u16string_view text, size_t maxBytes);
std::string dumpField(std::string_view utf8, size_t maxBytes);

// 32-bit FNV-1a of bytes, continuing from `hash`.
uint32_t fnv1a(const void* data, size_t size, uint32_t hash = 2166136261u);

// Writes the bytes to target + ".tmp" (made anew, see platform::writeFreshFile) and moves that
// over the target. A write or move that fails deletes the temporary file and leaves the target as
// it was: false.
bool replaceDumpFile(const std::filesystem::path& target, std::string_view bytes);

// KD_CUT_DUMP as a path (empty when unset, empty or longer than 259 characters).
std::filesystem::path dumpTargetFromEnvironment();
