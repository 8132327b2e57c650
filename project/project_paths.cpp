#include "project/project_paths.h"

#include <chrono>

#include "platform/user_folders.h"

std::filesystem::path realDataFolder() {
  const std::filesystem::path data = localDataFolder();
  return data.empty() ? data : data / "Kordane Cut";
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
