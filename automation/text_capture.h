// The capture list of a translation self-test run: every text the interface shows, as the probe
// hooks, the layout checks and the screenshot tour record it, each with the automation step that
// was running. One mutex guards the list and the step label, so a text recorded from a worker
// thread carries the step that was current when it was drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The probe mutex, the step label and the screenshot folder are the script runner's.
#include "automation/script_conventions.h"

struct ProbeEntry {
  std::u16string surface;  // "draw", "menu", "msgbox", … (the inventory's "k")
  std::u16string text;     // never empty
  std::u16string detail;   // step label, then "|" + the recorder's detail when it gave one, then
                           // "|content" when the text was drawn into a picture of the project
  std::int32_t value = 0;  // fit code, count or 0
};

// Appends one entry; a null or empty text records nothing.
void recordShownText(std::u16string_view surface, std::u16string_view text, std::int32_t value,
                     std::u16string_view detail = {});
// A copy of the list, in recording order.
std::vector<ProbeEntry> probeCaptureSnapshot();
