// The home page's project and media lists built from a real projects folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <fstream>

#include "../support/temp_home.h"
#include "home/home_lists.h"
#include "platform/utf.h"
#include "project/projects_folder.h"
#include "state/editor_state.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps "\r\n" and byte counts exactly as given. The temporary stream closes at the
// end of the statement, so the file is complete on disk before a list is built from it.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Sets access and modification time to a whole second with no microseconds, so tests can compare
// modification times exactly.
void setTime(const fs::path& p, long seconds) {
  const timeval times[2] = {{seconds, 0}, {seconds, 0}};
  ::utimes(p.c_str(), times);
}

std::string assetLine(const std::string& path) { return "asset\t0\t" + path + "\n"; }

struct HomeLists : ::testing::Test {
  TempHome home;
  fs::path folder;
  EditorState state;
  void SetUp() override {
    ::unsetenv("KD_CUT_PROJDIR");
    // Asked for only after KD_CUT_PROJDIR is unset, so a value inherited from the shell plays no
    // part in the answer.
    folder = projectsFolder();
  }
  // Keeps the list's own order, so comparing the result checks the sorting as well as the names.
  std::vector<std::u16string> names() {
    std::vector<std::u16string> out;
    for (const HomeProjectEntry& e : state.homeLists.homeProjects) out.push_back(e.name);
    return out;
  }
  // The match is exact, including case. The pointer refers into homeMedia and must not be used
  // after the list is rebuilt; null means no such entry, so callers assert before dereferencing.
  const HomeMediaEntry* media(const std::u16string& path) {
    for (const HomeMediaEntry& m : state.homeLists.homeMedia)
      if (m.assetPath == path) return &m;
    return nullptr;
  }
};

// The directory, the empty file and the .txt file must all be left out. Only the last extension is
// dropped, giving "a.b", while a file called just ".kdcut" keeps its whole name.
TEST_F(HomeLists, ProjectsNewestFirstWithTheirNames) {
  fs::create_directory(folder / "folder.kdcut");
  write(folder / "empty.kdcut", "");
  write(folder / "one.kdcut", "1");
  write(folder / ".kdcut", "22");
  write(folder / "a.b.kdcut", "333");
  write(folder / "other.txt", "not a project");
  setTime(folder / "one.kdcut", 1000);
  setTime(folder / ".kdcut", 3000);
  setTime(folder / "a.b.kdcut", 2000);
  buildHomeProjectList(&state);
  EXPECT_EQ(state.homeProjectsValid, 1);
  EXPECT_EQ(state.projectListTooMany, 0);
  EXPECT_EQ(names(), (std::vector<std::u16string>{u".kdcut", u"a.b", u"one"}));
  const HomeProjectEntry& ab = state.homeLists.homeProjects[1];
  EXPECT_EQ(ab.path, utf8ToWide((folder / "a.b.kdcut").native()));
  EXPECT_EQ(ab.size, 3u);
  // Times are held in nanoseconds: 2000 s becomes 2,000,000,000,000, which needs the LL because
  // the product does not fit a 32-bit int.
  EXPECT_EQ(ab.lastWrite, 2000LL * 1'000'000'000);
}

TEST_F(HomeLists, EqualTimesKeepTheListingOrder) {
  for (const char* n : {"p", "q", "r", "s"}) {
    write(folder / (std::string(n) + ".kdcut"), "x");
    setTime(folder / (std::string(n) + ".kdcut"), 5000);
  }
  write(folder / "new.kdcut", "x");
  setTime(folder / "new.kdcut", 6000);
  std::vector<std::u16string> listing;
  // Directory order is unspecified, so it is read here instead of assumed. No file may be added or
  // removed between this loop and the build.
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().stem() != "new") listing.push_back(utf8ToWide(e.path().stem().native()));
  buildHomeProjectList(&state);
  listing.insert(listing.begin(), u"new");
  EXPECT_EQ(names(), listing);
}

TEST_F(HomeLists, ProjectLimit) {
  for (int i = 0; i < 4000; ++i) write(folder / ("p" + std::to_string(i) + ".kdcut"), "x");
  buildHomeProjectList(&state);
  EXPECT_EQ(state.homeLists.homeProjects.size(), 4000u);
  EXPECT_EQ(state.projectListTooMany, 0);
  // Exactly 4000 projects leave the flag at 0; the 4001st file sets it while the list stays at
  // 4000.
  write(folder / "one more.kdcut", "x");
  buildHomeProjectList(&state);
  EXPECT_EQ(state.homeLists.homeProjects.size(), 4000u);
  EXPECT_EQ(state.projectListTooMany, 1);
}

