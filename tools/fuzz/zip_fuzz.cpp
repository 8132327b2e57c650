// The speech tool's zip unpacking: the input is the downloaded archive. Whatever libarchive makes
// of it, what lands on disk stays inside the fresh folder: no name outside it, no link that leads
// out of it, no hard link and no special file, no set-id or world-writable bit.
#include <sys/stat.h>

#include <string>

#include "captions/zip_unpack.h"
#include "platform/files.h"
#include "tools/fuzz/fuzz_entries.h"

namespace fs = std::filesystem;

namespace {

bool insideFolder(const fs::path& root, const fs::path& path) {
  const fs::path relative = path.lexically_normal().lexically_relative(root);
  return !relative.empty() && *relative.begin() != "..";
}

void checkTree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st {};
    fuzzRequire(::lstat(path.c_str(), &st) == 0);
    if (!S_ISLNK(st.st_mode)) fuzzRequire((st.st_mode & (S_ISUID | S_ISGID | S_IWOTH)) == 0);
    if (S_ISLNK(st.st_mode)) {
      const fs::path target = fs::read_symlink(path, ec);
      fuzzRequire(!ec && !target.is_absolute() && insideFolder(root, path.parent_path() / target));
    } else if (S_ISREG(st.st_mode)) {
      fuzzRequire(st.st_nlink == 1);
    } else {
      fuzzRequire(S_ISDIR(st.st_mode));
    }
  }
}

}  // namespace

int fuzzSpeechToolZip(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = fuzzScratchFolder("zip");
  if (folder.empty()) return 0;
  const fs::path archive = folder / "tool.zip";
  const fs::path unpacked = folder / "unpacked";
  platform::deleteFolderTree(unpacked);
  std::error_code ec;
  if (!fuzzWriteFile(archive, fuzzBytes(data, size)) || !fs::create_directory(unpacked, ec)) return 0;
  std::u16string error;
  const bool ok = extractZipArchive(archive, unpacked, &error);
  fuzzRequire(ok == error.empty());
  checkTree(unpacked);
  // Nothing beside the folder: only the archive and the unpacked folder are there.
  std::size_t entries = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++entries;
  fuzzRequire(entries == 2);
  platform::deleteFolderTree(unpacked);
  return 0;
}
