// The label tables behind the small choice fields of the project records and the export window,
// plus the three tables that carry more than a label (adjustment sliders, chroma-key colours and
// sticker shapes). A stored choice is the row index; row 0 is the neutral choice where a table
// has one. Labels are translated once, when the tables are first built, and live for the process.
#pragma once

#include <array>
#include <cstdint>

#include "project/records.h"

struct AdjustmentSlider {
  const char16_t* label;
  int32_t Clip::*field;  // the adjustment of Clip this row shows and edits
  int32_t minimum;
  int32_t maximum;
};

struct ChromaPreset {
  int32_t red;
  int32_t green;
  int32_t blue;
  const char16_t* label;
};

struct StickerShape {
  const char16_t* label;
  int32_t kind;  // value stored in StickerSpec.shape, equal to the row
};

struct PresetTables {
  std::array<const char16_t*, 5> quickLookLabels;
  std::array<const char16_t*, 6> comboAnimLabels;
  std::array<const char16_t*, 8> animInLabels;
  std::array<const char16_t*, 8> animOutLabels;
  std::array<const char16_t*, 11> blendModeLabels;
  std::array<const char16_t*, 4> textTailLabels;
  std::array<const char16_t*, 4> textBubbleShapeLabels;
  std::array<const char16_t*, 4> exportQualityLabels;
  std::array<const char16_t*, 6> exportFpsLabels;
  std::array<const char16_t*, 6> exportResolutionLabels;
  std::array<const char16_t*, 6> filterLabels;
  std::array<const char16_t*, 5> chromaPresetLabels;
  std::array<const char16_t*, 7> maskShapeLabels;
  std::array<const char16_t*, 10> textColourLabels;
  std::array<const char16_t*, 6> textStyleLabels;
  std::array<const char16_t*, 4> transitionLabels;
  std::array<const char16_t*, 8> textAnimLabels;
  std::array<AdjustmentSlider, 10> adjustmentSliders;
  std::array<ChromaPreset, 5> chromaPresets;
  std::array<StickerShape, 8> stickerShapes;
};

// The tables, built on the first call (the shell calls it at start-up, before any window exists, so
// the first translation fixes the interface language there). Read-only afterwards; safe to read
// from any thread once built.
const PresetTables& presetTables();

// Row of `table` for a stored choice, row 0 when the value lies outside the table.
template <typename T, std::size_t N>
const T& presetRow(const std::array<T, N>& table, int32_t choice) {
  return table[(choice >= 0 && static_cast<std::size_t>(choice) < N) ? static_cast<std::size_t>(choice) : 0];
}
