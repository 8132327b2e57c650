/*
 * Reads a folder in two passes: the first collects and sorts the matching names, the second looks
 * up each entry's details and hands it to the visitor. Sorting needs the complete list, so nothing
 * is visited before the folder has been read.
 */
#include "home/folder_listing.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <vector>

#include "platform/text_case.h"
#include "platform/utf.h"

namespace {

struct ListedName {
  std::u16string key;  // the name in UTF-16, as the comparison needs it
  std::string name;
};

}  // namespace

bool forEachFolderEntry(const std::filesystem::path& folder, std::string_view suffix,
                        const std::function<bool(const FolderEntry&)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  // The descriptor belongs to dir, which therefore stays open until the last lookup.
  const int fd = ::dirfd(dir);
  std::vector<ListedName> names;
  bool ok = true;
  for (;;) {
    // readdir returns null both at the end and on an error; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      ok = errno == 0;
      break;
    }
    const std::string_view name(d->d_name);
    if (name == "." || name == ".." || !name.ends_with(suffix) || !isValidUtf8(name)) continue;
    names.push_back(ListedName{utf8ToWide(name), std::string(name)});
  }
  // The directory gives its entries in no useful order; a listing goes by name.
  std::sort(names.begin(), names.end(),
            [](const ListedName& a, const ListedName& b) { return compareNamesNoCase(a.key, b.key) < 0; });
  // One object is reused for all visits, so a visitor must copy what it wants to keep.
  FolderEntry entry;
  for (const ListedName& listed : names) {
    struct stat st {};
    // Looked up relative to the open folder; a link is described itself, not its target.
    if (::fstatat(fd, listed.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone since the listing
    entry.name = listed.name;
    entry.isFolder = S_ISDIR(st.st_mode);
    entry.isRegular = S_ISREG(st.st_mode);
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.lastWrite = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (!visit(entry)) break;
  }
  ::closedir(dir);
  return ok;
}
