// A printf for UTF-16 text with the meaning Windows gives the wide formatters: %s and %ls take a
// UTF-16 string, %hs a UTF-8 one, %c a UTF-16 unit. glibc's swprintf reads %s as narrow text,
// so the catalogue's format strings need this formatter. Numbers are formatted by snprintf, in
// the C locale: "." is the decimal mark in every language, whatever LC_NUMERIC the toolkit took
// from the environment.
#include "i18n/i18n.h"

#include <locale.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// The numeric specs are built at run time from the checked pattern, so the format is not a literal.
#pragma GCC diagnostic ignored "-Wformat-nonliteral"

namespace {

// The size modifier of a conversion, which decides the type read from the argument list. None
// stands for a plain int.
enum class Length { None, HH, H, L, LL, BigL, Z, J, T };

// Pads with spaces up to the width, counted in UTF-16 units, and does not shorten a longer body.
// With width 5, "ab" gets three spaces, after it when left is set and before it otherwise. A width
// of -1 means none was given.
void pad(std::u16string& out, std::size_t have, int width, bool left, const std::u16string_view body) {
    std::size_t fill = (width > 0 && static_cast<std::size_t>(width) > have) ? static_cast<std::size_t>(width) - have : 0;
    if (!left) out.append(fill, u' ');
    out.append(body);
    if (left) out.append(fill, u' ');
}

void appendAscii(std::u16string& out, const char* text, int length) {
    // The unsigned cast keeps a byte above 127 from being sign-extended into a wrong UTF-16 unit.
    for (int i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(text[i]));
}

// snprintf in the C locale for this thread only, so other threads' formatting is untouched.
int formatInCLocale(char* buffer, std::size_t size, const char* spec, ...) {
    // Created once and kept for the life of the process. If creation fails, the thread's current
    // locale stays in use.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t previous = cLocale != nullptr ? ::uselocale(cLocale) : nullptr;
    va_list args;
    va_start(args, spec);
    const int n = std::vsnprintf(buffer, size, spec, args);
    va_end(args);
    // Puts the thread's own locale back, so later formatting on this thread is unaffected.
    if (previous != nullptr) ::uselocale(previous);
    return n;
}

}  // namespace

std::u16string formatWide(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    std::u16string result = formatWideV(format, args);
    va_end(args);
    return result;
}

