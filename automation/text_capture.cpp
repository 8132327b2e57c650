#include "automation/text_capture.h"

namespace {

std::vector<ProbeEntry>& captureList() {
  static std::vector<ProbeEntry> list;
  return list;
}

}  // namespace

void recordShownText(std::u16string_view surface, std::u16string_view text, std::int32_t value,
                     std::u16string_view detail) {
  if (text.empty()) return;
  ProbeEntry entry{std::u16string(surface), std::u16string(text), {}, value};
  std::lock_guard<std::mutex> lock(probeMutex());
  entry.detail = automationStepLabel();
  if (!detail.empty()) {
    entry.detail += u'|';
    entry.detail += detail;
  }
  captureList().push_back(std::move(entry));
}

std::vector<ProbeEntry> probeCaptureSnapshot() {
  std::lock_guard<std::mutex> lock(probeMutex());
  return captureList();
}
