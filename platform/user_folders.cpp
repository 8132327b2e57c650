/*
 * Derives both folders from the environment anew on each call and reports failure as an empty
 * path, so a caller must test for that before it appends a name.
 */
#include "platform/user_folders.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace platform {

std::filesystem::path localDataFolder() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg);
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
  return {};
}

std::filesystem::path privateTempFolder() {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec || base.empty()) return {};
  // The user id keeps users who share one base folder apart.
  const std::filesystem::path folder = base / ("kordane-" + std::to_string(::getuid()));
  if (!ensurePrivateFolder(folder)) return {};
  return folder;
}

}  // namespace platform
