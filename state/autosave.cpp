/*
 * Writes unsaved work to disk and finds the project to offer at the next start. autosaveIfDirty
 * makes sure there is a project path, asks autosavePath for the target and clears the dirty mark
 * only after a successful save. autoSaveResumeTarget takes a forced path, the test file or the
 * newest project in the projects folder, and leaves its answer in resumeOffered and resumePath.
 * Environment switches and the test mode can redirect both sides.
 */
#include "state/autosave.h"

#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/switches.h"
#include "platform/utf.h"
#include "project/path_identity.h"
#include "project/project_paths.h"
#include "project/projects_folder.h"
#include "state/editor_hooks.h"
#include "state/editor_state.h"
#include "state/project_save.h"

namespace fs = std::filesystem;

namespace {

fs::path envPath(const char* name) { return fs::path(wideToUtf8(envString(name))); }

bool envPresent(const char* name) { return std::getenv(name) != nullptr; }

bool isRegularFile(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

}  // namespace

// The time has no colon, so 09:07 ends the title as 0907; callers here use the title to reserve a
// file name.
std::u16string defaultProjectTitle(const char16_t* prefix) {
  const std::tm tm = localNow();
  char buf[64];
  std::snprintf(buf, sizeof buf, " %04d-%02d-%02d %02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min);
  return std::u16string(prefix) + utf8ToWide(buf);
}

// Does nothing while a job, an export or the optimiser runs, or when there is no media. True means
// that the file was written in this call.
bool autosaveIfDirty(EditorState& st) {
  if (!st.dirty || st.media.empty() || st.homeJobRunning || st.exporting || st.optimizing) return false;
  if (!ensureProjectPath(st)) {
    st.autosaveNoPath = 1;
    return false;
  }
  st.autosaveNoPath = 0;
  if (!saveProjectFile(st, autosavePath(st))) return false;  // silent; the next tick tries again
  st.dirty = 0;
  st.autosaveCount += 1;
  st.lastSaveTick = tickCount();
  const std::tm tm = localNow();
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  st.lastAutosaveTime = utf8ToWide(buf);
  if (st.mainWindow) hookInvalidate(st);
  return true;
}

// True does not promise a path: a test run may leave it empty, and autosavePath then falls back to
// a test file.
bool ensureProjectPath(EditorState& st) {
  if (!st.projectPath.empty()) return true;
  if (isTestMode() && (!envPresent("KD_CUT_PROJDIR") || envPresent("KD_CUT_OLDSTORE"))) return true;
  const fs::path path = reserveNewProjectFile(defaultProjectTitle(tr(u"제목 없는 프로젝트")));
  if (path.empty()) return false;
  st.projectPath = path;
  return true;
}

// The first match wins: the forced path, the test rules, the project's own file, then the old
// single file in the data folder.
fs::path autosavePath(const EditorState& st) {
  const fs::path forced = envPath("KD_CUT_AUTOSAVE_PATH");
  if (!forced.empty()) return forced;
  const bool test = isTestMode();
  if (test && envPresent("KD_CUT_OLDSAVEORDER") && !st.projectPath.empty()) return st.projectPath;
  if (test && envPresent("KD_CUT_PROJDIR") && !st.projectPath.empty() &&
      isUnderProjectDirOverride(utf8ToWide(st.projectPath.native())))
    return st.projectPath;
  if (test) {
    const fs::path temp = privateTempFolder();
    return temp.empty() ? fs::path("kdcut-selftest-autosave.kdcut") : temp / "kdcut-selftest-autosave.kdcut";
  }
  if (!st.projectPath.empty()) return st.projectPath;
  const fs::path real = realDataFolder();
  if (real.empty()) return "autosave.kdcut";
  std::error_code ec;
  fs::create_directories(real, ec);
  return real / "autosave.kdcut";
}

// Compares the bytes of the paths, so another spelling of the same file does not match.
bool oldAutosavePath(const fs::path& path) {
  const fs::path real = realDataFolder();
  if (real.empty()) return false;
  return path.native() == (real / "autosave.kdcut").native();
}

// Each early return leaves the old file where it is, so the next start can try again.
void migrateOldAutosave(EditorState& st) {
  if (isTestMode() || translationRun.load()) return;
  const fs::path real = realDataFolder();
  if (real.empty()) return;
  const fs::path old = real / "autosave.kdcut";
  if (!isRegularFile(old)) return;
  // Reserving picks a free name but leaves a file there, which has to go before the rename that
  // never replaces.
  const fs::path reserved = reserveNewProjectFile(defaultProjectTitle(tr(u"이어서 편집하던 프로젝트")));
  if (reserved.empty()) return;
  ::unlink(reserved.c_str());
  // Never replaces: if someone took the name in between, the old file stays for the next start.
  if (platform::renameNoReplace(old, reserved)) st.projectPath.clear();
}

void autoSaveResumeTarget(EditorState& st) {
  st.resumeOffered = 0;
  st.resumePath.clear();
  if (translationRun.load()) return;
  const fs::path forced = envPath("KD_CUT_AUTOSAVE_PATH");
  if (!forced.empty()) {
    // A forced path decides alone: if it is missing, nothing is offered and no folder is searched.
    if (isRegularFile(forced)) {
      st.resumeOffered = 1;
      st.resumePath = forced;
    }
    return;
  }
  if (isTestMode()) {
    const fs::path p = autosavePath(st);
    if (isRegularFile(p)) {
      st.resumeOffered = 1;
      st.resumePath = p;
    }
    return;
  }
  // Must run before the listing, so that the moved file can be found as a candidate.
  migrateOldAutosave(st);
  const fs::path folder = projectsFolder();
  if (folder.empty()) return;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::string best;
  struct timespec bestTime {};
  bool have = false;
  int seen = 0;
  while (dirent* e = ::readdir(dir)) {
    // The cap counts entries named like project files, as a "*.kdcut" listing does: any number of
    // other files never hides the projects.
    const std::string name = e->d_name;
    // The length test comes first because size() - 6 would wrap around for a shorter name.
    if (name.size() < 6 || name.compare(name.size() - 6, 6, ".kdcut") != 0) continue;
    if (++seen > 4000) break;
    struct stat sb {};
    // Entries that cannot be read, are not regular files or are empty are never offered, though
    // they do count towards the cap.
    if (::fstatat(::dirfd(dir), e->d_name, &sb, 0) != 0 || !S_ISREG(sb.st_mode) || sb.st_size == 0) continue;
    // Nanoseconds decide within the same second: 100 s 9 ns beats 100 s 5 ns. On an exact tie the
    // entry found first stays.
    const bool later = !have || sb.st_mtim.tv_sec > bestTime.tv_sec ||
                       (sb.st_mtim.tv_sec == bestTime.tv_sec && sb.st_mtim.tv_nsec > bestTime.tv_nsec);
    if (later) {
      best = name;
      bestTime = sb.st_mtim;
      have = true;
    }
  }
  ::closedir(dir);
  if (have) {
    st.resumeOffered = 1;
    st.resumePath = folder / best;
  }
}
