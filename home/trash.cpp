#include "home/trash.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "home/folder_listing.h"
#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/ticks.h"
#include "platform/utf.h"
#include "project/projects_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kTrashListLimit = 4000;
constexpr int64_t kStaleRecordNs = 60LL * 1'000'000'000;

void setError(uint32_t* error, uint32_t value) {
  if (error) *error = value;
}

std::size_t utf16Length(const fs::path& p) { return utf8ToWide(p.native()).size(); }

fs::path projectFileIn(const fs::path& folder, std::u16string_view id) {
  return folder / (wideToUtf8(id) + ".kdcut");
}

fs::path recordFileIn(const fs::path& folder, std::u16string_view id) {
  return folder / (wideToUtf8(id) + ".trashmeta");
}

bool somethingAt(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Ids come from our own listing, but the automation runner hands them in too: an id never names
// anything outside the trash folder.
bool usableId(std::u16string_view id) {
  return !id.empty() && id != u"." && id != u".." && id.find(u'/') == std::u16string_view::npos &&
         id.find(u'\0') == std::u16string_view::npos;
}

bool endsWithKdcutAnyCase(std::u16string_view name) {
  if (name.size() < 6) return false;
  const std::u16string_view tail = name.substr(name.size() - 6);
  const char16_t* ext = u".kdcut";
  for (std::size_t i = 0; i < 6; ++i) {
    char16_t c = tail[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != ext[i]) return false;
  }
  return true;
}

std::string recordText(std::u16string_view origName, const std::tm& tm) {
  char when[64];
  std::snprintf(when, sizeof when, "\nwhen=%04d-%02d-%02d %02d:%02d\n", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min);
  return "orig=" + wideToUtf8(origName) + when;
}

int64_t nowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

fs::path trashFolder() {
  const fs::path projects = projectsFolder();
  if (projects.empty()) return {};
  const fs::path trash = projects / ".trash";
  ::mkdir(trash.c_str(), 0755);  // fails harmlessly when it exists
  struct stat st {};
  if (::lstat(trash.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return trash;
}

std::u16string reserveTrashName(const fs::path& folder, std::u16string_view origName, platform::UniqueFd* sidecar) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  const std::string text = recordText(origName, tm);
  uint32_t k = 0;
  for (int attempt = 0; attempt < 200; ++attempt, k += 7919) {
    char id[48];
    std::snprintf(id, sizeof id, "%04d%02d%02d-%02d%02d%02d-%04u", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<unsigned>((k + tickCount()) % 10000u));
    const std::u16string wideId = utf8ToWide(id);
    const fs::path target = projectFileIn(folder, wideId);
    const fs::path record = recordFileIn(folder, wideId);
    if (utf16Length(target) >= 259 || utf16Length(record) >= 259) {
      errno = ENAMETOOLONG;
      return {};
    }
    if (somethingAt(target)) continue;
    int err = 0;
    platform::UniqueFd fd = platform::createExclusive(record, 0644, &err);
    if (!fd.valid()) {
      if (err == EEXIST) continue;
      errno = err;
      return {};
    }
    // A record that did not reach the disk whole would let the project lose its name in the trash.
    if (!platform::writeAll(fd.fd, text.data(), text.size(), &err) || !platform::fsyncFd(fd.fd, &err)) {
      fd = platform::UniqueFd();
      ::unlink(record.c_str());
      errno = err;
      return {};
    }
    if (sidecar) *sidecar = std::move(fd);
    return wideId;
  }
  errno = EEXIST;
  return {};
}

int moveProjectToTrash(const fs::path& project, uint32_t* error) {
  setError(error, 0);
  const fs::path folder = trashFolder();
  if (folder.empty()) {
    setError(error, kErrPathNotFound);
    return 2;
  }
  // A folder moved in would never be listed again, so it could neither be restored nor purged.
  struct stat st {};
  if (::lstat(project.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    setError(error, platform::windowsErrorCode(EISDIR));
    return 2;
  }
  std::u16string name = utf8ToWide(project.filename().native());
  if (name.size() > 6 && endsWithKdcutAnyCase(name)) name.resize(name.size() - 6);
  platform::UniqueFd record;
  const std::u16string id = reserveTrashName(folder, name, &record);
  if (id.empty()) {
    setError(error, errno == EEXIST ? kErrAllNamesTaken : platform::windowsErrorCode(errno));
    return 2;
  }
  record = platform::UniqueFd();
  int err = 0;
  if (!platform::renameNoReplace(project, projectFileIn(folder, id), &err)) {
    ::unlink(recordFileIn(folder, id).c_str());
    setError(error, platform::windowsErrorCode(err));
    return 2;
  }
  return 0;
}

void readTrashMeta(const fs::path& sidecar, std::u16string* orig, std::u16string* when) {
  if (orig) orig->clear();
  if (when) when->clear();
  // Only a regular file, opened without waiting: a FIFO under a record's name would otherwise hold
  // the trash listing, and with it the home page, for good.
  const platform::UniqueFd fd = platform::openRegularForReading(sidecar);
  if (!fd.valid()) return;
  char buffer[2047];
  const ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
  if (got <= 0) return;
  std::string_view bytes(buffer, static_cast<std::size_t>(got));
  bytes = bytes.substr(0, bytes.find('\0'));
  const std::u16string text = utf8ToWide(bytes);
  std::u16string origValue, whenValue;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string::npos) end = text.size();
    std::u16string_view line(text.data() + start, end - start);
    while (!line.empty() && (line.back() == u'\r' || line.back() == u'\n')) line.remove_suffix(1);
    const std::size_t eq = line.find(u'=');
    if (!line.empty() && eq != std::u16string_view::npos) {
      const std::u16string_view key = line.substr(0, eq);
      if (key == u"orig") origValue = line.substr(eq + 1);
      else if (key == u"when") whenValue = line.substr(eq + 1);
    }
    start = end + 1;
  }
  if (origValue.find_first_of(u"\\/:") != std::u16string::npos || checkProjectName(origValue) != 0) origValue.clear();
  if (orig) *orig = std::move(origValue);
  if (when) *when = std::move(whenValue);
}

bool listTrash(std::vector<TrashEntry>* list) {
  std::vector<TrashEntry> scratch;
  std::vector<TrashEntry>& entries = list ? *list : scratch;
  entries.clear();
  const fs::path folder = trashFolder();
  if (folder.empty()) return false;
  std::vector<FolderEntry> records;
  bool full = false;
  const bool read = forEachFolderEntry(folder, "", [&](const FolderEntry& e) {
    if (e.isFolder) return true;
    if (e.name.ends_with(".kdcut")) {
      const std::string idBytes = e.name.size() > 6 ? e.name.substr(0, e.name.size() - 6) : e.name;
      TrashEntry entry;
      entry.id = utf8ToWide(idBytes);
      readTrashMeta(folder / (idBytes + ".trashmeta"), &entry.origName, &entry.when);
      entry.size = e.size;
      entries.push_back(std::move(entry));
      full = entries.size() >= kTrashListLimit;
      return !full;
    }
    if (e.name.ends_with(".trashmeta")) records.push_back(e);
    return true;
  });
  if (!read || full) return false;
  // A record whose project file is gone was left by an interrupted move or purge; a young one may
  // belong to a move that is still under way.
  const int64_t now = nowNs();
  for (const FolderEntry& r : records) {
    const std::string stem = r.name.size() > 10 ? r.name.substr(0, r.name.size() - 10) : r.name;
    if (!somethingAt(folder / (stem + ".kdcut")) && now - r.lastWrite > kStaleRecordNs)
      ::unlink((folder / r.name).c_str());
  }
  return true;
}

bool purgeTrashEntry(std::u16string_view id) {
  if (!usableId(id)) return false;
  const fs::path folder = trashFolder();
  if (folder.empty()) return false;
  const fs::path file = projectFileIn(folder, id);
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
    if (errno != EACCES && errno != EPERM) return false;
    ::chmod(file.c_str(), 0644);  // a read-only file: make it writable and try once more
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) return false;
  }
  ::unlink(recordFileIn(folder, id).c_str());
  return true;
}

