// The interface colours every painter reads, and the process-wide values that start-up fixes
// before the message loop runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/qt_text.h"  // ColorRef

inline constexpr int kPaletteSize = 17;
extern ColorRef uiPalette[kPaletteSize];

// Replaces the palette by the older dark theme (KD_CUT_OLDTHEME) and then applies the older tooltip
// colours (KD_CUT_OLDTIP), as the switches ask.
void applyPaletteSwitches(bool oldTheme, bool oldTip);
void resetPalette();

// Start-up values (written by the user-interface thread before the message loop).
extern std::u16string selfTestInventoryPath;
extern std::u16string firstPlainArgument;
extern std::u16string startupFile;
extern std::u16string mainWindowClass;  // "KordaneCutMain", "KordaneCutMainI18nTest" or "KordaneCutMainProbe"
extern const char* consentReason;       // "none", "reg" or "forced"
extern bool dumpMode;
extern int currentUiDpi;                // DPI of the main window, 96 until it is created

inline constexpr const char16_t* kProductName = u"Kordane Cut";
inline constexpr const char* kProgramVersion = "0.11.8";
