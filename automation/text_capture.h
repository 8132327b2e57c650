// The capture list of a translation self-test run: every text the interface shows, as the probe
// hooks, the layout checks and the screenshot tour record it, each with the automation step that
// was running. One mutex guards the list and the step label, so a text recorded from a worker
// thread carries the step that was current when it was drawn.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct ProbeEntry {
  std::u16string surface;  // "draw", "menu", "msgbox", … (the inventory's "k")
  std::u16string text;     // never empty
  std::u16string detail;   // step label, then "|" + the recorder's detail when it gave one
  std::int32_t value = 0;  // fit code, count or 0
};

std::mutex& probeMutex();

// The name of the step the scripted run or the tour is in ("start" until one is set); read it
// under the probe mutex where another thread may set it.
void setAutomationStep(const std::u16string& label);
const std::u16string& automationStepLabel();

// The folder the screenshots go to; empty: no screenshots.
std::u16string& automationShotFolder();

// Appends one entry; a null or empty text records nothing.
void recordShownText(std::u16string_view surface, std::u16string_view text, std::int32_t value,
                     std::u16string_view detail = {});
// A copy of the list, in recording order.
std::vector<ProbeEntry> probeCaptureSnapshot();
