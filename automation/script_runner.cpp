/*
 * Drives a scripted start in a fixed order. At most one exclusive phase runs, the first whose
 * switch matches, and it replaces the rest of the script. Otherwise the import must return true
 * before the input, main clip, overlay and text steps act on the state it left, and the closing
 * phases come last.
 */
#include "automation/script_runner.h"

#include "automation/closing_phases.h"
#include "automation/phases_home.h"
#include "automation/phases_load.h"
#include "automation/phases_optimiser.h"
#include "automation/script_conventions.h"
#include "automation/steps_input.h"
#include "automation/steps_main_clips.h"
#include "automation/steps_overlay.h"
#include "automation/steps_texts.h"
#include "platform/process_values.h"
#include "state/automation_ii_seams.h"
#include "state/editor_state.h"
#include "state/page_seams.h"

namespace {

// Runs the exclusive phase the switches select; false when none applies.
bool runExclusivePhase(EditorState& st) {
  if (const std::u16string video = readSwitch("KD_CUT_OPTIMIZE", 259); !video.empty()) {
    runOptimiserPhase(st, video);
    return true;
  }
  // Without a main window this switch is passed over and the later ones are still tried.
  if (beginsWith1(readSwitch("KD_CUT_EULADUMP", 7)) && st.mainWindow) {
    runConsentPhase(st);
    return true;
  }
  if (beginsWith1(readSwitch("KD_CUT_HOMEDUMP", 7))) {
    runHomePhase(st);
    return true;
  }
  if (const std::u16string project = readSwitch("KD_CUT_LOAD", 259); !project.empty()) {
    runLoadPhase(st, project);
    return true;
  }
  if (holdsA1(readSwitch("KD_CUT_RESUME", 7))) {
    runResumePhase(st);
    return true;
  }
  return false;
}

}  // namespace

void runStartupScript(EditorState& st) {
  if (runExclusivePhase(st)) return;
  if (!runImportPhase(st, startupFile)) return;

  runInputSteps(st);
  runMainClipSteps(st);
  runOverlaySteps(st);
  // With overlay tracks present, the preview is recomposed at the playhead before the look steps
  // run.
  if (!st.tracks.empty())
    if (const auto& refresh = shellSeams().refreshPreview) refresh(st, st.playhead);
  runMainClipLookSteps(st);
  runTextAndStickerSteps(st);

  const AutomationIISeams& later = automationIISeams();
  if (later.runGestureSteps) later.runGestureSteps(st);
  // A true result ends the script here, so neither the styling steps nor the closing phases run.
  if (later.runInspectorJobSteps && later.runInspectorJobSteps(st)) return;
  if (later.runStylingViewSteps) later.runStylingViewSteps(st);

  runClosingPhases(st);
}
