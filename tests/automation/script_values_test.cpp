// The runner's value forms and its result files: how a switch's text becomes numbers, and how a
// dump reaches the disk (whole or not at all, one record a line).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/dump_file.h"
#include "automation/script_conventions.h"
#include "platform/files.h"

namespace {

using Numbers = std::vector<int64_t>;

TEST(ScriptValues, FieldsAppendRestartOrEndAtTheirSeparators) {
  enum Form { kAppending, kRestarting, kLeading };
  struct Case {
    const char16_t* value;
    Numbers defaults;
    Form form;
    bool signs;
    Numbers expected;
  };
  const Case cases[] = {
      // A ':' after the last field is ignored, so its digits continue that field.
      {u"0:500:500:9", {0, 0, 0}, kAppending, false, {0, 500, 5009}},
      // ... unless the form ends there: further fields are dropped.
      {u"1000:1500:15:99", {0, 1000, 0}, kLeading, false, {1000, 1500, 15}},
      {u"2000::7", {0, 1000, 0}, kLeading, false, {2000, 1000, 7}},
      // Fields never reached keep their defaults.
      {u"2", {0, 1000, 0}, kAppending, false, {2, 1000, 0}},
      {u"0:-30:20:-5", {0, 0, 0, 0}, kAppending, true, {0, -30, 20, -5}},
      // A trailing ':' starts the last field again at 0.
      {u"0:1000:0:0:0:", {0, 1000, 0, 0, 0, 1000}, kRestarting, true, {0, 1000, 0, 0, 0, 0}},
      {u"0:5000", {0, 1000, 0, 0, 0, 1000}, kRestarting, true, {0, 5000, 0, 0, 0, 1000}},
      // Restarting: every ':' starts the next field at 0, not at its default.
      {u"0:0:", {0, 0, 0, -1}, kRestarting, true, {0, 0, 0, -1}},
      {u"1:x:3", {0, 7, 0}, kRestarting, false, {1, 0, 3}},
      // A '-' anywhere in a field, without signs allowed, is skipped.
      {u"1-:2", {0, 0}, kAppending, false, {1, 2}},
  };
  for (const Case& c : cases) {
    const Numbers got = c.form == kRestarting ? restartingFields(c.value, c.defaults, c.signs)
                        : c.form == kLeading  ? leadingFields(c.value, c.defaults, c.signs)
                                              : appendingFields(c.value, c.defaults, c.signs);
    EXPECT_EQ(got, c.expected) << std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value));
  }
}

TEST(ScriptValues, ListsDigitsAndIndexValues) {
  EXPECT_EQ(numberList(u"5,,7", {1, 2, 3}, false), (Numbers{5, 2, 7}));
  EXPECT_EQ(numberList(u"-3,8", {0, 0}, true), (Numbers{-3, 8}));
  EXPECT_EQ(numberList(u"2,5", {-1, -1, -1, -1}, false), (Numbers{2, 5, -1, -1}));
  EXPECT_EQ(digitsOf(u"a1b2"), 12);
  EXPECT_EQ(digitsOf(u"99999999999999999999999"), INT64_MAX);
  EXPECT_EQ(leadingNumber(u"  -42x7"), -42);
  const IndexValue iv = indexAndValue(u"s1:2:3");
  EXPECT_EQ(iv.index, 1);
  EXPECT_EQ(iv.value, 23);
  EXPECT_FALSE(indexAndValue(u"x:").hasDigit);
  EXPECT_TRUE(holdsA1(u"0000001"));
  EXPECT_FALSE(holdsA1(u"00000001"));
  EXPECT_TRUE(beginsWith1(u"1x"));
  EXPECT_FALSE(beginsWith1(u"01"));
  EXPECT_EQ(splitAt(u"a.mp4;;b.png", u";"), (std::vector<std::u16string>{u"a.mp4", u"", u"b.png"}));
}

TEST(ScriptValues, ASwitchTooLongForItsBufferReadsAsUnset) {
  ::setenv("KD_CUT_VALUETEST", "12345678", 1);
  EXPECT_EQ(readSwitch("KD_CUT_VALUETEST", 8), u"12345678");
  EXPECT_EQ(readSwitch("KD_CUT_VALUETEST", 7), u"");
  ::setenv("KD_CUT_VALUETEST", "", 1);
  EXPECT_TRUE(switchPresent("KD_CUT_VALUETEST"));
  EXPECT_EQ(readSwitch("KD_CUT_VALUETEST", 7), u"");
  ::unsetenv("KD_CUT_VALUETEST");
  EXPECT_FALSE(switchPresent("KD_CUT_VALUETEST"));
}

TEST(DumpFiles, TextFieldsStayOnOneLineAndWholeCharacters) {
  EXPECT_EQ(dumpField(u"two\r\nlines\n", 100), "two  lines ");
  // "가" is three bytes: a cut inside it drops it whole.
  EXPECT_EQ(dumpField(u"ab가", 4), "ab");
  EXPECT_EQ(dumpField(u"ab가", 5), "ab가");
  DumpText out;
  out.line("a=%d\n", 1);
  out.line("%s", std::string(3000, 'x').c_str());  // cut to the line limit, still one record
  EXPECT_EQ(out.bytes.substr(0, 4), "a=1\n");
  EXPECT_EQ(out.bytes.size(), 4u + 2048u);
  EXPECT_EQ(out.bytes.back(), '\n');
  EXPECT_EQ(fnv1a(nullptr, 0), 0x811c9dc5u);
}

TEST(DumpFiles, AFailedDumpLeavesTheTargetAndNoTemporaryFile) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("kd-dump-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path target = folder / "d.txt";
  ASSERT_TRUE(replaceDumpFile(target, "old\n"));
  ASSERT_TRUE(replaceDumpFile(target, "new\n"));
  std::string text;
  ASSERT_TRUE(platform::readWholeFile(target, text));
  EXPECT_EQ(text, "new\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "d.txt.tmp"));
  // A target that cannot be moved into place (a folder stands there): the temporary file goes.
  std::filesystem::create_directories(folder / "busy");
  std::filesystem::create_directories(folder / "busy" / "inside");
  EXPECT_FALSE(replaceDumpFile(folder / "busy", "x\n"));
  EXPECT_FALSE(std::filesystem::exists(folder / "busy.tmp"));
  // A folder that does not exist: nothing is written, appends find nothing to extend.
  EXPECT_FALSE(replaceDumpFile(folder / "missing" / "d.txt", "x\n"));
  EXPECT_FALSE(platform::appendToFile(folder / "missing" / "d.txt", "x\n"));
  EXPECT_FALSE(platform::appendToFile({}, "x\n"));
  EXPECT_TRUE(platform::appendToFile(target, "more\n"));
  ASSERT_TRUE(platform::readWholeFile(target, text));
  EXPECT_EQ(text, "new\nmore\n");
  std::filesystem::remove_all(folder);
}

}  // namespace
