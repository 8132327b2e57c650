// The project trash on a real projects folder: the .trashmeta bytes, restoring under a taken
// name, purging (also from a trash folder that cannot be written), emptying, and the listing's
// clean-up of stale records.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <regex>

#include "../support/temp_home.h"
#include "home/trash.h"
#include "i18n/i18n.h"
#include "platform/utf.h"
#include "project/projects_folder.h"

namespace fs = std::filesystem;

namespace {

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets a file's last change `seconds` into the past.
void age(const fs::path& p, int seconds) {
  timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ::utimes(p.c_str(), times);
}

std::vector<fs::path> filesIn(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

struct Trash : ::testing::Test {
  TempHome home;
  fs::path projects, trash;
  void SetUp() override {
    ::unsetenv("KD_CUT_PROJDIR");
    projects = projectsFolder();
    trash = trashFolder();
    ASSERT_FALSE(trash.empty());
  }
  // Trashes projects/<name>.kdcut holding `bytes`; returns its trash id.
  std::u16string trashed(const std::string& name, const std::string& bytes = "KDCUT\tv2\n") {
    write(projects / (name + ".kdcut"), bytes);
    std::vector<TrashEntry> before;
    listTrash(&before);
    uint32_t error = 99;
    EXPECT_EQ(moveProjectToTrash(projects / (name + ".kdcut"), &error), 0);
    EXPECT_EQ(error, 0u);
    std::vector<TrashEntry> after;
    listTrash(&after);
    for (const TrashEntry& e : after)
      if (std::none_of(before.begin(), before.end(), [&](const TrashEntry& b) { return b.id == e.id; })) return e.id;
    return {};
  }
};

TEST_F(Trash, MovingInWritesTheRecordByteForByte) {
  const std::time_t start = std::time(nullptr);
  const std::u16string id = trashed("Trip", "project bytes");
  const std::string idBytes = wideToUtf8(id);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(idBytes, m, std::regex(R"((\d{4})(\d{2})(\d{2})-(\d{2})(\d{2})\d{2}-\d{4})")));
  EXPECT_EQ(filesIn(trash), (std::vector<fs::path>{idBytes + ".kdcut", idBytes + ".trashmeta"}));
  EXPECT_EQ(read(trash / (idBytes + ".kdcut")), "project bytes");
  EXPECT_FALSE(fs::exists(projects / "Trip.kdcut"));
  // The record's time is the id's, to the minute.
  const std::string expected = "orig=Trip\nwhen=" + m[1].str() + "-" + m[2].str() + "-" + m[3].str() + " " +
                               m[4].str() + ":" + m[5].str() + "\n";
  EXPECT_EQ(read(trash / (idBytes + ".trashmeta")), expected);
  std::tm local{};
  ::localtime_r(&start, &local);
  char day[48];
  std::snprintf(day, sizeof day, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_TRUE(idBytes.starts_with(day) || std::time(nullptr) - start < 2);  // unless midnight passed meanwhile
}

TEST_F(Trash, FormerNamesAndDistinctIds) {
  // Only the extension goes, in any case; a file named just ".kdcut" keeps its whole name.
  write(projects / "Loud.KDCUT", "x");
  ASSERT_EQ(moveProjectToTrash(projects / "Loud.KDCUT", nullptr), 0);
  write(projects / ".kdcut", "y");
  ASSERT_EQ(moveProjectToTrash(projects / ".kdcut", nullptr), 0);
  write(projects / "Twin.kdcut", "z");
  ASSERT_EQ(moveProjectToTrash(projects / "Twin.kdcut", nullptr), 0);  // within the same second
  std::vector<TrashEntry> entries;
  ASSERT_TRUE(listTrash(&entries));
  std::vector<std::u16string> names, ids;
  for (const TrashEntry& e : entries) {
    names.push_back(e.origName);
    ids.push_back(e.id);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u".kdcut", u"Loud", u"Twin"}));
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST_F(Trash, RestoreTakesTheNextFreeNameAndDropsTheRecord) {
  const std::u16string first = trashed("Trip", "first");
  write(projects / "Trip.kdcut", "newer");
  uint32_t error = 99;
  const fs::path restored = restoreTrashedProject(first, &error);
  EXPECT_EQ(restored, projects / "Trip (2).kdcut");
  EXPECT_EQ(error, 0u);
  EXPECT_EQ(read(restored), "first");
  EXPECT_EQ(read(projects / "Trip.kdcut"), "newer");
  EXPECT_TRUE(filesIn(trash).empty());

  // Without its record the project comes back under a made-up name holding its id.
  const std::u16string lost = trashed("Gone");
  ::unlink((trash / (wideToUtf8(lost) + ".trashmeta")).c_str());
  std::vector<TrashEntry> entries;
  ASSERT_TRUE(listTrash(&entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].origName.empty() && entries[0].when.empty());
  EXPECT_EQ(restoreTrashedProject(lost, &error).filename().native(),
            wideToUtf8(trFormat(u"복원된 프로젝트 %ls", lost.c_str())) + ".kdcut");

  // A missing trashed file fails with "file not found" and changes nothing; ids never leave the trash.
  EXPECT_TRUE(restoreTrashedProject(u"20000101-000000-0000", &error).empty());
  EXPECT_EQ(error, kErrFileNotFound);
  EXPECT_TRUE(restoreTrashedProject(u"../projects/Trip", &error).empty());
  EXPECT_TRUE(fs::exists(projects / "Trip.kdcut"));
}

TEST_F(Trash, RecordReaderAcceptsWhatOthersMayWrite) {
  struct Case {
    std::string bytes;
    std::u16string orig, when;
  };
  const Case cases[] = {
      {"orig=Trip\r\nwhen=2024-05-06 07:08\r\n", u"Trip", u"2024-05-06 07:08"},
      {"when=w\nextra=1\norig=Swapped\n", u"Swapped", u"w"},
      {"ORIG=x\nwhen=\n", u"", u""},
      {"orig=\n", u"", u""},
      {"orig=a/b\n", u"", u""},
      {"orig=C:x\n", u"", u""},
      {"orig=CON\n", u"", u""},
      {"orig= Lead\nwhen= 12:00 \n", u"", u" 12:00 "},  // values keep their spaces; " Lead" is no name
      {"orig=first\norig=later\n", u"later", u""},
      {"when=" + std::string(2042, '1') + "\norig=x\n", u"", std::u16string(2042, u'1')},  // 2047 bytes read
  };
  for (const Case& c : cases) {
    write(trash / "case.trashmeta", c.bytes);
    std::u16string orig = u"old", when = u"old";
    readTrashMeta(trash / "case.trashmeta", &orig, &when);
    EXPECT_EQ(orig, c.orig) << c.bytes.substr(0, 40);
    EXPECT_EQ(when, c.when) << c.bytes.substr(0, 40);
  }
  std::u16string orig = u"old";
  readTrashMeta(trash / "absent.trashmeta", &orig, nullptr);
  EXPECT_TRUE(orig.empty());
  // A FIFO under a record's name reads as an empty record at once.
  ASSERT_EQ(::mkfifo((trash / "pipe.trashmeta").c_str(), 0600), 0);
  orig = u"old";
  readTrashMeta(trash / "pipe.trashmeta", &orig, nullptr);
  EXPECT_TRUE(orig.empty());
}

TEST_F(Trash, ListingRemovesOnlyStaleOrphanRecords) {
  write(trash / "20240101-000000-0001.trashmeta", "orig=Old\n");
  age(trash / "20240101-000000-0001.trashmeta", 120);
  write(trash / "20240101-000000-0002.trashmeta", "orig=Young\n");
  const std::u16string kept = trashed("Kept");
  age(trash / (wideToUtf8(kept) + ".trashmeta"), 120);  // its project file is there: it stays
  std::vector<TrashEntry> entries;
  ASSERT_TRUE(listTrash(&entries));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].origName, u"Kept");
  EXPECT_FALSE(fs::exists(trash / "20240101-000000-0001.trashmeta"));
  EXPECT_TRUE(fs::exists(trash / "20240101-000000-0002.trashmeta"));
  EXPECT_TRUE(fs::exists(trash / (wideToUtf8(kept) + ".trashmeta")));
}

