/*
 * Converts text by way of single code points. decodeUtf8 takes one off the UTF-8 side and moves
 * the index on by at least one byte, which is what ends the loops that call it; appendUtf16 and
 * appendUtf8 write one out. A broken sequence and a spelled-out U+FFFD decode to the same value,
 * so callers that must tell them apart pass the consumed range to brokenSequence. The caret
 * functions at the end work on UTF-16 units alone.
 */
#include "platform/utf.h"

namespace {

// Decodes one code point at text[i]; advances i past it. Returns U+FFFD for a broken sequence,
// consuming the longest ill-formed prefix as a single unit (the WHATWG / Unicode recommendation).
char32_t decodeUtf8(std::string_view text, std::size_t& i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int need = 0;
    char32_t cp = 0;
    // The range allowed for the next byte. Some leads narrow it for the first continuation byte,
    // which rejects overlongs, surrogates and values past U+10FFFF before they are built.
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        cp = lead & 0x0F;
        // E0 80 80 would spell U+0000 in three bytes; from A0 on the value is at least U+0800.
        if (lead == 0xE0) lower = 0xA0;
        // ED 9F BF is U+D7FF, the last value before the surrogates.
        if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        cp = lead & 0x07;
        // F0 90 starts at U+10000 and F4 8F ends at U+10FFFF.
        if (lead == 0xF0) lower = 0x90;
        if (lead == 0xF4) upper = 0x8F;
    } else {
        ++i;
        return 0xFFFD;
    }
    ++i;
    for (int k = 0; k < need; ++k) {
        if (i >= text.size()) return 0xFFFD;
        unsigned char b = byte(i);
        // The offending byte is not consumed, since it may start the next character: C3 41 gives
        // U+FFFD and then 'A'.
        if (b < lower || b > upper) return 0xFFFD;
        lower = 0x80;
        upper = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

// U+FFFD itself is valid when it was spelled out as EF BF BD.
bool brokenSequence(std::string_view text, std::size_t start, std::size_t end, char32_t cp) {
    // A broken sequence can also take three bytes, but only after a lead of F0 to F4; one led by
    // EF breaks off after two at most.
    return cp == 0xFFFD && !(end - start == 3 && static_cast<unsigned char>(text[start]) == 0xEF);
}

void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200,
        // give DE00.
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits, 3, go into the lead and the lower six, 0x29, into
        // the continuation byte.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string wideToUtf8(std::u16string_view text) {
    std::string out;
    // Three bytes for each unit is the most needed, as a pair's two units make four bytes.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            char32_t cp = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
            appendUtf8(out, cp);
        } else {
            appendUtf8(out, unit);  // a lone surrogate becomes U+FFFD
        }
    }
    return out;
}

std::u16string utf8ToWide(std::string_view text) {
    std::u16string out;
    // No sequence gives more units than it has bytes, so this is enough room.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) appendUtf16(out, decodeUtf8(text, i));
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        char32_t cp = decodeUtf8(text, i);
        if (brokenSequence(text, start, i, cp)) return false;
    }
    return true;
}

std::u16string utf8ToWideMarkingInvalid(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        const char32_t cp = decodeUtf8(text, i);
        if (!brokenSequence(text, start, i, cp)) {
            appendUtf16(out, cp);
            continue;
        }
        // The bytes of a broken sequence are all 0x80 or above, so the marks lie in U+DC80 to
        // U+DCFF. wideToUtf8 turns each mark into U+FFFD and does not bring the byte back.
        for (std::size_t k = start; k < i; ++k)
            out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(text[k])));
    }
    return out;
}

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // text[maxBytes] exists here, as the text is longer. For C3 A9 cut at 1, that byte is a
    // continuation, so the cut moves back to 0 and the result is empty.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // a continuation byte
    return text.substr(0, cut);
}

bool isValidUtf16(std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

namespace {

bool highSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool lowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

// The caret must not be past the end of the text, since the units before it are read by index.
std::size_t unitsBefore(std::u16string_view text, std::size_t caret) {
  if (caret == 0) return 0;
  return caret >= 2 && lowSurrogate(text[caret - 1]) && highSurrogate(text[caret - 2]) ? 2 : 1;
}

std::size_t unitsAfter(std::u16string_view text, std::size_t caret) {
  if (caret >= text.size()) return 0;
  return caret + 1 < text.size() && highSurrogate(text[caret]) && lowSurrogate(text[caret + 1]) ? 2 : 1;
}

bool typedUnitFits(std::u16string_view text, std::size_t caret, char16_t unit, std::size_t limit) {
  if (!isPrintableUnit(unit) || text.size() >= limit) return false;
  // With 9 units and a limit of 10 the first half is refused, because its second half would be the
  // eleventh unit.
  if (highSurrogate(unit)) return text.size() + 2 <= limit;
  if (lowSurrogate(unit)) return caret > 0 && caret <= text.size() && highSurrogate(text[caret - 1]);
  return true;
}
