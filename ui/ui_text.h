// The one text-drawing call of every painter, with right-to-left reading for Arabic and Persian
// and the shrinking of translated one-line labels that do not fit, plus the wrapping helpers,
// the interface font factory and the text audit of dump runs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/qt_text.h"

class QPainter;

// Windows MulDiv: a × b / c rounded half away from zero; -1 when c is 0.
int mulDiv(int a, int b, int c);
// A design length at 96 DPI in device pixels at currentUiDpi.
int dpiScale(int length);

// Name of the element being drawn, for the automation's checks; "?" when none.
extern const char16_t* currentDrawTag;
struct RestoreDrawTag {
  const char16_t* saved;
  ~RestoreDrawTag() { currentDrawTag = saved; }
};
void restoreDrawTag(const char16_t* saved);
extern bool coverCheckOff;
// The automation's fill-over-text check; the automation layer installs it, painters call
// recordFillOverText before each fill.
extern void (*recordFillOverTextHook)(const Rect& rect);
void recordFillOverText(const Rect& rect);

struct DrawnTextRect {
  Rect visible;
  std::u16string text;
};

// A text the paint could not show whole: by how much it is cut across (past its box's sides or the
// clip) and at its top or bottom (its line taller than its box beyond the audit's tolerance; a
// scrolled view's edge is no cut), and whether it was drawn to be shortened at its end with "…".
struct CutText {
  std::u16string text;
  bool endEllipsis = false;
  std::int32_t across = 0, upDown = 0;
};

struct TextAudit {
  std::int32_t textsAudited = 0;
  std::int32_t overflowTexts = 0;
  std::int32_t clippedTexts = 0;
  std::int32_t clippedWideTexts = 0;
  std::int32_t worstOverflow = 0;
  std::u16string worstOverflowText;
  std::vector<std::u16string> clipNotes;      // at most 40, distinct
  std::vector<std::u16string> overflowNotes;  // at most 24
  std::vector<DrawnTextRect> drawnTextRects;  // at most 400, emptied at every paint
  std::int32_t drawnTextRectsDropped = 0;
  std::int32_t wrapOverCount = 0;
  std::vector<CutText> cutTexts;  // at most 40
};
extern TextAudit textAudit;
// Starts the audit of one window's paint: its fills are checked against the texts this paint
// draws (in dump runs), not against what another window drew before.
void beginTextAudit();

// `path` marks the part of the text that is a file path or a file name: on right-to-left pages it
// is drawn as a left-to-right run (a text that is nothing but a path reads left to right as a
// whole). The audit and the translation run still record the text itself. A line shortened with
// "…" (one line, an end ellipsis, too wide for its box) reads in its own direction, whatever the
// interface's, and its "…" stands where it is cut.
void drawUiText(QPainter& dc, const Rect& rect, std::u16string_view text, ColorRef color, FontHandle font,
                std::uint32_t flags, LeftToRightRun path = {});
// A one-line label in a box whose width does not follow the language (a tab, a picture's place):
// drawn as drawUiText draws it, shrunk where that makes it fit, and where not even the smallest
// size fits, at that size shortened with "…" inside the box rather than cut by its edge.
void drawShortenedLabel(QPainter& dc, const Rect& rect, std::u16string_view text, ColorRef color, FontHandle font,
                        std::uint32_t flags);
// A text that is a file path or a file name, drawn as drawUiText draws it but read left to right
// in every language.
void drawPathText(QPainter& dc, const Rect& rect, std::u16string_view path, ColorRef color, FontHandle font,
                  std::uint32_t flags);
// One line of the text field that has the keyboard: `text` with the input method's `composing` text
// inserted at unit `caret` and underlined, then `caretMark` (a bar glyph, or empty), drawn in `rect`
// left-aligned or centred (dt::kCenter in `flags`) as drawUiText draws it, but read in the line's own
// direction whatever the interface's (right to left when its first strong letter is of a
// right-to-left script; a file name being typed reads left to right), so the caret and its mark
// stand where the next letter appears, beside the run they follow. A line too wide for the box shows the part around the caret
// instead, from the box's left edge, with "…" where it is shortened, beside the run that is cut (the
// caret and its mark are never cut off). Returns the caret's rectangle, just after the composition.
Rect drawTypedLine(QPainter& dc, const Rect& rect, std::u16string_view text, std::size_t caret,
                   std::u16string_view composing, std::u16string_view caretMark, ColorRef color, FontHandle font,
                   std::uint32_t flags, bool fileName = false);
inline constexpr std::size_t kNotTyping = static_cast<std::size_t>(-1);
// The caret position in `text` nearest to the point x, in the line as it is drawn in `rect`: from
// its start with an end ellipsis as drawUiText draws it (kNotTyping), or as drawTypedLine draws it
// with the caret at `typingCaret`. One layout of the part of the line that can be shown.
std::size_t caretIndexAt(QPainter& dc, FontHandle font, const Rect& rect, std::u16string_view text, int x,
                         std::size_t typingCaret = kNotTyping);
// `rect` grown about its vertical centre to the height of one line of `text` in `font` where that
// line is taller (faces with tall ascents and descents, as the Arabic ones), so no glyph is cut.
Rect lineRectFor(QPainter& dc, FontHandle font, std::u16string_view text, const Rect& rect);
// Word-wrapped block; returns its height (at least minHeight, else the measured height + 2).
int drawUiTextBlock(QPainter& dc, int left, int top, int right, int minHeight, std::u16string_view text,
                    ColorRef color, FontHandle font);
// Width and height of the text in the font: one line, or word-wrapped at wrapWidth when it is
// positive. Leaves the painter's font as it found it.
Point measureUiText(QPainter& dc, FontHandle font, std::u16string_view text, int wrapWidth = 0);
// Line feeds inserted so that no line is wider than the width in the painter's current font.
std::u16string wrapToWidth(QPainter& dc, std::u16string_view text, int width);
// Where a run of `text` stands in `wrapped`, the text with line feeds inserted by the wrapping.
LeftToRightRun runAfterWrap(std::u16string_view text, std::u16string_view wrapped, LeftToRightRun run);
std::u16string wrapTextToFit(QPainter& dc, FontHandle font, std::u16string_view text, int width);
// How much wider than baseWidth the widest label is (0..maxExtra); 0 in Korean.
int drawLabelList(QPainter& dc, FontHandle font, const std::vector<std::u16string>& labels, int baseWidth,
                  int maxExtra);
// A new interface font: `height` design pixels at 96 DPI scaled to currentUiDpi, in the face of
// the interface language. The caller owns it (deleteFont).
FontHandle createUiFont(int height, int weight);
std::u16string fontFaceName(QPainter& dc);

// The rules of drawUiText, exposed so they can be checked in every language from one process.
std::uint32_t readingOrderFlags(std::u16string_view text, std::uint32_t flags, bool rightToLeft,
                                LeftToRightRun path = {});
// The font drawUiText draws with: the base font, or its 90, 82 or 75 % form when the text is too
// wide for the rectangle. Leaves the painter's font as it found it.
FontHandle fontForFit(QPainter& dc, const Rect& rect, std::u16string_view text, FontHandle base,
                      std::uint32_t flags, std::string_view languageCode);
// The cached shrunk form of a font (created once per face, height, weight and percentage).
FontHandle shrunkFont(FontHandle base, int percent);
