#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "i18n/i18n.h"
#include "media/motion_estimate.h"
#include "platform/dialogs.h"
#include "platform/utf.h"
#include "state/autosave.h"
#include "state/editor_hooks.h"
#include "state/project_load.h"
#include "state/project_save.h"
#include "project_test_support.h"
#include "state/editor_state.h"
#include "state/object_selection.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kSec = kTicksPerSecond;

// The media files are made once per test program.
const fs::path& mediaFolder() {
  static const fs::path folder = [] {
    std::string pattern = (fs::temp_directory_path() / "kd-projmedia-XXXXXX").string();
    fs::path made = ::mkdtemp(pattern.data());
    projtest::makeVideo(made / "two.mp4", 2);
    projtest::makeVideo(made / "three.mp4", 3);
    projtest::run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "color=c=red:s=32x24:d=1", "-frames:v",
                   "1", (made / "still.PNG").string()});
    projtest::run({"ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                   (made / "voice.wav").string()});
    std::atexit([] { platform::deleteFolderTree(mediaFolder()); });
    return made;
  }();
  return folder;
}

struct SaveLoad : ::testing::Test {
  TempHome home;
  fs::path dir = home.root / "work";
  fs::path video2 = mediaFolder() / "two.mp4";    // 2 s
  fs::path video3 = mediaFolder() / "three.mp4";  // 3 s

  void SetUp() override {
    fs::create_directories(dir);
    ASSERT_TRUE(fs::exists(video2) && fs::exists(video3)) << "ffmpeg could not make the fixtures";
  }

  std::string project(const std::vector<std::string>& assets, const std::string& body) {
    std::string text = "KDCUT\tv2\r\nkdcutsem\t1\r\nkdcuttxt\t1\r\n";
    for (size_t i = 0; i < assets.size(); ++i) text += "asset\t" + std::to_string(i) + "\t" + assets[i] + "\r\n";
    return text + body;
  }

  fs::path writeProject(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    projtest::writeText(p, text);
    return p;
  }
};

TEST_F(SaveLoad, ProjectWithAllMediaLoadsOnTheEditorPage) {
  const fs::path file = writeProject(
      "all.kdcut", project({video2.string(), video3.string()},
                           "clip\t1\t0\t99000000000\t1000\r\nclip\t0\t5000000\t15000000\t1000\r\n"
                           "text\t500\t500\t54\t0\t0\t-1\tcap\r\ntrack\t0\t\t0\t1\t0\r\n"
                           "ostk\t0\t0\t3000\t1\t0\t500\t500\t220\t0\t1000\t0\t0\t41\t1\t-\r\n"));
  EditorState st;
  st.dirty = 1;
  st.undoStack.resize(3);
  st.playhead = 5;
  // A sticker of the project open before, picked on the preview, whose uid the loaded one shares.
  st.objectKind = kObjectSticker;
  st.objectUid = 41;
  ASSERT_TRUE(loadProjectIntoEditor(st, file));
  ASSERT_EQ(st.tracks.at(0).items.at(0).sticker.uid, 41);
  EXPECT_EQ(st.page, 2);
  EXPECT_EQ(st.media.size(), 2u);
  ASSERT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(st.clips[0].srcOut, st.media[1].probe.duration);  // clamped to the media
  EXPECT_NEAR(static_cast<double>(st.clips[0].srcOut), 3.0 * kSec, 0.2 * kSec);
  EXPECT_EQ(st.selectedClip, 0);  // the first clip alone is selected
  EXPECT_EQ(st.objectKind, kObjectNone);
  EXPECT_EQ(st.selectedTrack, -1);
  EXPECT_EQ(st.currentMedia, 1);
  EXPECT_EQ(st.playhead, 0);
  EXPECT_EQ(st.dirty, 0);
  EXPECT_TRUE(st.undoStack.empty());
  EXPECT_EQ(st.projectPath, file);
  EXPECT_EQ(st.missingMediaCount, 0);
  EXPECT_EQ(st.tracks.at(0).name, kDefaultTrackName);
}

