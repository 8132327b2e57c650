/*
 * Covers the file system side of an export: proposing a name and folder, turning the typed name
 * into a target path, naming a temporary file beside it and moving that into place. An identity
 * taken by fileIdentity when the overwrite was agreed is compared again in commitTempExport just
 * before the replacing move. The sweep finds leftovers purely by name, age and owner, so the names
 * tempExportPath builds and the pattern matchesTempPattern accepts must change together. Nothing
 * is remembered between calls.
 */
#include "render/export_files.h"

#include <cctype>
#include <cerrno>
#include <ctime>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QString>

#include "i18n/i18n.h"
#include "platform/files.h"
#include "state/editor_state.h"

namespace {

constexpr char kTempSuffix[] = ".kdexport.mp4";

// An empty string fails here and in allLettersOrDigits, so a temporary name with nothing before or
// after its dash is rejected.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool allLettersOrDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    // The cast is needed because std::isalnum is undefined for negative values, which bytes above
    // 127 become where char is signed.
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// A temporary export: ".<pid>-<random>.kdexport.mp4", or "<target>.<pid>-<tick>.kdexport.mp4" as
// earlier versions named them beside their target. The process id is returned as text.
bool matchesTempPattern(std::string_view name, std::string_view* pidOut) {
  const std::string_view suffix(kTempSuffix);
  if (name.size() <= 12 || name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  const std::string_view stem = name.substr(0, name.size() - suffix.size());
  // The last dot tells the two forms apart. In ".4321-abcdefghij" it is at 0, so letters may
  // follow the dash; in "cut.mp4.4321-998" it is at 7, so only digits may. A file named
  // "cut.4321-final.kdexport.mp4" therefore does not match.
  const size_t dot = stem.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view numbers = stem.substr(dot + 1);
  const size_t dash = numbers.find('-');
  if (dash == std::string_view::npos) return false;
  const std::string_view tail = numbers.substr(dash + 1);
  if (!allDigits(numbers.substr(0, dash)) || !(dot == 0 ? allLettersOrDigits(tail) : allDigits(tail))) return false;
  // The view points into the caller's `name` and is valid only as long as that buffer.
  if (pidOut != nullptr) *pidOut = numbers.substr(0, dash);
  return true;
}

bool isForbiddenNameChar(char16_t c) {
  return c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' || c == u'<' || c == u'>' ||
         c == u'|';
}

bool endsWithMp4IgnoringCase(const std::u16string& s) {
  if (s.size() < 4) return false;
  const std::u16string tail = s.substr(s.size() - 4);
  static const char16_t lower[] = u".mp4";
  for (size_t i = 0; i < 4; ++i) {
    char16_t c = tail[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Cuts at the last dot, so "a.b.mp4" gives "a.b". A name whose only dot comes first, such as
// ".mp4", stays whole rather than becoming empty.
std::u16string stemOf(const std::u16string& fileName) {
  const size_t dot = fileName.rfind(u'.');
  if (dot == std::u16string::npos || dot == 0) return fileName;
  return fileName.substr(0, dot);
}

std::u16string toU16(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return utf8ToWide(std::string(s.begin(), s.end()));
}

bool isDirectory(const std::filesystem::path& p) {
  // The error_code overload makes a missing or unreadable path count as no directory instead of
  // throwing.
  std::error_code ec;
  return !p.empty() && std::filesystem::is_directory(p, ec);
}

}  // namespace

// lstat identifies a symbolic link as itself, not as the file it points to. On failure `ok` stays
// false, and sameAs then matches nothing, not even another failed identity.
FileIdentity fileIdentity(const std::filesystem::path& path) {
  FileIdentity id;
  struct stat st{};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return id;
  id.ok = true;
  id.device = static_cast<uint64_t>(st.st_dev);
  id.volumeSerial = static_cast<uint32_t>(st.st_dev);
  const uint64_t ino = static_cast<uint64_t>(st.st_ino);
  id.indexHigh = static_cast<uint32_t>(ino >> 32);
  id.indexLow = static_cast<uint32_t>(ino);
  return id;
}

bool tempExportPath(const std::filesystem::path& target, std::filesystem::path* out) {
  if (out == nullptr) return false;
  // Short whatever the target's name, so a name that fits on disk always has a temporary file;
  // the process id lets the sweep spare the files of a running export.
  const std::string name = "." + std::to_string(static_cast<unsigned long>(::getpid())) + "-" +
                           platform::randomLetters(10) + kTempSuffix;
  *out = target.parent_path() / name;
  return true;
}

// Nothing here deletes `temp`; after any result but kCommitMoved it is left to the caller.
int commitTempExport(const std::filesystem::path& temp, const std::filesystem::path& target, bool targetExisted,
                     const FileIdentity& agreed) {
  struct stat st{};
  const bool existsNow = ::lstat(target.c_str(), &st) == 0;
  int err = 0;
  // An agreed file that has since vanished also comes this way: consent to overwrite it does not
  // extend to a newcomer of the same name.
  if (!targetExisted || !existsNow) {
    if (!targetExisted && existsNow) return kCommitAppeared;
    // Never a replacing move here: a file that appears between the test and the move stays.
    if (platform::renameNoReplace(temp, target, &err)) return kCommitMoved;
    // EEXIST means the name was taken after the lstat above, so it is reported like a file seen
    // there.
    return err == EEXIST ? kCommitAppeared : kCommitFailed;
  }
  // An identity that could not be read when the user agreed counts as a mismatch, so nothing is
  // replaced on a guess.
  if (!agreed.ok) return kCommitDifferent;
  if (!fileIdentity(target).sameAs(agreed)) return kCommitDifferent;
  return platform::renameReplace(temp, target, &err) ? kCommitMoved : kCommitFailed;
}

int sweepStaleTempExports(const std::filesystem::path& folder) {
  if (folder.empty()) return 0;
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  // On success the stream owns dirFd and closedir closes it; only the failure branch may close it
  // directly.
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return 0;
  }
  const std::string ownPid = std::to_string(static_cast<unsigned long>(::getpid()));
  timespec nowSpec{};
  clock_gettime(CLOCK_REALTIME, &nowSpec);
  const int64_t now = static_cast<int64_t>(nowSpec.tv_sec) * 1'000'000'000 + nowSpec.tv_nsec;
  const uid_t me = ::geteuid();
  int deleted = 0;
  // Only successful deletions count towards the limit, so files that cannot be removed do not use
  // it up.
  while (deleted < 32) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name(entry->d_name);
    std::string_view pid;
    // `name` and `pid` point into the entry, which the next readdir may overwrite. Another
    // process's file is not tested for a living owner; its age decides.
    if (!matchesTempPattern(name, &pid) || pid == ownPid) continue;
    struct stat st{};
    // Working relative to dirFd keeps the check and the deletion in the opened folder even if its
    // path is renamed. Links are not followed, so they fail the regular file test.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me) continue;
    const int64_t written = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // The limit is one hour in nanoseconds: a file written 59 minutes ago stays, one written 60
    // minutes ago goes.
    if (written >= now || now - written >= 3'600'000'000'000) {
      if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++deleted;
    }
  }
  ::closedir(dir);
  return deleted;
}

// The order matters: "a/b. " becomes "a_b. ", then "a_b", then "a_b.mp4". Replacing separators
// first keeps the name from reaching into another folder.
std::filesystem::path exportFileName(const std::filesystem::path& folder, const std::u16string& typed) {
  std::u16string name = typed;
  for (char16_t& c : name) {
    if (isForbiddenNameChar(c)) c = u'_';
  }
  while (!name.empty() && (name.back() == u' ' || name.back() == u'.')) name.pop_back();
  // Reached by names made only of blanks and dots, such as "..".
  if (name.empty()) name = tr(u"내보내기");
  if (name.size() < 4 || !endsWithMp4IgnoringCase(name)) name += u".mp4";
  const std::string utf8 = wideToUtf8(name);
  const std::filesystem::path file(std::u8string(utf8.begin(), utf8.end()));
  if (folder.empty()) return file;
  return folder / file;
}

// Tries the project's file name, then the first clip's media, then a translated default. The
// result has no extension added; exportFileName does that.
std::u16string proposedExportName(const EditorState& editor) {
  std::u16string name;
  if (!editor.projectPath.empty()) {
    name = stemOf(toU16(editor.projectPath.filename()));
    // An untitled project never proposes its placeholder, in any language.
    for (const std::u16string& placeholder : allTranslations(u"제목 없는 프로젝트")) {
      // This is a prefix match, so a placeholder followed by a number is refused too. An empty
      // translation would match every name and is skipped.
      if (!placeholder.empty() && name.compare(0, placeholder.size(), placeholder) == 0) {
        name.clear();
        break;
      }
    }
  }
  if (name.empty() && !editor.clips.empty()) {
    const int32_t asset = editor.clips[0].asset;
    if (asset >= 0 && static_cast<size_t>(asset) < editor.media.size()) {
      const std::u16string file = toU16(editor.media[static_cast<size_t>(asset)].path.filename());
      // "holiday.mov" gives "holiday_cut", which differs from the source's own name.
      if (!file.empty()) name = stemOf(file) + u"_cut";
    }
  }
  if (name.empty()) name = tr(u"내보내기");
  return name;
}

// Each candidate is used only if it exists, except the desktop, which is returned unchecked as the
// last resort.
std::filesystem::path proposedExportFolder(const EditorState& editor) {
  if (!editor.clips.empty()) {
    const int32_t asset = editor.clips[0].asset;
    if (asset >= 0 && static_cast<size_t>(asset) < editor.media.size()) {
      const std::filesystem::path parent = editor.media[static_cast<size_t>(asset)].path.parent_path();
      if (isDirectory(parent)) return parent;
    }
  }
  const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
  if (!videos.isEmpty() && isDirectory(videos.toStdString())) return videos.toStdString();
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  return desktop.toStdString();
}
