/*
 * Holds the application id behind a lock and gives the updater its folders, file ages, hashes and
 * whole-file reads and writes. File access mostly goes through the platform layer; hashing a path
 * opens it there and then shares the descriptor loop, so a caller that already holds an open file
 * can hash that very file.
 */
#include "updater/updater_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <mutex>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "platform/user_folders.h"

namespace {

struct AppIdSlot {
  std::mutex lock;
  std::string value;
};

// Never destroyed: the updater's threads may still log while the process ends.
AppIdSlot& appIdSlot() {
  static AppIdSlot* slot = new AppIdSlot;
  return *slot;
}

}  // namespace

std::string updaterAppId() {
  std::lock_guard<std::mutex> hold(appIdSlot().lock);
  // Returns a copy made under the lock, so a later setUpdaterAppId cannot change the text a caller
  // is using.
  return appIdSlot().value;
}

void setUpdaterAppId(const std::string& appId) {
  std::lock_guard<std::mutex> hold(appIdSlot().lock);
  appIdSlot().value = appId;
}

std::int64_t fileAgeSeconds(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  const std::int64_t age = static_cast<std::int64_t>(std::time(nullptr)) - static_cast<std::int64_t>(st.st_mtime);
  return age < 0 ? 0 : age;
}

std::filesystem::path updaterDataFolder(const std::string& appId) {
  const std::filesystem::path base = platform::localDataFolder();
  if (base.empty() || appId.empty()) return {};
  std::string name = asciiLowered(appId);
  // The first character exists because an empty id was turned away above.
  name[0] = asciiUpper(name[0]);
  const std::filesystem::path folder = base / "Kordane" / name;
  std::error_code ec;
  // The error code form keeps a failed creation from throwing; the path is returned either way.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

std::filesystem::path updaterTempFolder() { return platform::privateTempFolder(); }

bool sha256OfDescriptor(int fd, std::string& hex, std::int64_t& length) {
  Sha256Hasher hasher;
  // Each way out after this closes the hasher, the failed read included.
  makeSha256Hasher(hasher);
  length = 0;
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data came; nothing is lost by reading again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      closeSha256Hasher(hasher);
      return false;
    }
    if (got == 0) break;
    feedSha256Hasher(hasher, buffer.data(), static_cast<std::size_t>(got));
    length += got;
  }
  hex = finishSha256HasherHex(hasher);
  closeSha256Hasher(hasher);
  return !hex.empty();
}

bool sha256OfFile(const std::filesystem::path& path, std::string& hex, std::int64_t& length) {
  const platform::UniqueFd fd = platform::openRegularForReading(path, nullptr, true);
  if (!fd.valid()) return false;
  return sha256OfDescriptor(fd.fd, hex, length);
}

bool readSmallFile(const std::filesystem::path& path, std::string& out, std::size_t limit) {
  return platform::readWholeFile(path, out, nullptr, limit);
}

bool writeWholeFile(const std::filesystem::path& path, const std::string& bytes) {
  return platform::replaceFileContents(path, bytes);
}
