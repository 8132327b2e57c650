// The export's file handling: target names, proposed names, the temporary name, the commit that
// never overwrites a file the user did not agree to, and the sweep of stale temporary files.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "i18n/i18n.h"
#include "render/export_files.h"
#include "state/editor_state.h"
#include "tests/support/short_file_text.h"

namespace fs = std::filesystem;

namespace {

struct TempFolder {
  fs::path path;
  TempFolder() {
    char pattern[] = "/tmp/kd-export-files-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path); }
};

void writeText(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
void setAge(const fs::path& p, int64_t secondsAgo) {
  const time_t t = ::time(nullptr) - secondsAgo;
  utimbuf times{t, t};
  ::utime(p.c_str(), &times);
}

TEST(ExportFiles, TargetNameFromTypedName) {
  const std::u16string fallback = std::u16string(tr(u"내보내기")) + u".mp4";
  struct Case {
    std::u16string typed;
    std::u16string want;
  } cases[] = {
      {u"a:b?.MP4..", u"a_b_.MP4"},
      {u"...", fallback},
      {u"lecture 1", u"lecture 1.mp4"},
      {u"x|y<z>\"w\"", u"x_y_z__w_.mp4"},
      {u"mp4", u"mp4.mp4"},
      {u"clip.mp4  ", u"clip.mp4"},
  };
  for (const Case& c : cases) {
    const fs::path p = exportFileName("/out", c.typed);
    EXPECT_EQ(p.parent_path(), fs::path("/out"));
    EXPECT_EQ(utf8ToWide(p.filename().string()), c.want) << wideToUtf8(c.typed);
  }
  EXPECT_EQ(exportFileName("", u"a"), fs::path("a.mp4"));
}

TEST(ExportFiles, ProposedNameAndFolder) {
  TempFolder folder;
  EditorState editor;
  EXPECT_EQ(proposedExportName(editor), tr(u"내보내기"));
  editor.projectPath = "/p/lecture 1.kdcut";
  EXPECT_EQ(proposedExportName(editor), u"lecture 1");

  // An untitled project's placeholder is never proposed; the first clip's file name is.
  editor.projectPath = fs::path("/p") / (wideToUtf8(tr(u"제목 없는 프로젝트")) + " 3.kdcut");
  MediaRecord m;
  m.path = folder.path / "lecture.final.MP4";
  editor.media.push_back(m);
  editor.clips.push_back(Clip());
  EXPECT_EQ(proposedExportName(editor), u"lecture.final_cut");
  EXPECT_EQ(proposedExportFolder(editor), folder.path);
  editor.media[0].path = "/no/such/folder/a.mp4";
  EXPECT_NE(proposedExportFolder(editor), fs::path("/no/such/folder"));
}

// Short whatever the target's name, fresh at every call, and marked with the process for the sweep.
TEST(ExportFiles, TemporaryNameSitsBesideTheTarget) {
  fs::path temp, again;
  const fs::path longTarget = fs::path("/v") / (std::string(240, 'a') + ".mp4");
  ASSERT_TRUE(tempExportPath(longTarget, &temp));
  ASSERT_TRUE(tempExportPath(longTarget, &again));
  EXPECT_NE(temp, again);
  EXPECT_EQ(temp.parent_path(), fs::path("/v"));
  const std::string name = temp.filename().string();
  EXPECT_EQ(name.rfind("." + std::to_string(::getpid()) + "-", 0), 0u) << name;
  EXPECT_TRUE(name.ends_with(".kdexport.mp4"));
  EXPECT_LT(name.size(), 48u);
  EXPECT_FALSE(tempExportPath("/v/a.mp4", nullptr));
}

TEST(ExportFiles, CommitNeverOverwritesAFileNobodyAgreedTo) {
  TempFolder folder;
  const fs::path target = folder.path / "a.mp4";
  const fs::path temp = folder.path / "a.mp4.1-2.kdexport.mp4";

  // New target, nothing there: moved.
  writeText(temp, "new");
  EXPECT_EQ(commitTempExport(temp, target, false, FileIdentity()), kCommitMoved);
  EXPECT_EQ(shortFileText(target), "new");
  EXPECT_FALSE(fs::exists(temp));

  // New target, but a file appeared meanwhile: kept, temporary file left.
  writeText(temp, "second");
  EXPECT_EQ(commitTempExport(temp, target, false, FileIdentity()), kCommitAppeared);
  EXPECT_EQ(shortFileText(target), "new");
  EXPECT_TRUE(fs::exists(temp));

  // Agreed overwrite of the same file: replaced.
  const FileIdentity agreed = fileIdentity(target);
  ASSERT_TRUE(agreed.ok);
  EXPECT_EQ(commitTempExport(temp, target, true, agreed), kCommitMoved);
  EXPECT_EQ(shortFileText(target), "second");

  // The file was replaced by another one meanwhile: refused.
  const FileIdentity agreedNow = fileIdentity(target);
  writeText(folder.path / "other", "other");  // made while the agreed file still holds its inode
  fs::rename(folder.path / "other", target);
  writeText(temp, "third");
  EXPECT_EQ(commitTempExport(temp, target, true, agreedNow), kCommitDifferent);
  EXPECT_EQ(shortFileText(target), "other");
  EXPECT_EQ(commitTempExport(temp, target, true, FileIdentity()), kCommitDifferent);

  // The agreed file vanished: the export takes its place.
  fs::remove(target);
  EXPECT_EQ(commitTempExport(temp, target, true, agreedNow), kCommitMoved);
  EXPECT_EQ(shortFileText(target), "third");

  // Missing temporary file: failure, target untouched.
  EXPECT_EQ(commitTempExport(folder.path / "gone", folder.path / "b.mp4", false, FileIdentity()), kCommitFailed);
}

TEST(ExportFiles, SweepTakesOnlyStaleTemporaryExportsOfOthers) {
  TempFolder folder;
  const std::string own = std::to_string(::getpid());
  const fs::path stale = folder.path / "clip.mp4.812-99.kdexport.mp4";
  const fs::path fresh = folder.path / "clip.mp4.813-99.kdexport.mp4";
  const fs::path future = folder.path / "clip.mp4.814-99.kdexport.mp4";
  const fs::path mine = folder.path / ("clip.mp4." + own + "-1.kdexport.mp4");
  const fs::path lookalike = folder.path / "holiday.kdexport.mp4";
  const fs::path folderNamed = folder.path / "d.mp4.815-1.kdexport.mp4";
  const fs::path link = folder.path / "l.mp4.816-1.kdexport.mp4";
  // Today's short names: another process's old one goes, the running process's stays.
  const fs::path staleShort = folder.path / ".817-a1B2c3D4e5.kdexport.mp4";
  const fs::path mineShort = folder.path / ("." + own + "-Zz9Yy8Xx7W.kdexport.mp4");
  for (const fs::path& p : {stale, fresh, future, mine, lookalike, staleShort, mineShort}) writeText(p, "x");
  setAge(staleShort, 2 * 3600);
  setAge(mineShort, 5 * 3600);
  fs::create_directory(folderNamed);
  fs::create_symlink(stale, link);
  setAge(stale, 2 * 3600);
  setAge(mine, 5 * 3600);
  setAge(lookalike, 5 * 3600);
  setAge(future, -600);

  EXPECT_EQ(sweepStaleTempExports(folder.path), 3);
  EXPECT_FALSE(fs::exists(staleShort));
  EXPECT_TRUE(fs::exists(mineShort));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(future));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(mine));
  EXPECT_TRUE(fs::exists(lookalike));
  EXPECT_TRUE(fs::is_directory(folderNamed));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST(ExportFiles, SweepStopsAfterThirtyTwo) {
  TempFolder folder;
  for (int i = 0; i < 40; ++i) {
    const fs::path p = folder.path / ("c.mp4.9" + std::to_string(i) + "-5.kdexport.mp4");
    writeText(p, "x");
    setAge(p, 7200);
  }
  EXPECT_EQ(sweepStaleTempExports(folder.path), 32);
  EXPECT_EQ(sweepStaleTempExports(folder.path), 8);
  EXPECT_EQ(sweepStaleTempExports(""), 0);
}

}  // namespace