TEST_F(SaveLoad, MissingMediaDropsItsClipsAndLoadsUntitled) {
  const std::string body = "clip\t0\t0\t10000000\t1000\r\nclip\t1\t0\t10000000\t1000\r\nclip\t2\t0\t10000000\t1000\r\n"
                           "track\t0\tT\t0\t1\t0\r\n"
                           "oclip\t0\t0\t1\t0\t10000000\t1000\r\noaud\t0\t0\t1\t0\t10000000\t1000\r\n";
  const std::string text = project({video2.string(), (dir / "gone.mp4").string(), video3.string()}, body);
  const fs::path file = writeProject("missing.kdcut", text);
  EditorState st;
  ASSERT_TRUE(loadProjectIntoEditor(st, file));
  ASSERT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(st.clips[0].asset, 0);
  EXPECT_EQ(st.clips[1].asset, 2);
  ASSERT_EQ(st.tracks.at(0).items.size(), 1u);  // the video item went, the sound item stays
  EXPECT_EQ(st.tracks[0].items[0].kind, kItemSound);
  EXPECT_TRUE(st.projectPath.empty());
  EXPECT_EQ(st.missingMediaCount, 1);

  // The first autosave writes a new project file and leaves the loaded one alone.
  st.dirty = 1;
  ASSERT_TRUE(autosaveIfDirty(st));
  EXPECT_NE(st.projectPath, file);
  EXPECT_EQ(projtest::readText(file), text);
}

