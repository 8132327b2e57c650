// SubRip (.srt) files for the whole editor: reading a caption file into text whatever its
// encoding, splitting the text into cues, counting the cues of a file, and writing cues back.
// The reader is lenient (cue numbers are never read, '.' or ',' before one to three fraction
// digits, anything after the end time ignored); the writer writes UTF-8 with a byte-order mark and
// CRLF line ends. Standard library and libc only; every function may run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// One cue in file order. A time that did not parse is -1; the text holds the cue's lines joined
// by LF (never a CR) and may be empty. Consumers filter unusable cues themselves.
struct SrtCue {
  std::int64_t startMs = -1;
  std::int64_t endMs = -1;
  std::u16string text;
};

// Result codes of readTextFileW.
inline constexpr int kTextRead = 0;
inline constexpr int kTextNoFile = 1;    // no name, or the file cannot be opened
inline constexpr int kTextTooLarge = 2;  // more than kSrtFileLimit bytes
inline constexpr int kTextReadFailed = 3;
inline constexpr int kTextEmpty = 4;     // the decoded text is empty (an empty file too)
inline constexpr std::int64_t kSrtFileLimit = 8 * 1024 * 1024;

// UTF-8 after its byte-order mark (broken sequences become U+FFFD), UTF-16 LE after FF FE, strict
// UTF-8 without a mark, else the Korean code page 949. No other mark is recognised.
std::u16string decodeTextFile(std::string_view bytes);
// Reads and decodes a whole file of at most 8 MiB; `out` is empty unless the code is kTextRead.
int readTextFileW(const std::filesystem::path& path, std::u16string& out);

// "h:m:s" with one or two digits each, then optionally ',' or '.' and up to three fraction digits;
// -1 when malformed. The caller trims the text first.
std::int32_t parseSrtTime(std::u16string_view text);
// Appends the cues of a decoded SubRip text to `cues`.
void parseSrt(std::u16string_view text, std::vector<SrtCue>& cues);
// Removes spaces, tabs and CRs at both ends.
void trimBlanks(std::u16string& text);
// The time lines with two valid timestamps in the file; 0 on any failure.
std::int32_t countSrtCues(const std::filesystem::path& path);

// "hh:mm:ss,mmm" (a negative time counts as 0; hours past 99 take more digits).
std::u16string formatSrtTime(std::int64_t ms);
// Writes the cues through a temporary file and a rename, so a failure leaves an older file as it
// was. False for an empty path or list, or when the file could not be written whole.
bool writeSrt(const std::filesystem::path& path, const std::vector<SrtCue>& cues);
