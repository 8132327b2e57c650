/*
 * Fetches an installer into a new file while hashing it, and looks after the temporary folders
 * such files live in. downloadInstaller gives runUpdateRequest callbacks: one checks the announced
 * length and creates the file, one passes the bytes through Receiver, and one polls for
 * cancellation. The outcome is a word in job.result, empty only when the flush succeeded and both
 * size and SHA-256 match the entry. makeUpdateTempFolder names folders with the prefix by which
 * findCachedDownload and deleteUpdateFolders find them again.
 */
#include "updater/installer_download.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "platform/files.h"
#include "platform/sha256.h"
#include "updater/update_requests.h"
#include "updater/updater_files.h"

namespace {

// Repeated in the name format of makeUpdateTempFolder; if the two differ, new folders are neither
// reused nor cleared.
constexpr const char* kFolderPrefix = "kdpc-upd-";
constexpr std::int64_t kStaleSeconds = 86400;

// The "kdpc-upd-*" folders of the temporary folder, in listing order; links are not folders.
std::vector<std::string> downloadFolderNames(const std::filesystem::path& temp) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(temp.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.rfind(kFolderPrefix, 0) != 0) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// A steady clock, so changing the system time does not upset the spacing of progress reports.
std::int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The download proper, once the file exists: returns the failure word, empty on success.
struct Receiver {
  int fd = -1;
  const DownloadJob* job = nullptr;
  const DownloadProgress* progress = nullptr;
  Sha256Hasher hasher;
  std::int64_t count = 0;
  std::int64_t lastReport = 0;
  std::string failure;

  // Each failure sets its word before returning false, so downloadInstaller can later name the
  // cause.
  bool take(const char* data, std::size_t size) {
    if (!platform::writeAll(fd, data, size)) {
      failure = "dl-write";
      return false;
    }
    feedSha256Hasher(hasher, data, size);
    count += static_cast<std::int64_t>(size);
    // Checked on every chunk, so an endless response is stopped at most one chunk past the
    // expected size.
    if (count > job->entry.size) {
      failure = "dl-too-long";
      return false;
    }
    // Reports come in KiB, more than 150 ms apart. The last chunk may go unreported, so callers
    // must not wait for the two figures to meet.
    if (*progress && nowMs() - lastReport > 150) {
      (*progress)(count / 1024, job->entry.size / 1024);
      lastReport = nowMs();
    }
    return true;
  }
};

}  // namespace

bool downloadInstaller(DownloadJob& job, long receiveTimeoutMs, const std::function<bool()>& cancelled,
                       const DownloadProgress& progress) {
  job.result.clear();
  platform::UniqueFd file;
  Receiver receiver;
  receiver.job = &job;
  receiver.progress = &progress;
  bool wasCancelled = false;

  UpdateRequestHandlers handlers;
  handlers.opened = [&](std::int64_t announced) {
    // A negative length means none was announced; the count is then checked at the end. A wrong
    // one is refused before any file exists.
    if (announced >= 0 && announced != job.entry.size) {
      job.result = "dl-length";
      return false;
    }
    // An existing file makes this fail with "dl-create". receiver.fd then stays -1, which keeps
    // the cleanup below from deleting a file this call did not make.
    file = platform::createExclusive(job.targetPath, 0600);
    if (!file.valid()) {
      job.result = "dl-create";
      return false;
    }
    receiver.fd = file.fd;
    makeSha256Hasher(receiver.hasher);
    return true;
  };
  handlers.keepGoing = [&] {
    wasCancelled = cancelled && cancelled();
    return !wasCancelled;
  };
  handlers.data = [&](const char* data, std::size_t size) { return receiver.take(data, size); };

  const RequestEnd end = runUpdateRequest(installerRequestPath(job.entry.key), receiveTimeoutMs, handlers);
  if (end == RequestEnd::Completed) {
    const std::string digest = finishSha256HasherHex(receiver.hasher);
    // Flushed and closed before the verdict. The tests below go from flush to length to hash, so a
    // truncated file reports "dl-short" rather than "dl-sha".
    const bool flushed = platform::fsyncFd(file.fd);
    file = platform::UniqueFd();
    if (!flushed) receiver.failure = "dl-write";
    else if (receiver.count != job.entry.size) receiver.failure = "dl-short";
    else if (digest != job.entry.sha256) receiver.failure = "dl-sha";
  } else if (job.result.empty()) {
    // The most specific cause wins: a word set while opening, then cancellation, then the
    // receiver's failure, and only then how the request ended.
    if (wasCancelled) job.result = "cancelled";
    else if (!receiver.failure.empty()) job.result = receiver.failure;
    else if (end == RequestEnd::Stalled) job.result = "dl-stall";
    else if (end == RequestEnd::ReadFailed) job.result = "dl-read";
    else job.result = "dl-open";
  }
  if (job.result.empty()) job.result = receiver.failure;
  closeSha256Hasher(receiver.hasher);
  // receiver.fd keeps its old number after the file is closed, so here it only records that the
  // file was created.
  const bool fileMade = receiver.fd >= 0;
  file = platform::UniqueFd();
  if (!job.result.empty() && fileMade) ::unlink(job.targetPath.c_str());
  return job.result.empty();
}

