#include "automation/text_capture.h"

#include "render/text_raster.h"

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
  // A text drawn into a picture of the project is the user's content, not interface text.
  if (textRenderNesting() >= 1) entry.detail += u"|content";
  captureList().push_back(std::move(entry));
}

std::vector<ProbeEntry> probeCaptureSnapshot() {
  std::lock_guard<std::mutex> lock(probeMutex());
  return captureList();
}