TEST_F(Trash, PurgeAndEmpty) {
  const std::u16string a = trashed("A");
  const std::u16string b = trashed("B");
  // A read-only trashed file goes all the same.
  ::chmod((trash / (wideToUtf8(a) + ".kdcut")).c_str(), 0444);
  EXPECT_TRUE(purgeTrashEntry(a));
  EXPECT_FALSE(fs::exists(trash / (wideToUtf8(a) + ".trashmeta")));
  // An entry whose file is already gone: its record goes and the purge succeeds.
  ::unlink((trash / (wideToUtf8(b) + ".kdcut")).c_str());
  EXPECT_TRUE(purgeTrashEntry(b));
  EXPECT_TRUE(filesIn(trash).empty());
  EXPECT_FALSE(purgeTrashEntry(u".."));

  trashed("C");
  trashed("D");
  int purged = -5, remaining = -5;
  EXPECT_TRUE(emptyTrash(&purged, &remaining));
  EXPECT_EQ(purged, 2);
  EXPECT_EQ(remaining, 0);
  EXPECT_TRUE(filesIn(trash).empty());
}

// Purging from a trash folder nobody may write fails and keeps the record, so the project can
// still be restored. Root may write anywhere, so as root the purge runs as an unprivileged user.
TEST_F(Trash, PurgeInAReadOnlyTrashKeepsTheRecord) {
  const std::u16string id = trashed("Stuck");
  const fs::path file = trash / (wideToUtf8(id) + ".kdcut");
  const fs::path record = trash / (wideToUtf8(id) + ".trashmeta");
  const bool root = ::geteuid() == 0;
  constexpr uid_t kNobody = 65534;
  if (root) {
    for (const fs::path& p : {home.root, home.data, home.data / "Kordane Cut", projects, trash, file, record})
      ASSERT_EQ(::chown(p.c_str(), kNobody, kNobody), 0) << p;
  }
  ::chmod(trash.c_str(), 0555);
  bool purged = true;
  if (root) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
      ::_exit(purgeTrashEntry(id) ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 3) << "could not become an unprivileged user";
    purged = WEXITSTATUS(status) == 1;
  } else {
    purged = purgeTrashEntry(id);
  }
  ::chmod(trash.c_str(), 0755);
  EXPECT_FALSE(purged);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(record));
  EXPECT_FALSE(restoreTrashedProject(id, nullptr).empty());
}

