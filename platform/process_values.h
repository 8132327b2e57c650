// The process-wide values that start-up fixes before the message loop runs, and the DPI of the
// main window that every painter scales by.
#pragma once

#include <string>

// Start-up values (written by the user-interface thread before the message loop).
extern std::u16string selfTestInventoryPath;
extern std::u16string firstPlainArgument;
extern std::u16string startupFile;
extern std::u16string mainWindowClass;  // "KordaneCutMain", "KordaneCutMainI18nTest" or "KordaneCutMainProbe"
extern const char* consentReason;       // "none", "reg" or "forced"
extern bool dumpMode;
// A scripted run was given KD_CUT_EXPORT and has not made the file yet: the process ends with 1
// unless the export is made (set by the start-up, cleared by the scripted export once it is done).
extern bool scriptedExportOwed;
extern int currentUiDpi;                // DPI of the main window, 96 until it is created

inline constexpr const char16_t* kProductName = u"Kordane Cut";
inline constexpr const char* kProgramVersion = "0.11.8";
