/*
 * Makes uniquely named folders and writes whole files for the fuzz targets, reporting failure as
 * an empty path or false.
 */
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "tools/fuzz/fuzz_entries.h"

namespace fs = std::filesystem;

fs::path fuzzScratchFolder(const char* what) {
  std::error_code ec;
  const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path(ec);
  std::string pattern = (base / (std::string("kd-fuzz-") + what + "-XXXXXX")).string();
  const char* made = ::mkdtemp(pattern.data());
  return made ? fs::path(made) : fs::path();
}

bool fuzzWriteFile(const fs::path& path, std::string_view bytes) {
  // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  return fd.valid() && platform::writeAll(fd.fd, bytes.data(), bytes.size());
}