// A picture is a still picture and a sound file is present without a picture: neither is missing,
// so the project keeps its clips and reopens under its own file.
TEST_F(SaveLoad, PicturesAndSoundFilesLoadLikeAnyMedium) {
  const fs::path still = mediaFolder() / "still.PNG", voice = mediaFolder() / "voice.wav";
  ASSERT_TRUE(fs::exists(still) && fs::exists(voice));
  const fs::path file = writeProject(
      "mixed.kdcut", project({still.string(), voice.string(), video2.string()},
                             "clip\t0\t0\t50000000\t1000\r\nclip\t2\t0\t10000000\t1000\r\n"
                             "track\t0\tS\t0\t1\t0\r\noaud\t0\t0\t1\t0\t10000000\t1000\r\n"));
  EditorState st;
  ASSERT_TRUE(loadProjectIntoEditor(st, file));
  ASSERT_EQ(st.media.size(), 3u);
  EXPECT_TRUE(st.media[0].isImage);
  EXPECT_EQ(st.media[0].probe.width, 32);
  EXPECT_EQ(st.media[0].probe.duration, 60'000'000'000);
  EXPECT_TRUE(st.media[1].audioOnly);
  ASSERT_EQ(st.clips.size(), 2u);
  EXPECT_EQ(st.clips[0].asset, 0);
  EXPECT_EQ(st.clips[0].srcOut, 5 * kSec);
  ASSERT_EQ(st.tracks.at(0).items.size(), 1u);
  EXPECT_EQ(st.missingMediaCount, 0);
  EXPECT_EQ(st.projectPath, file);
  // Only the video is measured for the export's bit rate, in the background.
  MotionCache& motion = motionCache();
  std::lock_guard<std::mutex> lock(motion.mutex);
  const auto requested = [&](const fs::path& p) {
    return motion.results.count(p.native()) + motion.pending.count(p.native()) != 0;
  };
  EXPECT_TRUE(requested(video2));
  EXPECT_FALSE(requested(still));
  EXPECT_FALSE(requested(voice));
}

TEST_F(SaveLoad, OversizedFilesAreRefusedUnread) {
  // A valid project padded past the limit with blank lines: refused, the project stays.
  const fs::path file = writeProject("huge.kdcut", project({video2.string()}, "clip\t0\t0\t10000000\t1000\r\n"));
  fs::resize_file(file, kMaxProjectFileBytes + 1);
  EditorState st;
  st.clips = {Clip{}, Clip{}};
  EXPECT_FALSE(loadProjectIntoEditor(st, file));
  EXPECT_EQ(st.clips.size(), 2u);
  fs::resize_file(file, kMaxProjectFileBytes);
  EXPECT_TRUE(loadProjectIntoEditor(st, file));
  EXPECT_EQ(st.clips.size(), 1u);
}

TEST_F(SaveLoad, AssetLinesKeepTheirIndicesWhenPathsAreRefused) {
  // Both refused paths become empty; the clip of asset 2 must still play video3, not slide onto
  // another record.
  const fs::path file = writeProject(
      "refused.kdcut", project({"http://x/a.mp4", "\\\\.\\dev", video3.string()}, "clip\t2\t0\t10000000\t1000\r\n"));
  EditorState st;
  ASSERT_TRUE(loadProjectIntoEditor(st, file));
  ASSERT_EQ(st.clips.size(), 1u);
  EXPECT_EQ(st.media.at(static_cast<size_t>(st.clips[0].asset)).path, video3);
}

TEST_F(SaveLoad, RefusedFilesLeaveTheProjectAlone) {
  EditorState st;
  st.clips = {Clip{}};
  st.dirty = 1;
  const std::string newer = "KDCUT\tv3\r\nasset\t0\t" + video2.string() + "\r\n";
  const fs::path files[] = {writeProject("newer.kdcut", newer), writeProject("empty.kdcut", ""),
                            writeProject("noassets.kdcut", project({}, "clip\t0\t0\t1\t1000\r\n")),
                            dir / "absent.kdcut"};
  for (const fs::path& f : files) EXPECT_FALSE(loadProjectIntoEditor(st, f)) << f;
  EXPECT_EQ(st.clips.size(), 1u);
  EXPECT_EQ(st.dirty, 1);
  EXPECT_EQ(projtest::readText(files[0]), newer);

  // The open command explains a newer file instead of the plain failure.
  std::u16string shown;
  platform::dialogServices().openFiles = [&](const platform::FileDialogRequest&) {
    return std::vector<fs::path>{files[0]};
  };
  platform::dialogServices().messageBox = [&](void*, const std::u16string& text, const std::u16string&,
                                              platform::MessageIcon) { shown = text; };
  st.dirty = 0;
  openProjectCommand(st);
  EXPECT_FALSE(shown.empty());
  EXPECT_NE(shown, tr(u"프로젝트를 열 수 없습니다."));
  EXPECT_EQ(st.clips.size(), 1u);
  platform::dialogServices() = {};
}

TEST_F(SaveLoad, TextIdsAreFreshOnEveryLoad) {
  const fs::path file = writeProject(
      "texts.kdcut", project({video2.string()}, "text\t500\t500\t54\t0\t0\t-1\ta\r\ntext\t500\t500\t54\t0\t0\t-1\tb\r\n"
                                                "otext\t0\t0\t1000\t500\t500\t54\t0\t0\t0\tc\r\n"));
  EditorState a, b;
  ASSERT_TRUE(loadProjectIntoEditor(a, file));
  ASSERT_TRUE(loadProjectIntoEditor(b, file));
  std::vector<int64_t> ids;
  for (EditorState* st : {&a, &b}) {
    for (const TextItem& t : st->texts) ids.push_back(t.uid);
    ids.push_back(st->tracks.at(0).items.at(0).text.uid);
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// Stickers are found by their uid (Delete, the preview's pick, the inspector), so a file that gives
// two stickers one uid, or a uid the program never gives, loads with a new number for the later
// one; the rest is read as written, the counter stays above every uid in use, and a save writes
// the new numbers.
std::string stickerLine(int track, int startMs, int shape, const std::string& uid) {
  return "ostk\t" + std::to_string(track) + "\t" + std::to_string(startMs) + "\t2000\t" + std::to_string(shape) +
         "\t0\t500\t500\t220\t0\t1000\t0\t0\t" + uid + "\t1\t-\r\n";
}

TEST_F(SaveLoad, EveryStickerLoadsWithAUidOfItsOwn) {
  const auto sticker = stickerLine;
  const fs::path file = writeProject(
      "stickers.kdcut",
      project({video2.string()}, "track\t0\t\t0\t1\t0\r\ntrack\t1\t\t0\t1\t0\r\n" + sticker(0, 1000, 0, "5") +
                                     sticker(0, 4000, 1, "5") + sticker(1, 0, 2, "0") +
                                     sticker(1, 3000, 3, "9223372036854775807") + sticker(1, 6000, 4, "7")));
  EditorState st;
  ASSERT_TRUE(loadProjectIntoEditor(st, file));
  std::vector<int64_t> uids;  // by shape, which the file made unique
  uids.resize(5);
  for (const OverlayTrack& track : st.tracks)
    for (const OverlayItem& item : track.items) uids.at(static_cast<size_t>(item.sticker.shape)) = item.sticker.uid;
  EXPECT_EQ(uids[0], 5);
  EXPECT_EQ(uids[4], 7);
  for (const int renumbered : {1, 2, 3}) {
    SCOPED_TRACE(renumbered);
    EXPECT_GT(uids[static_cast<size_t>(renumbered)], 7);
    EXPECT_LT(uids[static_cast<size_t>(renumbered)], nextStickerUid);
  }
  std::vector<int64_t> sorted = uids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "two stickers share a uid";
  // Nothing else read changes, and nothing is left to save until an edit.
  EXPECT_EQ(st.tracks.at(0).items.at(1).start, 4 * kSec);
  EXPECT_EQ(st.dirty, 0);

  // The save writes the new numbers, and they load as saved.
  ASSERT_TRUE(saveProjectFile(st, file));
  const std::string saved = projtest::readText(file);
  for (const int64_t uid : uids) EXPECT_NE(saved.find("\t" + std::to_string(uid) + "\t1\t-"), std::string::npos) << uid;
  EditorState again;
  ASSERT_TRUE(loadProjectIntoEditor(again, file));
  for (const OverlayTrack& track : again.tracks)
    for (const OverlayItem& item : track.items)
      EXPECT_EQ(item.sticker.uid, uids.at(static_cast<size_t>(item.sticker.shape)));
}

// A uid at the counter's ceiling is one the program never gives: it is renumbered, so the counter
// stays below the ceiling and a sticker added after the load keeps its uid through a save and the
// next load, as every other one does.
TEST_F(SaveLoad, AStickerUidAtTheCeilingIsRenumberedAndLaterUidsStay) {
  constexpr int64_t kCeiling = int64_t{1} << 62;
  const fs::path file = writeProject(
      "ceiling.kdcut", project({video2.string()}, "track\t0\t\t0\t1\t0\r\n" + stickerLine(0, 0, 0, std::to_string(kCeiling)) +
                                                  stickerLine(0, 3000, 1, "9")));
  EditorState st;
  ASSERT_TRUE(loadProjectIntoEditor(st, file));
  std::vector<OverlayItem>& items = st.tracks.at(0).items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_LT(items[0].sticker.uid, kCeiling);
  EXPECT_EQ(items[1].sticker.uid, 9);
  EXPECT_LT(nextStickerUid, kCeiling);
  OverlayItem added = items[1];
  added.start = 6 * kSec;
  added.sticker.shape = 2;
  added.sticker.uid = takeStickerUid();
  items.push_back(added);
  ASSERT_TRUE(saveProjectFile(st, file));
  EditorState again;
  ASSERT_TRUE(loadProjectIntoEditor(again, file));
  ASSERT_EQ(again.tracks.at(0).items.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(again.tracks[0].items[i].sticker.uid, st.tracks[0].items[i].sticker.uid) << i;
}

TEST_F(SaveLoad, ProjectInTheTrashLoadsUntitled) {
  EditorState st;
  const fs::path projects = home.data / "Kordane Cut" / "projects";
  fs::create_directories(projects / ".trash");
  const fs::path file = projects / ".trash" / "old.kdcut";
  projtest::writeText(file, project({video2.string()}, ""));
  ASSERT_TRUE(loadProjectIntoEditor(st, file));
  EXPECT_TRUE(st.projectPath.empty());
}

TEST(SanitizeAssetPath, RefusesWhatMustNotBeOpened) {
  struct Case {
    const char16_t* project;
    const char16_t* asset;
    bool kept;
  };
  const Case cases[] = {
      {u"/p/x.kdcut", u"/media/a.mp4", true},
      {u"/p/x.kdcut", u"rel/a.mp4", true},
      {u"/p/x.kdcut", u"", false},
      {u"/p/x.kdcut", u"https://host/a.mp4", false},
      {u"/p/x.kdcut", u"C:\\\\a.mp4", false},
      {u"/p/x.kdcut", u"\\\\.\\PhysicalDrive0", false},
      {u"/p/x.kdcut", u"//./dev", false},
      {u"/p/x.kdcut", u"\\\\server\\share\\a.mp4", false},
      {u"\\\\SERVER\\share\\x.kdcut", u"\\\\server\\other\\a.mp4", true},
      {u"\\\\one\\share\\x.kdcut", u"\\\\two\\share\\a.mp4", false},
      {u"/p/x.kdcut", u"/media/a\u0001b.mp4", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sanitizeAssetPath(c.project, c.asset).empty(), !c.kept) << wideToUtf8(c.asset);
}

TEST_F(SaveLoad, SaveReplacesTheFileAndWritesWhatLoads) {
  EditorState st;
  st.media.resize(1);
  st.media[0].path = video2;
  const fs::path target = dir / "saved.kdcut";
  ASSERT_TRUE(saveProjectFile(st, target));
  EXPECT_EQ(projtest::readText(target), "KDCUT\tv2\r\nkdcutsem\t1\r\nkdcuttxt\t1\r\nasset\t0\t" + video2.string() + "\r\n");
  Clip c;
  c.srcOut = kSec;
  st.clips = {c};
  ASSERT_TRUE(saveProjectFile(st, target));
  EXPECT_EQ(projtest::readText(target), projectFileBytes(st));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();

  EditorState empty;
  EXPECT_FALSE(saveProjectFile(empty, dir / "never.kdcut"));
  EXPECT_FALSE(fs::exists(dir / "never.kdcut"));

  // A folder that cannot be written: no temporary file, target untouched.
  fs::create_directories(dir / "ro");
  projtest::writeText(dir / "ro" / "p.kdcut", "old");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes anyway
  const bool saved = saveProjectFile(st, dir / "ro" / "p.kdcut");
  fs::permissions(dir / "ro", fs::perms::owner_all);
  if (!root) {
    EXPECT_FALSE(saved);
    EXPECT_EQ(projtest::readText(dir / "ro" / "p.kdcut"), "old");
  }
}

TEST_F(SaveLoad, SaveKeepsTheModeAndTakesLongNames) {
  EditorState st;
  st.media.resize(1);
  st.media[0].path = video2;
  const fs::path shared = dir / "shared.kdcut";
  projtest::writeText(shared, "old");
  fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(saveProjectFile(st, shared));
  EXPECT_EQ(fs::status(shared).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // A new file follows the umask.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(saveProjectFile(st, dir / "new.kdcut"));
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "new.kdcut").permissions()), 0666 & ~mask);

  // 80 Hangul syllables and ".kdcut" are 246 bytes: the name fits on disk, and so does every save.
  std::u16string name;
  for (int i = 0; i < 80; ++i) name.push_back(static_cast<char16_t>(u'가' + i));
  const fs::path longName = dir / (wideToUtf8(name) + ".kdcut");
  ASSERT_EQ(longName.filename().native().size(), 246u);
  ASSERT_TRUE(saveProjectFile(st, longName));
  ASSERT_TRUE(saveProjectFile(st, longName));
  EXPECT_EQ(projtest::readText(longName), projectFileBytes(st));
  for (const auto& e : fs::directory_iterator(dir)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// Paths and names are written unescaped: one holding a TAB, CR or LF would add fields or records,
// so the save fails and the old file stays.
TEST_F(SaveLoad, NamesThatWouldBreakTheRecordsAreNeverWritten) {
  const fs::path target = dir / "kept.kdcut";
  struct Case {
    const char* what;
    void (*spoil)(EditorState&);
  } cases[] = {
      {"media path with a TAB", [](EditorState& st) { st.media[0].path = "/media/a\tb.mp4"; }},
      {"media path with a LF", [](EditorState& st) { st.media[0].path = "/media/a\nasset\t9\t/x.mp4"; }},
      {"track name with a CR", [](EditorState& st) { st.tracks[0].name = u"a\rb"; }},
      {"sticker picture name with a TAB", [](EditorState& st) { st.tracks[0].items[0].sticker.elementId = u"a\tb"; }},
  };
  for (const Case& c : cases) {
    EditorState st;
    st.media.resize(1);
    st.media[0].path = video2;
    st.tracks.resize(1);
    st.tracks[0].items.resize(1);
    st.tracks[0].items[0].kind = kItemSticker;
    projtest::writeText(target, "old");
    c.spoil(st);
    EXPECT_FALSE(saveProjectFile(st, target)) << c.what;
    EXPECT_EQ(projtest::readText(target), "old") << c.what;
  }
}

TEST_F(SaveLoad, SaveAsAsksReportsAndTakesThePath) {
  EditorState st;
  std::vector<std::u16string> messages;
  platform::dialogServices().messageBox = [&](void*, const std::u16string& text, const std::u16string&,
                                              platform::MessageIcon) { messages.push_back(text); };
  int asked = 0;
  platform::dialogServices().saveFile = [&](const platform::FileDialogRequest& r) {
    ++asked;
    EXPECT_EQ(r.defaultExtension, u"kdcut");
    return dir / "chosen.kdcut";
  };
  saveProjectAs(st);  // empty library: no dialog
  EXPECT_EQ(asked, 0);
  st.media.resize(1);
  st.media[0].path = video2;
  st.dirty = 1;
  saveProjectAs(st);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(st.projectPath, dir / "chosen.kdcut");
  EXPECT_EQ(st.dirty, 0);
  EXPECT_EQ(messages.size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "chosen.kdcut"));
  platform::dialogServices() = {};
}

// A reader never sees a partial file: a save killed at any moment leaves the old or the new file.
TEST_F(SaveLoad, KilledSaveLeavesOldOrNewFileWhole) {
  EditorState small;
  small.media.resize(1);
  small.media[0].path = video2;
  EditorState big;
  big.media.resize(1);
  big.media[0].path = video3;
  Clip c;
  c.srcOut = kSec;
  big.clips.assign(2000, c);
  const std::string a = projectFileBytes(small);
  const std::string b = projectFileBytes(big);
  const fs::path target = dir / "killed.kdcut";
  ASSERT_TRUE(saveProjectFile(small, target));

  // Kills land anywhere within a few pairs of saves, however fast this machine formats and writes.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(saveProjectFile(i % 2 ? small : big, target));
  const int pairMicros = static_cast<int>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count() / 2);
  std::mt19937 rng(12345);
  for (int round = 0; round < 30; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) saveProjectFile(i % 2 ? small : big, target);
    }
    // Read the file the whole time the child saves, then kill it at a random moment.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::uniform_int_distribution<int>(100, 100 + 3 * pairMicros)(rng));
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string seen = projtest::readText(target);
      if (seen != a && seen != b) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "a reader saw a partial file of " << seen.size() << " bytes in round " << round;
      }
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::string now = projtest::readText(target);
    ASSERT_TRUE(now == a || now == b) << "partial file of " << now.size() << " bytes after round " << round;
  }
}

