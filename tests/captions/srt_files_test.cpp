// SubRip reading and writing: the timestamp grammar, the four encodings a caption file arrives in,
// the lenient cue parser, the file limits, the cue count, and a written file that ffprobe reads
// back with the same times.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <filesystem>
#include <string>
#include <vector>

#include "captions/srt_files.h"
#include "platform/utf.h"
#include "tests/media/media_fixtures.h"

namespace fs = std::filesystem;

namespace {

fs::path writeBytes(const std::string& name, const std::string& bytes) {
  const fs::path path = fixtures::folder() / name;
  fixtures::writeFile(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return path;
}

std::string readBytes(const fs::path& path) {
  const std::vector<uint8_t> bytes = fixtures::readFile(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(SrtTime, Grammar) {
  const struct {
    const char16_t* text;
    int32_t ms;
  } cases[] = {
      {u"0:0:1.5", 1500},          {u"00:00:01,5", 1500},     {u"00:00:01,05", 1050},
      {u"00:00:01,005", 1005},     {u"00:00:01,0059", 1005},  {u"00:00:01", 1000},
      {u"00:00:01,x", 1000},       {u"00:00:012,500", 1000},  {u"00:75:00,000", 4'500'000},
      {u"01:02:03,456", 3'723'456}, {u"99:99:99,999", 362'439'999},
      {u"100:00:00,000", -1},      {u"1 00:00:01,000", -1},   {u"-00:00:01,000", -1},
      {u"00:01", -1},              {u"", -1},                 {u"aa:00:01", -1},
      {u"00::01", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSrtTime(c.text), c.ms) << wideToUtf8(c.text);
}

TEST(SrtTime, Formatting) {
  EXPECT_EQ(formatSrtTime(-5), u"00:00:00,000");
  EXPECT_EQ(formatSrtTime(3'723'456), u"01:02:03,456");
  EXPECT_EQ(formatSrtTime(360'000'000), u"100:00:00,000");
  EXPECT_EQ(parseSrtTime(formatSrtTime(360'000'000)), -1);  // this reader refuses its own 3-digit hours
}

// One cue in UTF-8 with and without a mark, UTF-16 LE with its mark and code page 949 (with a
// syllable that only the extended code page has) decodes to the same text.
TEST(SrtDecode, EncodingsDecodeAlike) {
  const std::u16string expected = u"1\r\n00:00:01,500 --> 00:00:03,000\r\n똠방 한글 자막\r\n";
  const std::string utf8 = wideToUtf8(expected);
  std::string utf16 = "\xFF\xFE";
  for (char16_t c : expected) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  const std::string cp949 =
      "1\r\n00:00:01,500 --> 00:00:03,000\r\n\x8c" "c\xb9\xe6 \xc7\xd1\xb1\xdb \xc0\xda\xb8\xb7\r\n";
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {{"bom.srt", "\xEF\xBB\xBF" + utf8}, {"plain.srt", utf8}, {"utf16.srt", utf16}, {"cp949.srt", cp949}};
  for (const auto& f : files) {
    std::u16string text;
    EXPECT_EQ(readTextFileW(writeBytes(f.name, f.bytes), text), kTextRead) << f.name;
    EXPECT_EQ(text, expected) << f.name;
    std::vector<SrtCue> cues;
    parseSrt(text, cues);
    ASSERT_EQ(cues.size(), 1u) << f.name;
    EXPECT_EQ(cues[0].text, u"똠방 한글 자막") << f.name;
  }
  // After a UTF-8 mark a broken sequence becomes U+FFFD instead of falling through to 949.
  EXPECT_EQ(decodeTextFile("\xEF\xBB\xBF" "a\xFF" "b"), u"a\uFFFDb");
  // UTF-16 big-endian has no mark of its own here: FE FF is read as code page 949, not as UTF-16.
  EXPECT_NE(decodeTextFile(std::string("\xFE\xFF\0a", 4)), u"a");
}

TEST(SrtRead, FileLimitsAndCodes) {
  std::u16string text = u"left over";
  EXPECT_EQ(readTextFileW("", text), kTextNoFile);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(readTextFileW(fixtures::folder() / "missing.srt", text), kTextNoFile);
  EXPECT_EQ(readTextFileW(fixtures::folder(), text), kTextNoFile);  // a folder is no caption file
  EXPECT_EQ(readTextFileW(writeBytes("empty.srt", ""), text), kTextEmpty);
  EXPECT_EQ(readTextFileW(writeBytes("bom-only.srt", "\xEF\xBB\xBF"), text), kTextEmpty);

  // Files of exactly the limit and one byte more (UTF-16 text, so the decoding stays cheap).
  const fs::path limit = writeBytes("limit.srt", "\xFF\xFE");
  fs::resize_file(limit, static_cast<uintmax_t>(kSrtFileLimit));
  EXPECT_EQ(readTextFileW(limit, text), kTextRead);
  EXPECT_EQ(text.size(), static_cast<size_t>(kSrtFileLimit - 2) / 2);
  const fs::path over = writeBytes("over.srt", "\xFF\xFE");
  fs::resize_file(over, static_cast<uintmax_t>(kSrtFileLimit) + 1);
  EXPECT_EQ(readTextFileW(over, text), kTextTooLarge);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(countSrtCues(fixtures::folder() / "over.srt"), 0);
}

// A pipe named .srt would block an open for reading until a writer came: the read refuses it at
// once. Should it block all the same, the test opens the other end so that it ends.
TEST(SrtRead, APipeIsRefusedWithoutWaiting) {
  const fs::path pipe = fixtures::folder() / "pipe.srt";
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] {
    std::u16string text;
    return std::make_pair(readTextFileW(pipe, text), countSrtCues(pipe));
  });
  if (read.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "reading a pipe waited for a writer";
    while (read.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
  }
  const auto [code, cues] = read.get();
  EXPECT_EQ(code, kTextNoFile);
  EXPECT_EQ(cues, 0);
  ::unlink(pipe.c_str());
}

TEST(SrtParse, LenientCues) {
  std::vector<SrtCue> cues;
  // Cue number, a time line without spaces and with a position setting, a text line, a line of two
  // spaces (ends the cue), and a stray line skipped while looking for the next time line.
  parseSrt(u"7\r\n00:00:01,000-->00:00:02,500 X1:10 Y1:20\r\nfirst line\r\n  \r\nstray text\r\n", cues);
  ASSERT_EQ(cues.size(), 1u);
  EXPECT_EQ(cues[0].startMs, 1000);
  EXPECT_EQ(cues[0].endMs, 2500);
  EXPECT_EQ(cues[0].text, u"first line");

  // A time line followed by an empty line, a malformed start, and two cues run together.
  cues.clear();
  parseSrt(u"1\n00:00:01,000 --> 00:00:02,000\n\n"
           u"2\nxx:00:03,000 --> 00:00:04,000\n  inner  blanks kept\nsecond line\r\r\n\n"
           u"3\n00:00:05,000 --> 00:00:06,000\nrun on\n4\n00:00:07,000 --> 00:00:08,000\nlast",
           cues);
  ASSERT_EQ(cues.size(), 3u);
  EXPECT_EQ(cues[0].text, u"");
  EXPECT_EQ(cues[1].startMs, -1);
  EXPECT_EQ(cues[1].endMs, 4000);
  EXPECT_EQ(cues[1].text, u"  inner  blanks kept\nsecond line");
  EXPECT_EQ(cues[2].text, u"run on\n4\n00:00:07,000 --> 00:00:08,000\nlast");
}

TEST(SrtCount, CountsTimeLinesWithTwoValidTimes) {
  const fs::path file = writeBytes("count.srt",
                                   "1\n00:00:01,000 --> 00:00:02,000\nA\n\n"
                                   "2\n00:00:03,000 --> bad\nB\n\n"
                                   "3\r\n  00:00:04,000\t-->\t00:00:05,000 pos\r\nC\r\n");
  EXPECT_EQ(countSrtCues(file), 2);
  EXPECT_EQ(countSrtCues(writeBytes("none.srt", "")), 0);
  EXPECT_EQ(countSrtCues(fixtures::folder() / "missing.srt"), 0);
}

TEST(SrtWrite, BytesAndTimesAsFfprobeReadsThem) {
  EXPECT_FALSE(writeSrt("", {SrtCue{0, 1, u"x"}}));
  const fs::path file = fixtures::freshFolder("srt-written") / "written.srt";
  EXPECT_FALSE(writeSrt(file, {}));
  EXPECT_FALSE(fs::exists(file));

  ASSERT_TRUE(writeSrt(file, {SrtCue{1000, 2500, u"first\nsecond"}}));
  EXPECT_EQ(readBytes(file), "\xEF\xBB\xBF" "1\r\n00:00:01,000 --> 00:00:02,500\r\nfirst\r\nsecond\r\n\r\n");

  const std::vector<SrtCue> cues = {{0, 1200, u"시작"}, {1500, 4250, u"둘째\r\n줄"}, {3'725'010, 3'726'000, u"끝"}};
  ASSERT_TRUE(writeSrt(file, cues));
  EXPECT_EQ(fixtures::capture({"ffprobe", "-v", "error", "-of", "csv=p=0", "-show_entries",
                               "packet=pts_time,duration_time", file.string()}),
            "0.000000,1.200000\n1.500000,2.750000\n3725.010000,0.990000\n");
  // Read back by our own reader: the same cues (the CR LF of a text line comes back as LF).
  std::u16string text;
  ASSERT_EQ(readTextFileW(file, text), kTextRead);
  std::vector<SrtCue> back;
  parseSrt(text, back);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].text, u"둘째\n줄");
  EXPECT_EQ(back[2].startMs, 3'725'010);
  EXPECT_EQ(countSrtCues(file), 3);
}

// The write goes to a new file that replaces the old one in one step (a second name of the old
// file keeps the old content), and a failed write leaves no temporary file behind.
TEST(SrtWrite, ReplacesAtomically) {
  const fs::path folder = fixtures::freshFolder("atomic");
  const fs::path file = folder / "captions.srt";
  ASSERT_TRUE(writeSrt(file, {SrtCue{0, 1000, u"old"}}));
  const std::string old = readBytes(file);
  fs::create_hard_link(file, folder / "second-name.srt");
  ASSERT_TRUE(writeSrt(file, {SrtCue{0, 1000, u"new"}}));
  EXPECT_EQ(readBytes(folder / "second-name.srt"), old);
  EXPECT_NE(readBytes(file), old);

  EXPECT_FALSE(writeSrt(folder / "no-such-folder" / "x.srt", {SrtCue{0, 1000, u"x"}}));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);  // no temporary left
}

}  // namespace
