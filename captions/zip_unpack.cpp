#include "captions/zip_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>

#include "i18n/i18n.h"

namespace fs = std::filesystem;

namespace {

using ReadArchive = std::unique_ptr<archive, decltype(&archive_read_free)>;
using DiskWriter = std::unique_ptr<archive, decltype(&archive_write_free)>;

// A name that stays inside the folder: relative, no "..".
bool staysInside(const fs::path& name) {
  if (name.empty() || name.is_absolute()) return false;
  for (const fs::path& part : name)
    if (part == "..") return false;
  return true;
}

// A link's target, read from the link's own folder, must stay inside the unpacked folder.
bool linkStaysInside(const fs::path& entryName, const char* target) {
  if (target == nullptr || *target == '\0') return false;
  const fs::path resolved = (entryName.parent_path() / fs::path(target)).lexically_normal();
  return staysInside(resolved) && *resolved.begin() != "..";
}

bool entryAllowed(archive_entry* entry) {
  const char* name = archive_entry_pathname(entry);
  if (name == nullptr || !staysInside(fs::path(name).lexically_normal()) || !staysInside(fs::path(name)))
    return false;
  if (archive_entry_hardlink(entry) != nullptr) return false;
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR: return true;
    case AE_IFLNK: return linkStaysInside(fs::path(name), archive_entry_symlink(entry));
    default: return false;
  }
}

bool copyData(archive* reader, archive* writer) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return true;
    if (r != ARCHIVE_OK) return false;
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) return false;
  }
}

}  // namespace

bool extractZipArchive(const fs::path& archivePath, const fs::path& destination, std::u16string* error) {
  auto fail = [error] {
    if (error) *error = tr(u"압축을 풀지 못했습니다.");
    return false;
  };
  // Every entry is written under the folder's real path: libarchive then refuses to write through
  // any link, and no link lies on the way to the folder itself. Entry names were checked to be
  // relative before they are put under it (the writer sees only absolute names).
  std::error_code ec;
  const fs::path folder = fs::canonical(destination, ec);
  ReadArchive reader(archive_read_new(), archive_read_free);
  DiskWriter writer(archive_write_disk_new(), archive_write_free);
  if (ec || !reader || !writer) return fail();
  archive_read_support_format_zip(reader.get());
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                   ARCHIVE_EXTRACT_NO_OVERWRITE);
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) return fail();
  archive_entry* entry = nullptr;
  for (;;) {
    const int r = archive_read_next_header(reader.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK || !entryAllowed(entry)) return fail();
    const fs::path target = folder / fs::path(archive_entry_pathname(entry)).lexically_normal();
    archive_entry_set_pathname(entry, target.c_str());
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return fail();
    if (archive_entry_size(entry) > 0 && !copyData(reader.get(), writer.get())) return fail();
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return fail();
  }
  return archive_write_close(writer.get()) == ARCHIVE_OK || fail();
}