TEST_F(SaveLoad, AutosaveNamesUntitledProjectsAndSkipsEmptyOnes) {
  EditorState st;
  st.dirty = 1;
  EXPECT_FALSE(autosaveIfDirty(st));  // no media: never saved
  st.media.resize(1);
  st.media[0].path = video2;
  st.exporting = 1;
  EXPECT_FALSE(autosaveIfDirty(st));
  st.exporting = 0;
  ASSERT_TRUE(autosaveIfDirty(st));
  EXPECT_EQ(st.dirty, 0);
  EXPECT_EQ(st.autosaveCount, 1);
  EXPECT_EQ(st.lastAutosaveTime.size(), 8u);
  const fs::path first = st.projectPath;
  EXPECT_EQ(first.parent_path(), home.data / "Kordane Cut" / "projects");
  EXPECT_TRUE(utf8ToWide(first.filename().native()).starts_with(tr(u"제목 없는 프로젝트"))) << first;
  EXPECT_EQ(projtest::readText(first), projectFileBytes(st));

  EditorState second;
  second.media = {MediaRecord{}};
  second.media[0].path = video3;
  second.dirty = 1;
  ASSERT_TRUE(autosaveIfDirty(second));
  EXPECT_NE(second.projectPath, first);
  EXPECT_NE(second.projectPath.filename().native().find(" (2).kdcut"), std::string::npos);

  // From then on the project is saved into its own file.
  st.clips = {Clip{}};
  st.dirty = 1;
  ASSERT_TRUE(autosaveIfDirty(st));
  EXPECT_EQ(st.projectPath, first);
  EXPECT_EQ(projtest::readText(first), projectFileBytes(st));
}

