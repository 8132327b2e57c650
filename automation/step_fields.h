// What the script runner's steps leave for the state dumps to print: the miss counter of every
// step, and the fields of the later steps (mask and gesture steps, inspector and media-job steps,
// styling and view steps). Zero until a step sets it. The record belongs to the editor state (one
// per process) and is reached through automationFields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/wave_worker.h"

struct EditorState;

struct AutomationStepFields {
  // Steps whose target did not exist or had an empty rectangle (never reset).
  int32_t automationMisses = 0;
  // Eyedropper step: the eyedropper was active after the click; the picked point lay on our window.
  int32_t eyeStart = 0;
  int32_t eyeOwn = 0;
  // Set by the Ctrl+Z step (also when it sent no key).
  int32_t ctrlZ = 0;
  // Freeze check: three preview hashes and whether it ran.
  uint32_t freezeA = 0, freezeB = 0, freezeC = 0;
  int32_t freezeDone = 0;
  // The delete-request step ran with its switch on.
  int32_t deleteRequest = 0;
  // The export-dialog step ran.
  int32_t exportDialogReturned = 0;
  // Speech-tool installation step: success and the paths the install left.
  int32_t autoGetOk = 0;
  std::u16string autoGetExe, autoGetModel;
  // Result of the last scripted sound detach.
  int32_t detachResult = 0;
  // Waveform wait: milliseconds to the first finished job, and whether none came.
  int32_t waveWaitMs = 0;
  int32_t waveWaitTimeout = 0;
  // Waveform bench decode.
  int32_t waveBenchDone = 0;
  wave::WaveStats waveBenchStats;
  std::vector<uint8_t> waveBenchPeaks;
  // Snap test record.
  int32_t snapDone = 0, snapOffsetPx = 0, snapBoundaryMs = 0, snapSrcInMs = 0, snapDur1Ms = 0, snapPpsX100 = 0,
          snapBoundaryX = 0, snapSeen = 0;
};

AutomationStepFields& automationFields(EditorState& st);
const AutomationStepFields& automationFields(const EditorState& st);
