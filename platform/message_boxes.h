// Message boxes as automation mode needs them: suppressed and counted, or answered by
// KD_CUT_AUTOYES / KD_CUT_AUTONO, so that no box ever blocks a scripted run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/left_to_right_run.h"

// Style flags of a box, as the window code writes them.
inline constexpr std::uint32_t kMbOk = 0x0, kMbOkCancel = 0x1, kMbYesNoCancel = 0x3, kMbYesNo = 0x4, kMbIconError = 0x10,
                               kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInformation = 0x40,
                               kMbDefButton2 = 0x100, kMbTopmost = 0x40000;
inline constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;

// Any box, shown at once (no test-mode rule): the answer is kIdOk for an information box, kIdOk or
// kIdCancel for an OK/Cancel box.
int messageBox(void* owner, const std::u16string& text, const std::u16string& caption, std::uint32_t style,
               LeftToRightRun path = {});

// The test-mode rule for a box about to be shown: in automation mode (except a translation
// self-test instance, whose probe answers the boxes) the box is not to be shown; then
// suppressedBoxCount grows by one and its caption and text go to the run's log (standard error,
// one line), and the answer is true.
bool suppressBoxInScriptedRun(const std::u16string& text, const std::u16string& caption);

// An information or error box, under the test-mode rule. `path` marks a file path inside the text.
void showMessage(void* owner, const std::u16string& text, const std::u16string& caption, std::uint32_t style,
                 LeftToRightRun path = {});

// A yes/no question: in automation mode KD_CUT_AUTONO answers kIdNo and else KD_CUT_AUTOYES answers
// kIdYes without a window; with neither (or outside automation mode) the box is shown, for the user,
// a test or the driver of the window to answer, and its answer returned. An OK/Cancel box is answered
// the same way, with kIdCancel and kIdOk.
int askYesNoWithTestAnswer(void* owner, const std::u16string& text, const std::u16string& caption,
                           std::uint32_t style);