TEST_F(SaveLoad, ResumeOffersTheNewestNonEmptyProject) {
  const fs::path projects = home.data / "Kordane Cut" / "projects";
  fs::create_directories(projects);
  const auto setTime = [](const fs::path& p, int secondsAgo) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
  };
  projtest::writeText(projects / "older.kdcut", "x");
  projtest::writeText(projects / "newer.kdcut", "x");
  projtest::writeText(projects / "newest-empty.kdcut", "");
  setTime(projects / "older.kdcut", 300);
  setTime(projects / "newer.kdcut", 200);
  setTime(projects / "newest-empty.kdcut", 100);
  EditorState st;
  autoSaveResumeTarget(st);
  EXPECT_EQ(st.resumeOffered, 1);
  EXPECT_EQ(st.resumePath, projects / "newer.kdcut");
}

// The scan stops after 4000 project files; other files never count, however many the folder lists
// before the project.
TEST_F(SaveLoad, ResumeScanCapCountsProjectFilesOnly) {
  const fs::path projects = home.data / "Kordane Cut" / "projects";
  fs::create_directories(projects);
  fs::path project = projects / "p0.kdcut";
  projtest::writeText(project, "KDCUT\tv2\r\n");
  for (int i = 0; i < 8000; ++i) projtest::writeText(projects / ("part" + std::to_string(i) + ".tmp"), "");
  // Renamed until the listing shows it after more than 4000 other files.
  auto listedAfter = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(projects)) {
      if (e.path() == project) return n;
      ++n;
    }
    return n;
  };
  for (int name = 1; name < 100 && listedAfter() <= 4000; ++name) {
    const fs::path renamed = projects / ("p" + std::to_string(name) + ".kdcut");
    fs::rename(project, renamed);
    project = renamed;
  }
  if (listedAfter() <= 4000) GTEST_SKIP() << "this file system lists the project among the first 4000 entries";
  EditorState st;
  autoSaveResumeTarget(st);
  EXPECT_EQ(st.resumePath, project);
}

TEST_F(SaveLoad, OldAutosaveMovesIntoTheProjectsFolderOnce) {
  const fs::path old = home.data / "Kordane Cut" / "autosave.kdcut";
  fs::create_directories(old.parent_path());
  projtest::writeText(old, "KDCUT\tv2\r\n");
  EXPECT_TRUE(oldAutosavePath(old));
  EXPECT_FALSE(oldAutosavePath(home.data / "Kordane Cut" / "Autosave.kdcut"));
  EditorState st;
  autoSaveResumeTarget(st);
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(st.resumeOffered, 1);
  EXPECT_EQ(projtest::readText(st.resumePath), "KDCUT\tv2\r\n");
  EXPECT_EQ(st.resumePath.parent_path(), home.data / "Kordane Cut" / "projects");
}

}  // namespace
