// Where the start-up script runner reaches the later half of its steps, the built-in self-checks
// and the layout record. The program fills the table at start-up (automation/automation_wiring.cpp); an
// empty entry skips its steps or checks, and the state dump then prints the defaults (a cover
// record of zeros).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct EditorState;

// The layout record's cover check: fills painted over an earlier text of the same paint.
struct LayoutCoverRecord {
  int32_t count = 0;             // cover events so far
  int32_t full = 0;              // texts not recorded because the list was full
  std::u16string lastCovered;    // the text of the latest covered text
  std::vector<std::u16string> log;  // one line per cover event (at most 20)
};

struct AutomationIISeams {
  // Mask, preview-object and timeline-gesture steps (KD_CUT_MASK .. KD_CUT_TIPHOVER), in order.
  std::function<void(EditorState&)> runGestureSteps;
  // Inspector, export-setting and media-job steps (KD_CUT_FREEZECHK .. KD_CUT_AUDIOEXP), in
  // order. Returns true when a step (MIC, AUDIOEXP) ended the whole run.
  std::function<bool(EditorState&)> runInspectorJobSteps;
  // Text-styling, history, view, selection and toolbar steps (KD_CUT_CROP .. KD_CUT_PLAY).
  std::function<void(EditorState&)> runStylingViewSteps;
  // Self-checks of the closing phases; each appends its lines to the dump target (may be empty).
  std::function<void(const std::filesystem::path& target)> runAudioSelfTest;
  std::function<void(EditorState&, const std::filesystem::path& target)> dumpProjectAudio;
  std::function<void(const std::filesystem::path& target)> runBlendSelfTest;
  std::function<void(const std::filesystem::path& target)> runAdjustSelfTest;
  // The layout record's cover counters and log, for the dumps' cover lines.
  std::function<LayoutCoverRecord()> layoutCoverRecord;
};

AutomationIISeams& automationIISeams();
