// The interface colours every painter reads.
#pragma once

#include <cstdint>

#include "platform/qt_text.h"  // ColorRef

inline constexpr int kPaletteSize = 17;
extern ColorRef uiPalette[kPaletteSize];

// The slots of the palette by what they colour; painters read uiPalette[slot] at every use, so the
// theme chosen at start-up applies everywhere.
enum PaletteSlot : int {
  kColorBackground = 0,
  kColorPanel = 1,
  kColorControl = 2,
  kColorBar = 3,
  kColorLine = 4,
  kColorText = 5,
  kColorTextMuted = 6,
  kColorAccent = 7,
  kColorAccentText = 8,
  kColorOnAccent = 9,
  kColorTipBack = 10,
  kColorTipText = 11,
  kColorClipItem = 12,
  kColorOverlayItem = 13,
  kColorWaveInk = 14,
};

// Replaces the palette by the older dark theme (KD_CUT_OLDTHEME) and then applies the older tooltip
// colours (KD_CUT_OLDTIP), as the switches ask.
void applyPaletteSwitches(bool oldTheme, bool oldTip);
void resetPalette();
