// The outline width a text is drawn with. The editor's text commands and the picture's text
// drawing on the export's threads both ask it, so it reads nothing but the text.
#pragma once

#include <cstdint>

#include "project/records.h"

// Its own width, or when automatic (-1) 1 below size 40 and 2 from 40 on.
inline int32_t effectiveOutlineWidth(const TextItem& t) {
  if (t.outlineWidth >= 0) return t.outlineWidth;
  return t.size < 40 ? 1 : 2;
}