std::filesystem::path findCachedDownload(const std::string& fileName, const UpdateEntry& entry) {
  const std::filesystem::path temp = updaterTempFolder();
  if (temp.empty()) return {};
  for (const std::string& folder : downloadFolderNames(temp)) {
    const std::filesystem::path candidate = temp / folder / fileName;
    std::string digest;
    std::int64_t length = 0;
    // The whole file is hashed again, so a partial or altered download is passed over and the
    // search goes on.
    if (sha256OfFile(candidate, digest, length) && digest == entry.sha256 && length == entry.size) return candidate;
  }
  return {};
}

std::filesystem::path makeUpdateTempFolder() {
  const std::filesystem::path temp = updaterTempFolder();
  if (temp.empty()) return {};
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char r[6];
    if (RAND_bytes(r, sizeof r) != 1) return {};
    char name[32];
    std::snprintf(name, sizeof name, "kdpc-upd-%02x%02x%02x%02x%02x%02x", r[0], r[1], r[2], r[3], r[4], r[5]);
    const std::filesystem::path folder = temp / name;
    // mkdir fails on a name already taken, so success means the folder is new; each retry draws
    // another name. 0700 keeps other users out.
    if (::mkdir(folder.c_str(), 0700) == 0) return folder;
  }
  return {};
}

void deleteUpdateFolders(const std::filesystem::path& spare) {
  const std::filesystem::path temp = updaterTempFolder();
  if (temp.empty()) return;
  // Later steps work relative to this descriptor, so they stay in the same directory even if its
  // path is renamed.
  platform::UniqueFd tempFd(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!tempFd.valid()) return;
  for (const std::string& name : downloadFolderNames(temp)) {
    if (!spare.empty() && temp / name == spare) continue;
    const std::int64_t age = fileAgeSeconds(temp / name);
    if (age < kStaleSeconds) continue;  // young, or its age cannot be read (-1)
    // O_NOFOLLOW again, because the name may have become a link since the listing.
    const int folderFd = ::openat(tempFd.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderFd < 0) continue;
    if (DIR* dir = ::fdopendir(folderFd)) {
      std::vector<std::string> files;
      while (dirent* e = ::readdir(dir)) {
        struct stat st {};
        // Subfolders are left alone, and the final removal then fails and keeps the folder. A link
        // is removed itself, not its target.
        if (::fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
          files.emplace_back(e->d_name);
      }
      // Deleted only after the listing is complete, so removals do not disturb readdir.
      for (const std::string& f : files) ::unlinkat(folderFd, f.c_str(), 0);
      ::closedir(dir);  // closes folderFd too
    } else {
      ::close(folderFd);
    }
    ::unlinkat(tempFd.fd, name.c_str(), AT_REMOVEDIR);
  }
}
