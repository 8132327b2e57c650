#include "project/project_paths.h"

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/files.h"

std::filesystem::path localDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
  return {};
}

std::filesystem::path realDataFolder() {
  const std::filesystem::path data = localDataFolder();
  return data.empty() ? data : data / "Kordane Cut";
}

std::filesystem::path privateTempFolder() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec || base.empty()) return {};
  const std::filesystem::path folder = base / ("kordane-" + std::to_string(::getuid()));
  if (!platform::ensurePrivateFolder(folder)) return {};
  return folder;
}

uint32_t tickCount() {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

bool pathIsInside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  std::string dir = folder.native();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  const std::string& p = inner.native();
  return !folder.empty() && p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/';
}
