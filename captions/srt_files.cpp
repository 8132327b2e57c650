/*
 * Moves captions between .srt files and SrtCue lists. Reading goes from raw bytes through
 * decodeTextFile, which picks the encoding, to a scan for "-->" lines whose two halves go to
 * parseSrtTime; writing runs the other way through formatSrtTime. parseSrt keeps cues whose times
 * are malformed, while countSrtCues counts only lines where both times parse, so the two can
 * disagree about one file. Nothing is shared between calls.
 */
#include "captions/srt_files.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/files.h"
#include "platform/utf.h"

namespace {

constexpr std::u16string_view kArrow = u"-->";

// The low byte comes first: 00 AC becomes U+AC00. An odd last byte is dropped by the halved size,
// and the casts to unsigned char keep bytes above 7F from being sign-extended into the high half.
std::u16string fromUtf16Le(std::string_view bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

// Code page 949 (Korean "extended Wansung"); a byte that starts no valid character becomes U+FFFD.
std::u16string fromCp949(std::string_view bytes) {
  std::u16string out;
  iconv_t cd = ::iconv_open("UTF-16LE", "CP949");
  // Without a converter the result is empty, which readTextFileW reports as kTextEmpty.
  if (cd == reinterpret_cast<iconv_t>(-1)) return out;
  std::string input(bytes);
  char* in = input.data();
  std::size_t inLeft = input.size();
  std::string buffer(4096, '\0');
  // Each pass either fills output or steps over a byte, so the loop ends. The bytes 41 FF 42 come
  // out as A, U+FFFD, B.
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t result = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Saved at once, because the string work on the next line may change errno.
    const int error = errno;
    out += fromUtf16Le(std::string_view(buffer.data(), buffer.size() - outLeft));
    if (result != static_cast<std::size_t>(-1)) break;
    // The buffer was full, not the input wrong; iconv has advanced `in` and `inLeft`, so the next
    // pass carries on from there.
    if (error == E2BIG) continue;
    out.push_back(u'\uFFFD');
    if (error == EINVAL) break;  // an incomplete character at the end
    ++in;                        // EILSEQ: skip the byte that starts no character
    --inLeft;
  }
  ::iconv_close(cd);
  return out;
}

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

void trimSpacesTabs(std::u16string_view& text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
}

// Drops what may follow the end time on its line, such as position marks: "00:00:02,000 X1:40"
// leaves "00:00:02,000".
std::u16string_view cutAtSpace(std::u16string_view text) {
  const std::size_t space = text.find(u' ');
  return space == std::u16string_view::npos ? text : text.substr(0, space);
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Reads a whole file of at most the limit; false with the code when it cannot.
int readLimitedFile(const std::filesystem::path& path, std::string& bytes) {
  bytes.clear();
  if (path.empty()) return kTextNoFile;
  // A pipe or a device named .srt would block the open (and the program) until someone wrote to it.
  struct stat info {};
  const platform::UniqueFd fd = platform::openRegularForReading(path, nullptr, false, &info);
  if (!fd.valid()) return kTextNoFile;
  if (info.st_size > kSrtFileLimit) return kTextTooLarge;
  // The size is the one taken at opening. A file that grows meanwhile is read up to that size; one
  // that shrinks ends the loop with a read of 0 and is cut to `got`.
  bytes.assign(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      return kTextReadFailed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return kTextRead;
}

}  // namespace

std::u16string decodeTextFile(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return utf8ToWide(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return fromUtf16Le(bytes.substr(2));
  // Strict UTF-8 has to be tried before code page 949, since that code page would accept many
  // UTF-8 byte pairs and turn them into wrong characters. Plain ASCII passes here too.
  if (!bytes.empty() && isValidUtf8(bytes)) return utf8ToWide(bytes);
  if (bytes.empty()) return {};
  return fromCp949(bytes);
}

int readTextFileW(const std::filesystem::path& path, std::u16string& out) {
  out.clear();
  std::string bytes;
  const int code = readLimitedFile(path, bytes);
  if (code != kTextRead) return code;
  out = decodeTextFile(bytes);
  // A file holding nothing but a byte-order mark also ends as kTextEmpty.
  return out.empty() ? kTextEmpty : kTextRead;
}

std::int32_t parseSrtTime(std::u16string_view text) {
  std::size_t i = 0;
  // One or two digits; a third digit where a ':' belongs fails like any other character.
  auto field = [&](std::int32_t& value, bool colonAfter) {
    if (i >= text.size() || !isDigit(text[i])) return false;
    value = text[i++] - u'0';
    if (i < text.size() && isDigit(text[i])) value = value * 10 + (text[i++] - u'0');
    if (!colonAfter) return true;
    if (i >= text.size() || text[i] != u':') return false;
    ++i;
    return true;
  };
  std::int32_t hours = 0, minutes = 0, seconds = 0;
  if (!field(hours, true) || !field(minutes, true) || !field(seconds, false)) return -1;
  std::int32_t fraction = 0;
  if (i < text.size() && (text[i] == u',' || text[i] == u'.')) {
    ++i;
    // Weights by position, so missing digits count as zeros: ",5" is 500 ms and ",05" is 50 ms.
    static constexpr std::int32_t kScale[3] = {100, 10, 1};
    for (int digit = 0; digit < 3 && i < text.size() && isDigit(text[i]); ++digit, ++i)
      fraction += (text[i] - u'0') * kScale[digit];
  }
  // Minutes and seconds above 59 are accepted and simply added. The largest input, 99:99:99,999,
  // gives 362439999, well within 32 bits. Characters after the time are not looked at.
  return ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction;
}

void parseSrt(std::u16string_view text, std::vector<SrtCue>& cues) {
  std::size_t pos = 0;
  // The next line without its LF and its trailing CRs; false at the end of the text.
  auto nextLine = [&](std::u16string_view& line) {
    if (pos >= text.size()) return false;
    const std::size_t lf = text.find(u'\n', pos);
    const std::size_t end = lf == std::u16string_view::npos ? text.size() : lf;
    line = text.substr(pos, end - pos);
    pos = lf == std::u16string_view::npos ? text.size() : lf + 1;
    while (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    return true;
  };
  std::u16string_view line;
  // Outside a cue, lines without an arrow are passed over; this is how cue numbers and blank lines
  // disappear.
  while (nextLine(line)) {
    if (line.size() < 3) continue;
    const std::size_t arrow = line.find(kArrow);
    if (arrow == std::u16string_view::npos) continue;
    std::u16string_view startPart = line.substr(0, arrow);
    std::u16string_view endPart = line.substr(arrow + kArrow.size());
    trimSpacesTabs(startPart);
    trimSpacesTabs(endPart);
    SrtCue cue;
    cue.startMs = parseSrtTime(startPart);
    cue.endMs = parseSrtTime(cutAtSpace(endPart));
    bool first = true;
    // The text runs to the next blank line or the end of the file. An arrow inside it is plain
    // text, and without a blank line the next cue's number and times become text as well.
    while (nextLine(line)) {
      std::u16string_view rest = line;
      trimSpacesTabs(rest);
      if (rest.empty()) break;
      if (!first) cue.text.push_back(u'\n');
      // The untrimmed line is stored, so indentation survives; the trimmed copy only decides
      // whether the line is blank.
      cue.text.append(line);
      first = false;
    }
    // Added even with a time of -1 or no text, so that the caller can count what it rejects.
    cues.push_back(std::move(cue));
  }
}

void trimBlanks(std::u16string& text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
}

std::int32_t countSrtCues(const std::filesystem::path& path) {
  std::string bytes;
  if (readLimitedFile(path, bytes) != kTextRead || bytes.empty()) return 0;
  const std::u16string text = decodeTextFile(bytes);
  std::int32_t count = 0;
  std::size_t from = 0;
  while (from + kArrow.size() <= text.size()) {
    const std::size_t arrow = text.find(kArrow, from);
    if (arrow == std::u16string::npos) break;
    // For an arrow at position 0, arrow - 1 would wrap round to the largest value and rfind would
    // search the whole text.
    const std::size_t lastLf = arrow == 0 ? std::u16string::npos : text.rfind(u'\n', arrow - 1);
    const std::size_t lineStart = lastLf == std::u16string::npos ? 0 : lastLf + 1;
    const std::size_t nextLf = text.find(u'\n', arrow + kArrow.size());
    const std::size_t lineEnd = nextLf == std::u16string::npos ? text.size() : nextLf;
    std::u16string startPart = text.substr(lineStart, arrow - lineStart);
    std::u16string endPart = text.substr(arrow + kArrow.size(), lineEnd - arrow - kArrow.size());
    // These lines were cut at LF only, so the end part may still carry a CR, which trimBlanks
    // removes.
    trimBlanks(startPart);
    trimBlanks(endPart);
    if (parseSrtTime(startPart) >= 0 && parseSrtTime(cutAtSpace(endPart)) >= 0) ++count;
    // Resuming at the line's end counts a line once at most, even if it holds two arrows.
    from = lineEnd;
  }
  return count;
}

std::u16string formatSrtTime(std::int64_t ms) {
  if (ms < 0) ms = 0;
  char buffer[48];
  // 3723004 ms becomes 01:02:03,004. Even the largest 64-bit value needs only 13 digits of hours,
  // so the buffer is never too short.
  std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3'600'000),
                static_cast<long long>(ms / 60'000 % 60), static_cast<long long>(ms / 1000 % 60),
                static_cast<long long>(ms % 1000));
  return utf8ToWide(buffer);
}

bool writeSrt(const std::filesystem::path& path, const std::vector<SrtCue>& cues) {
  if (path.empty() || cues.empty()) return false;
  std::u16string text;
  for (std::size_t i = 0; i < cues.size(); ++i) {
    text += utf8ToWide(std::to_string(i + 1));
    text += u"\r\n";
    text += formatSrtTime(cues[i].startMs) + u" --> " + formatSrtTime(cues[i].endMs) + u"\r\n";
    const std::u16string& cueText = cues[i].text;
    for (std::size_t k = 0; k < cueText.size(); ++k) {
      // Adds a CR only where none stands before the LF, so text that already has CRLF is not given
      // a second one.
      if (cueText[k] == u'\n' && (k == 0 || cueText[k - 1] != u'\r')) text.push_back(u'\r');
      text.push_back(cueText[k]);
    }
    // The first line end closes the text, the second makes the blank line that ends a cue for
    // parseSrt. A blank line inside the cue's own text would end it there when read back.
    text += u"\r\n\r\n";
  }
  const std::string utf8 = wideToUtf8(text);
  if (utf8.empty()) return false;
  return platform::replaceFileContents(path, "\xEF\xBB\xBF" + utf8);
}
