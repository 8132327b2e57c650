#include "platform/root_only_path.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

namespace platform {

bool onlyRootCanChange(const std::filesystem::path& file) {
  // The resolved path is what runs: a link on the way is as safe as the folder it sits in, and the
  // resolved name's folders are checked one by one below.
  char resolved[PATH_MAX];
  if (!::realpath(file.c_str(), resolved)) return false;
  std::filesystem::path at(resolved);
  struct stat st {};
  if (::lstat(at.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0 ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return false;
  do {
    at = at.parent_path();
    if (::lstat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != 0) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
  } while (at != at.root_path());
  return true;
}

}  // namespace platform