bool emptyTrash(int* purged, int* remaining) {
  int done = 0;
  if (purged) *purged = 0;
  if (remaining) *remaining = -1;
  std::vector<TrashEntry> entries;
  if (!listTrash(&entries)) return false;
  for (const TrashEntry& e : entries)
    if (purgeTrashEntry(e.id)) ++done;
  if (purged) *purged = done;
  if (!listTrash(&entries)) return false;
  if (remaining) *remaining = static_cast<int>(entries.size());
  return true;
}

fs::path restoreTrashedProject(std::u16string_view id, uint32_t* error) {
  setError(error, 0);
  const fs::path trash = trashFolder();
  const fs::path projects = projectsFolder();
  if (trash.empty() || projects.empty()) {
    setError(error, kErrPathNotFound);
    return {};
  }
  if (!usableId(id)) {
    setError(error, kErrFileNotFound);
    return {};
  }
  std::u16string name;
  readTrashMeta(recordFileIn(trash, id), &name, nullptr);
  if (name.empty()) name = trFormat(u"복원된 프로젝트 %ls", std::u16string(id).c_str());
  const fs::path source = projectFileIn(trash, id);
  for (int n = 1; n <= 200; ++n) {
    const fs::path candidate = projectFilePath(projects, name, n);
    if (candidate.empty()) {
      setError(error, kErrNameTooLong);
      return {};
    }
    int err = 0;
    if (platform::renameNoReplace(source, candidate, &err)) {
      ::unlink(recordFileIn(trash, id).c_str());
      return candidate;
    }
    if (err == EEXIST) continue;
    setError(error, platform::windowsErrorCode(err));
    return {};
  }
  setError(error, kErrAllNamesTaken);
  return {};
}
