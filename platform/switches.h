// Test mode and developer switches: the one place that reads the KD_CUT_ environment switches,
// so every subsystem asks these functions instead of the environment.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Set at start-up in a translation self-test instance, before any window exists.
extern std::atomic<bool> translationRun;

// Message boxes suppressed by test mode (only grows).
extern std::atomic<std::int32_t> suppressedBoxCount;

// True in a translation self-test instance, or when the environment holds a variable whose name
// begins with KD_CUT_ in any mix of upper and lower case. Decided once per process.
bool isTestMode();

// The variable's value when it has 1 to 259 characters, else empty.
std::u16string envString(const char* name);

// Set, shorter than 16 characters, and its first character is neither empty nor '0'.
bool envFlag(const char* name);

bool isOldEulaMode();   // KD_CUT_OLDEULA, the envFlag rule, cached
bool isOldPaintMode();  // KD_CUT_OLDPAINT, on only when it begins with '1', cached

bool autoAnswerNo();    // test mode and KD_CUT_AUTONO present
bool autoAnswerYes();   // test mode and KD_CUT_AUTOYES present

// KD_CUT_DPI, else KD_I18N_DPI when the first is unset or empty: its digits as one number when it
// lies in 48..480, else 0.
int uiDpiOverride();

// The pure rule of isTestMode over one environment block (exposed for tests).
bool environmentHasTestSwitch(char** environment);
