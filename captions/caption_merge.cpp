/*
 * Joins short speech-tool cues into sentence-sized captions and wraps their text into lines. Cues
 * are first cleaned and sorted, then each caption absorbs its followers for as long as the timing,
 * length and line tests allow, and is wrapped once at the end. There are two ways of measuring: by
 * characters, or by width units in which wide characters count 2. widthMode selects the measure
 * and the wrapping routine together, so the joining test and the final layout agree. The character
 * class functions underlie both the measuring and the splitting into words.
 */
#include "captions/caption_merge.h"

#include <algorithm>
#include <initializer_list>

namespace {

struct Range {
  char16_t low, high;
};

bool inRanges(char16_t c, std::initializer_list<Range> ranges) {
  for (const Range& r : ranges)
    if (c >= r.low && c <= r.high) return true;
  return false;
}

bool isHangul(char16_t c) { return inRanges(c, {{0x1100, 0x11FF}, {0x3130, 0x318F}, {0xAC00, 0xD7A3}}); }

bool isWhite(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Beside the ASCII marks these are the ellipsis, the ideographic full stop, the full-width, Arabic
// and Urdu marks and the Devanagari dandas.
bool isSentenceEnd(char16_t c) {
  switch (c) {
    case u'.': case u'!': case u'?': case 0x2026: case 0x3002: case 0xFF01: case 0xFF1F: case 0x061F: case 0x06D4:
    case 0x0964: case 0x0965: return true;
    default: return false;
  }
}

// Korean polite endings that close a sentence without punctuation, tested in this order.
constexpr std::u16string_view kSentenceEndings[] = {u"습니다", u"입니다", u"합니다", u"됩니다", u"세요", u"에요",
                                                    u"예요",   u"해요",   u"이죠",   u"거죠",   u"네요"};

bool endsSentence(std::u16string_view text) {
  // Trailing white space is skipped so that a cue ending in a space or line break is still
  // recognised. Text that is blank throughout ends no sentence.
  std::size_t end = text.size();
  while (end > 0 && isWhite(text[end - 1])) --end;
  if (end == 0) return false;
  if (isSentenceEnd(text[end - 1])) return true;
  const std::u16string_view head = text.substr(0, end);
  for (std::u16string_view ending : kSentenceEndings)
    if (head.ends_with(ending)) return true;
  return false;
}

std::int32_t widthOf(std::u16string_view text, const CaptionMergeOptions& options) {
  std::int32_t width = 0;
  for (char16_t c : text) width += captionCharClass(c, options);
  return width;
}

// Lines of a wrapped text: their count, the widest in width units and the longest in characters
// (CRs not counted).
struct LineStats {
  // Starts at 1 because text without a line break is still one line.
  std::int32_t count = 1;
  std::int32_t widest = 0;
  std::int32_t longest = 0;
};

LineStats lineStats(std::u16string_view text, const CaptionMergeOptions& options) {
  LineStats stats;
  std::int32_t width = 0, chars = 0;
  for (char16_t c : text) {
    if (c == u'\n') {
      ++stats.count;
      width = chars = 0;
      continue;
    }
    if (c == u'\r') continue;
    width += captionCharClass(c, options);
    ++chars;
    stats.widest = std::max(stats.widest, width);
    stats.longest = std::max(stats.longest, chars);
  }
  return stats;
}

std::int32_t longestWord(std::u16string_view text) {
  std::int32_t longest = 0, run = 0;
  for (char16_t c : text) {
    run = (c == u' ' || c == u'\n' || c == u'\r') ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// The tests that decide whether the next cue joins the caption; the joined text when it does.
bool joinsCaption(const SrtCue& caption, const SrtCue& next, const CaptionMergeOptions& options,
                  std::u16string& candidate) {
  // A finished sentence closes the caption whatever room is left, so the next cue starts a new
  // one.
  if (endsSentence(caption.text)) return false;
  const std::int64_t gap = next.startMs - caption.endMs;
  // A negative gap means that the cues overlap in time, and those stay separate captions.
  if (gap < 0 || gap > options.maxGap) return false;
  // Measured from the caption's start to the next cue's end. With a 6000 ms span, a caption
  // starting at 1000 cannot take a cue ending at 7200, as that makes 6200.
  if (next.endMs - caption.startMs > options.maxSpan) return false;
  std::u16string_view separator = u" ";
  if (options.widthMode && !caption.text.empty() && !next.text.empty()) {
    const char16_t last = caption.text.back();
    // Chinese and Japanese text runs on without spaces, so none is added when such a character, or
    // closing punctuation after it, meets another one.
    if ((isCjkChar(last) || isClosingPunct(last)) && isCjkChar(next.text.front())) separator = u"";
  }
  std::int32_t length = 0;
  if (options.widthMode) {
    length = widthOf(caption.text, options) + widthOf(separator, options) + widthOf(next.text, options);
  } else {
    for (const std::u16string* t : {&caption.text, &next.text})
      for (char16_t c : *t) length += (c != u'\n' && c != u'\r') ? 1 : 0;
    // Adds the joining space, which is always used in character mode.
    length += 1;
  }
  if (length > options.maxChars) return false;
  candidate = caption.text;
  candidate += separator;
  candidate += next.text;
  // Wraps the joined text on trial, because text within maxChars can still need too many lines
  // when its words break badly. The candidate may already be filled when this refuses, so callers
  // may use it only on true.
  const LineStats wrapped = lineStats(wrapCaptionText(candidate, options), options);
  if (wrapped.count > options.maxLines) return false;
  if (options.widthMode) return wrapped.widest <= options.lineWidth;
  // Wrapping by characters leaves words up to longWord whole even when they exceed the line, so a
  // line as long as the longest word has to be accepted.
  return wrapped.longest <= std::max(options.lineWidth, longestWord(candidate));
}

}  // namespace

bool isCjkChar(char16_t c) {
  return inRanges(c, {{0x3040, 0x30FF}, {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF},
                      {0xFF66, 0xFF9F}});
}

// Marks that must not begin a line. Two of them, 0x30FB and 0x30FC, also fall in the range of
// isCjkChar, so code that tells the classes apart has to test this one first.
bool isClosingPunct(char16_t c) {
  switch (c) {
    case 0x2026: case 0x3001: case 0x3002: case 0x3009: case 0x300B: case 0x300D: case 0x300F: case 0x3011:
    case 0x3015: case 0x30FB: case 0x30FC: case 0xFF01: case 0xFF09: case 0xFF0C: case 0xFF0E: case 0xFF1A:
    case 0xFF1B: case 0xFF1F: return true;
    default: return false;
  }
}

// Characters that take no width of their own. Low surrogates are included, so a surrogate pair
// counts once, through its high half, and the pair is kept together.
bool isCombiningMark(char16_t c) {
  return inRanges(c, {{0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
                      {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
                      {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D},
                      {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
                      {0x200B, 0x200D}, {0xDC00, 0xDFFF}, {0xFE00, 0xFE0F}});
}

// Adds the Devanagari vowel signs that do take up width but still belong to the character before
// them.
bool attachesToPrevious(char16_t c) {
  return isCombiningMark(c) || isClosingPunct(c) ||
         inRanges(c, {{0x0903, 0x0903}, {0x093B, 0x093B}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x094E, 0x094F}});
}

std::int32_t captionCharClass(char16_t c, const CaptionMergeOptions& options) {
  if (c == u'\n' || c == u'\r') return 0;
  if (!options.widthMode) return 1;
  // Comes before the wide test so that a mark adds nothing to its base character. A Hangul
  // syllable followed by "a" measures 2 + 1 = 3.
  if (isCombiningMark(c)) return 0;
  if (isHangul(c) || isCjkChar(c) || inRanges(c, {{0x3000, 0x303F}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6}})) return 2;
  return 1;
}

// Returns 0 for Korean, 1 for Chinese or Japanese and 2 for other scripts, judged over all cues
// together.
int scriptOfTexts(const std::vector<SrtCue>& cues) {
  std::int64_t hangul = 0, cjk = 0, other = 0;
  for (const SrtCue& cue : cues) {
    for (char16_t c : cue.text) {
      if (isHangul(c)) {
        ++hangul;
      } else if (isCjkChar(c)) {
        ++cjk;
      } else {
        const bool asciiLetter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        // Digits, ASCII punctuation and general punctuation say nothing about the script and stay
        // out of the counts.
        const bool ignored = (c < 0x80 && !asciiLetter) || isCombiningMark(c) ||
                             inRanges(c, {{0x2000, 0x206F}, {0x3000, 0x303F}, {0xFF00, 0xFF20}});
        if (!ignored) ++other;
      }
    }
  }
  // A fifth of the counted characters is enough for Korean, since Korean speech often mixes in
  // foreign words: 2 Hangul and 8 Latin letters give 10 >= 10. Text with nothing to count also
  // lands here, as all three counts are 0.
  if ((hangul >= 1 && 5 * hangul >= hangul + cjk + other) || (hangul >= cjk && hangul >= other)) return 0;
  return cjk >= other ? 1 : 2;
}

std::vector<SrtCue> cleanCaptionCues(const std::vector<SrtCue>& cues, std::int32_t* dropped) {
  std::vector<SrtCue> kept;
  for (const SrtCue& cue : cues) {
    std::size_t begin = 0, end = cue.text.size();
    while (begin < end && isWhite(cue.text[begin])) ++begin;
    while (end > begin && isWhite(cue.text[end - 1])) --end;
    // Drops cues that are blank or do not last any time. The dropped count is added to, not set,
    // so the caller has to start it at zero.
    if (cue.startMs < cue.endMs && begin < end) {
      kept.push_back(SrtCue{cue.startMs, cue.endMs, cue.text.substr(begin, end - begin)});
    } else if (dropped) {
      ++*dropped;
    }
  }
  // Joining compares neighbours in time, so the cues must be in order of start. The stable sort
  // keeps cues with equal starts in the order they came.
  std::stable_sort(kept.begin(), kept.end(), [](const SrtCue& a, const SrtCue& b) { return a.startMs < b.startMs; });
  return kept;
}

// Splits at white space and makes each Chinese or Japanese character a word of its own, since a
// line may break between any two of them. Each word records whether white space came before it, so
// that wrapping can restore the space.
std::vector<CaptionWord> tokenizeCaptionWords(std::u16string_view text) {
  std::vector<CaptionWord> tokens;
  CaptionWord current;
  bool white = false;
  auto emit = [&] {
    if (!current.text.empty()) tokens.push_back(std::move(current));
    current = CaptionWord{};
  };
  auto add = [&](char16_t c) {
    if (current.text.empty()) {
      // Only the first character of a word takes over the pending white space, which is then used
      // up.
      current.spaceBefore = white;
      white = false;
    }
    current.text.push_back(c);
  };
  for (char16_t c : text) {
    if (isWhite(c)) {
      emit();
      white = true;
    } else if (attachesToPrevious(c)) {
      // The word under construction is empty right after a Chinese or Japanese character, so a
      // following mark goes to the word already stored. White space in between prevents that, and
      // the mark then starts a word.
      if (current.text.empty() && !tokens.empty() && !white) {
        tokens.back().text.push_back(c);
      } else {
        add(c);
      }
    } else if (isCjkChar(c)) {
      emit();
      tokens.push_back(CaptionWord{std::u16string(1, c), white});
      white = false;
    } else {
      add(c);
    }
  }
  emit();
  return tokens;
}

std::u16string wrapCaptionByChars(std::u16string_view text, const CaptionMergeOptions& options) {
  std::u16string spaced(text);
  for (char16_t& c : spaced)
    if (c == u'\n' || c == u'\t' || c == u'\r') c = u' ';
  // A width of at least 1 keeps the piece loop below moving; with 0 it would never advance.
  const std::int32_t width = std::max(options.lineWidth, 1);
  std::u16string out;
  std::int32_t line = 0;
  std::size_t pos = 0;
  while (pos < spaced.size()) {
    // Skipping spaces one by one reduces runs of them, and the line breaks turned into spaces
    // above, to a single separator.
    if (spaced[pos] == u' ') {
      ++pos;
      continue;
    }
    std::size_t end = spaced.find(u' ', pos);
    if (end == std::u16string::npos) end = spaced.size();
    const std::u16string_view word = std::u16string_view(spaced).substr(pos, end - pos);
    const auto length = static_cast<std::int32_t>(word.size());
    pos = end;
    if (line > 0) {
      // The 1 is the space before the word. With a width of 20 and 14 used, a word of 5 fits
      // exactly and one of 6 goes to the next line.
      if (line + 1 + length > width) {
        out.push_back(u'\n');
        line = 0;
      } else {
        out.push_back(u' ');
        ++line;
      }
    }
    if (length <= options.longWord) {
      out += word;
      line += length;
      continue;
    }
    std::size_t at = 0;
    bool firstPiece = true;
    while (at < word.size()) {
      std::size_t piece = std::min<std::size_t>(static_cast<std::size_t>(width), word.size() - at);
      const char16_t lastUnit = word[at + piece - 1];
      // Shortens the piece by one when it would end between the halves of a surrogate pair. A
      // piece of one unit is left alone, as shortening it would stop the loop.
      if (lastUnit >= 0xD800 && lastUnit <= 0xDBFF && at + piece < word.size() && piece >= 2) --piece;
      if (!firstPiece) out.push_back(u'\n');
      out += word.substr(at, piece);
      line = static_cast<std::int32_t>(piece);
      at += piece;
      firstPiece = false;
    }
  }
  return out;
}

std::u16string wrapCaptionByWords(std::u16string_view text, const CaptionMergeOptions& options) {
  std::u16string out;
  std::int32_t line = 0;
  // Kept apart from the width because a line can hold text of zero width; testing line against 0
  // would take it for empty.
  bool lineEmpty = true;
  auto newLine = [&] {
    out.push_back(u'\n');
    line = 0;
    lineEmpty = true;
  };
  for (const CaptionWord& token : tokenizeCaptionWords(text)) {
    const std::int32_t tokenWidth = widthOf(token.text, options);
    const bool spaceDue = !lineEmpty && token.spaceBefore;
    if (!lineEmpty && line + (spaceDue ? 1 : 0) + tokenWidth > options.lineWidth) {
      // The break takes the place of the space, so no line starts or ends with one.
      newLine();
    } else if (spaceDue) {
      out.push_back(u' ');
      line += 1;
    }
    // Such a word starts on an empty line, because the test above has already broken a line in
    // use.
    if (options.breakLongWords && tokenWidth > options.lineWidth) {
      std::size_t at = 0;
      while (at < token.text.size()) {
        // Takes a character together with the marks attached to it, so a break never separates
        // them.
        std::size_t end = at + 1;
        while (end < token.text.size() && attachesToPrevious(token.text[end])) ++end;
        const std::u16string_view cluster = std::u16string_view(token.text).substr(at, end - at);
        const std::int32_t clusterWidth = widthOf(cluster, options);
        // The lineEmpty test lets a cluster wider than the whole line stand alone instead of
        // producing empty lines.
        if (!lineEmpty && line + clusterWidth > options.lineWidth) newLine();
        out += cluster;
        line += clusterWidth;
        lineEmpty = false;
        at = end;
      }
      continue;
    }
    out += token.text;
    line += tokenWidth;
    lineEmpty = false;
  }
  return out;
}

std::u16string wrapCaptionText(std::u16string_view text, const CaptionMergeOptions& options) {
  return options.widthMode ? wrapCaptionByWords(text, options) : wrapCaptionByChars(text, options);
}

std::vector<SrtCue> mergeCaptionCues(const std::vector<SrtCue>& cues, const CaptionMergeOptions& options,
                                     std::int32_t* dropped, std::int32_t* used) {
  std::int32_t droppedCount = 0;
  const std::vector<SrtCue> cleaned = cleanCaptionCues(cues, &droppedCount);
  if (dropped) *dropped = droppedCount;
  // Used and dropped together equal the number of cues passed in.
  if (used) *used = static_cast<std::int32_t>(cleaned.size());
  std::vector<SrtCue> merged;
  std::size_t i = 0;
  while (i < cleaned.size()) {
    SrtCue caption = cleaned[i++];
    std::u16string candidate;
    // The caption grows as long as the next cue fits, and each test sees the text joined so far,
    // not yet wrapped. A cue at 0 to 1000 ms and one at 1300 to 2000 ending in "습니다" can join, but
    // the ending then keeps a third out.
    while (i < cleaned.size() && joinsCaption(caption, cleaned[i], options, candidate)) {
      caption.text = std::move(candidate);
      caption.endMs = std::max(caption.endMs, cleaned[i].endMs);
      ++i;
    }
    // Also applies to a cue that joined with nothing. The limits govern joining only, so a single
    // long cue is kept whole and may take more than maxLines lines.
    caption.text = wrapCaptionText(caption.text, options);
    merged.push_back(std::move(caption));
  }
  return merged;
}
