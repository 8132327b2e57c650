#include "automation/automation_wiring.h"

#include <filesystem>
#include <string>

#include "automation/audio_selfcheck.h"
#include "automation/i18n_selftest.h"
#include "automation/import_hooks.h"
#include "automation/layout_checks.h"
#include "automation/picture_selfcheck.h"
#include "automation/screenshot_tour.h"
#include "automation/script_runner.h"
#include "automation/steps_gestures.h"
#include "automation/steps_inspector_jobs.h"
#include "automation/steps_styling_view.h"
#include "editor/overlay_items.h"
#include "editor/timeline_commands.h"
#include "state/automation_ii_seams.h"
#include "state/editor_state.h"
#include "state/fill_entry.h"
#include "state/page_seams.h"
#include "ui/ui_text.h"

namespace {

// The start-up script: the command-line file onto the timeline, or the scripted run of KD_CUT_
// switches with its later steps.
void wireAutomation() {
  fill(shellSeams().runStartupScript, [](EditorState& s) { runStartupScript(s); });
  AutomationIISeams& later = automationIISeams();
  fill(later.runGestureSteps, [](EditorState& s) { runGestureSteps(s); });
  fill(later.runInspectorJobSteps, [](EditorState& s) { return runInspectorJobSteps(s); });
  fill(later.runStylingViewSteps, [](EditorState& s) { runStylingViewSteps(s); });
}

// The translation self-test run: the user's state before anything ran, its hooks over the platform
// table, the screenshot folder check and the tour; and the cover check of the painters' fills in
// dump runs.
void wireTranslationRun() {
  ShellSeams& seams = shellSeams();
  fill(seams.noteUserStateAtStart, [] { noteUserStateAtStart(); });
  fill(seams.installProbeHooks, [] { return installProbeHooks() > 0 && probeGuardBits.load() == 3; });
  fill(seams.checkShotsFolder, [](const std::u16string& inventoryPath) { checkShotsFolder(inventoryPath); });
  fill(seams.runScreenshotTour, [](EditorState& s, WindowHandle main) { runScreenshotTour(s, main); });
  TourCommands& tour = tourCommands();
  fill(tour.addTextAtPlayhead, [](EditorState& s) { addTextAtPlayhead(s); });
  fill(tour.addStickerAtPlayhead, [](EditorState& s, int shape) { addStickerAtPlayhead(s, shape); });
  fill(tour.showTimelineCommandMenu, [](EditorState& s, const Rect& anchor) { showTimelineCommandMenu(s, anchor); });
  if (!recordFillOverTextHook) recordFillOverTextHook = &checkFillOverText;
}

// What the script runner's closing phases and dumps take from the self-checks and the layout record.
void wireSelfChecks() {
  AutomationIISeams& later = automationIISeams();
  fill(later.runAudioSelfTest, [](const std::filesystem::path& target) { runAudioSelfTest(target); });
  fill(later.dumpProjectAudio, [](EditorState& s, const std::filesystem::path& target) { dumpProjectAudio(s, target); });
  fill(later.runBlendSelfTest, [](const std::filesystem::path& target) { runBlendSelfTest(target); });
  fill(later.runAdjustSelfTest, [](const std::filesystem::path& target) { runAdjustSelfTest(target); });
  fill(later.layoutCoverRecord, [] {
    const LayoutRecord& record = layoutRecord();
    LayoutCoverRecord cover;
    cover.count = static_cast<int32_t>(record.coverCount);
    cover.full = textAudit.drawnTextRectsDropped;
    cover.lastCovered = record.lastCoveredText;
    cover.log = record.coverLog;
    return cover;
  });
}

}  // namespace

void installAutomationWiring() {
  wireAutomation();
  wireTranslationRun();
  wireSelfChecks();
}
