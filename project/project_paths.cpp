/*
 * Joins the editor's data folder path and tests containment on path text alone.
 */
#include "project/project_paths.h"

#include "platform/user_folders.h"

std::filesystem::path realDataFolder() {
  const std::filesystem::path data = localDataFolder();
  return data.empty() ? data : data / "Kordane Cut";
}

bool pathIsInside(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  std::string dir = folder.native();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  const std::string& p = inner.native();
  // The separator check keeps "/a/bc" out of "/a/b"; for folder "/", dir is empty and p[0]
  // decides.
  return !folder.empty() && p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/';
}