// Walks the pattern once, copying plain text and parsing each conversion as flags, width,
// precision, size and type. Text and characters are padded here; numbers are passed to snprintf
// through a narrow spec rebuilt along the way. A null format gives an empty string.
std::u16string formatWideV(const char16_t* format, va_list incoming) {
    std::u16string out;
    if (!format) return out;
    va_list args;
    // Works on a copy, so the caller's list is not advanced and the caller still ends its own.
    va_copy(args, incoming);
    const char16_t* p = format;
    while (*p) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        // Remembers where the '%' stands, so an incomplete or unknown conversion can be copied out
        // as written.
        const char16_t* start = p++;
        if (*p == u'%') {
            out.push_back(u'%');
            ++p;
            continue;
        }
        std::string spec = "%";  // the narrow spec handed to snprintf for numbers
        bool left = false;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
            // Text is padded by this code and needs the left flag separately; numbers get their
            // flags through the spec.
            if (*p == u'-') left = true;
            spec.push_back(static_cast<char>(*p++));
        }
        int width = -1;
        if (*p == u'*') {
            width = va_arg(args, int);
            // A negative '*' width means left alignment: -8 adds "-8" to the spec and leaves width
            // at 8.
            if (width < 0) {
                left = true;
                spec.push_back('-');
                width = -width;
            }
            spec += std::to_string(width);
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') {
                // Builds the number digit by digit from -1, the mark for no width: "12" gives 1,
                // then 12. The cap below keeps a long run of digits from overflowing the int.
                width = (width < 0 ? 0 : width) * 10 + (*p - u'0');
                if (width > 100000) width = 100000;
                spec.push_back(static_cast<char>(*p++));
            }
        }
        int precision = -1;
        if (*p == u'.') {
            spec.push_back('.');
            ++p;
            // A dot without digits means precision 0, so "%.s" prints no text.
            precision = 0;
            if (*p == u'*') {
                precision = va_arg(args, int);
                if (precision < 0) precision = -1;
                spec += std::to_string(precision < 0 ? 0 : precision);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    precision = precision * 10 + (*p - u'0');
                    if (precision > 100000) precision = 100000;
                    spec.push_back(static_cast<char>(*p++));
                }
            }
        }
        Length length = Length::None;
        bool narrowText = false, wideText = false;
        // The longer modifiers are tested before their first letter alone; otherwise "lld" would
        // be taken as 'l' with an unknown conversion 'l'. The tests stop at the first mismatch, so
        // they do not read past the terminator.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') { length = Length::LL; p += 3; }
        else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') { p += 3; }
        else if (p[0] == u'h' && p[1] == u'h') { length = Length::HH; p += 2; }
        else if (p[0] == u'h') { length = Length::H; narrowText = true; ++p; }
        else if (p[0] == u'l' && p[1] == u'l') { length = Length::LL; p += 2; }
        else if (p[0] == u'l') { length = Length::L; wideText = true; ++p; }
        else if (p[0] == u'w') { wideText = true; ++p; }
        else if (p[0] == u'L') { length = Length::BigL; ++p; }
        else if (p[0] == u'z') { length = Length::Z; ++p; }
        else if (p[0] == u'j') { length = Length::J; ++p; }
        else if (p[0] == u't') { length = Length::T; ++p; }
        (void)wideText;
        const char16_t conv = *p;
        if (!conv) {
            out.append(start, p);  // a lone '%' at the end stays as written
            break;
        }
        ++p;
        char buffer[512];
        switch (conv) {
            case u's':
            case u'S': {
                // %S is the other width: narrow text in a wide format.
                if (narrowText || conv == u'S') {
                    const char* text = va_arg(args, const char*);
                    // The text is widened before the precision is applied, so precision counts
                    // UTF-16 units and not UTF-8 bytes.
                    std::u16string wide = utf8ToWide(text ? text : "(null)");
                    std::u16string_view body = wide;
                    if (precision >= 0 && body.size() > static_cast<std::size_t>(precision)) body = body.substr(0, precision);
                    pad(out, body.size(), width, left, body);
                } else {
                    const char16_t* text = va_arg(args, const char16_t*);
                    std::u16string_view body = text ? std::u16string_view(text) : std::u16string_view(u"(null)");
                    // Precision is an upper limit: "%.3s" turns "abcdef" into "abc", and a shorter
                    // text stays whole.
                    if (precision >= 0 && body.size() > static_cast<std::size_t>(precision)) body = body.substr(0, precision);
                    pad(out, body.size(), width, left, body);
                }
                break;
            }
            case u'c':
            case u'C': {
                // A char16_t passed through variable arguments is promoted to int, so it must be
                // read as one.
                char16_t unit = static_cast<char16_t>(va_arg(args, int));
                if (narrowText) unit = static_cast<unsigned char>(unit);
                pad(out, 1, width, left, std::u16string_view(&unit, 1));
                break;
            }
            case u'd':
            case u'i':
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                const bool isSigned = conv == u'd' || conv == u'i';
                long long value = 0;
                unsigned long long uvalue = 0;
                // The type read must match what the caller passed, or this value and the arguments
                // after it may be misread.
                switch (length) {
                    case Length::LL: case Length::J:
                        if (isSigned) value = va_arg(args, long long); else uvalue = va_arg(args, unsigned long long);
                        break;
                    case Length::L:
                        if (isSigned) value = va_arg(args, long); else uvalue = va_arg(args, unsigned long);
                        break;
                    case Length::Z: case Length::T:
                        if (isSigned) value = static_cast<long long>(va_arg(args, std::ptrdiff_t)); else uvalue = va_arg(args, std::size_t);
                        break;
                    case Length::H:
                        // Short values arrive promoted to int and are cut back to their size here:
                        // 70000 with "%hd" prints 4464.
                        if (isSigned) value = static_cast<short>(va_arg(args, int)); else uvalue = static_cast<unsigned short>(va_arg(args, unsigned));
                        break;
                    case Length::HH:
                        // The same for one byte: 300 with "%hhu" prints 44.
                        if (isSigned) value = static_cast<signed char>(va_arg(args, int)); else uvalue = static_cast<unsigned char>(va_arg(args, unsigned));
                        break;
                    default:
                        if (isSigned) value = va_arg(args, int); else uvalue = va_arg(args, unsigned);
                        break;
                }
                // The value has been widened to 64 bits whatever its original size, so the spec
                // takes "ll" in place of the modifier: "%05d" becomes "%05lld", and 42 prints as
                // 00042.
                spec += "ll";
                spec.push_back(static_cast<char>(conv));
                int n = isSigned ? std::snprintf(buffer, sizeof buffer, spec.c_str(), value)
                                 : std::snprintf(buffer, sizeof buffer, spec.c_str(), uvalue);
                // snprintf returns the length the full text would have had, so the copy is limited
                // to the 511 characters the buffer can hold.
                if (n > 0) appendAscii(out, buffer, n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1);
                break;
            }
            case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': {
                spec.push_back(static_cast<char>(conv));
                int n;
                if (length == Length::BigL) {
                    // Puts the 'L' just before the conversion letter, turning "%.2f" into "%.2Lf",
                    // to match the long double read below.
                    spec.insert(spec.size() - 1, "L");
                    n = formatInCLocale(buffer, sizeof buffer, spec.c_str(), va_arg(args, long double));
                } else {
                    // Covers "%lf" as well as "%f", since a float or double argument arrives as a
                    // double.
                    n = formatInCLocale(buffer, sizeof buffer, spec.c_str(), va_arg(args, double));
                }
                if (n > 0) appendAscii(out, buffer, n < static_cast<int>(sizeof buffer) ? n : static_cast<int>(sizeof buffer) - 1);
                break;
            }
            case u'p': {
                int n = std::snprintf(buffer, sizeof buffer, "%p", va_arg(args, void*));
                if (n > 0) appendAscii(out, buffer, n);
                break;
            }
            // The pointer is already past the conversion letter, so that letter is copied too. No
            // argument is read for it, which keeps later conversions in step. "%n" also ends here
            // and writes nothing to memory.
            default:
                // Unknown conversion: keep the text as written.
                out.append(start, p);
                break;
        }
    }
    // Ends the copy made above; the early break at the end of the pattern reaches this line too.
    va_end(args);
    return out;
}
