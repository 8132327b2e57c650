#include "home/folder_listing.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/utf.h"

bool forEachFolderEntry(const std::filesystem::path& folder, std::string_view suffix,
                        const std::function<bool(const FolderEntry&)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  const int fd = ::dirfd(dir);
  FolderEntry entry;
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      ok = errno == 0;
      break;
    }
    const std::string_view name(d->d_name);
    if (name == "." || name == ".." || !name.ends_with(suffix) || !isValidUtf8(name)) continue;
    struct stat st {};
    if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since the listing
    entry.name.assign(name);
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.isRegular = S_ISREG(st.st_mode);
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.lastWrite = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (!visit(entry)) break;
  }
  const int saved = errno;
  ::closedir(dir);
  errno = saved;
  return ok;
}