TEST_F(Trash, TooManyEntriesIsAFailureNotAnEmptyTrash) {
  for (int i = 0; i < 4000; ++i) write(trash / ("20240101-000000-" + std::to_string(10000 + i) + ".kdcut"), "x");
  std::vector<TrashEntry> entries;
  EXPECT_FALSE(listTrash(&entries));
  int purged = -5, remaining = -5;
  EXPECT_FALSE(emptyTrash(&purged, &remaining));
  EXPECT_EQ(purged, 0);
  EXPECT_EQ(remaining, -1);
}

TEST_F(Trash, ALinkedTrashFolderIsRefused) {
  fs::remove(trash);
  fs::create_directories(home.root / "elsewhere");
  fs::create_directory_symlink(home.root / "elsewhere", trash);
  EXPECT_TRUE(trashFolder().empty());
  write(projects / "P.kdcut", "p");
  uint32_t error = 0;
  EXPECT_EQ(moveProjectToTrash(projects / "P.kdcut", &error), 2);
  EXPECT_EQ(error, kErrPathNotFound);
  EXPECT_TRUE(fs::exists(projects / "P.kdcut"));
  EXPECT_FALSE(listTrash(nullptr));
}

TEST_F(Trash, AFailedMoveLeavesNoRecord) {
  uint32_t error = 0;
  EXPECT_EQ(moveProjectToTrash(projects / "absent.kdcut", &error), 2);
  EXPECT_EQ(error, kErrFileNotFound);
  EXPECT_TRUE(filesIn(trash).empty());
}

}  // namespace
