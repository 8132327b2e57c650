/*
 * Exercises the functions that place, reserve, copy, rename and validate project files, against a
 * real folder on disk. The fixture asks projectsFolder() for the folder under a temporary home,
 * and its tests build file layouts there, call one function and compare the returned path, the
 * error number and the bytes left behind. The copy and rename functions return an empty path on
 * failure and put the reason in the error argument, so failure checks look at both. The
 * ProjectName tests at the end work on strings alone and need no folder.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>

#include <sys/stat.h>
#include <sys/time.h>

#include "../support/temp_home.h"
#include "platform/utf.h"
#include "project/projects_folder.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// caller goes on. An existing file is truncated.
void touch(const fs::path& p, const char* text = "") { std::ofstream(p, std::ios::binary) << text; }

// A file that cannot be opened reads as an empty string, so only a comparison with non-empty text
// also shows that the file exists.
std::string content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct ProjectsFolder : ::testing::Test {
  TempHome home;
  fs::path folder;
  void SetUp() override {
    ::unsetenv("KD_CUT_PROJDIR");
    // The override is cleared first; otherwise a value from the caller's environment would decide
    // the folder.
    folder = projectsFolder();
  }
  // The environment belongs to the whole process, so an override left set would reach later tests.
  void TearDown() override { ::unsetenv("KD_CUT_PROJDIR"); }
};

TEST_F(ProjectsFolder, DefaultAndOverride) {
  EXPECT_EQ(folder, home.data / "Kordane Cut" / "projects");
  EXPECT_TRUE(fs::is_directory(folder));
  ::setenv("KD_CUT_PROJDIR", (home.root / "mine").c_str(), 1);
  EXPECT_EQ(projectsFolder(), home.root / "mine");
  EXPECT_TRUE(fs::is_directory(home.root / "mine"));
  ::setenv("KD_CUT_PROJDIR", "", 1);
  // An empty override and, below, one of 260 characters both fall back to the default. The answer
  // changes from call to call, so the variable has to be read each time.
  EXPECT_EQ(projectsFolder(), folder);
  ::setenv("KD_CUT_PROJDIR", std::string(260, 'x').c_str(), 1);
  EXPECT_EQ(projectsFolder(), folder);
}

TEST_F(ProjectsFolder, ReserveTakesTheFirstFreeNumber) {
  touch(folder / "a.kdcut", "keep");
  touch(folder / "a (2).kdcut");
  const fs::path p = reserveNewProjectFile(u"a");
  EXPECT_EQ(p, folder / "a (3).kdcut");
  // The reserved name exists as an empty file, which is what keeps the number taken.
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_EQ(content(folder / "a.kdcut"), "keep");
}

TEST_F(ProjectsFolder, NameLengthLimit) {
  const std::u16string base = utf8ToWide(folder.native());
  // The one-letter slash and the d's pad the path to exactly 223 UTF-16 units, so the folder
  // itself must be shorter than that. The padded folder is not created; only the path's length
  // matters here.
  const fs::path deep223 = fs::path(folder.native() + "/" + std::string(223 - base.size() - 1, 'd'));
  EXPECT_FALSE(projectFilePath(deep223, u"x", 1).empty());  // 223 + "/x.kdcut" = 231
  const fs::path deep224 = fs::path(folder.native() + "/" + std::string(224 - base.size() - 1, 'd'));
  EXPECT_TRUE(projectFilePath(deep224, u"x", 1).empty());
  EXPECT_EQ(projectFilePath(folder, u"x", 2), folder / "x (2).kdcut");
}

// Names on disk are limited in bytes: 80 Hangul syllables fit, 90 (270 bytes and ".kdcut") do not,
// though both are well within the length in characters.
TEST_F(ProjectsFolder, NameLengthCountsBytes) {
  std::u16string fits, tooLong;
  // Each step gives another syllable of three UTF-8 bytes: 80 make 240, and ".kdcut" brings that
  // to 246.
  for (int i = 0; i < 80; ++i) fits.push_back(static_cast<char16_t>(u'가' + i));
  for (int i = 0; i < 90; ++i) tooLong.push_back(static_cast<char16_t>(u'가' + i));
  EXPECT_FALSE(projectFilePath(folder, fits, 1).empty());
  EXPECT_TRUE(projectFilePath(folder, tooLong, 1).empty());
  touch(folder / "x.kdcut", "x");
  uint32_t err = 0;
  EXPECT_TRUE(renameProjectFile(folder / "x.kdcut", tooLong, &err).empty());
  EXPECT_EQ(err, kErrNameTooLong);
  EXPECT_EQ(content(folder / "x.kdcut"), "x");
}

// A failed copy or move shows the design's error number, not the system's own value.
TEST_F(ProjectsFolder, FailuresCarryWindowsErrorNumbers) {
  fs::create_directory(folder / "a folder.kdcut");
  touch(folder / "plain.kdcut", "p");
  struct Case {
    const char* what;
    fs::path source;
    uint32_t error;
  } cases[] = {
      {"a folder as the source", folder / "a folder.kdcut", 5},
      {"a source below a file", folder / "plain.kdcut" / "x.kdcut", 3},
      {"no source", folder / "absent.kdcut", 2},
  };
  for (const Case& c : cases) {
    uint32_t err = 0;
    EXPECT_TRUE(duplicateProject(c.source, u"copy", &err).empty()) << c.what;
    EXPECT_EQ(err, c.error) << c.what;
  }
  uint32_t err = 0;
  EXPECT_TRUE(renameProjectFile(folder / "plain.kdcut" / "x.kdcut", u"y", &err).empty());
  EXPECT_EQ(err, 3u);
}

TEST_F(ProjectsFolder, DuplicateNeverOverwrites) {
  touch(folder / "Trip.kdcut", "trip");
  // Starts at a value no check expects, so the 0 below shows that success writes the error number
  // too.
  uint32_t err = 99;
  const fs::path first = duplicateProject(folder / "Trip.kdcut", u"Trip copy", &err);
  EXPECT_EQ(first, folder / "Trip copy.kdcut");
  EXPECT_EQ(err, 0u);
  const fs::path second = duplicateProject(folder / "Trip.kdcut", u"Trip copy", &err);
  EXPECT_EQ(second, folder / "Trip copy (2).kdcut");
  EXPECT_EQ(content(second), "trip");
  EXPECT_TRUE(duplicateProject(folder / "absent.kdcut", u"z", &err).empty());
  EXPECT_NE(err, 0u);
  EXPECT_TRUE(duplicateProject(folder / "Trip.kdcut", std::u16string(300, u'n'), &err).empty());
  EXPECT_EQ(err, kErrNameTooLong);
  // Neither the finished copies nor the refused ones may leave a temporary file in the folder.
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST_F(ProjectsFolder, DuplicateKeepsTheBytesAndTheTimeOfTheSource) {
  // Larger than one piece of the copy, with every byte value.
  std::string bytes;
  // 7 shares no factor with 256, so every 256 consecutive bytes hold each value once: 0, 7, 14 and
  // so on, wrapping from 252 to 3.
  for (int i = 0; i < 300'000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  std::ofstream(folder / "Old.kdcut", std::ios::binary) << bytes;
  // The first entry is the access time, the second the modification time. They differ by 250,000
  // microseconds, so the nanosecond check below fails if the copy drops the fraction or takes the
  // wrong one.
  const timeval times[2] = {{1'500'000'000, 0}, {1'500'000'000, 250'000}};
  ASSERT_EQ(::utimes((folder / "Old.kdcut").c_str(), times), 0);
  uint32_t err = 99;
  const fs::path copy = duplicateProject(folder / "Old.kdcut", u"Old copy", &err);
  ASSERT_EQ(copy, folder / "Old copy.kdcut");
  EXPECT_EQ(content(copy), bytes);
  struct stat st {};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1'500'000'000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 250'000'000);
  // Something that is not a regular file is refused at once, not waited on.
  ASSERT_EQ(::mkfifo((folder / "pipe.kdcut").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here, so
  // a plain open would hang the test.
  EXPECT_TRUE(duplicateProject(folder / "pipe.kdcut", u"pipe copy", &err).empty());
  EXPECT_NE(err, 0u);
  for (const auto& e : fs::directory_iterator(folder)) EXPECT_NE(e.path().extension(), ".tmp");
}

TEST_F(ProjectsFolder, RenameKeepsTheFileWhenTheNameIsItsOwn) {
  touch(folder / "x.kdcut", "x");
  touch(folder / "x (2).kdcut", "x2");
  uint32_t err = 0;
  // Number 1 is taken by x.kdcut and number 2 is the file's own, so it stays put instead of moving
  // on to "x (3)".
  EXPECT_EQ(renameProjectFile(folder / "x (2).kdcut", u"x", &err), folder / "x (2).kdcut");
  EXPECT_EQ(content(folder / "x.kdcut"), "x");
  EXPECT_EQ(renameProjectFile(folder / "x.kdcut", u"x", &err), folder / "x.kdcut");
  touch(home.root / "outside.kdcut", "o");
  // A source outside the projects folder is moved into it, and numbers 1 and 2 are both taken by
  // other files.
  const fs::path moved = renameProjectFile(home.root / "outside.kdcut", u"x", &err);
  EXPECT_EQ(moved, folder / "x (3).kdcut");
  EXPECT_EQ(content(moved), "o");
}

TEST(ProjectName, Validation) {
  struct Case {
    std::u16string name;
    // 0 accepts the name; 1 is empty, 2 too long, 3 a forbidden character, 4 a bad first or last
    // character, 5 a reserved device name.
    int result;
  };
  // Some names break two rules and fix the order of the checks: 100 bars and an "a" report length
  // before characters, and "a|b " reports the bar before the trailing space. For the byte limit, "
  // (200).kdcut" takes 12 bytes, so 81 syllables give 243 + 12 = 255 and 82 give 258.
  const Case cases[] = {
      {u"", 1},         {std::u16string(101, u'a'), 2}, {std::u16string(100, u'|') + u"a", 2},
      {u"a|b ", 3},     {u"a\u0001", 3},                {u"a\u007F", 3},
      {u"a\u0085b", 3}, {u"\u009Fa", 3},                {u"a.", 4},
      {u" a", 4},       {u"CON", 5},                    {u"con.txt", 5},
      {u"Nul .x", 5},   {u"COM0", 5},                   {u"LPT\u00B9", 5},
      {u"COM10", 0},    {u"CONIN$", 0},                 {u"My trip", 0},
      // Bytes on disk: three a syllable, and "NAME (200).kdcut" must fit in 255.
      {std::u16string(100, u'가'), 2}, {std::u16string(82, u'가'), 2}, {std::u16string(81, u'가'), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(checkProjectName(c.name), c.result) << wideToUtf8(c.name);
}

TEST(ProjectName, ContainsNoCase) {
  struct Case {
    std::u16string text, needle;
    bool found;
  };
  const Case cases[] = {
      {u"Holiday Trip", u"TRIP", true},     {u"anything", u"", true},
      {u"", u"a", false},                   {u"ab", u"abc", false},
      {u"Ärger im Büro", u"ä", true},       {u"ÉCOLE", u"école", true},
      {u"МОСКВА 2024", u"москва", true},    {u"ΣΟΦΙΑ", u"σοφια", true},
      {u"STRASSE", u"straße", false},  // one unit for one unit: no ß to SS
  };
  // The same answers whatever the C locale says (the program's is the user's, or "C" without LANG).
  for (const char* locale : {"C", "C.UTF-8"}) {
    // setlocale returns null for a locale the system does not have; that round is skipped.
    if (!std::setlocale(LC_ALL, locale)) continue;
    for (const Case& c : cases)
      EXPECT_EQ(containsNoCase(c.text, c.needle), c.found) << locale << ": " << wideToUtf8(c.text) << " / "
                                                           << wideToUtf8(c.needle);
  }
  // The locale is process-wide, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

}  // namespace
