// Turning the speech tool's short cues into sentence-sized captions: cleaning, joining neighbours
// under limits of gap, span, length, line count and line width, and wrapping each text into lines.
// Korean is measured by characters and spaces; other scripts in width units where wide characters
// count double, Chinese and Japanese breakable between any two characters. All functions are pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "captions/srt_files.h"

struct CaptionMergeOptions {
  std::int64_t maxGap = 700;    // ms from the caption's end to the next cue's start
  std::int64_t maxSpan = 6000;  // ms from the caption's start to the next cue's end
  std::int32_t maxChars = 32;   // characters (character mode) or width units (width mode)
  std::int32_t lineWidth = 16;  // at least 1
  std::int32_t maxLines = 2;
  bool widthMode = false;       // measure with captionCharClass and wrap by words
  bool breakLongWords = false;  // width mode: a token wider than a line is broken into clusters
  std::int32_t longWord = 24;   // character mode: a longer word is cut into pieces
};

// One token of tokenizeCaptionWords; the text is never empty.
struct CaptionWord {
  std::u16string text;
  bool spaceBefore = false;
};

bool isCjkChar(char16_t c);
bool isClosingPunct(char16_t c);
bool isCombiningMark(char16_t c);
// Never begins a token, a line or a piece: combining marks, closing punctuation and the Devanagari
// vowel signs that follow their consonant.
bool attachesToPrevious(char16_t c);

// Width of one UTF-16 unit: 0, 1 or 2.
std::int32_t captionCharClass(char16_t c, const CaptionMergeOptions& options);
// 0 Hangul, 1 Chinese and Japanese, 2 any other script.
int scriptOfTexts(const std::vector<SrtCue>& cues);

std::vector<SrtCue> cleanCaptionCues(const std::vector<SrtCue>& cues, std::int32_t* dropped);
std::vector<CaptionWord> tokenizeCaptionWords(std::u16string_view text);
std::u16string wrapCaptionByChars(std::u16string_view text, const CaptionMergeOptions& options);
std::u16string wrapCaptionByWords(std::u16string_view text, const CaptionMergeOptions& options);
std::u16string wrapCaptionText(std::u16string_view text, const CaptionMergeOptions& options);
// `dropped` receives the cues that cleaning removed, `used` the cues that took part (either may be
// null).
std::vector<SrtCue> mergeCaptionCues(const std::vector<SrtCue>& cues, const CaptionMergeOptions& options,
                                     std::int32_t* dropped, std::int32_t* used);
