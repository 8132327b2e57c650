// Fonts and formatted text over QPainter, with the flags the editor's painters were written for
// (left, centre or right; top, middle or bottom; one line or word-wrapped; ellipses; no clipping;
// right-to-left reading; measuring instead of drawing).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/geometry.h"
#include "platform/left_to_right_run.h"

class QPainter;
class QFont;
class QColor;

using FontHandle = void*;

namespace dt {
inline constexpr std::uint32_t kLeft = 0x0, kTop = 0x0, kCenter = 0x1, kRight = 0x2, kVCenter = 0x4, kBottom = 0x8,
                               kWordBreak = 0x10, kSingleLine = 0x20, kNoClip = 0x100, kCalcRect = 0x400,
                               kNoPrefix = 0x800, kPathEllipsis = 0x4000, kEndEllipsis = 0x8000,
                               kRtlReading = 0x20000, kWordEllipsis = 0x40000;
}

// Colours as the painters write them: 0x00BBGGRR.
using ColorRef = std::uint32_t;
inline constexpr ColorRef rgb(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
QColor toQColor(ColorRef color, int alpha = 255);

struct FontSpec {
  std::u16string face;   // the face named by the interface's language table
  int pixelHeight = 14;  // character height in device pixels
  int weight = 400;      // 100..900
};

// Fonts are heap objects addressed by handle; the creator owns and deletes them.
FontHandle createFont(const FontSpec& spec);
void deleteFont(FontHandle font);
const QFont* fontOf(FontHandle font);
FontSpec fontSpecOf(FontHandle font);
// The installed family that stands in for a face name of the language table.
std::u16string installedFamilyFor(std::u16string_view face, std::string_view languageCode);
// The family the font system actually uses for the font.
std::u16string resolvedFamily(FontHandle font);

// Draws (or with dt::kCalcRect measures) text in the painter's current font. With kCalcRect,
// `rect` becomes the text block's bounds at its top-left corner. Returns the block's height.
// In right-to-left reading the run `path` (a file path or name inside the text) stays a
// left-to-right run.
int drawFormattedText(QPainter& painter, Rect& rect, std::u16string_view text, std::uint32_t flags,
                      LeftToRightRun path = {});
// Width and height of one line of text in the painter's current font.
Point textExtent(QPainter& painter, std::u16string_view text);
// A sign of no direction of its own (the "…" of a shortened line, a caret mark) put at one end of
// `text` is laid out in the paragraph's direction, so beside a run of the other direction it lands
// at the paragraph's far end instead of at that run. The invisible mark (U+200E left to right,
// U+200F right to left) that, put on the sign's other side, joins it to the run it stands beside:
// the run of the nearest letter of a strong direction at that end (`atEnd`, else at the start),
// when that letter reads against the paragraph; 0 when none is needed.
char16_t markJoiningRunAt(std::u16string_view text, bool atEnd, bool paragraphRightToLeft);
// The caret position (0..size, never inside a character) of one line of text in the painter's
// current font that lies nearest to `x` pixels right of the line's left edge: one layout of the
// line and one hit test, as a line edit places its caret at a click. `rightToLeft`: the line is
// laid out as dt::kRtlReading draws it.
std::size_t caretIndexNearest(QPainter& painter, std::u16string_view text, int x, bool rightToLeft = false);
// Where the caret before unit `index` of one line of text stands, in pixels right of the line's
// left edge, as drawFormattedText lays the line out (in either reading order the caret follows
// the characters it stands between, wherever the reordering put them).
int caretOffsetInLine(QPainter& painter, std::u16string_view text, std::size_t index, bool rightToLeft);
// UTF-16 units handed to the font system for measuring, drawing or hit-testing since the process
// started: what text work costs, independent of the machine's speed.
std::uint64_t textUnitsShaped();
// The clip box of the painter in device coordinates; false when it has none that can be read.
bool clipBox(QPainter& painter, Rect* box);