TEST_F(HomeLists, MediaFromTheAssetLines) {
  const fs::path clip = home.root / "clip.mp4";
  write(clip, "media");
  write(folder / "Trip.kdcut", "KDCUT\tv2\n" + assetLine(clip.string()) + "asset\t1\tC:\\videos\\win.mp4\r\n" +
                                   "asset\tonly-one-tab\n" + "asset\t\n" + assetLine("/gone/Missing.mov") +
                                   assetLine(clip.string()) + assetLine("/gone/missing.mov"));
  buildHomeMediaList(&state);
  EXPECT_EQ(state.homeMediaValid, 1);
  // The four are the clip, win.mp4 and the two spellings of the missing file. The repeated clip
  // adds no entry, nor do the lines lacking a second tab.
  ASSERT_EQ(state.homeLists.homeMedia.size(), 4u);
  const HomeMediaEntry* c = media(utf8ToWide(clip.native()));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->exists);
  EXPECT_EQ(c->fileName, u"clip.mp4");
  EXPECT_EQ(c->projectNames, u"Trip");  // twice in one project, named once
  const HomeMediaEntry* win = media(u"C:\\videos\\win.mp4");
  ASSERT_NE(win, nullptr);
  // The name is cut after the last backslash, and the line's "\r" is not part of the path.
  EXPECT_EQ(win->fileName, u"win.mp4");
  EXPECT_FALSE(win->exists);
  EXPECT_NE(media(u"/gone/Missing.mov"), nullptr);  // paths differing in case are two entries
  EXPECT_NE(media(u"/gone/missing.mov"), nullptr);
}

TEST_F(HomeLists, ProjectNamesJoinUnlessContained) {
  write(folder / "Trip.kdcut", assetLine("/shared.mp4"));
  write(folder / "Trip 2.kdcut", assetLine("/shared.mp4"));
  // The media list visits projects in the folder's listing order; "Trip" is a substring of
  // "Trip 2", so it is never added after it.
  bool tripFirst = false;
  // Only the first entry matters, as the folder holds just these two projects.
  for (const auto& e : fs::directory_iterator(folder)) {
    tripFirst = e.path().filename() == "Trip.kdcut";
    break;
  }
  buildHomeMediaList(&state);
  ASSERT_EQ(state.homeLists.homeMedia.size(), 1u);
  // Visited first, "Trip" does not contain "Trip 2", so both are joined; visited second, "Trip" is
  // already found inside "Trip 2".
  EXPECT_EQ(state.homeLists.homeMedia[0].projectNames, tripFirst ? u"Trip, Trip 2" : u"Trip 2");
}

TEST_F(HomeLists, OnlyTheHeadOfEachProjectIsRead) {
  // 70,000 bytes: the line crossing the 65,536th byte is not used, the lines before it are.
  std::string big = assetLine("/early.mp4");
  // The first line takes 19 bytes, so 65,497 fillers and a line feed bring the text to 65,517. The
  // next line is 32 bytes long and runs to 65,549, across the limit.
  big += std::string(65536 - big.size() - 20, '#') + "\n";
  big += assetLine("/crossing/the/limit.mp4");
  big += std::string(70000 - big.size(), '#');
  write(folder / "big.kdcut", big);
  // 65,536 bytes without a line feed: nothing of the file.
  write(folder / "flat.kdcut", "asset\t0\t/flat.mp4" + std::string(65536, 'x'));
  buildHomeMediaList(&state);
  EXPECT_NE(media(u"/early.mp4"), nullptr);
  EXPECT_EQ(media(u"/crossing/the/limit.mp4"), nullptr);
  // The count also rules out a shortened path: the first 65,536 bytes end in "/crossing/t", which
  // would otherwise be a second entry.
  EXPECT_EQ(state.homeLists.homeMedia.size(), 1u);
}

TEST_F(HomeLists, MediaLimitStopsTheScan) {
  std::string many;
  // The 400 paths differ, so none merge and "/beyond.mp4" is the 401st.
  for (int i = 0; i < 400; ++i) many += assetLine("/m" + std::to_string(i) + ".mp4");
  write(folder / "first.kdcut", many + assetLine("/beyond.mp4"));
  buildHomeMediaList(&state);
  EXPECT_EQ(state.homeLists.homeMedia.size(), 400u);
  EXPECT_EQ(media(u"/beyond.mp4"), nullptr);
}

TEST(UniqueStrings, KeepsFirstOccurrencesWithoutEmpties) {
  // "b" stays ahead of "a", so the result follows first appearance and is not sorted.
  EXPECT_EQ(uniqueStrings({u"b", u"", u"a", u"b"}), (std::vector<std::u16string>{u"b", u"a"}));
  EXPECT_TRUE(uniqueStrings({}).empty());
}

}  // namespace
