/*
 * Builds dump records in memory and puts the finished text in place with one rename, so a reader
 * of the target finds the old file or the new one, not a half-written one.
 */
#include "automation/dump_file.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

#include "automation/script_conventions.h"
#include "platform/files.h"
#include "platform/fnv.h"
#include "platform/utf.h"

void DumpText::line(const char* format, ...) {
  char buffer[2048];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  // vsnprintf returns the length the whole text would have had, so 3000 is brought down to the
  // 2047 characters the buffer holds. The line feed lost with the rest is added below.
  size_t length = std::min<size_t>(static_cast<size_t>(n), sizeof buffer - 1);
  bytes.append(buffer, length);
  // A line cut by the limit still ends the record.
  if (length == 0 || buffer[length - 1] != '\n') bytes += '\n';
}

void DumpText::rect(const char* name, const Rect& r) {
  line("rect %s=%d,%d,%d,%d\n", name, r.left, r.top, r.right, r.bottom);
}

std::string dumpField(std::string_view utf8, size_t maxBytes) {
  std::string out(utf8.substr(0, std::min(utf8.size(), maxBytes)));
  if (out.size() < utf8.size()) {
    // Drop a character the cut left incomplete: back up to its lead byte.
    size_t end = out.size();
    size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
    // After the walk back, lead - 1 is where the last character begins. Cutting the bytes E2 82 AC
    // after two leaves 2 present where 3 are needed, so both go; a complete character stays.
    if (lead > 0) {
      const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
      const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (end - (lead - 1) < need) out.resize(lead - 1);
    }
  }
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

std::string dumpField(std::u16string_view text, size_t maxBytes) { return dumpField(wideToUtf8(text), maxBytes); }

// Passing one call's result to the next as hash gives the same value as one call over the joined
// bytes.
uint32_t fnv1a(const void* data, size_t size, uint32_t hash) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    hash *= kFnvPrime;
  }
  return hash;
}

bool replaceDumpFile(const std::filesystem::path& target, std::string_view bytes) {
  if (target.empty()) return false;
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  if (!platform::writeFreshFile(temporary, bytes)) return false;
  if (platform::renameReplace(temporary, target)) return true;
  ::unlink(temporary.c_str());
  return false;
}

std::filesystem::path dumpTargetFromEnvironment() {
  const std::u16string value = readSwitch("KD_CUT_DUMP", 259);
  return value.empty() ? std::filesystem::path() : std::filesystem::path(wideToUtf8(value));
}
