/*
 * Formats the capture list as JSON lines and puts the result on disk in one replacement. The whole
 * text is built in memory from a snapshot copied under the probe mutex, so texts recorded while it
 * is being formatted are left out and the mutex is not held during the file write.
 */
#include "automation/ui_inventory.h"

#include <cstdio>
#include <vector>

#include "automation/text_capture.h"
#include "platform/files.h"
#include "platform/utf.h"

std::string jsonEscapeWide(std::u16string_view text) {
  const std::string utf8 = wideToUtf8(text);
  std::string out;
  out.reserve(utf8.size() + 8);
  for (const char c : utf8) {
    // Where char is signed, bytes of multi-byte UTF-8 such as 0xEC are negative and would pass the
    // test below as control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
  }
  return out;
}

std::string uiInventoryText(const std::string& languageCode, std::int32_t hookCount, std::int32_t missCount,
                            std::int32_t guardBits) {
  std::string out = "{\"k\":\"meta\",\"lang\":\"" + languageCode + "\",\"hooks\":" + std::to_string(hookCount) +
                    ",\"miss\":" + std::to_string(missCount) + ",\"guard\":" + std::to_string(guardBits) + "}\n";
  for (const ProbeEntry& e : probeCaptureSnapshot()) {
    out += "{\"k\":\"" + jsonEscapeWide(e.surface) + "\",\"t\":\"" + jsonEscapeWide(e.text) + "\",\"x\":\"" +
           jsonEscapeWide(e.detail) + "\",\"c\":" + std::to_string(e.value) + "}\n";
  }
  return out;
}

bool writeUiInventory(const std::filesystem::path& path, const std::string& languageCode, std::int32_t hookCount,
                      std::int32_t missCount, std::int32_t guardBits) {
  if (path.empty()) return false;
  return platform::replaceFileContents(path, uiInventoryText(languageCode, hookCount, missCount, guardBits));
}
