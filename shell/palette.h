// The interface colours every painter reads.
#pragma once

#include <cstdint>

#include "platform/qt_text.h"  // ColorRef

inline constexpr int kPaletteSize = 17;
extern ColorRef uiPalette[kPaletteSize];

// Replaces the palette by the older dark theme (KD_CUT_OLDTHEME) and then applies the older tooltip
// colours (KD_CUT_OLDTIP), as the switches ask.
void applyPaletteSwitches(bool oldTheme, bool oldTip);
void resetPalette();
